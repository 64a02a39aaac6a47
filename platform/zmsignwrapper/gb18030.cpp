#include "gb18030.h"

#if defined(_WIN32)
#include <windows.h>

#include "ca_widetext.h"
#else
#include <iconv.h>

#include <cerrno>
#endif

namespace oescomp {

namespace {

constexpr char kReplacementUtf8[] = "\xEF\xBF\xBD";  // U+FFFD

// Without a converter every byte outside ASCII is replaced.
std::string AsciiOnly(const std::string& bytes) {
  std::string out;
  for (char ch : bytes) {
    if (static_cast<unsigned char>(ch) < 0x80) {
      out += ch;
    } else {
      out += kReplacementUtf8;
    }
  }
  return out;
}

#if defined(_WIN32)

// Windows' code page for GB18030.
constexpr UINT kGb18030 = 54936;
constexpr wchar_t kReplacement = 0xFFFD;

// One run of bytes decoded strictly: false when any of it is not GB18030
// (or the system has no GB18030 converter).
bool Decode(const char* bytes, size_t size, std::wstring* wide) {
  const int length = static_cast<int>(size);
  const int count = MultiByteToWideChar(kGb18030, MB_ERR_INVALID_CHARS, bytes, length, nullptr, 0);
  if (count <= 0) return false;
  wide->resize(static_cast<size_t>(count));
  return MultiByteToWideChar(kGb18030, MB_ERR_INVALID_CHARS, bytes, length, &(*wide)[0], count) == count;
}

bool InRange(unsigned char byte, unsigned char low, unsigned char high) { return byte >= low && byte <= high; }

// The length of the multi-byte sequence that starts at `bytes` by its form
// alone: 2 (a lead byte and a trail byte), 4 (lead, digit, lead, digit), or
// 0 when it is neither.
size_t SequenceLength(const unsigned char* bytes, size_t left) {
  if (left < 2 || !InRange(bytes[0], 0x81, 0xFE)) return 0;
  if (InRange(bytes[1], 0x30, 0x39)) {
    return left >= 4 && InRange(bytes[2], 0x81, 0xFE) && InRange(bytes[3], 0x30, 0x39) ? 4 : 0;
  }
  return InRange(bytes[1], 0x40, 0x7E) || InRange(bytes[1], 0x80, 0xFE) ? 2 : 0;
}

#endif

}  // namespace

#if defined(_WIN32)

bool HaveGb18030Converter() {
  static const bool have = IsValidCodePage(kGb18030) != FALSE;
  return have;
}

std::string Gb18030ToUtf8(const std::string& bytes) {
  if (!HaveGb18030Converter()) return AsciiOnly(bytes);
  std::wstring wide;
  // Most texts decode whole; one with a bad sequence in it goes sequence by
  // sequence, a sequence that does not decode giving U+FFFD for its first
  // byte, after which decoding starts again.
  if (!Decode(bytes.data(), bytes.size(), &wide)) {
    wide.clear();
    const unsigned char* data = reinterpret_cast<const unsigned char*>(bytes.data());
    std::wstring piece;
    for (size_t at = 0; at < bytes.size();) {
      if (data[at] < 0x80) {
        wide += static_cast<wchar_t>(data[at++]);
        continue;
      }
      const size_t length = SequenceLength(data + at, bytes.size() - at);
      if (length > 0 && Decode(bytes.data() + at, length, &piece)) {
        wide += piece;
        at += length;
      } else {
        wide += kReplacement;
        ++at;
      }
    }
  }
  std::string out;
  // Decoded GB18030 never holds a lone surrogate, so this cannot fail.
  CA_WideToUtf8(wide, &out);
  return out;
}

#else

namespace {

iconv_t OpenConverter() { return iconv_open("UTF-8", "GB18030"); }
const iconv_t kNoConverter = reinterpret_cast<iconv_t>(-1);

}  // namespace

bool HaveGb18030Converter() {
  static const bool have = [] {
    iconv_t converter = OpenConverter();
    if (converter == kNoConverter) return false;
    iconv_close(converter);
    return true;
  }();
  return have;
}

std::string Gb18030ToUtf8(const std::string& bytes) {
  iconv_t converter = OpenConverter();
  if (converter == kNoConverter) return AsciiOnly(bytes);

  std::string out;
  out.reserve(bytes.size() * 3 / 2 + 4);
  char* in = const_cast<char*>(bytes.data());
  size_t inLeft = bytes.size();
  char chunk[256];
  while (inLeft > 0) {
    char* outPtr = chunk;
    size_t outLeft = sizeof chunk;
    size_t done = iconv(converter, &in, &inLeft, &outPtr, &outLeft);
    out.append(chunk, sizeof chunk - outLeft);
    if (done != static_cast<size_t>(-1)) continue;
    if (errno == E2BIG) continue;  // the chunk is full: write it and go on
    // EILSEQ: not GB18030 here; EINVAL: cut off at the end. Either way the
    // first byte is replaced and decoding starts again after it.
    out += kReplacementUtf8;
    ++in;
    --inLeft;
    iconv(converter, nullptr, nullptr, nullptr, nullptr);
  }
  iconv_close(converter);
  return out;
}

#endif

}  // namespace oescomp
