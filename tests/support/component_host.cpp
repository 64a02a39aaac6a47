#include "support/component_host.h"

#include <cstdint>
#include <cstdio>
#include <fstream>

namespace oestest {

int PinCallback::GetExtendParam(const CCA_String&, const CCA_String& names, CCA_String& value) {
  std::string text;
  std::string list = names.c_str();
  size_t start = 0;
  while (start <= list.size()) {
    size_t end = list.find(';', start);
    if (end == std::string::npos) end = list.size();
    const std::string name = list.substr(start, end - start);
    auto it = values.find(name);
    if (it == values.end()) return 1;
    if (!text.empty()) text += ";";
    text += name + "=" + it->second;
    start = end + 1;
  }
  value = CCA_String(text.data(), static_cast<int>(text.size()));
  return 0;
}

int PinCallback::CallbackLogin(IZMApiContext* context, OESPLUGIN_HANDLE provider, OESSESSION_HANDLE session) {
  ++logins;
  return m_device->Login(context, provider, session, CCA_String(m_pin.c_str()), CCA_String()) == 0 ? 0 : 1;
}

ComponentHostTest::ComponentHostTest() {
  UnsetEnv("OES_HOME");
  UnsetEnv("OES_TRACE");
  UnsetEnv("OES_INSECURE_PATHS");
  host.Logger().SetStderr(false);
  host.Logger().SetThreshold(ZMLOG_TRACE);
  host.Logger().SetCapture(true);
  host.Config().Set("signwrapper/localmode", "false");
}

ComponentHostTest::~ComponentHostTest() {
  loader.Unload();
  UnsetEnv("OES_HOME");
  UnsetEnv("OES_TRACE");
}

void ComponentHostTest::Load(const std::string& home) {
  SetEnv("OES_HOME", home);
  std::string error;
  ASSERT_TRUE(loader.Load(OESPLUGIN_MODULE_PATH, host, &error)) << error;
  device = loader.GetOESDevice();
  ASSERT_NE(device, nullptr);
}

std::vector<std::string> ComponentHostTest::Names() {
  CCA_StringArray names;
  device->GetOESPlugins(&context, names, nullptr);
  std::vector<std::string> result;
  for (int i = 0; i < names.GetSize(); ++i) result.push_back(names[i].c_str());
  return result;
}

std::vector<std::string> ComponentHostTest::ComponentLines() const {
  std::vector<std::string> lines;
  for (const ZMLogLine& line : host.Logger().Lines()) {
    if (line.text.rfind("OES component ", 0) == 0) {
      lines.push_back(std::string(ZMLogger::LevelName(line.level)) + " " + line.text);
    }
  }
  return lines;
}

bool ComponentHostTest::Logged(int level, const std::string& text) const {
  for (const ZMLogLine& line : host.Logger().Lines()) {
    if (line.level == level && line.text == text) return true;
  }
  return false;
}

OESPLUGIN_HANDLE ComponentHostTest::Provider(const std::string& name) {
  OESPLUGIN_HANDLE provider = device->GetOESPlugin(&context, CCA_String(name.c_str()), nullptr);
  EXPECT_NE(provider, nullptr) << name;
  return provider;
}

OESSESSION_HANDLE ComponentHostTest::Session(OESPLUGIN_HANDLE provider) {
  OESSESSION_HANDLE session = device->OpenOESSession(&context, provider);
  EXPECT_NE(session, nullptr);
  return session;
}

SignInputs MakeSignInputs(const std::string& sealId, const std::string& digest, const std::string& docProperty) {
  SignInputs inputs;
  inputs.field[0] = Text(sealId);
  inputs.field[1] = Text(docProperty);
  inputs.field[2] = Text(digest);
  inputs.field[3] = "1.2.156.10197.1.501";
  inputs.field[4] = "2024-01-02 03:04:05";
  return inputs;
}

bool VerifyThrough(IZMApiOES_Dev* device, IZMApiContext* context, OESPLUGIN_HANDLE provider,
                   OESSESSION_HANDLE session, const std::string& signedValue, const std::string& sealData,
                   const std::string& digest, bool online, const std::string& docProperty) {
  // Host values: 2 signed value, 3 seal data, 4 doc property, 5 digest, 6 sign time, 7 sign method.
  return device->Verify(context, provider, session, CCA_String("unused"), Text(signedValue), Text(sealData),
                        Text(docProperty), Text(digest), CCA_String("2024-01-02 03:04:05"),
                        CCA_String("1.2.156.10197.1.501"), CCA_String("unused"), online);
}

DigestWays DigestBothWays(IZMApiOES_Dev* device, ZMCallContext* context, OESPLUGIN_HANDLE provider,
                          OESSESSION_HANDLE session, const std::string& data, size_t split, const CCA_String& method) {
  DigestWays ways;
  auto failed = [&](bool ok) {
    if (!ok && ways.error.empty()) ways.error = context->ErrorText();
    return !ok;
  };
  CCA_String whole;
  if (!failed(device->Digest(context, provider, session, Text(data), method, whole))) ways.whole = Bytes(whole);
  CCA_String stepped;
  CCA_String other;
  if (failed(device->Degist_Init(context, provider, session, 1, method)) ||
      failed(device->Degist_Init(context, provider, session, 2, method)) ||
      failed(device->Degist_Update(context, provider, session, 1, Text(data.substr(0, split)))) ||
      failed(device->Degist_Update(context, provider, session, 2, "other")) ||
      failed(device->Degist_Update(context, provider, session, 1, Text(data.substr(split))))) {
    return ways;
  }
  if (!failed(device->Degist_Final(context, provider, session, 1, stepped))) ways.stepped = Bytes(stepped);
  if (!failed(device->Degist_Final(context, provider, session, 2, other))) ways.other = Bytes(other);
  return ways;
}

std::string TestDigest() {
  std::string digest;
  for (int i = 0; i < 32; ++i) digest.push_back(static_cast<char>(i * 7));  // byte 0 is zero
  return digest;
}

std::string Bytes(const CCA_String& text) { return std::string(text.c_str(), static_cast<size_t>(text.GetLength())); }

CCA_String Text(const std::string& bytes) { return CCA_String(bytes.data(), static_cast<int>(bytes.size())); }

std::vector<std::pair<std::string, std::string>> Pairs(StringPairArray& list) {
  std::vector<std::pair<std::string, std::string>> pairs;
  for (int i = 0; i < list.GetSize(); ++i) pairs.emplace_back(Bytes(list[i].first), Bytes(list[i].second));
  return pairs;
}

namespace {

// "2025-03-01T10:15:02.123456Z ", which starts every line of the trace.
const char kTraceTime[] = R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}Z )";
constexpr size_t kTraceTimeLength = 28;

