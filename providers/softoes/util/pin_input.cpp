#include "pin_input.h"

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#else
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/prctl.h>
#endif
#endif

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "ca_console.h"
#include "ca_widetext.h"

namespace softoes {
namespace admin {

namespace {

// One line of a PIN file: the longest PIN and its line end.
constexpr std::size_t kMaxLine = static_cast<std::size_t>(kMaxPinLength) + 2;

// A file opened for reading, closed on destruction.
class InputFile {
 public:
  ~InputFile() {
    if (m_fd >= 0) Close();
  }
  bool Open(const std::string& path) {
#if defined(_WIN32)
    std::wstring wide;
    if (!CA_Utf8ToWide(path, &wide)) return false;
    m_fd = _wopen(wide.c_str(), _O_RDONLY | _O_BINARY);
#else
    m_fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
#endif
    return m_fd >= 0;
  }
  // Empty when only the owner may read it, or it is no regular file (a
  // pipe, a terminal, /dev/stdin: what others can do with it is not in
  // its mode). Windows files have access lists instead.
  std::string OthersMayRead() const {
#if defined(_WIN32)
    return std::string();
#else
    struct stat info {};
    if (::fstat(m_fd, &info) != 0 || !S_ISREG(info.st_mode) || (info.st_mode & (S_IRGRP | S_IROTH)) == 0) {
      return std::string();
    }
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.st_mode & 07777));
    return mode;
#endif
  }
  long Read(char* buffer, std::size_t size) {
#if defined(_WIN32)
    return _read(m_fd, buffer, static_cast<unsigned>(size));
#else
    for (;;) {
      const ssize_t n = ::read(m_fd, buffer, size);
      if (n >= 0 || errno != EINTR) return static_cast<long>(n);
    }
#endif
  }

 private:
  void Close() {
#if defined(_WIN32)
    _close(m_fd);
#else
    ::close(m_fd);
#endif
  }
  int m_fd = -1;
};

// The option's name without "--" and anything after '='.
bool NamesAPin(const std::string& argument) {
  if (argument.size() < 3 || argument.compare(0, 2, "--") != 0) return false;
  const std::string name = argument.substr(2, argument.find('=') - 2);
  const std::string suffix = "-pin";
  return name == "pin" || name == "password" ||
         (name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0);
}

}  // namespace

std::string PinOptionOnCommandLine(const std::vector<std::string>& arguments) {
  for (const std::string& argument : arguments) {
    if (argument == "--") break;
    if (NamesAPin(argument)) return argument.substr(0, argument.find('='));
  }
  return std::string();
}

void KeepOutOfCoreDumps() {
#if defined(__linux__)
  ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
#endif
#if !defined(_WIN32)
  const struct rlimit none = {0, 0};
  ::setrlimit(RLIMIT_CORE, &none);
#endif
}

Status ReadPinFile(const std::string& path, Secret* pin) {
  pin->Wipe();
  InputFile file;
  if (!file.Open(path)) {
    return Failure(SOFTOES_ERR_FILE_ACCESS, "cannot open the PIN file " + path + ": " + std::strerror(errno));
  }
  const std::string mode = file.OthersMayRead();
  if (!mode.empty()) {
    return Failure(SOFTOES_ERR_FILE_ACCESS, "the PIN file " + path + " can be read by others (mode " + mode +
                                                "); make it the owner's alone (chmod 600)");
  }
  // Read in small pieces up to the first line end: a pipe may never end.
  char buffer[64];
  bool lineEnd = false;
  while (!lineEnd && pin->size() <= kMaxLine) {
    const long n = file.Read(buffer, sizeof buffer);
    if (n < 0) {
      OPENSSL_cleanse(buffer, sizeof buffer);
      pin->Wipe();
      return Failure(SOFTOES_ERR_FILE_ACCESS, "cannot read the PIN file " + path);
    }
    if (n == 0) break;
    const char* end = static_cast<const char*>(std::memchr(buffer, '\n', static_cast<std::size_t>(n)));
    lineEnd = end != nullptr;
    pin->Append(buffer, lineEnd ? static_cast<std::size_t>(end - buffer) : static_cast<std::size_t>(n));
  }
  OPENSSL_cleanse(buffer, sizeof buffer);
  if (!lineEnd && pin->size() > kMaxLine) {
    pin->Wipe();
    return Failure(SOFTOES_ERR_PIN_INVALID, "the first line of " + path + " is longer than 256 bytes");
  }
  if (!pin->empty() && pin->data()[pin->size() - 1] == '\r') pin->PopBack();
  if (pin->empty()) return Failure(SOFTOES_ERR_FILE_ACCESS, "the PIN file " + path + " holds no PIN on its first line");
  return CheckPin(*pin);
}

Status ReadPin(const PinSource& source, const std::string& prompt, bool confirm, Secret* pin) {
  KeepOutOfCoreDumps();
  pin->Wipe();
  if (!source.env.empty()) {
    if (!ReadSecretFromEnvironment(source.env, pin)) {
      return Failure(SOFTOES_ERR_ARGUMENT, "the environment variable " + source.env + " is not set; set it to the PIN");
    }
    return CheckPin(*pin);
  }
  if (!source.file.empty()) return ReadPinFile(source.file, pin);
  // Room for any line a person types, so that the string never moves and
  // leaves no copy behind.
  std::string line;
  line.reserve(4096);
  const bool read = CA_ReadSecretFromTerminal(prompt + ": ", &line);
  *pin = line;
  Cleanse(line);
  if (!read) {
    return Failure(SOFTOES_ERR_ARGUMENT, "no terminal to ask for the " + prompt + "; give --" + source.prefix +
                                             "pin-env NAME or --" + source.prefix + "pin-file FILE");
  }
  if (confirm) {
    line.reserve(4096);
    const bool again = CA_ReadSecretFromTerminal(prompt + " (again): ", &line);
    const bool same = again && line == pin->View();
    Cleanse(line);
    if (!same) {
      pin->Wipe();
      return Failure(SOFTOES_ERR_ARGUMENT, "the two PINs typed differ; type the same PIN twice");
    }
  }
  return CheckPin(*pin);
}

}  // namespace admin
}  // namespace softoes
