// The atomic writer on POSIX systems (ca_atomic_file.h).
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <mutex>

#include "ca_atomic_file.h"
#include "ca_atomic_file_internal.h"

namespace {

constexpr int kCleanupSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int kSignalCount = sizeof kCleanupSignals / sizeof kCleanupSignals[0];

// What each signal did before the cleanup handler took it over.
struct sigaction g_previous[kSignalCount];

std::string ErrorText(int error) { return std::strerror(error); }

// Holds SIGINT, SIGTERM and SIGHUP back from this thread for a scope, so
// that a temporary file never exists unknown to the live list: neither just
// created nor just renamed onto its target.
class SignalsHeld {
 public:
  SignalsHeld() {
    sigset_t held;
    sigemptyset(&held);
    for (int signal : kCleanupSignals) sigaddset(&held, signal);
    pthread_sigmask(SIG_BLOCK, &held, &m_before);
  }
  ~SignalsHeld() { pthread_sigmask(SIG_SETMASK, &m_before, nullptr); }
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t m_before;
};

const char* KindOf(mode_t mode) {
  if (S_ISLNK(mode)) return "a symbolic link";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
}

std::string Refusal(const std::string& path, mode_t mode) {
  return path + ": is " + KindOf(mode) + ", not a regular file; refusing to replace it";
}

// The folder part of a path with its final '/', or "" for a bare name.
std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

void SyncFolder(const std::string& path) {
  const std::string folder = FolderOf(path);
  const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  // The rename is done; a file system that cannot sync folders still has it.
  ::fsync(fd);
  ::close(fd);
}

void RemoveLivePath(const char* path) { ::unlink(path); }

void OnCleanupSignal(int signal, siginfo_t* info, void* context) {
  const int savedErrno = errno;
  ca_atomic::RemoveAllLive(RemoveLivePath);
  int index = 0;
  while (index < kSignalCount && kCleanupSignals[index] != signal) ++index;
  if (index < kSignalCount) {
    const struct sigaction& previous = g_previous[index];
    if ((previous.sa_flags & SA_SIGINFO) != 0 && previous.sa_sigaction != nullptr) {
      previous.sa_sigaction(signal, info, context);
      errno = savedErrno;
      return;
    }
    if ((previous.sa_flags & SA_SIGINFO) == 0 && previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN) {
      previous.sa_handler(signal);
      errno = savedErrno;
      return;
    }
  }
  // The default action, as if this handler had never been: the signal is
  // held while the handler runs, so the one raised here ends the process as
  // soon as it returns.
  struct sigaction fallback;
  std::memset(&fallback, 0, sizeof fallback);
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  sigaction(signal, &fallback, nullptr);
  raise(signal);
  errno = savedErrno;
}

}  // namespace

namespace ca_atomic {

bool ProcessRuns(std::uint64_t process) {
  if (process == ThisProcess()) return true;
  if (process == 0 || process > static_cast<std::uint64_t>(INT_MAX)) return false;  // no process has that number
  return ::kill(static_cast<pid_t>(process), 0) == 0 || errno == EPERM;
}

std::uint64_t ThisProcess() { return static_cast<std::uint64_t>(::getpid()); }

}  // namespace ca_atomic

