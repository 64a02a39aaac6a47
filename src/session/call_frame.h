// The one frame every forwarded operation runs in.
//
// An operation describes itself with a constexpr OpSpec (its log name, its
// function-name entry, which optional steps it uses and how it reports a
// provider failure) and writes only its own body: argument conversion, the
// provider call and its outputs. Forward() does the rest:
//   1. LogDebug of the qualified name;
//   2. a null context: LogError("IZMApiContext is NULL"), failure;
//   3. a null provider handle: 0x2000016 on the context, failure;
//   4. the body, with every exception contained (an allocation failure
//      becomes 0x2000016 on the context).
// Inside the body CallFrame::Call runs the provider call with the optional
// extended-parameter exchange (before the call, or only after a result of
// 512) and the optional login retry, and CallFrame::Report turns a provider
// code into a host error, plain or JSON.
#pragma once

#include <exception>
#include <new>
#include <optional>
#include <utility>

#include "base/ca_string.h"
#include "device/oes_device.h"
#include "host/zmapi_context.h"
#include "plugin/host_log.h"
#include "session/error_codes.h"

namespace oesplugin {

enum class Exchange {
  kNone,
  kBefore,    // before the provider call; its failures never end the operation
  kAfter512,  // only after a result of 512, then one more provider call
};

enum class Reporter { kPlain, kJson };

struct OpSpec {
  const char* logName;  // "OESPlugin_OES::GetSeal"; null: no entry line
  int entry;            // function-name entry reported in errors; -1: none
  Exchange exchange = Exchange::kNone;
  bool loginRetry = false;
  Reporter reporter = Reporter::kPlain;
  const char* nullHandleText = kTextNullHandle;
};

class CallFrame {
 public:
  CallFrame(OESPlugin_OES& device, const OpSpec& op, IZMApiContext& context, CRF_OESPlugin& provider,
            OESSESSION_HANDLE session)
      : m_device(device), m_op(op), m_context(context), m_provider(provider), m_session(session) {}

  IZMApiContext& context() { return m_context; }
  CRF_OESPlugin& provider() { return m_provider; }
  OESSESSION_HANDLE session() const { return m_session; }
  OESPLUGIN_HANDLE handle() const { return &m_provider; }
  OESPlugin_OES& device() { return m_device; }

  // Runs `call` (returning the provider's int result) with the optional steps
  // of the operation. Returns the final result, or nothing when the login
  // retry failed (the error is on the context already and the operation ends
  // with its failure value).
  template <typename ProviderCall>
  std::optional<int> Call(ProviderCall&& call) {
    if (m_op.exchange == Exchange::kBefore) {
      m_device._CallbackSetExtendParam(&m_context, handle(), m_session, m_op.entry);
    }
    int result = call();
    if (m_op.exchange == Exchange::kAfter512 && result == kProviderAsksParams) {
      if (m_device._CallbackSetExtendParam(&m_context, handle(), m_session, m_op.entry)) result = call();
    }
    if (m_op.loginRetry && IsLoginRequest(result) && m_device.InstalledCallback() != nullptr) {
      CCA_String message(m_provider.GetErrMessage(m_session, result, std::string()));
      m_context.SetOESError(result, message);
      if (!m_device._Login(&m_context, handle(), m_session)) return std::nullopt;
      result = call();
    }
    return result;
  }

  // Reports a non-zero provider code the operation's way; always false.
  bool Report(int code) {
    if (m_op.reporter == Reporter::kJson) {
      return m_device.SetOESErrorJsonString(&m_context, handle(), m_session, code, m_device.FunctionName(m_op.entry));
    }
    return ReportAs(code, m_op.entry);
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
  static bool IsLoginRequest(int result) { return result == kProviderLoginRequired || result == kProviderNotLoggedIn; }

  OESPlugin_OES& m_device;
  const OpSpec& m_op;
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
R Forward(OESPlugin_OES& device, const OpSpec& op, IZMApiContext* context, OESPLUGIN_HANDLE handle,
          OESSESSION_HANDLE session, R failure, Body&& body) noexcept {
  try {
    if (op.logName != nullptr) Log().LogDebug("%s", op.logName);
    if (context == nullptr) {
      Log().LogError("IZMApiContext is NULL");
      return failure;
    }
    if (handle == nullptr) {
      context->SetError(kHostFailure, op.nullHandleText);
      return failure;
    }
    CallFrame frame(device, op, *context, *static_cast<CRF_OESPlugin*>(handle), session);
    return body(frame);
  } catch (...) {
    ReportException(context, std::current_exception());
    return failure;
  }
}

}  // namespace oesplugin
