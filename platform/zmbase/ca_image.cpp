#include "base/ca_image.h"

#include <stb_image.h>

#include <climits>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>
#include <utility>

namespace {

class CMemoryStreamReader final : public ICA_StreamReader {
 public:
  // Borrows `size` bytes at `data`.
  CMemoryStreamReader(const unsigned char* data, std::size_t size) : m_data(data), m_size(size) {}
  // Owns its bytes.
  explicit CMemoryStreamReader(std::vector<unsigned char> bytes)
      : m_copy(std::move(bytes)), m_data(m_copy.data()), m_size(m_copy.size()) {}

  std::size_t GetSize() const override { return m_size; }

  std::size_t ReadBlock(void* buffer, std::size_t offset, std::size_t size) const override {
    if (!buffer || offset >= m_size) return 0;
    std::size_t count = m_size - offset < size ? m_size - offset : size;
    std::memcpy(buffer, m_data + offset, count);
    return count;
  }

  const unsigned char* GetData() const override { return m_size ? m_data : nullptr; }

  void Release() override { delete this; }

 private:
  ~CMemoryStreamReader() override = default;

  std::vector<unsigned char> m_copy;
  const unsigned char* m_data;
  std::size_t m_size;
};

// The format named by the leading bytes, or CA_IMAGE_ANY for none we decode.
// Each signature also rules out the decoder's looser fallback formats.
int DetectFormat(const unsigned char* data, std::size_t size) {
  if (size >= 2 && data[0] == 'B' && data[1] == 'M') return CA_IMAGE_BMP;
  if (size >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF) return CA_IMAGE_JPEG;
  if (size >= 4 && data[0] == 0x89 && data[1] == 'P' && data[2] == 'N' && data[3] == 'G') {
    return CA_IMAGE_PNG;
  }
  if (size >= 6 && (std::memcmp(data, "GIF87a", 6) == 0 || std::memcmp(data, "GIF89a", 6) == 0)) {
    return CA_IMAGE_GIF;
  }
  return CA_IMAGE_ANY;
}

std::uint32_t ReadBE32(const unsigned char* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | std::uint32_t{p[3]};
}

// Walks the PNG chunks up to IEND and checks that every chunk lies within the
// bytes. The decoder sizes its compressed-data buffer from the chunk lengths,
// so an unchecked length could make it ask for gigabytes.
bool PngChunksFit(const unsigned char* data, std::size_t size) {
  constexpr std::size_t kSignature = 8;
  constexpr std::size_t kFrame = 12;  // length, type and checksum
  if (size < kSignature) return false;
  std::size_t offset = kSignature;
  while (size - offset >= kFrame) {
    std::uint32_t length = ReadBE32(data + offset);
    if (length > size - offset - kFrame) return false;
    if (std::memcmp(data + offset + 4, "IEND", 4) == 0) return true;
    offset += kFrame + length;
  }
  return false;
}

std::uint32_t ReadLE32(const unsigned char* p) {
  return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[3]} << 24);
}

unsigned ReadLE16(const unsigned char* p) { return unsigned{p[0]} | (unsigned{p[1]} << 8); }

// Checks that the pixel rows a BMP header promises lie within the bytes. The
// decoder reads missing rows as zeros, so a cut-off file would otherwise
// decode as a picture with a black or empty part.
bool BmpRowsFit(const unsigned char* data, std::size_t size) {
  if (size < 26) return false;
  const std::uint32_t offset = ReadLE32(data + 10);
  const std::uint32_t headerSize = ReadLE32(data + 14);
  long long width = 0;
  long long height = 0;
  unsigned bitsPerPixel = 0;
  if (headerSize == 12) {  // the old core header: 16-bit fields
    width = ReadLE16(data + 18);
    height = ReadLE16(data + 20);
    bitsPerPixel = ReadLE16(data + 24);
  } else {
    if (size < 30) return false;
    width = static_cast<std::int32_t>(ReadLE32(data + 18));
    height = static_cast<std::int32_t>(ReadLE32(data + 22));
    bitsPerPixel = ReadLE16(data + 28);
  }
  if (height < 0) height = -height;  // stored top row first
  if (width <= 0 || height <= 0 || bitsPerPixel == 0 || bitsPerPixel > 32) return false;
  // Rows are padded to four bytes. Width and height are below 2^31 and the
  // size was checked against INT_MAX, so nothing here overflows.
  const long long stride = (width * bitsPerPixel + 31) / 32 * 4;
  if (height > static_cast<long long>(size) / stride) return false;
  return static_cast<long long>(offset) + stride * height <= static_cast<long long>(size);
}

