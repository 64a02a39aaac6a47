// GB18030 → UTF-8, for component texts that are not UTF-8. Kept apart so
// that each system can use its own converter: iconv on POSIX, the GB18030
// code page (54936) on Windows.
#pragma once

#include <string>

namespace oescomp {

// The bytes read as GB18030, written as UTF-8. A byte sequence that is not
// GB18030 becomes U+FFFD and decoding goes on after its first byte, so the
// result is always valid UTF-8.
std::string Gb18030ToUtf8(const std::string& bytes);

}  // namespace oescomp
