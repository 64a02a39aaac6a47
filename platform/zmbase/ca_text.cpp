#include "ca_text.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

bool IsContinuation(unsigned char ch) { return (ch & 0xC0) == 0x80; }

}  // namespace

bool CA_IsValidUtf8(std::string_view bytes) {
  const std::size_t size = bytes.size();
  std::size_t i = 0;
  while (i < size) {
    // Eight ASCII bytes at a time: texts are mostly ASCII.
    std::uint64_t word;
    if (size - i >= sizeof word) {
      std::memcpy(&word, bytes.data() + i, sizeof word);
      if ((word & 0x8080808080808080ULL) == 0) {
        i += sizeof word;
        continue;
      }
    }
    const unsigned char lead = static_cast<unsigned char>(bytes[i]);
    if (lead < 0x80) {
      ++i;
      continue;
    }
    std::size_t extra;
    unsigned long code;
    if (lead >= 0xC2 && lead <= 0xDF) {
      extra = 1;
      code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      extra = 2;
      code = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      extra = 3;
      code = lead & 0x07;
    } else {
      return false;  // a continuation byte, an overlong two-byte lead or beyond U+10FFFF
    }
    if (size - i <= extra) return false;
    for (std::size_t k = 1; k <= extra; ++k) {
      const unsigned char next = static_cast<unsigned char>(bytes[i + k]);
      if (!IsContinuation(next)) return false;
      code = (code << 6) | (next & 0x3F);
    }
    if ((extra == 2 && code < 0x800) || (extra == 3 && code < 0x10000)) return false;  // overlong
    if (code >= 0xD800 && code <= 0xDFFF) return false;                                // surrogate
    if (code > 0x10FFFF) return false;
    i += extra + 1;
  }
  return true;
}

bool CA_IsDisplayableUtf8(std::string_view text) {
  // A control byte is never part of a multi-byte sequence, so looking at
  // every byte finds each control character.
  const bool hasControl = std::any_of(text.begin(), text.end(), [](char ch) {
    const unsigned char byte = static_cast<unsigned char>(ch);
    return byte < 0x20 && byte != '\t';
  });
  return !hasControl && CA_IsValidUtf8(text);
}

std::string CA_AsciiLowered(std::string_view text) {
  std::string lowered(text);
  for (char& ch : lowered) ch = CA_AsciiLower(ch);
  return lowered;
}

bool CA_EqualsNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && CA_CompareNoCase(a, b) == 0;
}

int CA_CompareNoCase(std::string_view a, std::string_view b) {
  const std::size_t common = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < common; ++i) {
    const unsigned char x = static_cast<unsigned char>(CA_AsciiLower(a[i]));
    const unsigned char y = static_cast<unsigned char>(CA_AsciiLower(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

std::string CA_CountText(unsigned long long count, std::string_view one, std::string_view many) {
  std::string text = std::to_string(count);
  text += ' ';
  text += count == 1 ? one : many;
  return text;
}
