// The host: loads liboesplugin.so through the reference host runtime exactly
// as a document application does, and reaches every component only through
// the plug-in's device operations.
#pragma once

#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "cli/pin.h"
#include "host/oes_callback.h"
#include "host/zmapi_oes_dev.h"
#include "zmofdapi/zm_context.h"
#include "zmofdapi/zm_host_device.h"
#include "zmofdapi/zm_plugin_loader.h"

namespace oeshost {

// A host failure that is the component side's: exit status 5, with the code
// when there is one.
class HostError : public std::runtime_error {
 public:
  HostError(const std::string& message, int code = 0) : std::runtime_error(message), m_code(code) {}
  int Code() const { return m_code; }

 private:
  int m_code;
};

struct HostOptions {
  std::string pluginPath;  // liboesplugin.so
  std::string oesPath;     // becomes OES_HOME; "" keeps the environment's
  std::string traceFile;   // becomes OES_TRACE; "" for none
  int verbosity = 0;       // 0: the host log stays quiet; 1: info; 2: debug
};

// The callback the plug-in calls back into: logins with the PIN (asked for
// only when a component wants one), and extended parameters from a map.
class HostCallback : public OESCallback {
 public:
  explicit HostCallback(PinReader pin) : m_pin(std::move(pin)) {}
  // Whose PIN a login asks for ("seal 123 (softoes)"), shown in the prompt.
  void SetPinOwner(std::string whose) { m_pinOwner = std::move(whose); }

  void SetDevice(IZMApiOES_Dev* device) { m_device = device; }
  // The value GetExtendParam answers for `name`.
  void SetParameter(const std::string& name, const std::string& value) { m_parameters[name] = value; }
  int LoginCount() const { return m_logins; }
  // What stopped the last login before it reached the component (no PIN
  // source, an unreadable PIN file): the plug-in sees only a failed login,
  // so the host rethrows this after the operation. Null when none.
  std::exception_ptr TakeFailure() { return std::exchange(m_failure, nullptr); }

  // `names` is the component's list, separated by ';' (or ','); the values
  // come back in its order, separated the same way, empty for names the map
  // lacks.
  int GetExtendParam(const CCA_String& function, const CCA_String& names, CCA_String& value) override;
  // Device Login(context, provider, session, PIN, "").
  int CallbackLogin(IZMApiContext* context, OESPLUGIN_HANDLE provider, OESSESSION_HANDLE session) override;

 private:
  PinReader m_pin;
  std::string m_pinOwner;
  IZMApiOES_Dev* m_device = nullptr;
  std::map<std::string, std::string> m_parameters;
  int m_logins = 0;
  std::exception_ptr m_failure;
};

// One component file as the loader recorded it.
struct ComponentLine {
  bool loaded = false;
  std::string path;
  std::string name;       // loaded only
  std::string interface;  // "V2" or "V4"
  std::string protocol;
  std::string reason;     // skipped only
  std::vector<std::string> lacking;  // loaded only: the functions of its set it does not export
};

class OesHost {
 public:
  OesHost(HostOptions options, PinReader pin);
  ~OesHost();
  OesHost(const OesHost&) = delete;
  OesHost& operator=(const OesHost&) = delete;

  // Sets OES_HOME and OES_TRACE, configures the host ("signwrapper/localmode"
  // false), loads the plug-in and installs the callback. HostError when the
  // plug-in does not load; UsageError, naming the file, when the call trace
  // cannot be written.
  void Load();

  IZMApiOES_Dev& Device() { return *m_device; }
  HostCallback& Callback() { return m_callback; }
  ZMHostDevice& HostDevice() { return m_host; }

  std::vector<std::string> ProviderNames();
  // The provider of that name, or the only one when `name` is empty;
  // HostError when there is none, UsageError (listing them) when several
  // are loaded and none is named.
  OESPLUGIN_HANDLE Provider(const std::string& name);
  // What the loader did with each component file, from the sign-wrapper's
  // records.
  std::vector<ComponentLine> ComponentLines() const;

 private:
  HostOptions m_options;
  ZMHostDevice m_host;
  ZMPluginLoader m_loader;
  HostCallback m_callback;
  IZMApiOES_Dev* m_device = nullptr;
};

}  // namespace oeshost
