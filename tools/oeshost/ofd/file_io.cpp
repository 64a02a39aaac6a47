#include "ofd/file_io.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#if defined(_WIN32)
#include "ca_widetext.h"
#endif

#include "ca_atomic_file.h"
#include "ofd/errors.h"

namespace oeshost {
namespace {

[[noreturn]] void FailAccess(const std::string& path, const std::string& what) {
  throw InputError(ErrorKind::kFileAccess, path + ": " + what + ": " + std::strerror(errno));
}

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

#if defined(_WIN32)
// Paths are UTF-8 in the program and UTF-16 at the system.
std::wstring Wide(const std::string& path) {
  std::wstring wide;
  if (!CA_WidePath(path, &wide)) throw InputError(ErrorKind::kFileAccess, path + ": not a valid UTF-8 path");
  return wide;
}

std::FILE* OpenForReading(const std::string& path) { return _wfopen(Wide(path).c_str(), L"rb"); }
#else
std::FILE* OpenForReading(const std::string& path) { return std::fopen(path.c_str(), "rbe"); }
#endif

}  // namespace

std::string ReadLocalFile(const std::string& path, std::uint64_t limit) {
  const std::unique_ptr<std::FILE, FileCloser> in(OpenForReading(path));
  if (!in) FailAccess(path, "cannot open");
  std::string bytes;
  char buffer[65536];
  for (;;) {
    const std::size_t got = std::fread(buffer, 1, sizeof buffer, in.get());
    if (got == 0) break;
    if (bytes.size() + static_cast<std::uint64_t>(got) > limit) {
      throw InputError(ErrorKind::kEntryTooLarge,
                       path + ": larger than " + std::to_string(limit) + " bytes");
    }
    bytes.append(buffer, got);
  }
  if (std::ferror(in.get())) FailAccess(path, "cannot read");
  return bytes;
}

OutputFile::OutputFile(const std::string& target) : m_file(std::make_unique<CA_AtomicFile>()) {
  CA_InstallTempFileCleanup();
  CA_RemoveStaleTempFiles(target);
  std::string why;
  if (!m_file->Open(target, CA_AtomicWriteOptions(), &why)) throw InputError(ErrorKind::kFileAccess, why);
}

OutputFile::~OutputFile() = default;

void OutputFile::Write(const void* data, std::size_t size) {
  std::string why;
  if (!m_file->Write(data, size, &why)) throw InputError(ErrorKind::kFileAccess, why);
}

void OutputFile::Commit() {
  std::string why;
  if (!m_file->Commit(&why)) throw InputError(ErrorKind::kFileAccess, why);
}

void WriteLocalFileAtomic(const std::string& path, const std::string& bytes) {
  OutputFile out(path);
  out.Write(bytes.data(), bytes.size());
  out.Commit();
}

}  // namespace oeshost
