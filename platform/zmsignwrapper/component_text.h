// Reading what components return: texts, lists and picture types.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "ca_text.h"

namespace oescomp {

// Strict UTF-8 (ca_text.h), under the name the loader's code calls it by.
inline bool IsValidUtf8(const std::string& bytes) { return CA_IsValidUtf8(bytes); }

// The bytes without the zero bytes a component may count at the end.
std::string TrimZeros(std::string bytes);

// A text for the host: trailing zero bytes dropped, then the bytes as they
// are when they are UTF-8, else read as GB18030 (which components born on
// Chinese Windows systems write). Always valid UTF-8.
std::string ComponentText(std::string bytes);

// A list as components write it: "A\0B\0C\0\0", or "A;B;C\0". The zero
// bytes at the end are dropped; the rest is split at every zero byte when
// there is one, else at every ';'. Empty items stay in place.
std::vector<std::string> SplitList(const std::string& bytes);

// A seal or certificate list: identifier, name, identifier, name, ... The
// names become texts (ComponentText); the identifiers keep the component's
// own bytes, since they are handed back to it unchanged.
std::vector<std::string> IdNameList(const std::string& bytes);

// The extended parameters the host hands over: `names` as the component
// listed them ("A;B"), `values` as the host's callback answered. Values are
// "A=1;B=2", one item per parameter named in the list; with one name, a
// value text that is not in that form is that parameter's whole value (so
// it may hold ';' and '='). False when the values fit neither form.
bool PairExtendParams(const std::string& names, const std::string& values,
                      std::vector<std::pair<std::string, std::string>>& pairs);

// Overwrites the bytes of `bytes` (a secret about to be dropped) in a way the
// compiler keeps.
void Wipe(std::string& bytes);

// "PNG", "JPG", "BMP" or "GIF" by the picture's first bytes; "" otherwise.
std::string ImageTypeOf(const std::string& bytes);

}  // namespace oescomp
