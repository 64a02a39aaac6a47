#include "ofd/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "ofd/errors.h"

namespace oeshost {
namespace {

[[noreturn]] void FailAccess(const std::string& path, const std::string& what) {
  throw InputError(ErrorKind::kFileAccess, path + ": " + what + ": " + std::strerror(errno));
}

}  // namespace

std::string ReadLocalFile(const std::string& path, std::uint64_t limit) {
  std::ifstream in(path, std::ios::binary);
  if (!in) FailAccess(path, "cannot open");
  std::string bytes;
  char buffer[65536];
  while (in) {
    in.read(buffer, sizeof buffer);
    const std::streamsize got = in.gcount();
    if (got <= 0) break;
    if (bytes.size() + static_cast<std::uint64_t>(got) > limit) {
      throw InputError(ErrorKind::kEntryTooLarge,
                       path + ": larger than " + std::to_string(limit) + " bytes");
    }
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
  if (in.bad()) FailAccess(path, "cannot read");
  return bytes;
}

TempFileBeside::TempFileBeside(const std::string& target) : m_target(target) {
  const std::filesystem::path targetPath(target);
  std::filesystem::path dir = targetPath.parent_path();
  if (dir.empty()) dir = ".";
  std::string pattern = (dir / ("." + targetPath.filename().string() + ".tmp-XXXXXX")).string();
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  const int fd = ::mkstemp(name.data());
  if (fd < 0) FailAccess(target, "cannot create a temporary file beside it");
  ::close(fd);
  m_path = name.data();
}

TempFileBeside::~TempFileBeside() {
  if (!m_committed && !m_path.empty()) ::unlink(m_path.c_str());
}

void TempFileBeside::Write(const std::string& bytes) {
  const int fd = ::open(m_path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (fd < 0) FailAccess(m_path, "cannot open");
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int saved = errno;
      ::close(fd);
      errno = saved;
      FailAccess(m_path, "cannot write");
    }
    done += static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0) {
    const int saved = errno;
    ::close(fd);
    errno = saved;
    FailAccess(m_path, "cannot flush");
  }
  if (::close(fd) != 0) FailAccess(m_path, "cannot close");
}

void TempFileBeside::Commit() {
  // mkstemp makes the file private; the result gets the permissions a new
  // file of this user would have.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::chmod(m_path.c_str(), 0666 & ~mask);
  if (std::rename(m_path.c_str(), m_target.c_str()) != 0) FailAccess(m_target, "cannot rename the finished file onto it");
  m_committed = true;
}

void WriteLocalFileAtomic(const std::string& path, const std::string& bytes) {
  TempFileBeside temp(path);
  temp.Write(bytes);
  temp.Commit();
}

}  // namespace oeshost
