#include "softoes_fixture.h"

#if defined(_WIN32)
#include <windows.h>

#include <mutex>

#include "ca_widetext.h"
#else
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#endif

#include <array>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "admin.h"

namespace softoes_test {

using namespace softoes;
namespace fs = std::filesystem;

namespace {

void Check(const Status& status, const char* step) {
  if (!status.ok()) throw std::runtime_error(std::string(step) + ": " + status.Message());
}

}  // namespace

const Bytes& TinyPng() {
  static const Bytes png = [] {
    static const unsigned char kPng[] = {
        0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44, 0x52, 0x00,
        0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x04, 0x08, 0x06, 0x00, 0x00, 0x00, 0xA9, 0xF1, 0x9E, 0x7E, 0x00,
        0x00, 0x00, 0x12, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9C, 0x63, 0x38, 0xC1, 0xC0, 0xF0, 0x1F, 0x19, 0x33,
        0x90, 0x2E, 0x00, 0x00, 0xC2, 0x29, 0x1C, 0x71, 0x55, 0xFB, 0xF8, 0x4E, 0x00, 0x00, 0x00, 0x00, 0x49,
        0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};
    return Bytes(kPng, kPng + sizeof kPng);
  }();
  return png;
}

Bytes ReadBytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteBytes(const fs::path& file, const Bytes& bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

TestStore::TestStore() : m_dir(m_temp.path() / "store") {
  StoreOptions options;
  options.maxPinTries = kMaxPinTries;
  Check(Store::Create(m_dir, options), "init");
  admin::CertRequest ca;
  ca.id = kCaId;
  ca.commonName = "softoes Test Root";
  ca.organisation = "softoes tests";
  ca.pin = kCaPin;
  Check(admin::MakeCa(m_dir, ca), "make-ca");
  admin::CertRequest signer;
  signer.id = kSignerId;
  signer.commonName = "Alice Signer";
  signer.days = 365;
  signer.pin = kSignerPin;
  Check(admin::MakeCert(m_dir, signer, kCaId, kCaPin), "make-cert");
  signer.id = kOtherSignerId;
  signer.commonName = "Bob Signer";
  signer.pin = kOtherSignerPin;
  Check(admin::MakeCert(m_dir, signer, kCaId, kCaPin), "make-cert");

  admin::SealRequest seal;
  seal.name = kSealV4Name;
  seal.type = 1;
  const std::int64_t now = static_cast<std::int64_t>(std::time(nullptr));
  seal.validStart = now - 86400;
  seal.validEnd = now + 5 * 365 * 86400LL;
  seal.picture = TinyPng();
  seal.widthMm = kPictureWidthMm;
  seal.heightMm = kPictureHeightMm;
  seal.makerId = kCaId;
  seal.makerPin = kCaPin;
  seal.signerIds = {kSignerId};
  Check(admin::MakeSeal(m_dir, seal, &m_sealV4), "make-seal");
  seal.layout = SesLayout::kV1;
  seal.name = kSealV1Name;
  seal.type = 2;
  Check(admin::MakeSeal(m_dir, seal, &m_sealV1), "make-seal --v1");
}

PkeyPtr TestStore::Key(const std::string& id, const std::string& pin) const {
  std::unique_ptr<Store> store;
  Check(Store::Open(m_dir, Store::Access::kWrite, &store), "open");
  PkeyPtr key;
  Check(UnlockIdentity(*store, id, pin, &key), "unlock");
  return key;
}

Bytes TestStore::Cert(const std::string& id) const { return ReadBytes(m_dir / "identities" / (id + ".crt")); }

Bytes TestStore::SealDer(const std::string& esId) const { return ReadBytes(m_dir / "seals" / (esId + ".seal")); }

#if defined(_WIN32)

namespace {

// One argument as the C run-time splits a command line: in quotes when it
// holds a blank or a quote or is empty, a quote escaped with a backslash, and
// backslashes doubled where a quote follows them.
std::wstring QuotedArgument(const std::wstring& argument) {
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) return argument;
  std::wstring quoted = L"\"";
  size_t backslashes = 0;
  for (wchar_t ch : argument) {
    if (ch == L'\\') {
      ++backslashes;
      continue;
    }
    quoted.append(ch == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
    backslashes = 0;
    quoted.push_back(ch);
  }
  quoted.append(2 * backslashes, L'\\');
  quoted.push_back(L'"');
  return quoted;
}

std::wstring Wide(const std::string& utf8) {
  std::wstring wide;
  if (!CA_Utf8ToWide(utf8, &wide)) throw std::runtime_error("an argument is not UTF-8");
  return wide;
}

// A child inherits every inheritable handle of the process: the pipe and
// null-device handles of one run are inheritable only while that run's
// CreateProcess is called, one run at a time, so that tests running the
// tool from several threads do not hand each other's pipes on.
std::mutex g_startLock;

}  // namespace

ToolResult Tool(const Args& arguments) {
  ToolResult result;
  const fs::path program = fs::absolute(oestest::FsPath(SOFTOES_UTIL_PATH));
  std::wstring commandLine = QuotedArgument(program.wstring());
  for (const std::string& argument : arguments) commandLine += L" " + QuotedArgument(Wide(argument));

  HANDLE readEnd = nullptr;
  HANDLE writeEnd = nullptr;
  PROCESS_INFORMATION process{};
  {
    std::lock_guard<std::mutex> guard(g_startLock);
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) return result;
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    const HANDLE null = CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                    OPEN_EXISTING, 0, nullptr);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = null;
    startup.hStdOutput = writeEnd;
    startup.hStdError = null;
    // DETACHED_PROCESS: no console, so no terminal to ask for a PIN on.
    const BOOL started = CreateProcessW(program.c_str(), &commandLine[0], nullptr, nullptr, TRUE, DETACHED_PROCESS,
                                        nullptr, nullptr, &startup, &process);
    CloseHandle(writeEnd);
    if (null != INVALID_HANDLE_VALUE) CloseHandle(null);
    if (!started) {
      CloseHandle(readEnd);
      return result;
    }
  }
  std::array<char, 4096> buffer;
  DWORD read = 0;
  while (ReadFile(readEnd, buffer.data(), static_cast<DWORD>(buffer.size()), &read, nullptr) && read > 0) {
    result.out.append(buffer.data(), read);
  }
  CloseHandle(readEnd);
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 0;
  if (GetExitCodeProcess(process.hProcess, &code)) result.status = static_cast<int>(code);
  CloseHandle(process.hProcess);
  CloseHandle(process.hThread);
  return result;
}

