#include "cli/pin.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <openssl/crypto.h>

#include <cstdlib>

#include "cli/usage.h"
#include "ofd/errors.h"
#include "ofd/file_io.h"

namespace oeshost {
namespace {

constexpr std::size_t kMaxPinFile = 4096;
constexpr std::size_t kMaxPinLength = 1024;

// Reads one line from the terminal with echo off, restoring the terminal
// however the read ends.
Secret PromptOnTerminal() {
  const int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) throw UsageError("a PIN is needed: give --pin-env VAR or --pin-file FILE (no terminal to ask on)");
  const char prompt[] = "PIN: ";
  if (::write(fd, prompt, sizeof prompt - 1) < 0) {
    ::close(fd);
    throw UsageError("a PIN is needed: cannot write the prompt to the terminal");
  }
  termios saved{};
  const bool haveTerminal = ::tcgetattr(fd, &saved) == 0;
  if (haveTerminal) {
    termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    ::tcsetattr(fd, TCSAFLUSH, &quiet);
  }
  std::string line;
  char c = 0;
  while (line.size() <= kMaxPinLength && ::read(fd, &c, 1) == 1 && c != '\n') line += c;
  if (haveTerminal) ::tcsetattr(fd, TCSAFLUSH, &saved);
  if (::write(fd, "\n", 1) < 0) {
    // The prompt line stays open; the PIN was read all the same.
  }
  ::close(fd);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  Secret pin(std::move(line));
  OPENSSL_cleanse(&c, sizeof c);
  return pin;
}

}  // namespace

Secret::~Secret() { Wipe(); }
Secret::Secret(Secret&& other) noexcept : m_value(std::move(other.m_value)) { other.Wipe(); }
Secret& Secret::operator=(Secret&& other) noexcept {
  if (this != &other) {
    Wipe();
    m_value = std::move(other.m_value);
    other.Wipe();
  }
  return *this;
}

void Secret::Wipe() {
  if (!m_value.empty()) OPENSSL_cleanse(&m_value[0], m_value.size());
  m_value.clear();
}

std::string Secret::Printable() const { return "<secret, " + std::to_string(m_value.size()) + " bytes>"; }

Secret PinFromFileBytes(const std::string& bytes) {
  std::size_t end = bytes.find('\n');
  if (end == std::string::npos) end = bytes.size();
  if (end > 0 && bytes[end - 1] == '\r') --end;
  return Secret(bytes.substr(0, end));
}

Secret ReadPin(const PinSource& source) {
  if (!source.envVar.empty()) {
    const char* value = std::getenv(source.envVar.c_str());
    if (!value) throw InputError(ErrorKind::kBadValue, "--pin-env: the variable " + source.envVar + " is not set");
    return Secret(value);
  }
  if (!source.file.empty()) {
    std::string bytes = ReadLocalFile(source.file, kMaxPinFile);
    Secret pin = PinFromFileBytes(bytes);
    if (!bytes.empty()) OPENSSL_cleanse(&bytes[0], bytes.size());
    return pin;
  }
  return PromptOnTerminal();
}

}  // namespace oeshost
