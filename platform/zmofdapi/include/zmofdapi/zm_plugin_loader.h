// ZMPluginLoader: loads one plug-in library and drives its two entry points.
#pragma once

#include <string>

#include "base/ca_dynlib.h"
#include "host/zmapi_plugin.h"

class ZMHostDevice;
class IZMApiOES_Dev;

class ZMPluginLoader {
 public:
  ZMPluginLoader() = default;
  // Unloads.
  ~ZMPluginLoader();
  ZMPluginLoader(const ZMPluginLoader&) = delete;
  ZMPluginLoader& operator=(const ZMPluginLoader&) = delete;

  // Opens the library (a loaded one is unloaded first), finds ZMInitPlugin
  // and ZMUninitPlugin, and calls ZMInitPlugin(&host, &plugin). A non-zero
  // result is a failure: the code is kept (InitResult) and the library is
  // closed again. On failure `*error` (when given) says why.
  bool Load(const std::string& path, ZMHostDevice& host, std::string* error);
  // Calls ZMUninitPlugin(plugin), then closes the library. Nothing happens
  // when nothing is loaded.
  void Unload();

  bool IsLoaded() const { return m_library.IsOpen(); }
  // What the last ZMInitPlugin call answered; 0 before any.
  int InitResult() const { return m_initResult; }
  IZMApiPlugin* GetPlugin() const { return m_plugin; }
  // The host's OES device, or null (also when nothing is loaded).
  IZMApiOES_Dev* GetOESDevice() const;

 private:
  CCA_DynamicLibrary m_library;
  ZMHostDevice* m_host = nullptr;
  IZMApiPlugin* m_plugin = nullptr;
  ZMUninitPluginFunc m_uninit = nullptr;
  int m_initResult = 0;
};
