#include "component_text.h"

#include <algorithm>
#include <cstring>

#include "gb18030.h"

namespace oescomp {

namespace {

bool StartsWith(const std::string& bytes, const char* prefix, size_t length) {
  return bytes.size() >= length && std::memcmp(bytes.data(), prefix, length) == 0;
}

// The length of `bytes` without the zero bytes at its end.
size_t TrimmedLength(const std::string& bytes) {
  size_t end = bytes.size();
  while (end > 0 && bytes[end - 1] == '\0') --end;
  return end;
}

}  // namespace

// Both take their bytes by value, so that a caller done with them moves them
// in and no copy is made.
std::string TrimZeros(std::string bytes) {
  bytes.resize(TrimmedLength(bytes));
  return bytes;
}

std::string ComponentText(std::string bytes) {
  std::string text = TrimZeros(std::move(bytes));
  if (CA_IsValidUtf8(text)) return text;
  return Gb18030ToUtf8(text);
}

std::vector<std::string> SplitList(const std::string& bytes) {
  const size_t length = TrimmedLength(bytes);
  std::vector<std::string> items;
  if (length == 0) return items;
  const char* begin = bytes.data();
  const char* end = begin + length;
  const char separator = std::find(begin, end, '\0') != end ? '\0' : ';';
  for (const char* start = begin;;) {
    const char* stop = std::find(start, end, separator);
    items.emplace_back(start, stop);
    if (stop == end) break;
    start = stop + 1;
  }
  return items;
}

std::vector<std::string> IdNameList(const std::string& bytes) {
  std::vector<std::string> items = SplitList(bytes);
  for (size_t i = 1; i < items.size(); i += 2) items[i] = ComponentText(std::move(items[i]));
  return items;
}

void Wipe(std::string& bytes) {
  volatile char* data = bytes.empty() ? nullptr : &bytes[0];
  for (size_t i = 0; i < bytes.size(); ++i) data[i] = 0;
}

bool PairExtendParams(const std::string& names, const std::string& values,
                      std::vector<std::pair<std::string, std::string>>& pairs) {
  std::vector<std::string> listed;
  for (const std::string& name : SplitList(names)) {
    if (!name.empty()) listed.push_back(name);
  }
  pairs.clear();
  if (listed.empty()) return values.empty();

  // Keyed form: every non-empty item is "<listed name>=<value>".
  bool keyed = true;
  std::vector<std::pair<std::string, std::string>> items;
  size_t start = 0;
  while (keyed && start < values.size()) {
    size_t end = values.find(';', start);
    if (end == std::string::npos) end = values.size();
    const size_t equals = values.find('=', start);
    const size_t itemEnd = end;
    const size_t itemStart = start;
    start = end + 1;
    if (itemEnd == itemStart) continue;
    // Only the name is copied before the item is known to be keyed; the
    // value is copied once, into its pair (values are secrets).
    keyed = equals != std::string::npos && equals < itemEnd &&
            std::find(listed.begin(), listed.end(), values.substr(itemStart, equals - itemStart)) != listed.end();
    if (keyed)
      items.emplace_back(values.substr(itemStart, equals - itemStart), values.substr(equals + 1, itemEnd - equals - 1));
  }
  if (keyed && !items.empty()) {
    pairs = std::move(items);
    return true;
  }
  for (auto& item : items) Wipe(item.second);
  if (listed.size() != 1) return false;
  pairs.emplace_back(listed[0], values);
  return true;
}

std::string ImageTypeOf(const std::string& bytes) {
  if (StartsWith(bytes, "\x89PNG\r\n\x1A\n", 8)) return "PNG";
  if (StartsWith(bytes, "\xFF\xD8\xFF", 3)) return "JPG";
  if (StartsWith(bytes, "GIF87a", 6) || StartsWith(bytes, "GIF89a", 6)) return "GIF";
  if (StartsWith(bytes, "BM", 2) && bytes.size() >= 26) return "BMP";
  return std::string();
}

}  // namespace oescomp
