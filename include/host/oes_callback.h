// The host's callback object, installed with SetOESCallback.
#pragma once

#include "base/ca_string.h"
#include "host/zmapi_types.h"

class IZMApiContext;

class OESCallback {
 public:
  // First operation of the table; the plug-in never calls it and never
  // destroys the object.
  virtual ~OESCallback() = default;
  // Fills `value` with the values of the parameters named in `names` for the
  // operation `function`. 0 means success.
  virtual int GetExtendParam(const CCA_String& function, const CCA_String& names, CCA_String& value) = 0;
  // Logs the session in. 0 means success.
  virtual int CallbackLogin(IZMApiContext* context, OESPLUGIN_HANDLE provider, OESSESSION_HANDLE session) = 0;
};
