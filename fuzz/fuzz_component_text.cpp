// What components return as texts and lists, and the host's extended-
// parameter values: texts always come out as valid UTF-8 (and unchanged when
// they were UTF-8), lists split and join back to what was given, identifiers
// keep their bytes, and parameter pairs only name parameters that were
// listed. The input is "<names>\x01<values>" for the pairs and whole for the
// rest.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "component_text.h"
#include "fuzz_support.h"

namespace {

void CheckText(const std::string& bytes) {
  const std::string text = oescomp::ComponentText(bytes);
  FUZZ_CHECK(oescomp::IsValidUtf8(text));
  const std::string trimmed = oescomp::TrimZeros(bytes);
  if (oescomp::IsValidUtf8(trimmed)) FUZZ_CHECK(text == trimmed);
}

void CheckList(const std::string& bytes) {
  const std::string list = oescomp::TrimZeros(bytes);
  const std::vector<std::string> items = oescomp::SplitList(bytes);
  const char separator = list.find('\0') != std::string::npos ? '\0' : ';';
  std::string joined;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i > 0) joined += separator;
    joined += items[i];
  }
  FUZZ_CHECK(joined == list);

  const std::vector<std::string> pairs = oescomp::IdNameList(bytes);
  FUZZ_CHECK(pairs.size() == items.size());
  for (size_t i = 0; i < items.size(); ++i) {
    if (i % 2 == 0) {
      FUZZ_CHECK(pairs[i] == items[i]);
    } else {
      FUZZ_CHECK(oescomp::IsValidUtf8(pairs[i]));
    }
  }
}

void CheckParams(const std::string& bytes) {
  const size_t split = bytes.find('\x01');
  const std::string names = bytes.substr(0, split);
  const std::string values = split == std::string::npos ? std::string() : bytes.substr(split + 1);
  std::vector<std::pair<std::string, std::string>> pairs;
  if (!oescomp::PairExtendParams(names, values, pairs)) {
    FUZZ_CHECK(pairs.empty());
    return;
  }
  const std::vector<std::string> listed = oescomp::SplitList(names);
  for (const auto& pair : pairs) {
    FUZZ_CHECK(!pair.first.empty());
    FUZZ_CHECK(std::find(listed.begin(), listed.end(), pair.first) != listed.end());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  CheckText(bytes);
  CheckList(bytes);
  CheckParams(bytes);
  const std::string type = oescomp::ImageTypeOf(bytes);
  FUZZ_CHECK(type.empty() || type == "PNG" || type == "JPG" || type == "GIF" || type == "BMP");
  return 0;
}
