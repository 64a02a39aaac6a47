#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "ca_atomic_file.h"
#include "platform.h"

namespace softoes {
namespace platform {

namespace {

bool Fail(std::string* why, const std::string& what) {
  if (why != nullptr) *why = what + ": " + std::strerror(errno);
  return false;
}

// How long a writer waits for the store lock before giving up.
constexpr auto kLockWait = std::chrono::seconds(10);

}  // namespace

FileLock::~FileLock() {
  if (m_fd >= 0) ::close(m_fd);  // closing releases the lock
}

bool FileLock::Acquire(const std::filesystem::path& file, bool exclusive, std::string* why) {
  m_fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (m_fd < 0) return Fail(why, "cannot open " + file.string());
  const auto deadline = std::chrono::steady_clock::now() + kLockWait;
  for (;;) {
    if (::flock(m_fd, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) == 0) return true;
    if (errno != EWOULDBLOCK && errno != EINTR) break;
    if (std::chrono::steady_clock::now() >= deadline) {
      errno = EWOULDBLOCK;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  Fail(why, "cannot lock " + file.string());
  ::close(m_fd);
  m_fd = -1;
  return false;
}

// The shared writer (ca_atomic_file.h), the files private to the owner.
bool WriteFileAtomic(const std::filesystem::path& file, const Bytes& bytes, std::string* why) {
  CA_AtomicWriteOptions options;
  options.privateFile = true;
  return CA_WriteFileAtomic(file.string(), bytes.data(), bytes.size(), options, why);
}

bool MakePrivateDirectory(const std::filesystem::path& dir, std::string* why) {
  std::error_code error;
  std::filesystem::create_directories(dir, error);
  if (error) {
    if (why != nullptr) *why = "cannot create " + dir.string() + ": " + error.message();
    return false;
  }
  if (::chmod(dir.c_str(), 0700) != 0) return Fail(why, "cannot restrict " + dir.string());
  return true;
}

}  // namespace platform
}  // namespace softoes
