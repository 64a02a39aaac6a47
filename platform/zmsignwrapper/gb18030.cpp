#include "gb18030.h"

#include <iconv.h>

#include <cerrno>

namespace oescomp {

namespace {

constexpr char kReplacement[] = "\xEF\xBF\xBD";  // U+FFFD

// Without a converter every byte outside ASCII is replaced.
std::string AsciiOnly(const std::string& bytes) {
  std::string out;
  for (char ch : bytes) {
    if (static_cast<unsigned char>(ch) < 0x80) {
      out += ch;
    } else {
      out += kReplacement;
    }
  }
  return out;
}

}  // namespace

std::string Gb18030ToUtf8(const std::string& bytes) {
  iconv_t converter = iconv_open("UTF-8", "GB18030");
  if (converter == reinterpret_cast<iconv_t>(-1)) return AsciiOnly(bytes);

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
    out += kReplacement;
    ++in;
    --inLeft;
    iconv(converter, nullptr, nullptr, nullptr, nullptr);
  }
  iconv_close(converter);
  return out;
}

}  // namespace oescomp
