#include "ofd/file_io.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>

#if defined(_WIN32)
#include "ca_widetext.h"
#endif

#include "ca_atomic_file.h"
#include "ofd/errors.h"
#include "zmcli/output.h"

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

OutputFile::OutputFile(const OutputTarget& target) {
  if (target.ToStandardOutput()) {
    m_stream = target.standardOutput;
    return;
  }
  m_file = std::make_unique<CA_AtomicFile>();
  CA_InstallTempFileCleanup();
  CA_RemoveStaleTempFiles(target.path);
  CA_AtomicWriteOptions options;
  options.allowSpecialTarget = target.special;
  std::string why;
  if (!m_file->Open(target.path, options, &why)) {
    if (!target.special) why += zmcli::OutSpecialHint(target.path);
    throw InputError(ErrorKind::kFileAccess, why);
  }
}

OutputFile::~OutputFile() = default;

void OutputFile::Write(const void* data, std::size_t size) {
  std::string why;
  const bool written =
      m_stream ? zmcli::WriteStandardOutput(std::string_view(static_cast<const char*>(data), size), *m_stream, &why)
               : m_file->Write(data, size, &why);
  if (!written) throw InputError(ErrorKind::kFileAccess, why);
}

void OutputFile::Commit() {
  std::string why;
  if (m_stream) {
    if (!zmcli::WriteStandardOutput(std::string_view(), *m_stream, &why)) throw InputError(ErrorKind::kFileAccess, why);
    return;
  }
  if (!m_file->Commit(&why)) throw InputError(ErrorKind::kFileAccess, why);
}

void WriteLocalFileAtomic(const OutputTarget& target, const std::string& bytes) {
  OutputFile out(target);
  out.Write(bytes.data(), bytes.size());
  out.Commit();
}

}  // namespace oeshost
