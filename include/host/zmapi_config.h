// The host's configuration. Keys are "section/name", for example
// "signwrapper/localmode".
#pragma once

#include "base/ca_string.h"

class IZMApiConfig {
 public:
  // True for "1", "true", "yes" and "on" (any case); false otherwise and for a
  // missing key.
  virtual bool GetBool(const char* key) = 0;
  // The value, empty when the key is unset.
  virtual CCA_String GetString(const char* key) = 0;

 protected:
  virtual ~IZMApiConfig() = default;
};
