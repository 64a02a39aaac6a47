// Local files: bounded reads, and writes that appear whole or not at all.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

class CA_AtomicFile;

namespace oeshost {

// The whole file; InputError (kFileAccess) when it cannot be read, and
// (kEntryTooLarge) when it is longer than `limit` bytes.
std::string ReadLocalFile(const std::string& path, std::uint64_t limit);

// An output file written through the shared atomic writer
// (ca_atomic_file.h): temporary files that earlier runs left beside the
// target are removed first, a target that is a symbolic link or not a
// regular file is refused, an existing file keeps its mode, and the
// temporary file goes when the program is interrupted (SIGINT, SIGTERM,
// SIGHUP). Failures are InputError (kFileAccess), the writer's message.
class OutputFile {
 public:
  explicit OutputFile(const std::string& target);
  ~OutputFile();  // an uncommitted file is removed
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  void Write(const void* data, std::size_t size);
  // Renames the finished file onto the target. Without it the target stays
  // as it was.
  void Commit();

 private:
  std::unique_ptr<CA_AtomicFile> m_file;
};

// Writes `bytes` to `path` through an OutputFile.
void WriteLocalFileAtomic(const std::string& path, const std::string& bytes);

}  // namespace oeshost