#else

ToolResult Tool(const Args& arguments) {
  ToolResult result;
  std::vector<char*> argv;
  std::string program = SOFTOES_UTIL_PATH;
  argv.push_back(&program[0]);
  std::vector<std::string> copies = arguments;
  for (std::string& argument : copies) argv.push_back(&argument[0]);
  argv.push_back(nullptr);

  int pipeEnds[2];
  if (pipe2(pipeEnds, O_CLOEXEC) != 0) return result;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);  // no controlling terminal
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  close(pipeEnds[1]);
  if (spawned == 0) {
    std::array<char, 4096> buffer;
    for (;;) {
      const ssize_t n = read(pipeEnds[0], buffer.data(), buffer.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      result.out.append(buffer.data(), static_cast<size_t>(n));
    }
  }
  close(pipeEnds[0]);
  if (spawned != 0) return result;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

#endif

ToolResult Tool(Args common, const Args& command) {
  common.insert(common.end(), command.begin(), command.end());
  return Tool(common);
}

SesSignature MakeSignature(const Bytes& sealDer, std::int64_t signTime, const Bytes& digest, const Bytes& signerCert,
                           EVP_PKEY* key) {
  std::optional<SesSeal> seal = ParseSeal(sealDer);
  if (!seal) throw std::runtime_error("the seal does not parse");
  SesSignature signature;
  signature.layout = seal->layout;
  signature.version = seal->version;
  signature.seal = std::move(*seal);
  const std::string time = FormatGeneralizedTime(signTime);
  signature.timeInfo.type = signature.layout == SesLayout::kV4 ? V_ASN1_GENERALIZEDTIME : V_ASN1_BIT_STRING;
  signature.timeInfo.bytes.assign(time.begin(), time.end());
  signature.signTime = signTime;
  signature.dataHash.type = V_ASN1_BIT_STRING;
  signature.dataHash.bytes = digest;
  signature.propertyInfo = "/Doc_0/Signs/Sign_0/Signature.xml";
  signature.signerCert = signerCert;
  std::string why;
  if (!SignSignature(signature, key, &why)) throw std::runtime_error("signing failed: " + why);
  return signature;
}

}  // namespace softoes_test
