// Local files: bounded reads, and writes that appear whole or not at all.
#pragma once

#include <cstdint>
#include <string>

namespace oeshost {

// The whole file; InputError (kFileAccess) when it cannot be read, and
// (kEntryTooLarge) when it is longer than `limit` bytes.
std::string ReadLocalFile(const std::string& path, std::uint64_t limit);

// A temporary file beside `target` (same directory, so the final rename stays
// on one file system): created exclusively, renamed onto the target by
// Commit, and removed by the destructor when never committed.
class TempFileBeside {
 public:
  explicit TempFileBeside(const std::string& target);
  ~TempFileBeside();
  TempFileBeside(const TempFileBeside&) = delete;
  TempFileBeside& operator=(const TempFileBeside&) = delete;

  const std::string& Path() const { return m_path; }
  // Writes `bytes` to the temporary file (replacing what it held) and flushes
  // them to disk.
  void Write(const std::string& bytes);
  // Renames the temporary file onto the target.
  void Commit();

 private:
  std::string m_target;
  std::string m_path;
  bool m_committed = false;
};

// Writes `bytes` to `path` through a TempFileBeside.
void WriteLocalFileAtomic(const std::string& path, const std::string& bytes);

}  // namespace oeshost
