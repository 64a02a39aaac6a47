// The one frame every forwarded operation runs in.
//
// An operation describes itself with its OpSpec (its log name, its
// function-name entry, which optional steps it uses and how it reports a
// provider failure; all from the device's operation table) and writes only
// its own body: argument conversion, the provider call and its outputs.
// Forward() does the rest:
//   1. LogDebug of the qualified name;
//   2. a null context: LogError("IZMApiContext is NULL"), failure;
//   3. a null provider handle: 0x2000016 on the context, failure;
//   4. the body, with every exception contained (an allocation failure
//      becomes 0x2000016 on the context).
// Inside the body CallFrame::Call runs the provider call with the optional
// extended-parameter exchange (before the call, or only after a result of
// 512) and the optional login retry, and CallFrame::Report turns a provider
// code into a host error, plain or JSON. The frame reaches the device object
// only through FrameDevice.
#pragma once

#include <exception>
#include <new>
#include <optional>
#include <string>
#include <utility>

#include "base/ca_string.h"
#include "host/zmapi_context.h"
#include "log/host_log.h"
#include "session/error_codes.h"
#include "session/frame_device.h"
#include "session/op_spec.h"
#include "signwrapper/rf_oesplugin.h"

namespace oesplugin {

class CallFrame {
 public:
  CallFrame(FrameDevice& device, const OpSpec& spec, IZMApiContext& context, CRF_OESPlugin& provider,
            OESSESSION_HANDLE session)
      : m_device(device), m_spec(spec), m_context(context), m_provider(provider), m_session(session) {}

  IZMApiContext& context() { return m_context; }
  CRF_OESPlugin& provider() { return m_provider; }
  OESSESSION_HANDLE session() const { return m_session; }
  OESPLUGIN_HANDLE handle() const { return &m_provider; }

  // Runs `call` (returning the provider's int result) with the optional steps
  // of the operation. Returns the final result, or nothing when the login
  // retry failed (the error is on the context already and the operation ends
  // with its failure value).
  template <typename ProviderCall>
  std::optional<int> Call(ProviderCall&& call) {
    if (m_spec.exchange == Exchange::kBefore) {
      m_device._CallbackSetExtendParam(&m_context, handle(), m_session, m_spec.entry);
    }
    int result = call();
    if (m_spec.exchange == Exchange::kAfter512 && result == OES_NEED_PARAM) {
      if (m_device._CallbackSetExtendParam(&m_context, handle(), m_session, m_spec.entry)) result = call();
    }
    if (m_spec.loginRetry && IsLoginRequest(result) && m_device.InstalledCallback() != nullptr) {
      CCA_String message(m_provider.GetErrMessage(m_session, result, std::string()));
      m_context.SetOESError(result, message);
      if (!m_device._Login(&m_context, handle(), m_session)) return std::nullopt;
      result = call();
    }
    return result;
  }

  // Reports a non-zero provider code the operation's way; always false.
  bool Report(int code) {
    if (m_spec.reporter == Reporter::kJson) {
      return m_device.SetOESErrorJsonString(&m_context, handle(), m_session, code, m_device.FunctionName(m_spec.entry));
    }
    return ReportAs(code, m_spec.entry);
  }
  // For operations that hand the provider's own code back to the host: a
  // non-zero code is reported, then returned.
  int ReturnCode(int result) {
    if (result != 0) Report(result);
    return result;
  }
  // For bool operations without outputs: true on success, else the report's
  // false; no result (a failed login retry) is false too.
  bool Succeeded(const std::optional<int>& result) {
    if (!result) return false;
    return *result == 0 || Report(*result);
  }

  // A plain report under another entry (a step that borrows another
  // operation's provider call).
  bool ReportAs(int code, int entry) { return m_device.ReportOESError(&m_context, handle(), m_session, code, entry); }

  // A byte block given as pointer and length: a negative length, or a null
  // pointer with a positive length, is refused with 0x2000002 before any
  // provider call.
  bool CheckBlock(const void* data, int length) {
    if (length < 0 || (data == nullptr && length > 0)) {
      m_context.SetError(kHostInvalidArgs, kTextParameterError);
      return false;
    }
    return true;
  }
  // An out pointer the host must give; a null one is refused like a bad
  // block.
  bool CheckOut(const void* out) {
    if (out != nullptr) return true;
    m_context.SetError(kHostInvalidArgs, kTextParameterError);
    return false;
  }

 private:
  static bool IsLoginRequest(int result) { return result == OES_NEED_PIN || result == kProviderNotLoggedIn; }

  FrameDevice& m_device;
  const OpSpec& m_spec;
  IZMApiContext& m_context;
  CRF_OESPlugin& m_provider;
  OESSESSION_HANDLE m_session;
};

// Reports an exception that reached the frame; the operation then returns
// its failure value.
void ReportException(IZMApiContext* context, const std::exception_ptr& error) noexcept;

// Runs the opening checks and the body. `body` takes a CallFrame& and returns
// the operation's result; `failure` is its failure value.
template <typename R, typename Body>
R Forward(FrameDevice& device, const OpSpec& spec, IZMApiContext* context, OESPLUGIN_HANDLE handle,
          OESSESSION_HANDLE session, R failure, Body&& body) noexcept {
  try {
    if (spec.logName != nullptr) Log().LogDebug("%s", spec.logName);
    if (context == nullptr) {
      Log().LogError("IZMApiContext is NULL");
      return failure;
    }
    if (handle == nullptr) {
      context->SetError(kHostFailure, spec.nullHandleText);
      return failure;
    }
    CallFrame frame(device, spec, *context, *static_cast<CRF_OESPlugin*>(handle), session);
    return body(frame);
  } catch (...) {
    ReportException(context, std::current_exception());
    return failure;
  }
}

}  // namespace oesplugin