// Skips GIF data sub-blocks up to their zero terminator; false when they run
// past the bytes.
bool SkipGifSubBlocks(const unsigned char* data, std::size_t size, std::size_t& pos) {
  for (;;) {
    if (pos >= size) return false;
    const std::size_t length = data[pos++];
    if (length == 0) return true;
    if (length > size - pos) return false;
    pos += length;
  }
}

// Checks that the first image of a GIF, through the end of its pixel data,
// lies within the bytes. The decoder reads missing bytes as zeros, so a
// cut-off file would otherwise decode as a partly drawn picture. What follows
// the first image (later frames, the trailer) is not needed.
bool GifFirstFrameFits(const unsigned char* data, std::size_t size) {
  constexpr std::size_t kScreenEnd = 13;  // signature and screen descriptor
  if (size < kScreenEnd) return false;
  std::size_t pos = kScreenEnd;
  if (data[10] & 0x80) pos += 3u * (2u << (data[10] & 7));  // global palette
  for (;;) {
    if (pos >= size) return false;
    const unsigned char block = data[pos++];
    if (block == 0x21) {  // extension: label, then sub-blocks
      if (pos >= size) return false;
      ++pos;
      if (!SkipGifSubBlocks(data, size, pos)) return false;
    } else if (block == 0x2C) {  // image descriptor
      constexpr std::size_t kDescriptor = 9;
      if (pos > size || size - pos < kDescriptor) return false;
      const unsigned char flags = data[pos + 8];
      pos += kDescriptor;
      if (flags & 0x80) pos += 3u * (2u << (flags & 7));  // local palette
      if (pos >= size) return false;
      ++pos;  // minimum code size
      return SkipGifSubBlocks(data, size, pos);
    } else {
      return false;  // the trailer or anything else before a first image
    }
  }
}

unsigned ReadBE16(const unsigned char* p) { return (unsigned{p[0]} << 8) | unsigned{p[1]}; }

// Checks a JPEG's Huffman tables before the decoder sees them. The decoder
// trusts them in two ways that let bad data reach outside its arrays: it
// copies a table's codes into fixed arrays of 256 entries without checking
// the count, and a scan may name a table that was never defined, whose
// contents the decoder then reads as they happen to be. So every segment
// must lie within the bytes, every table (DHT) list at most 256 codes and
// fit in its segment, and every scan (SOS) use only tables defined before
// it: a DC table when the scan starts at coefficient 0, an AC table when it
// goes past it. Walks the marker segments up to the end of the image; the
// coded data after each scan header is skipped by looking for the next
// marker.
bool JpegTablesUsable(const unsigned char* data, std::size_t size) {
  constexpr unsigned char kDefineHuffman = 0xC4;
  constexpr unsigned char kStartOfScan = 0xDA;
  constexpr unsigned char kEndOfImage = 0xD9;
  bool defined[2][16] = {};  // [DC, AC][table id]
  std::size_t pos = 2;       // after the start-of-image marker
  for (;;) {
    while (pos < size && data[pos] != 0xFF) ++pos;  // coded data, or junk the decoder skips too
    while (pos < size && data[pos] == 0xFF) ++pos;  // the marker's fill bytes
    if (pos >= size) return true;                   // nothing more for the decoder to read
    const unsigned char marker = data[pos++];
    if (marker == kEndOfImage) return true;
    // A stuffed zero, a restart marker or a marker without a segment.
    if (marker == 0x00 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) continue;
    if (size - pos < 2) return false;
    const std::size_t length = ReadBE16(data + pos);
    if (length < 2 || length > size - pos) return false;
    const unsigned char* segment = data + pos + 2;
    const std::size_t segmentSize = length - 2;
    if (marker == kDefineHuffman) {
      std::size_t table = 0;
      while (table < segmentSize) {
        constexpr std::size_t kHeader = 17;  // class and id, then sixteen counts
        if (segmentSize - table < kHeader) return false;
        std::size_t codes = 0;
        for (std::size_t i = 1; i < kHeader; ++i) codes += segment[table + i];
        if (codes > 256 || codes > segmentSize - table - kHeader) return false;
        const unsigned tableClass = segment[table] >> 4;
        if (tableClass > 1) return false;
        defined[tableClass][segment[table] & 15] = true;
        table += kHeader + codes;
      }
    } else if (marker == kStartOfScan) {
      // Component count, two bytes per component, then the spectral start,
      // the spectral end and the approximation bits.
      if (segmentSize < 1 || segmentSize < 1 + 2 * std::size_t{segment[0]} + 3) return false;
      const std::size_t components = segment[0];
      const bool usesDC = segment[1 + 2 * components] == 0;
      const bool usesAC = segment[2 + 2 * components] > 0;
      for (std::size_t i = 0; i < components; ++i) {
        const unsigned char tables = segment[2 + 2 * i];
        if ((usesDC && !defined[0][tables >> 4]) || (usesAC && !defined[1][tables & 15])) return false;
      }
    }
    pos += length;
  }
}

