// ZMCallContext: the per-call context. Records every error it is given, in
// order, so the caller can see exactly what a call reported.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "host/zmapi_context.h"

struct ZMContextRecord {
  enum Kind { kError, kErrorFormat, kOESError };
  Kind kind;
  int code;
  std::string text;  // SetError's text, the formatted text, or the OES message's full bytes
};

class ZMCallContext : public IZMApiContext {
 public:
  ZMCallContext() = default;
  ~ZMCallContext() override = default;
  ZMCallContext(const ZMCallContext&) = delete;
  ZMCallContext& operator=(const ZMCallContext&) = delete;

  // A null text is recorded as "".
  void SetError(int code, const char* text) override;
  __attribute__((format(printf, 3, 4))) void SetErrorFormat(int code, const char* format, ...) override;
  void SetOESError(int code, const CCA_String& message) override;

  std::vector<ZMContextRecord> Records() const;
  // True when anything at all was recorded.
  bool HasError() const;
  // The last SetError / SetErrorFormat; 0 and "" when there was none.
  int ErrorCode() const;
  std::string ErrorText() const;
  // The last SetOESError; 0 and "" when there was none.
  int OESErrorCode() const;
  std::string OESErrorMessage() const;
  void Clear();

 private:
  const ZMContextRecord* LastHostError() const;
  const ZMContextRecord* LastOESError() const;

  mutable std::mutex m_lock;  // guards m_records
  std::vector<ZMContextRecord> m_records;
};