bool IsTraceStart(const std::string& line) {
  static const std::regex start(std::string(kTraceTime) + "OES call trace of .+, process \\d+");
  return std::regex_match(line, start);
}

std::vector<std::string> AllLines(const std::string& path) {
  std::ifstream in(FsPath(path), std::ios::binary);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace

std::vector<std::string> ReadLines(const std::string& path) {
  std::vector<std::string> lines;
  for (std::string& line : AllLines(path)) {
    if (!IsTraceStart(line)) lines.push_back(std::move(line));
  }
  return lines;
}

std::vector<std::string> TraceStarts(const std::string& path) {
  std::vector<std::string> lines;
  for (std::string& line : AllLines(path)) {
    if (IsTraceStart(line)) lines.push_back(std::move(line));
  }
  return lines;
}

std::vector<std::string> CallsOf(const std::vector<std::string>& lines, const std::string& function) {
  std::vector<std::string> calls;
  for (const std::string& line : lines) {
    if (TracedFunction(line) == function) calls.push_back(line);
  }
  return calls;
}

std::string Fnv1a(const std::string& bytes) {
  std::uint32_t hash = 2166136261u;
  for (unsigned char byte : bytes) {
    hash ^= byte;
    hash *= 16777619u;
  }
  char text[16];
  std::snprintf(text, sizeof text, "%08x", hash);
  return std::to_string(bytes.size()) + ":" + text;
}

std::regex TraceLineShape(const std::string& library) {
  // "<time> <library> <function>(<name>=<value>, ...) = <result> [<name>=<value>, ...] <duration>us"
  const std::string escaped = std::regex_replace(library, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)");
  return std::regex(kTraceTime + escaped +
                    R"( \w+\((\w+=[^,()]+(, \w+=[^,()]+)*)?\) = -?\d+ \[(\w+=[^,\]]+(, \w+=[^,\]]+)*)?\] \d+us)");
}

std::string TracedFunction(const std::string& line) {
  const size_t space = line.find(' ', kTraceTimeLength);
  const size_t open = line.find('(');
  if (space == std::string::npos || open == std::string::npos || open < space) return std::string();
  return line.substr(space + 1, open - space - 1);
}

}  // namespace oestest
