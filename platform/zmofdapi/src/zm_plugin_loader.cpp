#include "zmofdapi/zm_plugin_loader.h"

#include <dlfcn.h>

#include <cstdio>

#include "zmofdapi/zm_host_device.h"

namespace {

std::string LastDlError(const char* fallback) {
  const char* text = dlerror();
  return text != nullptr ? text : fallback;
}

void SetErrorText(std::string* error, const std::string& text) {
  if (error != nullptr) *error = text;
}

}  // namespace

ZMPluginLoader::~ZMPluginLoader() { Unload(); }

bool ZMPluginLoader::Load(const std::string& path, ZMHostDevice& host, std::string* error) {
  Unload();
  m_initResult = 0;

  dlerror();  // clear an earlier error
  void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    SetErrorText(error, "cannot open " + path + ": " + LastDlError("unknown error"));
    return false;
  }

  dlerror();
  auto init = reinterpret_cast<ZMInitPluginFunc>(dlsym(library, "ZMInitPlugin"));
  if (init == nullptr) {
    SetErrorText(error, "ZMInitPlugin not found in " + path + ": " + LastDlError("symbol is null"));
    dlclose(library);
    return false;
  }
  dlerror();
  auto uninit = reinterpret_cast<ZMUninitPluginFunc>(dlsym(library, "ZMUninitPlugin"));
  if (uninit == nullptr) {
    SetErrorText(error, "ZMUninitPlugin not found in " + path + ": " + LastDlError("symbol is null"));
    dlclose(library);
    return false;
  }

  IZMApiPlugin* plugin = nullptr;
  int result = 0;
  try {
    result = init(&host, &plugin);
  } catch (...) {
    SetErrorText(error, "ZMInitPlugin of " + path + " threw an exception");
    dlclose(library);
    return false;
  }
  m_initResult = result;
  if (result != 0) {
    char code[48];
    std::snprintf(code, sizeof code, "%d (0x%X)", result, static_cast<unsigned>(result));
    SetErrorText(error, "ZMInitPlugin of " + path + " failed with code " + code);
    dlclose(library);
    return false;
  }

  m_library = library;
  m_host = &host;
  m_plugin = plugin;
  m_uninit = uninit;
  return true;
}

void ZMPluginLoader::Unload() {
  if (m_library == nullptr) return;
  try {
    m_uninit(m_plugin);
  } catch (...) {
    // The library goes all the same.
  }
  dlclose(m_library);
  m_library = nullptr;
  m_host = nullptr;
  m_plugin = nullptr;
  m_uninit = nullptr;
}

IZMApiOES_Dev* ZMPluginLoader::GetOESDevice() const {
  return m_host != nullptr ? m_host->GetOESDevice() : nullptr;
}
