// The bytes of a package as the archive reader sees them: positional reads
// from a local file (64-bit offsets on every system, the 32-bit Windows build
// included) or from a buffer. Reads at an offset never move a shared file
// position, and every worker thread reads through a handle of its own
// (Duplicate).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace oeshost {

class ByteSource {
 public:
  virtual ~ByteSource() = default;

  std::uint64_t Size() const { return m_size; }
  // Reads exactly `size` bytes at `offset`; false when the source ends first.
  // InputError (kFileAccess) when the system cannot read the file.
  virtual bool ReadAt(std::uint64_t offset, void* data, std::size_t size) const = 0;
  // Another handle on the same bytes (the same open file, not the path
  // opened again), for another thread.
  virtual std::unique_ptr<ByteSource> Duplicate() const = 0;
  // InputError (kFileAccess) when the file's size or modification time is
  // no longer what it was when opened: it was changed while it was read.
  virtual void CheckUnchanged() const {}

 protected:
  explicit ByteSource(std::uint64_t size) : m_size(size) {}

 private:
  std::uint64_t m_size;
};

// The local file `path` (UTF-8), which must be a regular file; InputError
// (kFileAccess) naming it when it cannot be opened.
std::unique_ptr<ByteSource> OpenFileSource(const std::string& path);

// Bytes held in memory.
std::unique_ptr<ByteSource> MemorySource(std::shared_ptr<const std::string> bytes);

}  // namespace oeshost
