// What the call frame needs of the device object, and the frame's steps.
//
// The frame reads two things of the device: the host's callback and the
// function-name table. The device object implements this interface; the
// steps (the extended-parameter exchange, the login and the two error
// reporters) are defined here on top of it, so the session layer needs
// nothing of the device's own headers.
#pragma once

#include "base/ca_string.h"
#include "host/oes_callback.h"
#include "host/zmapi_context.h"
#include "host/zmapi_types.h"

namespace oesplugin {

class FrameDevice {
 public:
  // The host's callback, or null when none is installed.
  virtual OESCallback* InstalledCallback() const = 0;
  // The text of a function-name entry; empty for an entry outside the table.
  virtual const CCA_String& FunctionName(int entry) const = 0;

  // Hands the host's extended parameters to the provider under the entry's
  // name. True when every step succeeded; failures are logged and, for the
  // provider's SetExtendParam, reported on the context.
  bool _CallbackSetExtendParam(IZMApiContext* context, OESPLUGIN_HANDLE provider, OESSESSION_HANDLE session, int entry);
  // Asks the host's callback to log the session in; false (with the error on
  // the context) when there is no callback or the login failed.
  bool _Login(IZMApiContext* context, OESPLUGIN_HANDLE provider, OESSESSION_HANDLE session);
  // Plain error report of a provider code; always false.
  bool ReportOESError(IZMApiContext* context, OESPLUGIN_HANDLE provider, OESSESSION_HANDLE session, int code,
                      int entry);
  // JSON error report of a provider code; always false.
  bool SetOESErrorJsonString(IZMApiContext* context, OESPLUGIN_HANDLE provider, OESSESSION_HANDLE session, int code,
                             const CCA_String& function);
  static CCA_String BuildErrorJson(int code, const CCA_String& message, const CCA_String& function);

 protected:
  FrameDevice() = default;
  // Never destroyed through this interface.
  ~FrameDevice() = default;
  FrameDevice(const FrameDevice&) = delete;
  FrameDevice& operator=(const FrameDevice&) = delete;
};

}  // namespace oesplugin
