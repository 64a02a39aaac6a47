// Small text rules shared by the platform libraries, softoes and oeshost
// (zmbase_text): strict UTF-8, ASCII case, and counts with their noun.
// Bytes outside ASCII are never folded, so the case rules are right for
// names, suffixes and keywords, not for human text.
#pragma once

#include <string>
#include <string_view>

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool CA_IsValidUtf8(std::string_view bytes);

// Text that can be shown as it is: strict UTF-8 with no C0 control
// character but the tab (a line end or an escape sequence would change what
// a terminal or a report shows).
bool CA_IsDisplayableUtf8(std::string_view text);

// 'A'..'Z' as 'a'..'z'; every other byte unchanged.
inline char CA_AsciiLower(char ch) { return ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch; }

// The text with CA_AsciiLower applied to every byte.
std::string CA_AsciiLowered(std::string_view text);

// Equality with ASCII case ignored.
bool CA_EqualsNoCase(std::string_view a, std::string_view b);

// The order of the texts with ASCII case ignored: byte by byte as unsigned
// values, then the shorter first. -1, 0 or 1.
int CA_CompareNoCase(std::string_view a, std::string_view b);

// A count with its noun, the plural when the count is not 1: "1 try",
// "2 tries", "0 files". The caller gives both forms (English plurals are
// not all regular). The one place the programs' messages count things.
std::string CA_CountText(unsigned long long count, std::string_view one, std::string_view many);
