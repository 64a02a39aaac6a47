// The ZIP format as packages use it, read and written by us rather than
// through a library, so that entries can be inflated on demand from any
// thread and copied as stored. Reading trusts the central directory (its
// sizes, CRC-32 and offsets), as other readers do: streaming writers leave
// the local headers without sizes (data descriptors). ZIP64 sizes, offsets
// and counts are read and written. Only stored and deflated entries are
// read; encrypted and split archives are refused.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "ofd/byte_source.h"

namespace oeshost {

// A fault of the archive's structure or of one entry's data; the text says
// what, and the caller names the file or the entry.
class ZipFormatError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

constexpr std::uint16_t kZipStored = 0;
constexpr std::uint16_t kZipDeflated = 8;
// General purpose flags: the sizes follow the data; the name is UTF-8.
constexpr std::uint16_t kZipFlagDataDescriptor = 1u << 3;
constexpr std::uint16_t kZipFlagUtf8 = 1u << 11;

// One entry as the central directory records it.
struct ZipEntry {
  std::string rawName;
  std::uint16_t versionMadeBy = 20;
  std::uint16_t versionNeeded = 20;
  std::uint16_t flags = 0;
  std::uint16_t method = kZipDeflated;
  std::uint16_t dosTime = 0;
  std::uint16_t dosDate = 0;
  std::uint32_t crc = 0;
  std::uint64_t compressedSize = 0;
  std::uint64_t size = 0;
  std::uint64_t localOffset = 0;
  std::uint16_t internalAttributes = 0;
  std::uint32_t externalAttributes = 0;
};

// Where the central directory is, from the end of the archive.
struct ZipDirectoryEnd {
  std::uint64_t entries = 0;
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
};

// The central directory may hold at most this many bytes (some 800 bytes
// for each of the entries a package may have).
constexpr std::uint64_t kMaxZipDirectorySize = 16u << 20;

// The end records; ZipFormatError when the source is no ZIP archive.
ZipDirectoryEnd FindZipDirectory(const ByteSource& source);
// Every record of the central directory, in order; ZipFormatError when they
// do not hold together.
std::vector<ZipEntry> ReadZipDirectory(const ByteSource& source, const ZipDirectoryEnd& end);

// Where the entry's stored bytes begin: after its local header, which must
// be there. ZipFormatError ("cannot open: ...") otherwise.
std::uint64_t ZipDataOffset(const ByteSource& source, const ZipEntry& entry, std::uint64_t directoryOffset);

// An entry's content, inflated piece by piece. It must come to exactly the
// declared size and match the CRC-32; ZipFormatError says otherwise
// ("inflates past the size it declares", "inflates to N bytes, not the M it
// declares", "damaged: its data does not match its CRC-32", "cannot
// inflate: ...", "cannot open: ..."). Memory: a window and two buffers of at
// most 64 KiB, whatever the entry's size.
class ZipEntryReader {
 public:
  ZipEntryReader(const ByteSource& source, const ZipEntry& entry, std::uint64_t directoryOffset);
  ~ZipEntryReader();
  ZipEntryReader(const ZipEntryReader&) = delete;
  ZipEntryReader& operator=(const ZipEntryReader&) = delete;

  // Up to `capacity` bytes of content; 0 once the entry is complete and has
  // been checked.
  std::size_t Read(char* out, std::size_t capacity);

 private:
  bool Refill();

  const ByteSource& m_source;
  const ZipEntry& m_entry;
  std::uint64_t m_next = 0;  // the next stored byte to read
  std::uint64_t m_end = 0;
  std::uint64_t m_produced = 0;
  std::uint32_t m_crc = 0;
  bool m_finished = false;  // the deflate stream has ended
  std::string m_input;
  std::size_t m_chunk = 8192;  // grows, so that short reads (prologs) stay short
  struct Inflater;
  std::unique_ptr<Inflater> m_inflater;
};

// Writes an archive front to back through `sink`, never seeking back:
// every entry's sizes and CRC-32 are known before its local header is
// written (stored entries are copied as they are, new ones are deflated in
// memory). ZIP64 records are added where sizes, offsets or the entry count
// need them (`forceZip64` adds them everywhere, for tests).
class ZipWriter {
 public:
  using Sink = std::function<void(const char* data, std::size_t size)>;
  explicit ZipWriter(Sink sink, bool forceZip64 = false);
  ~ZipWriter();
  ZipWriter(const ZipWriter&) = delete;
  ZipWriter& operator=(const ZipWriter&) = delete;

  // An entry whose stored bytes (entry.compressedSize of them) `copy` writes
  // through the sink it is given. The name replaces entry.rawName; the
  // local header is written afresh from the central directory's fields.
  void AddStored(const std::string& name, const ZipEntry& entry, const std::function<void(const Sink&)>& copy);
  // A new entry of `bytes`, deflated (or stored), dated `dosTime`/`dosDate`.
  void AddBytes(const std::string& name, std::string_view bytes, bool compress, std::uint16_t dosTime,
                std::uint16_t dosDate);
  // The central directory and the end records; the sink has everything.
  void Finish();

 private:
  void Write(const void* data, std::size_t size);
  void Flush();
  void AddEntry(const std::string& name, ZipEntry entry, const std::function<void(const Sink&)>& copy);

  Sink m_sink;
  bool m_forceZip64;
  std::string m_buffer;
  std::string m_directory;
  std::uint64_t m_offset = 0;
  std::uint64_t m_count = 0;
};

// The DOS date and time of `time` (local time, as archivers write it).
void ZipDosTime(std::int64_t time, std::uint16_t* dosTime, std::uint16_t* dosDate);

}  // namespace oeshost
