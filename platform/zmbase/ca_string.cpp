#include "base/ca_string.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

#include "ca_text.h"

CCA_String::CCA_String(const char* text) {
  if (text) m_data.assign(text);
}

CCA_String::CCA_String(const char* data, int length) {
  if (data && length > 0) m_data.assign(data, static_cast<std::size_t>(length));
}

CCA_String& CCA_String::operator=(const char* text) {
  // assign() copes with text pointing into our own buffer.
  if (text) {
    m_data.assign(text);
  } else {
    m_data.clear();
  }
  return *this;
}

std::string CA_FormatV(const char* format, va_list args) {
  if (!format) return std::string();
  va_list probe;
  va_copy(probe, args);
  // First pass measures, second pass writes; no fixed buffer limits the result.
  int needed = std::vsnprintf(nullptr, 0, format, probe);
  va_end(probe);
  if (needed <= 0) return std::string();
  try {
    std::string buffer(static_cast<std::size_t>(needed) + 1, '\0');
    va_list copy;
    va_copy(copy, args);
    int written = std::vsnprintf(&buffer[0], buffer.size(), format, copy);
    va_end(copy);
    if (written < 0) return std::string();
    buffer.resize(static_cast<std::size_t>(std::min(written, needed)));
    return buffer;
  } catch (const std::bad_alloc&) {
    return std::string();
  }
}

void CCA_String::Format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  m_data = CA_FormatV(format, args);
  va_end(args);
}

int CCA_String::Find(const char* sub, int start) const {
  if (!sub) return -1;
  if (start < 0) start = 0;
  if (static_cast<std::size_t>(start) > m_data.size()) return -1;
  std::size_t pos = m_data.find(sub, static_cast<std::size_t>(start));
  return pos == std::string::npos ? -1 : static_cast<int>(pos);
}

int CCA_String::Find(char ch, int start) const {
  if (start < 0) start = 0;
  if (static_cast<std::size_t>(start) >= m_data.size()) return -1;
  std::size_t pos = m_data.find(ch, static_cast<std::size_t>(start));
  return pos == std::string::npos ? -1 : static_cast<int>(pos);
}

CCA_String CCA_String::Left(int count) const { return Mid(0, count); }

CCA_String CCA_String::Mid(int first) const { return Mid(first, GetLength()); }

CCA_String CCA_String::Mid(int first, int count) const {
  const int length = GetLength();
  if (first < 0) first = 0;
  if (count <= 0 || first >= length) return CCA_String();
  count = std::min(count, length - first);
  return CCA_String(m_data.substr(static_cast<std::size_t>(first), static_cast<std::size_t>(count)));
}

namespace {

int Sign(int value) { return (value > 0) - (value < 0); }

}  // namespace

int CCA_String::Compare(const CCA_String& other) const {
  const std::size_t common = std::min(m_data.size(), other.m_data.size());
  if (common > 0) {
    int result = std::memcmp(m_data.data(), other.m_data.data(), common);
    if (result != 0) return Sign(result);
  }
  if (m_data.size() == other.m_data.size()) return 0;
  return m_data.size() < other.m_data.size() ? -1 : 1;
}

int CCA_String::CompareNoCase(const CCA_String& other) const { return CA_CompareNoCase(m_data, other.m_data); }
