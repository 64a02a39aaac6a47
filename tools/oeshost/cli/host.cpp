#include "cli/host.h"

#include <openssl/crypto.h>

#include <cstdlib>

#include "ca_widetext.h"
#include "cli/usage.h"
#include "signwrapper/rf_oesplugins.h"

namespace oeshost {
namespace {

std::vector<std::string> SplitNames(const std::string& names, char& separator) {
  separator = names.find(';') != std::string::npos || names.find(',') == std::string::npos ? ';' : ',';
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= names.size()) {
    std::size_t end = names.find(separator, start);
    if (end == std::string::npos) end = names.size();
    parts.push_back(names.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

}  // namespace

int HostCallback::GetExtendParam(const CCA_String& function, const CCA_String& names, CCA_String& value) {
  (void)function;
  char separator = ';';
  std::string joined;
  bool first = true;
  for (const std::string& name : SplitNames(names.Bytes(), separator)) {
    if (!first) joined += separator;
    first = false;
    const auto found = m_parameters.find(name);
    if (found != m_parameters.end()) joined += found->second;
  }
  value = CCA_String(joined);
  return 0;
}

int HostCallback::CallbackLogin(IZMApiContext* context, OESPLUGIN_HANDLE provider, OESSESSION_HANDLE session) {
  if (!m_device) return -1;
  try {
    Secret pin = m_pin(m_pinOwner);
    ++m_logins;
    CCA_String text(pin.Reveal());
    const int result = m_device->Login(context, provider, session, text, CCA_String(""));
    // The host's copy of the PIN goes as the Secret's does.
    if (!text.IsEmpty()) OPENSSL_cleanse(const_cast<char*>(text.c_str()), static_cast<size_t>(text.GetLength()));
    return result;
  } catch (...) {
    // Never through the plug-in's frame: kept for the host to rethrow.
    m_failure = std::current_exception();
    return -1;
  }
}

OesHost::OesHost(HostOptions options, PinReader pin) : m_options(std::move(options)), m_callback(std::move(pin)) {}

OesHost::~OesHost() {
  m_callback.SetDevice(nullptr);
  m_loader.Unload();
}

void OesHost::Load() {
  // The sign-wrapper reads both when it initialises, inside the plug-in's
  // start-up.
  if (!m_options.oesPath.empty() && !CA_SetEnv("OES_HOME", m_options.oesPath)) {
    throw HostError("cannot set OES_HOME to the component path");
  }
  if (!m_options.traceFile.empty() && !CA_SetEnv("OES_TRACE", m_options.traceFile)) {
    throw HostError("cannot set OES_TRACE to the trace file");
  }

  ZMLogger& logger = m_host.Logger();
  logger.SetStderr(m_options.verbosity > 0);
  logger.SetThreshold(m_options.verbosity >= 2 ? ZMLOG_DEBUG : ZMLOG_INFO);
  m_host.Config().Set("signwrapper/localmode", "false");

  std::string error;
  if (!m_loader.Load(m_options.pluginPath, m_host, &error)) {
    throw HostError("cannot load the plug-in: " + error, m_loader.InitResult());
  }
  // A trace asked for and not written would leave the run without the
  // record it was asked for.
  const RF_LoadReport report = CRF_OESPlugins::GetProcessLoadReport();
  if (!report.traceProblem.empty()) {
    throw UsageError("cannot write the call trace to " + report.traceFile + ": " + report.traceProblem);
  }
  m_device = m_loader.GetOESDevice();
  if (!m_device) throw HostError("the plug-in " + m_options.pluginPath + " registered no OES device");
  m_callback.SetDevice(m_device);
  ZMCallContext context;
  m_device->SetOESCallback(&context, &m_callback);
}

std::vector<std::string> OesHost::ProviderNames() {
  ZMCallContext context;
  CCA_StringArray names;
  m_device->GetOESPlugins(&context, names, nullptr);
  std::vector<std::string> result;
  for (int i = 0; i < names.GetSize(); ++i) result.push_back(names[i].Bytes());
  return result;
}

OESPLUGIN_HANDLE OesHost::Provider(const std::string& name) {
  const std::vector<std::string> names = ProviderNames();
  if (names.empty()) throw HostError("no OES component is loaded (see `oeshost providers`)");
  std::string listed;
  for (const std::string& each : names) listed += (listed.empty() ? "" : ", ") + each;
  std::string chosen = name;
  if (chosen.empty()) {
    if (names.size() > 1) {
      throw UsageError("several OES components are loaded (" + listed + "); choose one with --provider NAME");
    }
    chosen = names.front();
  }
  ZMCallContext context;
  OESPLUGIN_HANDLE handle = m_device->GetOESPlugin(&context, CCA_String(chosen), nullptr);
  if (!handle) throw HostError("no OES component named \"" + chosen + "\" is loaded (loaded: " + listed + ")");
  return handle;
}

std::vector<ComponentLine> OesHost::ComponentLines() const {
  std::vector<ComponentLine> lines;
  for (RF_ComponentRecord& record : CRF_OESPlugins::GetProcessLoadReport().components) {
    ComponentLine line;
    line.loaded = record.result == RF_ComponentRecord::kLoaded;
    line.path = std::move(record.path);
    line.name = std::move(record.name);
    line.interface = std::move(record.interfaceSet);
    line.protocol = std::move(record.protocol);
    line.reason = std::move(record.reason);
    line.lacking = std::move(record.lacking);
    lines.push_back(std::move(line));
  }
  return lines;
}

}  // namespace oeshost
