// GB18030 → UTF-8, for component texts that are not UTF-8. Kept apart so
// that each system can use its own converter: iconv on POSIX, the GB18030
// code page (54936) on Windows.
#pragma once

#include <string>

namespace oescomp {

// The bytes read as GB18030, written as UTF-8. A byte sequence that is not
// GB18030 becomes U+FFFD and decoding goes on after its first byte, so the
// result is always valid UTF-8. Without a converter (iconv without GB18030;
// a Windows without code page 54936, such as Wine 8) ASCII is kept and every
// other byte becomes U+FFFD.
std::string Gb18030ToUtf8(const std::string& bytes);

// Whether the system has a GB18030 converter.
bool HaveGb18030Converter();

}  // namespace oescomp
