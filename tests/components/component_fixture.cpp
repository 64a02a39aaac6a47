#include "component_fixture.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

namespace fs = std::filesystem;

namespace oestest {

TempDir::TempDir() {
  std::random_device random;
  for (;;) {
    const fs::path candidate =
        fs::temp_directory_path() / ("oes-components-" + std::to_string(random()) + std::to_string(random()));
    if (fs::create_directory(candidate)) {
      m_path = candidate.string();
      break;
    }
  }
}

TempDir::~TempDir() {
  std::error_code error;
  // Give back access to directories a test made unreadable, then remove all.
  for (const auto& entry : fs::directory_iterator(m_path, error)) {
    std::error_code ignored;
    if (entry.is_directory(ignored) && !entry.is_symlink(ignored)) {
      fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
  }
  fs::remove_all(m_path, error);
}

std::string TempDir::Sub(const std::string& name) const {
  const std::string path = *this / name;
  fs::create_directories(path);
  return path;
}

std::string TempDir::Copy(const std::string& built, const std::string& name) const {
  const std::string path = *this / name;
  fs::create_directories(fs::path(path).parent_path());
  fs::copy_file(built, path, fs::copy_options::overwrite_existing);
  return path;
}

std::string TempDir::Write(const std::string& name, const std::string& bytes) const {
  const std::string path = *this / name;
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return path;
}

std::string TempDir::Link(const std::string& target, const std::string& name) const {
  const std::string path = *this / name;
  fs::create_symlink(target, path);
  return path;
}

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
  unsetenv("OES_HOME");
  unsetenv("OES_TRACE");
  host.Logger().SetStderr(false);
  host.Logger().SetThreshold(ZMLOG_TRACE);
  host.Logger().SetCapture(true);
  host.Config().Set("signwrapper/localmode", "false");
}

ComponentHostTest::~ComponentHostTest() {
  loader.Unload();
  unsetenv("OES_HOME");
  unsetenv("OES_TRACE");
}

void ComponentHostTest::Load(const std::string& home) {
  setenv("OES_HOME", home.c_str(), 1);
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

SignInputs MakeSignInputs(const std::string& sealId, const std::string& digest) {
  SignInputs inputs;
  inputs.field[0] = CCA_String(sealId.data(), static_cast<int>(sealId.size()));
  inputs.field[1] = "/Doc_0/Signs/Sign_0/Signature.xml";
  inputs.field[2] = CCA_String(digest.data(), static_cast<int>(digest.size()));
  inputs.field[3] = "1.2.156.10197.1.501";
  inputs.field[4] = "2024-01-02 03:04:05";
  return inputs;
}

bool VerifyThrough(IZMApiOES_Dev* device, IZMApiContext* context, OESPLUGIN_HANDLE provider,
                   OESSESSION_HANDLE session, const std::string& signedValue, const std::string& sealData,
                   const std::string& digest, bool online) {
  auto text = [](const std::string& bytes) { return CCA_String(bytes.data(), static_cast<int>(bytes.size())); };
  // Host values: 2 signed value, 3 seal data, 4 doc property, 5 digest, 6 sign time, 7 sign method.
  return device->Verify(context, provider, session, CCA_String("unused"), text(signedValue), text(sealData),
                        CCA_String("/Doc_0/Signs/Sign_0/Signature.xml"), text(digest),
                        CCA_String("2024-01-02 03:04:05"), CCA_String("1.2.156.10197.1.501"), CCA_String("unused"),
                        online);
}

std::string TestDigest() {
  std::string digest;
  for (int i = 0; i < 32; ++i) digest.push_back(static_cast<char>(i * 7));  // byte 0 is zero
  return digest;
}

std::string Bytes(const CCA_String& text) { return std::string(text.c_str(), static_cast<size_t>(text.GetLength())); }

}  // namespace oestest
