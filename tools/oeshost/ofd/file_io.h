// Local files: bounded reads, and writes that appear whole or not at all.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <utility>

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
// Where a command's one output goes (--out): a file, or standard output
// for "-"; a symbolic link, a device or a FIFO only with `special`
// (--out-special).
struct OutputTarget {
  OutputTarget(std::string file) : path(std::move(file)) {}  // NOLINT: a path is a target
  OutputTarget(std::string file, bool allowSpecial, std::ostream& stream)
      : path(std::move(file)), special(allowSpecial), standardOutput(&stream) {}
  bool ToStandardOutput() const { return path == "-" && standardOutput != nullptr; }

  std::string path;
  bool special = false;
  std::ostream* standardOutput = nullptr;  // where "-" goes
};

class OutputFile {
 public:
  // Standard output is written as the bytes come (Commit only flushes it).
  explicit OutputFile(const OutputTarget& target);
  ~OutputFile();  // an uncommitted file is removed
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  void Write(const void* data, std::size_t size);
  // Renames the finished file onto the target. Without it the target stays
  // as it was.
  void Commit();

 private:
  std::unique_ptr<CA_AtomicFile> m_file;
  std::ostream* m_stream = nullptr;
};

// Writes `bytes` to the target through an OutputFile.
void WriteLocalFileAtomic(const OutputTarget& target, const std::string& bytes);

}  // namespace oeshost
