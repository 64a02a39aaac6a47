// CCA_String: the byte string used for every text and byte buffer at the host
// boundary. It carries its own length, so zero bytes inside survive; the text
// form (c_str / operator const char*) always has a terminating zero after the
// last byte.
#pragma once

#include <cstdarg>
#include <string>
#include <utility>

#include "base/ca_export.h"

class ZMBASE_API CCA_String {
 public:
  CCA_String() = default;
  // Zero-terminated text; a null pointer gives the empty string.
  CCA_String(const char* text);  // NOLINT(google-explicit-constructor)
  // Exactly `length` bytes from `data`. A null pointer or a negative length
  // gives the empty string.
  CCA_String(const char* data, int length);
  explicit CCA_String(const std::string& bytes) : m_data(bytes) {}
  // Takes over the bytes of `bytes` without copying them; `bytes` is left
  // empty.
  explicit CCA_String(std::string&& bytes) noexcept : m_data(std::move(bytes)) { bytes.clear(); }

  CCA_String(const CCA_String&) = default;
  CCA_String(CCA_String&&) noexcept = default;
  CCA_String& operator=(const CCA_String&) = default;
  CCA_String& operator=(CCA_String&&) noexcept = default;
  CCA_String& operator=(const char* text);

  int GetLength() const { return static_cast<int>(m_data.size()); }
  bool IsEmpty() const { return m_data.empty(); }
  void Empty() { m_data.clear(); }

  const char* c_str() const { return m_data.c_str(); }
  operator const char*() const { return m_data.c_str(); }  // NOLINT
  // The bytes as a standard string, full length.
  const std::string& Bytes() const { return m_data; }
  // Hands the bytes out without copying them and leaves this string empty.
  std::string TakeBytes() noexcept {
    std::string bytes = std::move(m_data);
    m_data.clear();
    return bytes;
  }

  // printf-style formatting; replaces the content.
  void Format(const char* format, ...) __attribute__((format(printf, 2, 3)));

  // Position of the first occurrence at or after `start`, or -1.
  int Find(const char* sub, int start = 0) const;
  int Find(char ch, int start = 0) const;

  // Substrings; positions and counts outside the string are clipped, so a
  // request past the end gives a shorter or empty string.
  CCA_String Left(int count) const;
  CCA_String Mid(int first) const;
  CCA_String Mid(int first, int count) const;

  // Byte-wise comparison over the full length: <0, 0, >0.
  int Compare(const CCA_String& other) const;
  // The same, with ASCII letters compared without regard to case.
  int CompareNoCase(const CCA_String& other) const;

  bool operator==(const CCA_String& o) const { return m_data == o.m_data; }
  bool operator!=(const CCA_String& o) const { return m_data != o.m_data; }
  bool operator<(const CCA_String& o) const { return m_data < o.m_data; }
  // Comparison with zero-terminated text compares the full byte length.
  bool operator==(const char* text) const { return *this == CCA_String(text); }
  bool operator!=(const char* text) const { return !(*this == text); }

 private:
  std::string m_data;
};

// Text on the left: without these the comparison would compare pointers.
inline bool operator==(const char* text, const CCA_String& s) { return s == text; }
inline bool operator!=(const char* text, const CCA_String& s) { return s != text; }

// printf-style formatting of any length; an empty string for a null format,
// a format error or no memory.
ZMBASE_API std::string CA_FormatV(const char* format, va_list args);