// The size the picture's header gives; zero when it gives none.
CA_Size HeaderSize(const unsigned char* data, std::size_t length, int detected) {
  int width = 0;
  int height = 0;
  int channels = 0;
  if (length > static_cast<std::size_t>(INT_MAX) ||
      !stbi_info_from_memory(data, static_cast<int>(length), &width, &height, &channels)) {
    return CA_Size{0, 0};
  }
  // A BMP stored top row first gives its height as a negative number.
  if (detected == CA_IMAGE_BMP && height < 0 && height != INT_MIN) height = -height;
  if (width <= 0 || height <= 0) return CA_Size{0, 0};
  return CA_Size{width, height};
}

CCA_Bitmap* Decode(const unsigned char* data, std::size_t length, int format) {
  const int detected = DetectFormat(data, length);
  if (detected == CA_IMAGE_ANY) return nullptr;
  if (format != CA_IMAGE_ANY && format != detected) return nullptr;
  if (detected == CA_IMAGE_PNG && !PngChunksFit(data, length)) return nullptr;
  if (detected == CA_IMAGE_BMP && !BmpRowsFit(data, length)) return nullptr;
  if (detected == CA_IMAGE_GIF && !GifFirstFrameFits(data, length)) return nullptr;
  if (detected == CA_IMAGE_JPEG && !JpegTablesUsable(data, length)) return nullptr;

  const int len = static_cast<int>(length);
  // The header alone decides whether the picture is small enough to decode.
  const CA_Size header = HeaderSize(data, length, detected);
  const int width = header.width;
  const int height = header.height;
  if (width <= 0 || height <= 0) return nullptr;
  if (static_cast<long long>(width) * static_cast<long long>(height) > kCA_MaxBitmapPixels) {
    return nullptr;
  }

  int channels = 0;
  int decodedWidth = 0;
  int decodedHeight = 0;
  std::unique_ptr<stbi_uc, void (*)(void*)> pixels(
      stbi_load_from_memory(data, len, &decodedWidth, &decodedHeight, &channels, 4), stbi_image_free);
  if (!pixels || decodedWidth != width || decodedHeight != height) return nullptr;

  const std::size_t bytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
  std::vector<std::uint8_t> rgba(pixels.get(), pixels.get() + bytes);
  return new CCA_Bitmap(width, height, std::move(rgba));
}

}  // namespace

ICA_StreamReader* ICA_StreamReader::CreateMemoryStreamReader(const unsigned char* data, std::size_t size,
                                                             int takeCopy) {
  if (!data) size = 0;
  try {
    if (takeCopy && size > 0) {
      return new CMemoryStreamReader(std::vector<unsigned char>(data, data + size));
    }
    return new CMemoryStreamReader(data, size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  } catch (const std::length_error&) {
    return nullptr;
  }
}

CCA_Bitmap::CCA_Bitmap(int width, int height, std::vector<std::uint8_t> pixels)
    : m_width(width), m_height(height), m_pixels(std::move(pixels)) {}

void CCA_Bitmap::Release() { delete this; }

CA_Size CA_ReadImageSize(const unsigned char* data, std::size_t length) {
  if (!data || length == 0) return CA_Size{0, 0};
  const int detected = DetectFormat(data, length);
  return detected == CA_IMAGE_ANY ? CA_Size{0, 0} : HeaderSize(data, length, detected);
}

CCA_Bitmap* CA_LoadBitmapFromStream(ICA_StreamReader* reader, int format, CA_Size* size, CA_Rect* rect,
                                    int* frameCount) {
  if (size) *size = CA_Size{0, 0};
  if (rect) *rect = CA_Rect{0, 0, 0, 0};
  if (frameCount) *frameCount = 0;
  if (!reader) return nullptr;

  CCA_Bitmap* bitmap = nullptr;
  try {
    const std::size_t length = reader->GetSize();
    // The decoder takes an int length.
    if (length == 0 || length > static_cast<std::size_t>(INT_MAX)) return nullptr;
    const unsigned char* data = reader->GetData();
    std::vector<unsigned char> copy;
    if (!data) {
      copy.resize(length);
      if (reader->ReadBlock(copy.data(), 0, length) != length) return nullptr;
      data = copy.data();
    }
    bitmap = Decode(data, length, format);
  } catch (...) {
    return nullptr;
  }
  if (!bitmap) return nullptr;

  if (size) *size = CA_Size{bitmap->GetWidth(), bitmap->GetHeight()};
  if (rect) *rect = CA_Rect{0, 0, bitmap->GetWidth(), bitmap->GetHeight()};
  if (frameCount) *frameCount = 1;
  return bitmap;
}
