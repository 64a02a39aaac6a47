/*
 * Builds the archive in one forward pass, holding only a block of data and the directory in
 * memory. WriteLargeDocument deflates the base entries one at a time, then prepares one piece, one
 * ending and one CRC that all the data entries share, and hands each entry to Writer. Writer puts
 * the local header and data straight into the file and gathers the central directory in a string
 * until Finish. Nothing is patched afterwards, so sizes and CRC must be known before Add, and
 * Finish must come last. Failures throw std::runtime_error and leave a partial file.
 */
#include "large_document.h"

#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string_view>

namespace oeshosttest {
namespace {

constexpr std::size_t kBlock = 1u << 20;
constexpr std::uint64_t kMax32 = 0xFFFFFFFFu;

// Appends the low `width` bytes of `value`, least significant first, as ZIP fields are laid out:
// Put(out, 20, 2) adds 14 00 in hex.
void Put(std::string& out, std::uint64_t value, int width) {
  for (int i = 0; i < width; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// A megabyte of words in a random order, as text compresses.
const std::string& TextBlock() {
  static const std::string block = [] {
    static const char* const kWords[] = {"contract", "party",  "seal",     "signature", "page",   "clause",  "the",
                                         "of",       "and",    "shall",    "date",      "amount", "payment", "term",
                                         "agree",    "hereby", "document", "article",   "annex",  "section", "by",
                                         "to",       "in",     "with",     "company",   "office", "law",     "within",
                                         "days",     "upon",   "each",     "such"};
    std::string text;
    text.reserve(kBlock + 16);
    // A fixed start makes the block, and so the sizes and CRCs, the same on every run; the
    // unsigned arithmetic wraps by design.
    std::uint32_t state = 20260101;
    while (text.size() < kBlock) {
      state = state * 1664525u + 1013904223u;
      text += kWords[(state >> 24) % (sizeof kWords / sizeof kWords[0])];
      text += (state >> 16) % 11 == 0 ? '\n' : ' ';
    }
    // The last word may run past the block, so it is cut: repeats and CRC lengths count on exactly
    // kBlock bytes.
    text.resize(kBlock);
    return text;
  }();
  return block;
}

// Raw deflate data of `data`: ending on a full flush, or with the final
// block.
std::string Deflate(std::string_view data, bool last) {
  z_stream stream{};
  // Negative window bits give raw deflate without the zlib header and trailer, the form ZIP
  // entries hold.
  if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::runtime_error("deflateInit2");
  }
  // The extra 64 bytes leave room for the flush marker, so that a single deflate call takes all
  // the input.
  std::string out(deflateBound(&stream, static_cast<uLong>(data.size())) + 64, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  const int result = deflate(&stream, last ? Z_FINISH : Z_FULL_FLUSH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  if (result != (last ? Z_STREAM_END : Z_OK)) throw std::runtime_error("deflate");
  return out;
}

std::uint32_t Crc(std::string_view data) {
  return static_cast<std::uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
}

// Offsets are counted from the sizes passed in, not asked of the stream, so `data` must write
// exactly `compressed` bytes or later entries are misplaced.
class Writer {
 public:
  explicit Writer(const std::string& path) : m_out(std::filesystem::u8path(path), std::ios::binary | std::ios::trunc) {
    if (!m_out) throw std::runtime_error("cannot write " + path);
  }

  // One entry, deflated or stored; `data` writes its stored bytes.
  void Add(const std::string& name, bool deflated, std::uint32_t crc, std::uint64_t compressed, std::uint64_t size,
           const std::function<void(std::ostream&)>& data) {
    // All ones in a 32-bit field means that the value is in a ZIP64 record. Only offsets get one
    // here, so sizes must stay below that mark.
    if (compressed >= kMax32 || size >= kMax32) throw std::runtime_error("an entry too large for this writer");
    std::string local;
    Put(local, 0x04034b50, 4);
    Put(local, 20, 2);
    Put(local, 0, 2);
    Put(local, deflated ? 8 : 0, 2);
    Put(local, 0, 2);
    // The DOS date: month 1 and day 1 of the first year it can express, as zero is no valid month
    // or day.
    Put(local, (1 << 5) | 1, 2);
    Put(local, crc, 4);
    Put(local, compressed, 4);
    Put(local, size, 4);
    Put(local, name.size(), 2);
    Put(local, 0, 2);
    local += name;
    m_out.write(local.data(), static_cast<std::streamsize>(local.size()));
    data(m_out);

    // Decided by where this entry starts: one that begins below the mark and ends beyond it still
    // has a plain offset.
    const bool zip64 = m_offset >= kMax32;
    Put(m_directory, 0x02014b50, 4);
    Put(m_directory, 45, 2);
    Put(m_directory, zip64 ? 45 : 20, 2);
    Put(m_directory, 0, 2);
    Put(m_directory, deflated ? 8 : 0, 2);
    Put(m_directory, 0, 2);
    Put(m_directory, (1 << 5) | 1, 2);
    Put(m_directory, crc, 4);
    Put(m_directory, compressed, 4);
    Put(m_directory, size, 4);
    Put(m_directory, name.size(), 2);
    Put(m_directory, zip64 ? 12 : 0, 2);
    Put(m_directory, 0, 2);  // comment length
    Put(m_directory, 0, 2);  // disk
    Put(m_directory, 0, 2);  // internal attributes
    Put(m_directory, 0, 4);  // external attributes
    Put(m_directory, zip64 ? kMax32 : m_offset, 4);
    m_directory += name;
    // The extra field is 12 bytes: a 2-byte id, a 2-byte length of 8, and the real offset.
    if (zip64) {
      Put(m_directory, 1, 2);
      Put(m_directory, 8, 2);
      Put(m_directory, m_offset, 8);
    }
    m_offset += local.size() + compressed;
    ++m_count;
  }

  void Finish() {
    const std::uint64_t directoryOffset = m_offset;
    m_out.write(m_directory.data(), static_cast<std::streamsize>(m_directory.size()));
    // From here m_offset is where the end records start, which the ZIP64 locator needs below.
    m_offset += m_directory.size();
    std::string end;
    const bool zip64 = directoryOffset >= kMax32;
    if (zip64) {
      Put(end, 0x06064b50, 4);
      // The record's size without its first 12 bytes (signature and this field): 56 - 12 = 44.
      Put(end, 44, 8);
      Put(end, 45, 2);
      Put(end, 45, 2);
      Put(end, 0, 8);
      Put(end, m_count, 8);
      Put(end, m_count, 8);
      Put(end, m_directory.size(), 8);
      Put(end, directoryOffset, 8);
      Put(end, 0x07064b50, 4);
      Put(end, 0, 4);
      Put(end, m_offset, 8);
      Put(end, 1, 4);
    }
    Put(end, 0x06054b50, 4);
    Put(end, 0, 4);
    Put(end, m_count, 2);
    Put(end, m_count, 2);
    Put(end, m_directory.size(), 4);
    Put(end, zip64 ? kMax32 : directoryOffset, 4);
    Put(end, 0, 2);
    m_out.write(end.data(), static_cast<std::streamsize>(end.size()));
    m_out.close();
    // A failed write leaves the stream failed, so one check after closing covers every write
    // before it and the last flush.
    if (!m_out) throw std::runtime_error("cannot write the document");
  }

 private:
  std::ofstream m_out;
  std::string m_directory;
  std::uint64_t m_offset = 0;
  std::uint64_t m_count = 0;
};

}  // namespace

std::string LargeEntryName(std::size_t n) { return "Doc_0/Res/data_" + std::to_string(n) + ".bin"; }

void WriteLargeDocument(const std::string& path, const std::vector<std::pair<std::string, std::string>>& base,
                        std::size_t count, std::uint64_t entrySize, bool stored) {
  Writer writer(path);
  for (const auto& [name, bytes] : base) {
    const std::string deflated = Deflate(bytes, true);
    writer.Add(name, true, Crc(bytes), deflated.size(), bytes.size(),
               [&](std::ostream& out) { out.write(deflated.data(), static_cast<std::streamsize>(deflated.size())); });
  }
  const std::string& block = TextBlock();
  // Must not be marked final, or a reader would stop after the first repeat.
  const std::string repeated = Deflate(block, false);
  const std::uint32_t blockCrc = Crc(block);
  const std::uint64_t repeats = entrySize / kBlock;
  const std::string_view tail(block.data(), static_cast<std::size_t>(entrySize % kBlock));
  // With no tail, the stream still needs a final block: these two bytes are an empty one. The
  // length is given because the second is NUL.
  const std::string ending = tail.empty() ? std::string("\x03\x00", 2) : Deflate(tail, true);  // the final block
  std::uint32_t crc = 0;
  // The CRC of no bytes is 0, so the first round gives blockCrc itself. Only CRCs are combined; no
  // data is read again.
  for (std::uint64_t i = 0; i < repeats; ++i) crc = static_cast<std::uint32_t>(crc32_combine(crc, blockCrc, kBlock));
  if (!tail.empty()) crc = static_cast<std::uint32_t>(crc32_combine(crc, Crc(tail), static_cast<z_off_t>(tail.size())));
  const std::string_view piece = stored ? std::string_view(block) : std::string_view(repeated);
  const std::string_view last = stored ? tail : std::string_view(ending);
  // For 2.5 MiB stored, 2 repeats of 1048576 and a tail of 524288 make 2621440, which is entrySize
  // again.
  const std::uint64_t compressed = repeats * piece.size() + last.size();
  for (std::size_t n = 0; n < count; ++n) {
    writer.Add(LargeEntryName(n), !stored, crc, compressed, entrySize, [&](std::ostream& out) {
      for (std::uint64_t i = 0; i < repeats; ++i) out.write(piece.data(), static_cast<std::streamsize>(piece.size()));
      out.write(last.data(), static_cast<std::streamsize>(last.size()));
    });
  }
  writer.Finish();
}

}  // namespace oeshosttest
