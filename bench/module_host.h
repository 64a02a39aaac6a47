// The host side of the module benchmarks: the reference host runtime loads
// the built plug-in module, as a host does, with cheap providers added
// in-process before loading and a host callback installed.
#pragma once

#include <memory>
#include <string>

#include "base/ca_string.h"
#include "cheap_provider.h"
#include "host/oes_callback.h"
#include "host/zmapi_oes_dev.h"
#include "zmofdapi/zm_context.h"
#include "zmofdapi/zm_host_device.h"
#include "zmofdapi/zm_plugin_loader.h"

namespace bench {

constexpr std::size_t kKiB = 1024;
constexpr std::size_t kMiB = 1024 * 1024;

// The host's callback: answers every exchange with the same prepared values
// and every login with success.
class BenchCallback : public OESCallback {
 public:
  int GetExtendParam(const CCA_String&, const CCA_String&, CCA_String& value) override {
    value = m_values;
    return 0;
  }
  int CallbackLogin(IZMApiContext*, OESPLUGIN_HANDLE, OESSESSION_HANDLE) override { return 0; }

 private:
  CCA_String m_values{"1234;fast"};
};

// The providers, by what they hand out.
enum class Payload { kSmall, kOneMiB, kSixteenMiB, kSessions };

class ModuleHost {
 public:
  // The one loaded module of the process, loaded on first use.
  static ModuleHost& Get();

  IZMApiOES_Dev& Device() { return *m_device; }
  IZMApiContext* Context() { return &m_context; }
  BenchCallback& Callback() { return m_callback; }
  ZMHostDevice& Host() { return m_host; }

  CheapProvider& Provider(Payload payload);
  OESPLUGIN_HANDLE Handle(Payload payload);
  // One session of that provider, opened once and kept.
  OESSESSION_HANDLE Session(Payload payload);

  // The function name the plug-in hands the callback for an operation.
  static const CCA_String& FunctionName(const char* name);

  ~ModuleHost();

 private:
  ModuleHost();

  ZMHostDevice m_host;
  ZMPluginLoader m_loader;
  ZMCallContext m_context;
  BenchCallback m_callback;
  IZMApiOES_Dev* m_device = nullptr;
  std::shared_ptr<CheapProvider> m_providers[4];
  OESSESSION_HANDLE m_sessions[4] = {};
};

// The module's path, as the build gives it.
const char* ModulePath();

// Providers added in-process before any host loads the module.
void AddProviders(std::shared_ptr<CheapProvider> (&providers)[4]);

}  // namespace bench
