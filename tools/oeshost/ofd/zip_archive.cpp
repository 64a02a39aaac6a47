/*
 * Reads and writes ZIP archives byte by byte, with zlib doing only the deflating, inflating and
 * CRC-32. Reading is a chain: FindZipDirectory searches the tail of the source for an end record,
 * ReadZipDirectory turns the directory it points to into entries, and ZipEntryReader takes one
 * entry together with the directory's offset, which bounds where its data may lie. Writing passes
 * each entry through AddEntry, which sends header and data out at once and gathers the matching
 * directory record in memory. Finish appends those records, so it must come once, after the last
 * entry.
 */
#include "ofd/zip_archive.h"

#include <zlib.h>

#include <algorithm>
#include <ctime>
#include <limits>
#include <new>

namespace oeshost {
namespace {

// Signatures and sizes are the format's own. Numbers are stored little-endian, so kLocalSignature
// appears in the file as the bytes 50 4B 03 04, "PK" and then 3, 4.
constexpr std::uint32_t kLocalSignature = 0x04034b50;
constexpr std::uint32_t kCentralSignature = 0x02014b50;
constexpr std::uint32_t kEndSignature = 0x06054b50;
constexpr std::uint32_t kZip64EndSignature = 0x06064b50;
constexpr std::uint32_t kZip64LocatorSignature = 0x07064b50;
constexpr std::uint16_t kZip64ExtraId = 0x0001;
constexpr std::size_t kLocalHeaderSize = 30;
constexpr std::size_t kCentralHeaderSize = 46;
constexpr std::size_t kEndSize = 22;
constexpr std::size_t kZip64EndSize = 56;
constexpr std::size_t kZip64LocatorSize = 20;
// The highest value of a 32-bit or 16-bit field is also the marker for "see the ZIP64 record". The
// writer therefore switches to ZIP64 at the maximum itself, not one past it.
constexpr std::uint32_t kMax32 = 0xFFFFFFFFu;
constexpr std::uint16_t kMax16 = 0xFFFFu;
// Pieces of 64 KiB: large enough that reading and hashing cost nothing
// beside inflating, small enough that each thread's buffers stay small.
constexpr std::size_t kMaxChunk = 64 * 1024;

// Goes from the last byte to the first, so the result does not depend on the host's byte order: 50
// 4B read with width 2 gives 0x4B and then 0x4B50. The cast to unsigned char keeps bytes from 0x80
// up from being sign-extended into the higher bits. The caller must have checked that `width`
// bytes are there.
std::uint64_t Le(const char* at, int width) {
  std::uint64_t value = 0;
  for (int i = width - 1; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(at[i]);
  return value;
}
std::uint16_t Le16(const char* at) { return static_cast<std::uint16_t>(Le(at, 2)); }
std::uint32_t Le32(const char* at) { return static_cast<std::uint32_t>(Le(at, 4)); }
std::uint64_t Le64(const char* at) { return Le(at, 8); }

void PutLe(std::string& out, std::uint64_t value, int width) {
  for (int i = 0; i < width; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// Allocates `size` bytes before reading, so a size taken from the archive has to be bounded by the
// caller first, as ReadZipDirectory does with its limit.
std::string Read(const ByteSource& source, std::uint64_t offset, std::size_t size, const char* what) {
  std::string bytes(size, '\0');
  if (!source.ReadAt(offset, bytes.data(), size)) throw ZipFormatError(std::string("the archive ends inside ") + what);
  return bytes;
}

// The ZIP64 values of a central header that stands at the 32-bit maximum,
// from its extra field, in the order the format gives them.
void ApplyZip64Extra(std::string_view extra, bool wantSize, bool wantCompressed, bool wantOffset, ZipEntry& entry) {
  // The extra field is a run of blocks, each a 2-byte id, a 2-byte length and that many bytes;
  // blocks with other ids are skipped. With a ZIP64 block of length 16 and only size and offset
  // wanted, the first 8 bytes become the size and the next 8 the offset. The compressed size takes
  // no place in it.
  std::size_t at = 0;
  while (at + 4 <= extra.size()) {
    const std::uint16_t id = Le16(extra.data() + at);
    const std::size_t length = Le16(extra.data() + at + 2);
    // A block that claims more than what is left ends the search, which then fails as if the ZIP64
    // block were missing.
    if (at + 4 + length > extra.size()) break;
    if (id == kZip64ExtraId) {
      std::string_view field = extra.substr(at + 4, length);
      auto take = [&](std::uint64_t& value) {
        if (field.size() < 8) throw ZipFormatError("entry \"" + entry.rawName + "\": its ZIP64 sizes are cut short");
        value = Le64(field.data());
        field.remove_prefix(8);
      };
      // The order of these three is fixed by the format, and each call consumes 8 bytes. Swapping
      // them would assign the values to the wrong fields.
      if (wantSize) take(entry.size);
      if (wantCompressed) take(entry.compressedSize);
      if (wantOffset) take(entry.localOffset);
      return;
    }
    at += 4 + length;
  }
  throw ZipFormatError("entry \"" + entry.rawName + "\": its ZIP64 sizes are missing");
}

// The end record at `at` of the archive's tail, with the ZIP64 end record
// when there is one; nullopt-like false when it does not hold together.
bool ParseEnd(const ByteSource& source, const std::string& tail, std::uint64_t tailStart, std::size_t at,
              ZipDirectoryEnd* end, std::string* why) {
  const char* record = tail.data() + at;
  const std::uint64_t endOffset = tailStart + at;
  const std::uint16_t disk = Le16(record + 4);
  const std::uint16_t directoryDisk = Le16(record + 6);
  const std::uint16_t diskEntries = Le16(record + 8);
  end->entries = Le16(record + 10);
  end->size = Le32(record + 12);
  end->offset = Le32(record + 16);
  std::uint64_t limit = endOffset;  // the directory ends before this

  // The locator has a fixed size and stands directly before the end record, so it is looked for at
  // exactly that place. The test on `at` keeps the read inside the tail buffer.
  const bool locator = endOffset >= kZip64LocatorSize && at >= kZip64LocatorSize &&
                       Le32(record - kZip64LocatorSize) == kZip64LocatorSignature;
  if (locator) {
    const char* found = record - kZip64LocatorSize;
    const std::uint64_t recordOffset = Le64(found + 8);
    // The record must be on disk 0, and the total number of disks may be given as 0 or 1.
    if (Le32(found + 4) != 0 || Le32(found + 16) > 1) {
      *why = "split archives are not supported";
      return false;
    }
    // The first comparison keeps the subtraction in the second from wrapping. Together they
    // require the whole 56-byte record to fit before the locator.
    if (recordOffset > endOffset - kZip64LocatorSize || endOffset - kZip64LocatorSize - recordOffset < kZip64EndSize) {
      *why = "its ZIP64 end record lies outside the archive";
      return false;
    }
    const std::string zip64 = Read(source, recordOffset, kZip64EndSize, "the ZIP64 end record");
    if (Le32(zip64.data()) != kZip64EndSignature) {
      *why = "no ZIP64 end record where the locator says";
      return false;
    }
    // Both disk numbers must be 0, and the entries on this disk must equal the entries in total;
    // otherwise part of the directory would be elsewhere.
    if (Le32(zip64.data() + 16) != 0 || Le32(zip64.data() + 20) != 0 ||
        Le64(zip64.data() + 24) != Le64(zip64.data() + 32)) {
      *why = "split archives are not supported";
      return false;
    }
    end->entries = Le64(zip64.data() + 32);
    end->size = Le64(zip64.data() + 40);
    end->offset = Le64(zip64.data() + 48);
    // The directory has to end before the ZIP64 record, which stands ahead of the ordinary end
    // record.
    limit = recordOffset;
  } else if (disk != 0 || directoryDisk != 0 || diskEntries != end->entries) {
    *why = "split archives are not supported";
    return false;
  } else if (end->entries == kMax16 || end->size == kMax32 || end->offset == kMax32) {
    *why = "its ZIP64 end record is missing";
    // A field at its maximum only points to ZIP64 values, and without a locator there are none to
    // take.
    return false;
  }
  // Compared by subtraction, since offset + size could overflow with 64-bit values from the file.
  // With a limit of 1000 and an offset of 900, a size of 100 passes and 101 is refused. A gap
  // between the directory and the limit is allowed.
  if (end->offset > limit || end->size > limit - end->offset) {
    *why = "its central directory lies outside the archive";
    return false;
  }
  return true;
}

}  // namespace

ZipDirectoryEnd FindZipDirectory(const ByteSource& source) {
  const std::uint64_t size = source.Size();
  if (size < kEndSize) throw ZipFormatError(size == 0 ? "the file is empty" : "too short for a ZIP archive");
  // The end record sits within the last 64 KiB (its comment) and 22 bytes,
  // with the ZIP64 locator right before it.
  const std::uint64_t tailSize = std::min<std::uint64_t>(size, kEndSize + 0xFFFF + kZip64LocatorSize);
  // Offsets into `tail` become archive offsets by adding tailStart. At most 22 + 65535 + 20 =
  // 65577 bytes are read, however large the archive.
  const std::uint64_t tailStart = size - tailSize;
  const std::string tail = Read(source, tailStart, static_cast<std::size_t>(tailSize), "its end record");
  // A file that begins as an archive does but has no end record was cut
  // short (an unfinished download or copy); anything else is no archive.
  const bool beginsAsArchive = tailStart == 0 ? Le32(tail.data()) == kLocalSignature
                                              : Le32(Read(source, 0, 4, "its first header").data()) == kLocalSignature;
  // The reason reported if no end record is found at all. ParseEnd overwrites it when a candidate
  // has the signature but fails its checks, so the more specific reason wins.
  std::string why = beginsAsArchive
                        ? "the file is cut short: it ends after " + std::to_string(size) +
                              " bytes, before its central directory (copy or download it again)"
                        : "not a ZIP archive: its " + std::to_string(size) + " bytes end in no central directory";
  // Searches backwards from the last place where 22 bytes still fit, down to and including 0. The
  // signature may also occur by chance, for example within the comment, so a candidate that fails
  // does not end the search; each one gets a fresh ZipDirectoryEnd.
  for (std::size_t at = tail.size() - kEndSize + 1; at-- > 0;) {
    if (Le32(tail.data() + at) != kEndSignature) continue;
    if (at + kEndSize + Le16(tail.data() + at + 20) > tail.size()) continue;  // its comment would not fit
    ZipDirectoryEnd end;
    if (ParseEnd(source, tail, tailStart, at, &end, &why)) return end;
  }
  throw ZipFormatError(why);
}

std::vector<ZipEntry> ReadZipDirectory(const ByteSource& source, const ZipDirectoryEnd& end) {
  if (end.size > kMaxZipDirectorySize) {
    throw ZipFormatError("its central directory is " + std::to_string(end.size) + " bytes (limit " +
                         std::to_string(kMaxZipDirectorySize) + ")");
  }
  // Every record takes at least 46 bytes, so this bounds the count before memory is reserved for
  // it: a directory at the limit of 16777216 bytes can hold no more than 364722 entries.
  if (end.entries > end.size / kCentralHeaderSize) throw ZipFormatError("its central directory is too short");
  const std::string directory = Read(source, end.offset, static_cast<std::size_t>(end.size), "its central directory");
  std::vector<ZipEntry> entries;
  entries.reserve(static_cast<std::size_t>(end.entries));
  std::size_t at = 0;
  for (std::uint64_t i = 0; i < end.entries; ++i) {
    const std::string place = "entry " + std::to_string(i);
    // `at` never exceeds the directory's size, because each record is checked to fit before it is
    // stepped over; the subtraction therefore cannot wrap.
    if (directory.size() - at < kCentralHeaderSize || Le32(directory.data() + at) != kCentralSignature) {
      throw ZipFormatError(place + ": no central directory header where one should be");
    }
    const char* header = directory.data() + at;
    const std::size_t nameLength = Le16(header + 28);
    const std::size_t extraLength = Le16(header + 30);
    const std::size_t commentLength = Le16(header + 32);
    const std::size_t recordLength = kCentralHeaderSize + nameLength + extraLength + commentLength;
    if (directory.size() - at < recordLength) throw ZipFormatError(place + ": its header runs past the directory");
    ZipEntry entry;
    entry.versionMadeBy = Le16(header + 4);
    entry.versionNeeded = Le16(header + 6);
    entry.flags = Le16(header + 8);
    entry.method = Le16(header + 10);
    entry.dosTime = Le16(header + 12);
    entry.dosDate = Le16(header + 14);
    entry.crc = Le32(header + 16);
    entry.compressedSize = Le32(header + 20);
    entry.size = Le32(header + 24);
    const std::uint16_t disk = Le16(header + 34);
    entry.internalAttributes = Le16(header + 36);
    entry.externalAttributes = Le32(header + 38);
    entry.localOffset = Le32(header + 42);
    entry.rawName.assign(header + kCentralHeaderSize, nameLength);
    // Only fields that stand at the maximum are replaced from the extra field. All three are
    // tested before any is replaced, since the block holds values just for those.
    const bool wantSize = entry.size == kMax32;
    const bool wantCompressed = entry.compressedSize == kMax32;
    const bool wantOffset = entry.localOffset == kMax32;
    if (wantSize || wantCompressed || wantOffset) {
      ApplyZip64Extra(std::string_view(header + kCentralHeaderSize + nameLength, extraLength), wantSize, wantCompressed,
                      wantOffset, entry);
    }
    // 0xFFFF is let through as well, being the ZIP64 marker for this field rather than a real disk
    // number.
    if (disk != 0 && disk != kMax16) throw ZipFormatError("split archives are not supported");
    entries.push_back(std::move(entry));
    at += recordLength;
  }
  return entries;
}

std::uint64_t ZipDataOffset(const ByteSource& source, const ZipEntry& entry, std::uint64_t directoryOffset) {
  // The directory's offset serves as the end of the entry area: the header, and below also the
  // data, must end at or before it.
  if (entry.localOffset > directoryOffset || directoryOffset - entry.localOffset < kLocalHeaderSize) {
    throw ZipFormatError("cannot open: its local header lies outside the archive");
  }
  const std::string header = Read(source, entry.localOffset, kLocalHeaderSize, "a local header");
  if (Le32(header.data()) != kLocalSignature) throw ZipFormatError("cannot open: no local header where one should be");
  // The name and extra lengths come from the local header, not from the central record, because
  // the two extra fields may differ in length. With a 10-byte name and a 20-byte extra field the
  // data starts 60 bytes after localOffset.
  const std::uint64_t data = entry.localOffset + kLocalHeaderSize + Le16(header.data() + 26) + Le16(header.data() + 28);
  if (data > directoryOffset || directoryOffset - data < entry.compressedSize) {
    throw ZipFormatError("cannot open: its data runs into the central directory");
  }
  return data;
}

// --- Reading an entry --------------------------------------------------------

struct ZipEntryReader::Inflater {
  z_stream stream{};
  // Set only once inflateInit2 has succeeded, so that the destructor never ends a stream that was
  // not started, also when the reader's constructor throws.
  bool open = false;
  ~Inflater() {
    if (open) inflateEnd(&stream);
  }
};

// Keeps references to `source` and `entry`, not copies, so both must outlive the reader.
ZipEntryReader::ZipEntryReader(const ByteSource& source, const ZipEntry& entry, std::uint64_t directoryOffset)
    : m_source(source), m_entry(entry) {
  if (entry.flags & 1) throw ZipFormatError("cannot open: the entry is encrypted");
  if (entry.method != kZipStored && entry.method != kZipDeflated) {
    throw ZipFormatError("cannot open: compression method " + std::to_string(entry.method) + " is not supported");
  }
  m_next = ZipDataOffset(source, entry, directoryOffset);
  m_end = m_next + entry.compressedSize;
  m_crc = static_cast<std::uint32_t>(crc32(0, nullptr, 0));
  if (entry.method == kZipDeflated) {
    m_inflater = std::make_unique<Inflater>();
    // Negative window bits select raw deflate: ZIP entries carry no zlib header or checksum around
    // the stream.
    const int result = inflateInit2(&m_inflater->stream, -MAX_WBITS);
    if (result == Z_MEM_ERROR) throw std::bad_alloc();
    if (result != Z_OK) throw ZipFormatError("cannot inflate: zlib refuses to start");
    m_inflater->open = true;
  }
}

// Defined here because Inflater is incomplete in the header, and destroying the unique_ptr needs
// the whole type.
ZipEntryReader::~ZipEntryReader() = default;

// Loads the next piece of deflated input and returns false when the entry has no more. It
// overwrites m_input, so it may be called only when zlib has consumed everything there. Pieces
// grow from 8 KiB through 16 and 32 to 64 KiB.
bool ZipEntryReader::Refill() {
  if (m_next == m_end) return false;
  const std::size_t size = static_cast<std::size_t>(std::min<std::uint64_t>(m_chunk, m_end - m_next));
  m_input.resize(size);
  if (!m_source.ReadAt(m_next, m_input.data(), size)) {
    throw ZipFormatError("cannot inflate: the archive ends inside the entry's data");
  }
  m_next += size;
  m_chunk = std::min(m_chunk * 2, kMaxChunk);
  m_inflater->stream.next_in = reinterpret_cast<Bytef*>(m_input.data());
  m_inflater->stream.avail_in = static_cast<uInt>(size);
  return true;
}

// Gives out content as it comes and checks the total size and the CRC-32 only on the call that
// finds nothing more to return. A caller must therefore read until 0 before relying on the content
// as a whole. A capacity of 0 also returns 0, without the checks unless the end had been reached.
std::size_t ZipEntryReader::Read(char* out, std::size_t capacity) {
  capacity = std::min(capacity, kMaxChunk);
  std::size_t got = 0;
  if (!m_inflater) {
    // Stored: the bytes are the content.
    got = static_cast<std::size_t>(std::min<std::uint64_t>(capacity, m_end - m_next));
    if (got > 0 && !m_source.ReadAt(m_next, out, got)) {
      throw ZipFormatError("cannot inflate: the archive ends inside the entry's data");
    }
    m_next += got;
    m_finished = m_next == m_end;
  } else {
    z_stream& stream = m_inflater->stream;
    // One byte more than the rest of the declared size: content past it
    // is refused before more is inflated.
    const std::uint64_t room = m_entry.size - std::min(m_produced, m_entry.size) + 1;
    // One inflate call may take in input, such as a block's code tables, without giving any
    // output. The loop goes on until there is a byte to return or the stream ends, so that 0 does
    // not come back too early.
    while (got == 0 && !m_finished && capacity > 0) {
      if (stream.avail_in == 0 && !Refill()) {
        throw ZipFormatError("cannot inflate: the data ends before the deflate stream does");
      }
      stream.next_out = reinterpret_cast<Bytef*>(out);
      stream.avail_out = static_cast<uInt>(std::min<std::uint64_t>(capacity, room));
      const int result = inflate(&stream, Z_NO_FLUSH);
      // Bytes can arrive in the same call that reports the end of the stream. They are returned
      // first, and the next call skips the loop and does the final checks.
      got = reinterpret_cast<char*>(stream.next_out) - out;
      if (result == Z_STREAM_END) {
        m_finished = true;
      } else if (result == Z_MEM_ERROR) {
        // Z_BUF_ERROR is not treated as a failure below: it only means that no progress was
        // possible, and the next round refills the input or finds that there is none left.
        throw std::bad_alloc();
      } else if (result != Z_OK && result != Z_BUF_ERROR) {
        throw ZipFormatError(std::string("cannot inflate: ") + (stream.msg ? stream.msg : "the data is not deflated"));
      }
    }
  }
  m_produced += got;
  // For an entry declared as 100 bytes with 100 already produced, room is 1; should inflate fill
  // it, m_produced becomes 101 and the entry is refused here. A stored entry whose two sizes
  // differ is caught here or by the size check below.
  if (m_produced > m_entry.size) throw ZipFormatError("inflates past the size it declares");
  if (got > 0) {
    m_crc = static_cast<std::uint32_t>(crc32(m_crc, reinterpret_cast<const Bytef*>(out), static_cast<uInt>(got)));
    return got;
  }
  if (!m_finished) return 0;  // no room asked for
  if (m_produced != m_entry.size) {
    throw ZipFormatError("inflates to " + std::to_string(m_produced) + " bytes, not the " +
                         std::to_string(m_entry.size) + " it declares");
  }
  if (m_crc != m_entry.crc) throw ZipFormatError("damaged: its data does not match its CRC-32");
  return 0;
}

// --- Writing -----------------------------------------------------------------

ZipWriter::ZipWriter(Sink sink, bool forceZip64) : m_sink(std::move(sink)), m_forceZip64(forceZip64) {
  // The reserved capacity is also the threshold Write goes by, so this 1 MiB sets how much is
  // gathered before the sink is called.
  m_buffer.reserve(1u << 20);
}

// Does not flush: without Finish, bytes still buffered never reach the sink.
ZipWriter::~ZipWriter() = default;

// m_offset counts bytes as soon as they are handed over, buffered or not, and so is always the
// archive position of the next byte. The buffer is flushed before a large block goes straight to
// the sink, which keeps the bytes in order.
void ZipWriter::Write(const void* data, std::size_t size) {
  m_offset += size;
  if (m_buffer.size() + size > m_buffer.capacity()) Flush();
  if (size >= m_buffer.capacity()) {
    m_sink(static_cast<const char*>(data), size);
  } else {
    m_buffer.append(static_cast<const char*>(data), size);
  }
}

void ZipWriter::Flush() {
  if (!m_buffer.empty()) m_sink(m_buffer.data(), m_buffer.size());
  m_buffer.clear();
}

// Works on its own copy of the entry and adjusts offset, flags and version there. The entry's
// sizes and CRC-32 are taken as given; only the number of stored bytes is compared with what
// `copy` delivers.
void ZipWriter::AddEntry(const std::string& name, ZipEntry entry, const std::function<void(const Sink&)>& copy) {
  if (name.empty() || name.size() > kMax16) throw ZipFormatError("cannot store an entry named \"" + name + "\"");
  // Taken before the header is written, since the directory must point to the header's first byte.
  entry.localOffset = m_offset;
  entry.flags &= static_cast<std::uint16_t>(~kZipFlagDataDescriptor);  // the sizes are in the header
  // The local header has no offset field, so an entry beyond 4 GiB that is itself small needs
  // ZIP64 only in its directory record.
  const bool localZip64 = m_forceZip64 || entry.size >= kMax32 || entry.compressedSize >= kMax32;
  const bool offsetZip64 = m_forceZip64 || entry.localOffset >= kMax32;
  const std::uint16_t needed = localZip64 || offsetZip64 ? 45 : (entry.method == kZipDeflated ? 20 : 10);
  // Raises the version where the features used demand it (45 for ZIP64, 20 for deflate, 10 for
  // stored) but never lowers what the entry already asks for.
  entry.versionNeeded = std::max(entry.versionNeeded, needed);

  std::string header;
  PutLe(header, kLocalSignature, 4);
  PutLe(header, entry.versionNeeded, 2);
  PutLe(header, entry.flags, 2);
  PutLe(header, entry.method, 2);
  PutLe(header, entry.dosTime, 2);
  PutLe(header, entry.dosDate, 2);
  PutLe(header, entry.crc, 4);
  PutLe(header, localZip64 ? kMax32 : entry.compressedSize, 4);
  PutLe(header, localZip64 ? kMax32 : entry.size, 4);
  PutLe(header, name.size(), 2);
  // In a local header the ZIP64 block holds both sizes even if only one is too large: 4 bytes of
  // id and length plus 16 of values make 20.
  PutLe(header, localZip64 ? 20 : 0, 2);
  header += name;
  if (localZip64) {
    PutLe(header, kZip64ExtraId, 2);
    PutLe(header, 16, 2);
    PutLe(header, entry.size, 8);
    PutLe(header, entry.compressedSize, 8);
  }
  Write(header.data(), header.size());

  std::uint64_t copied = 0;
  copy([&](const char* data, std::size_t size) {
    copied += size;
    Write(data, size);
  });
  // The header already promises compressedSize bytes, and a different number would put whatever
  // follows in the wrong place. No directory record is added in that case.
  if (copied != entry.compressedSize) {
    throw ZipFormatError("entry \"" + name + "\": " + std::to_string(copied) + " bytes written, not the " +
                         std::to_string(entry.compressedSize) + " stored");
  }

  const bool sizeZip64 = m_forceZip64 || entry.size >= kMax32;
  const bool compressedZip64 = m_forceZip64 || entry.compressedSize >= kMax32;
  std::string extra;
  // Unlike the local header, the directory record lists only the values whose 32-bit fields are at
  // the maximum, in the order ApplyZip64Extra reads them. An entry with just a large offset gets 8
  // bytes of values and a 12-byte extra field.
  if (sizeZip64) PutLe(extra, entry.size, 8);
  if (compressedZip64) PutLe(extra, entry.compressedSize, 8);
  if (offsetZip64) PutLe(extra, entry.localOffset, 8);
  if (!extra.empty()) {
    std::string field;
    PutLe(field, kZip64ExtraId, 2);
    PutLe(field, extra.size(), 2);
    extra = field + extra;
  }
  std::string& central = m_directory;
  PutLe(central, kCentralSignature, 4);
  PutLe(central, entry.versionMadeBy, 2);
  PutLe(central, entry.versionNeeded, 2);
  PutLe(central, entry.flags, 2);
  PutLe(central, entry.method, 2);
  PutLe(central, entry.dosTime, 2);
  PutLe(central, entry.dosDate, 2);
  PutLe(central, entry.crc, 4);
  PutLe(central, compressedZip64 ? kMax32 : entry.compressedSize, 4);
  PutLe(central, sizeZip64 ? kMax32 : entry.size, 4);
  PutLe(central, name.size(), 2);
  PutLe(central, extra.size(), 2);
  PutLe(central, 0, 2);  // no comment
  PutLe(central, 0, 2);  // disk
  PutLe(central, entry.internalAttributes, 2);
  PutLe(central, entry.externalAttributes, 4);
  PutLe(central, offsetZip64 ? kMax32 : entry.localOffset, 4);
  central += name;
  central += extra;
  ++m_count;
}

void ZipWriter::AddStored(const std::string& name, const ZipEntry& entry,
                          const std::function<void(const Sink&)>& copy) {
  AddEntry(name, entry, copy);
}

void ZipWriter::AddBytes(const std::string& name, std::string_view bytes, bool compress, std::uint16_t dosTime,
                         std::uint16_t dosDate) {
  ZipEntry entry;
  entry.dosTime = dosTime;
  entry.dosDate = dosDate;
  entry.size = bytes.size();
  entry.crc = static_cast<std::uint32_t>(crc32(0, nullptr, 0));
  // zlib takes lengths as uInt, so the checksum is carried on from piece to piece rather than
  // computed over a size that may not fit.
  for (std::size_t at = 0; at < bytes.size(); at += kMaxChunk) {
    const std::size_t size = std::min(kMaxChunk, bytes.size() - at);
    entry.crc = static_cast<std::uint32_t>(
        crc32(entry.crc, reinterpret_cast<const Bytef*>(bytes.data() + at), static_cast<uInt>(size)));
  }
  // A name outside ASCII that is UTF-8 says so.
  const bool ascii = std::all_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (!ascii) entry.flags |= kZipFlagUtf8;

  std::string deflated;
  if (compress) {
    z_stream stream{};
    if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
      throw std::bad_alloc();
    }
    // With deflateBound's worst-case size as room, a single deflate call with Z_FINISH can
    // complete the stream. The string is then cut to what was really written.
    deflated.resize(deflateBound(&stream, static_cast<uLong>(bytes.size())));
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    stream.avail_in = static_cast<uInt>(bytes.size());
    stream.next_out = reinterpret_cast<Bytef*>(deflated.data());
    stream.avail_out = static_cast<uInt>(deflated.size());
    const int result = deflate(&stream, Z_FINISH);
    deflated.resize(stream.total_out);
    // Runs before the result is tested, so the stream's memory is released on failure too.
    deflateEnd(&stream);
    if (result != Z_STREAM_END) throw ZipFormatError("entry \"" + name + "\": cannot deflate it");
  }
  entry.method = compress ? kZipDeflated : kZipStored;
  // A view into `deflated` or the caller's bytes, with no further copy. Both stay alive because
  // AddEntry calls the lambda before it returns.
  const std::string_view stored = compress ? std::string_view(deflated) : bytes;
  entry.compressedSize = stored.size();
  AddEntry(name, entry, [&](const Sink& sink) { sink(stored.data(), stored.size()); });
}

void ZipWriter::Finish() {
  // Both values refer to the directory alone, so the offset is taken before it is written, and the
  // ZIP64 record's offset further down only after it.
  const std::uint64_t directoryOffset = m_offset;
  Write(m_directory.data(), m_directory.size());
  const std::uint64_t directorySize = m_directory.size();
  std::string end;
  const bool zip64 = m_forceZip64 || m_count >= kMax16 || directoryOffset >= kMax32 || directorySize >= kMax32;
  if (zip64) {
    const std::uint64_t recordOffset = m_offset;
    PutLe(end, kZip64EndSignature, 4);
    // The record's size field leaves out the signature and the field itself, 4 + 8 bytes, so it
    // holds 56 - 12 = 44.
    PutLe(end, kZip64EndSize - 12, 8);
    PutLe(end, 45, 2);
    PutLe(end, 45, 2);
    PutLe(end, 0, 4);
    PutLe(end, 0, 4);
    PutLe(end, m_count, 8);
    PutLe(end, m_count, 8);
    PutLe(end, directorySize, 8);
    PutLe(end, directoryOffset, 8);
    PutLe(end, kZip64LocatorSignature, 4);
    PutLe(end, 0, 4);
    PutLe(end, recordOffset, 8);
    PutLe(end, 1, 4);
  }
  PutLe(end, kEndSignature, 4);
  PutLe(end, 0, 2);
  PutLe(end, 0, 2);
  // Values too large are capped at the marker: 70000 entries are written here as 0xFFFF, and the
  // real count stands in the ZIP64 record. ParseEnd takes the ZIP64 values whenever it finds the
  // locator.
  PutLe(end, std::min<std::uint64_t>(m_count, kMax16), 2);
  PutLe(end, std::min<std::uint64_t>(m_count, kMax16), 2);
  PutLe(end, std::min<std::uint64_t>(directorySize, kMax32), 4);
  PutLe(end, std::min<std::uint64_t>(directoryOffset, kMax32), 4);
  PutLe(end, 0, 2);
  Write(end.data(), end.size());
  Flush();
}

// Packs the time as hour, minute and half seconds, and the date as years since 1980, month and
// day. 13:45:30 on 15 March 2024 gives (13 << 11) | (45 << 5) | 15 = 28079 and (44 << 9) | (3 <<
// 5) | 15 = 22639. Odd seconds are rounded down to even ones.
void ZipDosTime(std::int64_t time, std::uint16_t* dosTime, std::uint16_t* dosDate) {
  const std::time_t at = static_cast<std::time_t>(time);
  std::tm local{};
#if defined(_WIN32)
  const bool ok = localtime_s(&local, &at) == 0;
#else
  const bool ok = localtime_r(&at, &local) != nullptr;
#endif
  // tm_year counts from 1900 and the format has 7 bits for the year, so 1980 to 2107 can be
  // stored. A time that cannot be converted gets the same fallback date.
  if (!ok || local.tm_year < 80 || local.tm_year > 80 + 127) {
    *dosTime = 0;
    *dosDate = (1 << 5) | 1;  // 1980-01-01: outside the years the format can hold
    return;
  }
  *dosTime = static_cast<std::uint16_t>((local.tm_hour << 11) | (local.tm_min << 5) | (local.tm_sec / 2));
  *dosDate = static_cast<std::uint16_t>(((local.tm_year - 80) << 9) | ((local.tm_mon + 1) << 5) | local.tm_mday);
}

}  // namespace oeshost
