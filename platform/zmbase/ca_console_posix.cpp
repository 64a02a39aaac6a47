#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include "ca_console.h"

namespace {

// Overwrites the bytes through a volatile pointer, so that the stores stay.
void Wipe(std::string* text) {
  volatile char* bytes = text->empty() ? nullptr : &(*text)[0];
  for (std::size_t i = 0; i < text->size(); ++i) bytes[i] = 0;
  text->clear();
}

}  // namespace

bool CA_ReadSecretFromTerminal(const std::string& prompt, std::string* secret) {
  secret->clear();
  const int fd = ::open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return false;
  termios saved{};
  const bool terminal = ::tcgetattr(fd, &saved) == 0;
  if (terminal) {
    termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    quiet.c_lflag |= ICANON;
    ::tcsetattr(fd, TCSAFLUSH, &quiet);
  }
  bool ok = ::write(fd, prompt.data(), prompt.size()) == static_cast<ssize_t>(prompt.size());
  volatile char c = 0;
  while (ok) {
    char got = 0;
    const ssize_t n = ::read(fd, &got, 1);
    c = got;
    got = 0;
    if (n <= 0) {
      ok = n == 0 && !secret->empty();
      break;
    }
    if (c == '\n' || c == '\r') break;
    secret->push_back(c);
  }
  if (terminal) ::tcsetattr(fd, TCSAFLUSH, &saved);
  if (::write(fd, "\n", 1) < 0) ok = false;
  ::close(fd);
  c = 0;
  if (!ok) Wipe(secret);
  return ok;
}

bool CA_IsTerminal(int fd) { return ::isatty(fd) == 1; }

bool CA_EnableTerminalEscapes(int fd) { return CA_IsTerminal(fd); }

std::vector<std::string> CA_CommandLineArguments(int argc, char** argv) {
  return std::vector<std::string>(argv, argv + argc);
}
