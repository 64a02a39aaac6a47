#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include "softoes/crypto.h"
#include "terminal.h"

namespace softoes {
namespace admin {

bool ReadSecretFromTerminal(const std::string& prompt, std::string* secret) {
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
  secret->clear();
  char c = 0;
  while (ok) {
    const ssize_t n = ::read(fd, &c, 1);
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
  if (!ok) Cleanse(*secret);
  return ok;
}

std::vector<std::string> CommandLineArguments(int argc, char** argv) {
  return std::vector<std::string>(argv, argv + argc);
}

}  // namespace admin
}  // namespace softoes
