/*
 * Loads one plug-in library at a time, finds its two entry points and runs the init function with
 * the host. Each failing return in Load closes the library again, so an open library means that
 * init succeeded; Unload relies on this when it calls m_uninit. Loading again or destroying the
 * loader unloads the current plug-in first.
 */
#include "zmofdapi/zm_plugin_loader.h"

#include <cstdio>

#include "zmofdapi/zm_host_device.h"

namespace {

void SetErrorText(std::string* error, const std::string& text) {
  if (error != nullptr) *error = text;
}

}  // namespace

ZMPluginLoader::~ZMPluginLoader() { Unload(); }

bool ZMPluginLoader::Load(const std::string& path, ZMHostDevice& host, std::string* error) {
  Unload();
  m_initResult = 0;

  std::string reason;
  if (!m_library.Open(path, &reason)) {
    SetErrorText(error, "cannot open " + path + ": " + reason);
    return false;
  }
  auto init = reinterpret_cast<ZMInitPluginFunc>(m_library.Symbol("ZMInitPlugin", &reason));
  if (init == nullptr) {
    SetErrorText(error, "ZMInitPlugin not found in " + path + ": " + reason);
    m_library.Close();
    return false;
  }
  // Looked up before init runs, so a plug-in that offers no way to shut down is never started.
  auto uninit = reinterpret_cast<ZMUninitPluginFunc>(m_library.Symbol("ZMUninitPlugin", &reason));
  if (uninit == nullptr) {
    SetErrorText(error, "ZMUninitPlugin not found in " + path + ": " + reason);
    m_library.Close();
    return false;
  }

  IZMApiPlugin* plugin = nullptr;
  int result = 0;
  try {
    result = init(&host, &plugin);
  } catch (...) {
    SetErrorText(error, "ZMInitPlugin of " + path + " threw an exception");
    m_library.Close();
    return false;
  }
  m_initResult = result;
  if (result != 0) {
    char code[48];
    // The cast shows the bit pattern of a negative code: -1 reads "-1 (0xFFFFFFFF)" with a 32-bit
    // int.
    std::snprintf(code, sizeof code, "%d (0x%X)", result, static_cast<unsigned>(result));
    SetErrorText(error, "ZMInitPlugin of " + path + " failed with code " + code);
    m_library.Close();
    return false;
  }

  m_host = &host;
  m_plugin = plugin;
  m_uninit = uninit;
  return true;
}

void ZMPluginLoader::Unload() {
  if (!m_library.IsOpen()) return;
  try {
    // Must come before Close(), while the library's code is still loaded.
    m_uninit(m_plugin);
  } catch (...) {
    // The library goes all the same.
  }
  m_library.Close();
  m_host = nullptr;
  m_plugin = nullptr;
  m_uninit = nullptr;
}

IZMApiOES_Dev* ZMPluginLoader::GetOESDevice() const {
  // The host searches all its devices, so the answer need not come from this loader's plug-in.
  return m_host != nullptr ? m_host->GetOESDevice() : nullptr;
}
