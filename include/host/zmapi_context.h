// The per-call context: the host reads the outcome of a failed call from it.
#pragma once

#include "base/ca_string.h"

class IZMApiContext {
 public:
  virtual void SetError(int code, const char* text) = 0;
  virtual void SetErrorFormat(int code, const char* format, ...)
      __attribute__((format(printf, 3, 4))) = 0;
  // The provider's own code and message, recorded beside the host error.
  virtual void SetOESError(int code, const CCA_String& message) = 0;

 protected:
  virtual ~IZMApiContext() = default;
};
