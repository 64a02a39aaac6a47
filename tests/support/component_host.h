// What the tests of real OES components share (the test components', and
// softoes's round trips): temporary component directories, a host callback
// that logs in with a PIN, a host that loads the plug-in module with OES_HOME
// set, so that every call goes host -> plug-in -> sign-wrapper -> component,
// and readers of the call trace.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "base/ca_dynlib.h"
#include "host/oes_callback.h"
#include "host/zmapi_oes_dev.h"
#include "support/env.h"
#include "support/temp_dir.h"
#include "zmofdapi/zm_context.h"
#include "zmofdapi/zm_host_device.h"
#include "zmofdapi/zm_plugin_loader.h"

namespace oestest {

// A library's file name on this system: "<stem>.so", or "<stem>.dll".
inline std::string Lib(const std::string& stem) { return stem + CCA_DynamicLibrary::Suffix(); }

// A host's callback: CallbackLogin logs the session in through the device's
// Login with the PIN; GetExtendParam answers "name=value" items from a map.
class PinCallback : public OESCallback {
 public:
  PinCallback(IZMApiOES_Dev* const& device, std::string pin) : m_device(device), m_pin(std::move(pin)) {}
  int GetExtendParam(const CCA_String& function, const CCA_String& names, CCA_String& value) override;
  int CallbackLogin(IZMApiContext* context, OESPLUGIN_HANDLE provider, OESSESSION_HANDLE session) override;

  std::map<std::string, std::string> values;  // set before use
  std::atomic<int> logins{0};

 private:
  IZMApiOES_Dev* const& m_device;
  std::string m_pin;
};

class ComponentHostTest : public ::testing::Test {
 protected:
  ComponentHostTest();
  ~ComponentHostTest() override;

  // Loads the plug-in module with OES_HOME set to `home`, not in local
  // mode, so that the collection's Init loads the components.
  void Load(const std::string& home);
  std::vector<std::string> Names();
  // The "OES component ..." lines the loading logged, with their levels.
  std::vector<std::string> ComponentLines() const;
  bool Logged(int level, const std::string& text) const;
  OESPLUGIN_HANDLE Provider(const std::string& name);
  OESSESSION_HANDLE Session(OESPLUGIN_HANDLE provider);

  TempDir dir{"oes-components"};
  ZMHostDevice host;
  ZMPluginLoader loader;
  IZMApiOES_Dev* device = nullptr;
  ZMCallContext context;
};

// The document property the sign inputs and VerifyThrough give by default.
inline constexpr char kDocProperty[] = "/Doc_0/Signs/Sign_0/Signature.xml";

// The five sign inputs and the eight verify values as the host passes them.
struct SignInputs {
  CCA_String field[5];
};
SignInputs MakeSignInputs(const std::string& sealId, const std::string& digest,
                          const std::string& docProperty = kDocProperty);
bool VerifyThrough(IZMApiOES_Dev* device, IZMApiContext* context, OESPLUGIN_HANDLE provider,
                   OESSESSION_HANDLE session, const std::string& signedValue, const std::string& sealData,
                   const std::string& digest, bool online, const std::string& docProperty = kDocProperty);

// One datum digested through the device whole, and in two steps (split at
// `split`) while a second digest, of "other", runs under another value of
// the same session. A digest whose calls failed is empty, and `error` holds
// the context's text of the first failure.
struct DigestWays {
  std::string whole;
  std::string stepped;
  std::string other;
  std::string error;
};
DigestWays DigestBothWays(IZMApiOES_Dev* device, ZMCallContext* context, OESPLUGIN_HANDLE provider,
                          OESSESSION_HANDLE session, const std::string& data, size_t split, const CCA_String& method);

// A digest-sized input: 32 bytes with a zero byte among them.
std::string TestDigest();
// The bytes of a host string, and a host string holding bytes.
std::string Bytes(const CCA_String& text);
CCA_String Text(const std::string& bytes);
// A host list of (ID, name) pairs as bytes.
std::vector<std::pair<std::string, std::string>> Pairs(StringPairArray& list);

// The call trace (OES_TRACE): the lines of a file's calls, without the
// lines that start each run ("<time> OES call trace of <program>, process
// <id>"), and those lines; the lines of one C function, in order; a byte
// block as the trace writes it ("32:9f3c01aa"); the shape every call line of
// `library` has, its time included.
std::vector<std::string> ReadLines(const std::string& path);
std::vector<std::string> TraceStarts(const std::string& path);
std::vector<std::string> CallsOf(const std::vector<std::string>& lines, const std::string& function);
std::string Fnv1a(const std::string& bytes);
std::regex TraceLineShape(const std::string& library);
// The C function of a trace line.
std::string TracedFunction(const std::string& line);

}  // namespace oestest
