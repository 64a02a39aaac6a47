/*
 * Keeps the settings in one map behind a lock that each access takes for itself. LoadFile reads
 * the whole file and passes it to LoadText, which stores entry by entry through Set, on top of
 * what is already there. The lock is not recursive, so LoadText must not hold it, and other
 * threads can see a half-loaded set.
 */
#include "zmofdapi/zm_config.h"

#include <sstream>

#include "base/ca_file.h"
#include "ca_text.h"

namespace {

bool IsSpace(char ch) { return ch == ' ' || ch == '\t' || ch == '\r' || ch == '\n' || ch == '\f' || ch == '\v'; }

std::string Trim(const std::string& text) {
  size_t first = 0;
  size_t last = text.size();
  while (first < last && IsSpace(text[first])) ++first;
  while (last > first && IsSpace(text[last - 1])) --last;
  return text.substr(first, last - first);
}

bool IsTrueText(const std::string& value) {
  const std::string lower = CA_AsciiLowered(value);
  return lower == "1" || lower == "true" || lower == "yes" || lower == "on";
}

}  // namespace

bool ZMConfig::GetBool(const char* key) {
  if (key == nullptr) return false;
  try {
    // Set stores values untrimmed, so trimming happens here: " On " counts as true, an unset key
    // as false.
    return IsTrueText(Trim(Get(key)));
  } catch (...) {
    return false;
  }
}

CCA_String ZMConfig::GetString(const char* key) {
  if (key == nullptr) return CCA_String();
  try {
    return CCA_String(Get(key));
  } catch (...) {
    return CCA_String();
  }
}

void ZMConfig::Set(const std::string& key, const std::string& value) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_values[key] = value;
}

void ZMConfig::Remove(const std::string& key) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_values.erase(key);
}

void ZMConfig::Clear() {
  std::lock_guard<std::mutex> guard(m_lock);
  m_values.clear();
}

bool ZMConfig::Has(const std::string& key) const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_values.count(key) != 0;
}

std::string ZMConfig::Get(const std::string& key) const {
  std::lock_guard<std::mutex> guard(m_lock);
  auto found = m_values.find(key);
  // The copy is made while the lock is still held. Only Has tells an unset key from an empty
  // value.
  return found == m_values.end() ? std::string() : found->second;
}

bool ZMConfig::LoadFile(const std::string& path) {
  std::string content;
  return CA_ReadFile(path, &content) && LoadText(content);
}

bool ZMConfig::LoadText(const std::string& input) {
  std::string text = input;
  // Left in place, the mark would hide a '[' at the start of the first line.
  if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);  // UTF-8 byte order mark

  bool wellFormed = true;
  std::string section;
  std::istringstream lines(text);
  std::string raw;
  while (std::getline(lines, raw)) {
    const std::string line = Trim(raw);
    if (line.empty() || line[0] == ';' || line[0] == '#') continue;
    if (line[0] == '[') {
      // A lone "[" fails here too, so the substr below has at least two characters. The earlier
      // section stays in force.
      if (line.back() != ']') {
        wellFormed = false;
        continue;
      }
      section = Trim(line.substr(1, line.size() - 2));
      continue;
    }
    // Only the first '=' splits: "a = b = c" gives a the value "b = c".
    const size_t equals = line.find('=');
    if (equals == std::string::npos) {
      wellFormed = false;
      continue;
    }
    const std::string name = Trim(line.substr(0, equals));
    if (name.empty()) {
      wellFormed = false;
      continue;
    }
    Set(section.empty() ? name : section + "/" + name, Trim(line.substr(equals + 1)));
  }
  return wellFormed;
}