bool CA_AtomicFile::Open(const std::string& target, const CA_AtomicWriteOptions& options, std::string* why) {
  Discard();
  m_target = target;
  if (target.empty() || target.back() == '/') return Fail(why, target + ": not a file name");

  struct stat status;
  bool exists = false;
  for (int hop = 0;; ++hop) {
    if (::lstat(m_target.c_str(), &status) != 0) {
      if (errno != ENOENT) return Fail(why, m_target + ": cannot look at it: " + ErrorText(errno));
      break;
    }
    exists = true;
    if (S_ISREG(status.st_mode)) break;
    if (S_ISDIR(status.st_mode)) return Fail(why, m_target + ": is a folder; cannot write a file over it");
    if (!options.allowSpecialTarget) return Fail(why, Refusal(m_target, status.st_mode));
    if (S_ISLNK(status.st_mode)) {
      // The file the link names, found once; a link left after that is a
      // loop or a link in a link's folder that changed meanwhile.
      std::error_code error;
      const std::filesystem::path resolved = std::filesystem::weakly_canonical(m_target, error);
      if (error) return Fail(why, m_target + ": cannot follow the link: " + error.message());
      if (hop > 0) return Fail(why, m_target + ": cannot follow the link: it names another link");
      m_target = resolved.string();
      exists = false;
      continue;
    }
    // A device or a FIFO cannot be replaced: written in place.
    m_fd = ::open(m_target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    if (m_fd < 0) return Fail(why, m_target + ": cannot open: " + ErrorText(errno));
    return true;
  }

  // An existing file keeps its mode (a private one no more than the
  // owner's read and write); a new private one is the owner's alone; any
  // other new one gets 0666 less the umask, which open applies. A file that
  // gets an exact mode starts as the owner's alone and gets it once its
  // group is right.
  mode_t mode = 0666;
  bool exactMode = true;
  if (exists) {
    mode = status.st_mode & 0777;
  } else if (options.privateFile) {
    mode = 0600;
  } else {
    exactMode = false;
  }
  if (options.privateFile) mode &= 0600;

  const std::string folder = FolderOf(m_target);
  const std::string name = m_target.substr(folder.size());
  int fd = -1;
  int error = EEXIST;
  for (int attempt = 0; attempt < 16 && fd < 0 && error == EEXIST; ++attempt) {
    m_temp = folder + ca_atomic::TempName(name, ca_atomic::ThisProcess(), ca_atomic::RandomNumber());
    SignalsHeld held;
    fd = ::open(m_temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, exactMode ? (mode & 0700) : mode);
    if (fd >= 0) {
      m_slot = ca_atomic::RegisterLive(m_temp.c_str(), m_temp.size());
    } else {
      error = errno;
    }
  }
  if (fd < 0) {
    m_temp.clear();
    return Fail(why, m_target + ": cannot create a temporary file beside it: " + ErrorText(error));
  }
  m_fd = fd;
  if (!exactMode) return true;

  if (exists) {
    // The group too, or else the group's bits would reach another group.
    struct stat created;
    if (::fstat(m_fd, &created) == 0 && created.st_gid != status.st_gid &&
        ::fchown(m_fd, static_cast<uid_t>(-1), status.st_gid) != 0) {
      mode &= ~static_cast<mode_t>(0070);
    }
  }
  if (::fchmod(m_fd, mode) != 0) return Fail(why, m_target + ": cannot set the new file's mode: " + ErrorText(errno));
  return true;
}

bool CA_AtomicFile::Write(const void* data, std::size_t size, std::string* why) {
  if (m_fd < 0) return Fail(why, m_target + ": not open for writing");
  const unsigned char* bytes = static_cast<const unsigned char*>(data);
  while (size > 0) {
    const ssize_t written = ::write(m_fd, bytes, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return Fail(why, m_target + ": cannot write: " + ErrorText(errno));
    }
    bytes += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

bool CA_AtomicFile::Commit(std::string* why) {
  if (m_fd < 0) return Fail(why, m_target + ": not open for writing");
  if (m_temp.empty()) {
    // Written in place: a device or a FIFO may not sync, which is no fault.
    const bool synced = ::fsync(m_fd) == 0 || errno == EINVAL || errno == ENOTSUP || errno == EROFS;
    const int error = errno;
    const bool closed = ::close(m_fd) == 0;
    m_fd = -1;
    if (!synced || !closed) return Fail(why, m_target + ": cannot write: " + ErrorText(synced ? errno : error));
    return true;
  }
  if (::fsync(m_fd) != 0) return Fail(why, m_target + ": cannot write: " + ErrorText(errno));
  const int fd = m_fd;
  m_fd = -1;
  if (::close(fd) != 0) return Fail(why, m_target + ": cannot write: " + ErrorText(errno));
  // The target may have changed while the file was written.
  struct stat status;
  if (::lstat(m_target.c_str(), &status) == 0 && !S_ISREG(status.st_mode)) {
    return Fail(why, S_ISDIR(status.st_mode) ? m_target + ": is a folder; cannot write a file over it"
                                             : Refusal(m_target, status.st_mode));
  }
  {
    SignalsHeld held;
    if (::rename(m_temp.c_str(), m_target.c_str()) != 0) {
      return Fail(why, m_target + ": cannot replace it: " + ErrorText(errno));
    }
    ca_atomic::UnregisterLive(m_slot);
    m_slot = -1;
    m_temp.clear();
  }
  SyncFolder(m_target);
  return true;
}

void CA_AtomicFile::Discard() {
  if (m_fd >= 0) ::close(m_fd);
  m_fd = -1;
  if (!m_temp.empty()) ::unlink(m_temp.c_str());
  ca_atomic::UnregisterLive(m_slot);
  m_slot = -1;
  m_temp.clear();
}

void CA_InstallTempFileCleanup() {
  static std::once_flag once;
  std::call_once(once, [] {
    for (int i = 0; i < kSignalCount; ++i) {
      if (sigaction(kCleanupSignals[i], nullptr, &g_previous[i]) != 0) continue;
      // A signal the process ignores (nohup's SIGHUP) stays ignored.
      if ((g_previous[i].sa_flags & SA_SIGINFO) == 0 && g_previous[i].sa_handler == SIG_IGN) continue;
      struct sigaction cleanup;
      std::memset(&cleanup, 0, sizeof cleanup);
      cleanup.sa_sigaction = OnCleanupSignal;
      cleanup.sa_flags = SA_SIGINFO | SA_RESTART;
      sigemptyset(&cleanup.sa_mask);
      for (int signal : kCleanupSignals) sigaddset(&cleanup.sa_mask, signal);
      sigaction(kCleanupSignals[i], &cleanup, nullptr);
    }
  });
}
