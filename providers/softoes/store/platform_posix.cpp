/*
 * Implements the store's system calls for POSIX: a lock with a time limit, file stamps, private
 * folders, directory syncs and a look at permission bits. Failures are reported through Fail,
 * which turns errno into text, so it has to run before another call can change errno. A lock lives
 * in the descriptor FileLock holds and ends when that is closed.
 */
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "ca_atomic_file.h"
#include "platform.h"

namespace softoes {
namespace platform {

namespace {

// Returns false so that callers can report and leave in one statement; a null `why` drops the
// text.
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

// flock ties the lock to this open of the file, so two locks taken within one process exclude each
// other as two processes do. The file is created when missing and stays afterwards.
bool FileLock::Acquire(const std::filesystem::path& file, bool exclusive, std::string* why) {
  m_fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (m_fd < 0) return Fail(why, "cannot open " + file.string());
  const auto deadline = std::chrono::steady_clock::now() + kLockWait;
  for (;;) {
    // LOCK_NB makes each try return at once, which is what lets the loop keep its deadline.
    if (::flock(m_fd, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) == 0) return true;
    if (errno != EWOULDBLOCK && errno != EINTR) break;
    if (std::chrono::steady_clock::now() >= deadline) {
      // The last try may have ended with EINTR; the reason shown is then still that the file is
      // locked.
      errno = EWOULDBLOCK;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // Before close, which could overwrite errno.
  Fail(why, "cannot lock " + file.string());
  ::close(m_fd);
  m_fd = -1;
  return false;
}

StampResult StampFile(const std::filesystem::path& path, FileStamp* stamp, std::string* why) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    // ENOTDIR means that a part of the path is a file, so nothing can lie below it.
    if (errno == ENOENT || errno == ENOTDIR) return StampResult::kMissing;
    Fail(why, "cannot stat " + path.string());
    return StampResult::kFailed;
  }
  auto nanoseconds = [](const struct timespec& time) {
    // Seconds are widened to 64 bits before multiplying: 2 s and 5 ns give 2000000005.
    return static_cast<std::int64_t>(time.tv_sec) * 1000000000 + static_cast<std::int64_t>(time.tv_nsec);
  };
  stamp->device = static_cast<std::uint64_t>(info.st_dev);
  stamp->file = static_cast<std::uint64_t>(info.st_ino);
  stamp->size = static_cast<std::uint64_t>(info.st_size);
  stamp->modified = nanoseconds(info.st_mtim);
  stamp->changed = nanoseconds(info.st_ctim);
  return StampResult::kFound;
}

// The shared writer (ca_atomic_file.h), the files private to the owner.
bool WriteFileAtomic(const std::filesystem::path& file, const Bytes& bytes, std::string* why) {
  CA_AtomicWriteOptions options;
  options.privateFile = true;
  return CA_WriteFileAtomic(file.string(), bytes.data(), bytes.size(), options, why);
}

bool MakePrivateDirectory(const std::filesystem::path& dir, bool* created, std::string* why) {
  *created = false;
  std::error_code error;
  if (std::filesystem::is_directory(dir, error)) return true;
  // A name without a folder ("store", in the working folder) has no parent
  // to make; the failed look above must not count as an error then.
  if (dir.has_parent_path()) {
    std::filesystem::create_directories(dir.parent_path(), error);
    if (error) {
      if (why != nullptr) *why = "cannot create " + dir.parent_path().string() + ": " + error.message();
      return false;
    }
  }
  if (::mkdir(dir.c_str(), 0700) != 0) {
    // Another process may have made the folder since the first look; it then counts as found, and
    // `*created` stays false.
    if (errno == EEXIST && std::filesystem::is_directory(dir, error)) return true;
    return Fail(why, "cannot create " + dir.string());
  }
  *created = true;
  // The umask may have taken the owner's bits too.
  if (::chmod(dir.c_str(), 0700) != 0) return Fail(why, "cannot restrict " + dir.string());
  return true;
}

// Has no way to report failure: a folder that cannot be opened or synced is passed over.
void SyncDirectory(const std::filesystem::path& dir) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
}

// lstat looks at a link itself, not its target. Mode 0640 gives "readable by others (mode 0640)",
// because the group counts as others; 0600 gives an empty text, as does a path that cannot be
// looked up.
std::string OthersAccess(const std::filesystem::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return std::string();
  const bool readable = (info.st_mode & (S_IRGRP | S_IROTH)) != 0;
  const bool writable = (info.st_mode & (S_IWGRP | S_IWOTH)) != 0;
  if (!readable && !writable) return std::string();
  char mode[8];
  std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.st_mode & 07777));
  const char* how = readable && writable ? "readable and writable" : readable ? "readable" : "writable";
  return std::string(how) + " by others (mode " + mode + ")";
}

}  // namespace platform
}  // namespace softoes
