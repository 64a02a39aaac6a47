/*
 * Keeps one host per process with the plug-in module loaded, and hands out handles and sessions
 * for four cheap providers. The first Get runs the constructor: providers are added, the module is
 * loaded, its device fetched and the callback installed. A failed load or missing device ends the
 * process with status 1. The Payload value indexes the names, payload sizes, providers and
 * sessions alike, so their order must match.
 */
#include "module_host.h"

#include <cstdio>
#include <cstdlib>
#include <map>

#include "signwrapper/rf_oesplugins.h"

namespace bench {
namespace {

const char* const kProviderNames[] = {"Cheap_small", "Cheap_1MiB", "Cheap_16MiB", "Cheap_sessions"};

}  // namespace

const char* ModulePath() { return OESPLUGIN_MODULE_PATH; }

void AddProviders(std::shared_ptr<CheapProvider> (&providers)[4]) {
  const std::size_t payloads[] = {40, kMiB, 16 * kMiB, 0};
  CRF_OESPlugins::ClearInProcessPlugins();
  for (int i = 0; i < 4; ++i) {
    providers[i] = std::make_shared<CheapProvider>(kProviderNames[i]);
    providers[i]->SetPayload(payloads[i]);
    CRF_OESPlugins::AddInProcessPlugin(providers[i]);
  }
}

ModuleHost& ModuleHost::Get() {
  static ModuleHost host;
  return host;
}

ModuleHost::ModuleHost() {
  // A host logs to its own sinks; the benchmarks' output stays readable.
  m_host.Logger().SetStderr(false);
  m_host.Config().Set("signwrapper/localmode", "true");
  AddProviders(m_providers);
  std::string error;
  if (!m_loader.Load(ModulePath(), m_host, &error)) {
    std::fprintf(stderr, "cannot load the plug-in: %s\n", error.c_str());
    std::exit(1);
  }
  m_device = m_loader.GetOESDevice();
  if (m_device == nullptr) {
    std::fprintf(stderr, "the plug-in registered no OES device\n");
    std::exit(1);
  }
  m_device->SetOESCallback(&m_context, &m_callback);
}

// Unloads in the destructor body, while the context, callback and providers are still alive as
// members.
ModuleHost::~ModuleHost() { m_loader.Unload(); }

CheapProvider& ModuleHost::Provider(Payload payload) { return *m_providers[static_cast<int>(payload)]; }

OESPLUGIN_HANDLE ModuleHost::Handle(Payload payload) {
  return m_device->GetOESPlugin(&m_context, kProviderNames[static_cast<int>(payload)], nullptr);
}

OESSESSION_HANDLE ModuleHost::Session(Payload payload) {
  OESSESSION_HANDLE& session = m_sessions[static_cast<int>(payload)];
  // A null result is not kept as a session, so the next call tries to open again.
  if (session == nullptr) session = m_device->OpenOESSession(&m_context, Handle(payload));
  return session;
}

const CCA_String& ModuleHost::FunctionName(const char* name) {
  // Map nodes stay put on insertion, so references returned earlier remain valid.
  static std::map<std::string, CCA_String> names;
  auto found = names.find(name);
  if (found == names.end()) found = names.emplace(name, CCA_String(name)).first;
  return found->second;
}

}  // namespace bench
