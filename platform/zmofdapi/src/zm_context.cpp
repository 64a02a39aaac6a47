/*
 * Keeps the errors reported during a call as one ordered list of records, guarded by a single
 * mutex. The setters append a record tagged with its kind, and the getters walk the list backwards
 * so that the latest record of the wanted kind wins. Records of kind kOESError share the list with
 * the host's own kinds but are looked up separately, so a later one of either sort does not hide
 * the other.
 */
#include "zmofdapi/zm_context.h"

#include <cstdarg>

#include "base/ca_string.h"

void ZMCallContext::SetError(int code, const char* text) {
  try {
    // If the append throws, for instance when memory runs out, the record is lost and the caller
    // is not told.
    std::lock_guard<std::mutex> guard(m_lock);
    m_records.push_back(ZMContextRecord{ZMContextRecord::kError, code, text != nullptr ? text : ""});
  } catch (...) {
  }
}

void ZMCallContext::SetErrorFormat(int code, const char* format, ...) {
  try {
    va_list args;
    va_start(args, format);
    std::string text = CA_FormatV(format, args);  // never throws
    va_end(args);
    // Taken after the text is formatted, so other threads wait for the append alone.
    std::lock_guard<std::mutex> guard(m_lock);
    m_records.push_back(ZMContextRecord{ZMContextRecord::kErrorFormat, code, std::move(text)});
  } catch (...) {
  }
}

void ZMCallContext::SetOESError(int code, const CCA_String& message) {
  try {
    std::lock_guard<std::mutex> guard(m_lock);
    m_records.push_back(ZMContextRecord{ZMContextRecord::kOESError, code, message.Bytes()});
  } catch (...) {
  }
}

std::vector<ZMContextRecord> ZMCallContext::Records() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_records;
}

// Counts records of either sort, so it can be true while ErrorCode() returns 0.
bool ZMCallContext::HasError() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return !m_records.empty();
}

// Takes no lock itself: the caller must hold m_lock until it has finished with the pointer, which
// points into m_records and may dangle after the next append or Clear().
const ZMContextRecord* ZMCallContext::LastHostError() const {
  for (auto it = m_records.rbegin(); it != m_records.rend(); ++it) {
    if (it->kind != ZMContextRecord::kOESError) return &*it;
  }
  return nullptr;
}

const ZMContextRecord* ZMCallContext::LastOESError() const {
  for (auto it = m_records.rbegin(); it != m_records.rend(); ++it) {
    if (it->kind == ZMContextRecord::kOESError) return &*it;
  }
  return nullptr;
}

int ZMCallContext::ErrorCode() const {
  std::lock_guard<std::mutex> guard(m_lock);
  const ZMContextRecord* record = LastHostError();
  return record != nullptr ? record->code : 0;
}

std::string ZMCallContext::ErrorText() const {
  std::lock_guard<std::mutex> guard(m_lock);
  const ZMContextRecord* record = LastHostError();
  return record != nullptr ? record->text : std::string();
}

int ZMCallContext::OESErrorCode() const {
  std::lock_guard<std::mutex> guard(m_lock);
  const ZMContextRecord* record = LastOESError();
  return record != nullptr ? record->code : 0;
}

std::string ZMCallContext::OESErrorMessage() const {
  std::lock_guard<std::mutex> guard(m_lock);
  const ZMContextRecord* record = LastOESError();
  return record != nullptr ? record->text : std::string();
}

void ZMCallContext::Clear() {
  std::lock_guard<std::mutex> guard(m_lock);
  m_records.clear();
}
