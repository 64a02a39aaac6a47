/*
 * Holds what adapters for OES components share: start-up, error texts, the session table and the
 * running digests. Start runs the component's init and reads its identity. Callers get handles
 * that AddSession counts up, and FindSession and RemoveSession turn these back into the
 * SessionState with the component's own handle. One mutex, m_sessionLock, guards both the table
 * and the digests inside each state. Failures are kept in a note that GetErrMessage consults
 * before it asks the component, and operations with no C function behind them answer
 * RF_OES_UNSUPPORTED.
 */
#include "component_adapter.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace oescomp {

// Decides who explains a code in GetErrMessage: these are worded by the adapter, any other is
// passed to the component. A new adapter code needs a line here and a text in AdapterMessage.
bool IsAdapterCode(int code) {
  switch (code) {
    case RF_OES_UNSUPPORTED:
    case RF_OES_LENGTH_PROTOCOL:
    case RF_OES_OUTPUT_TOO_LARGE:
    case RF_OES_UNKNOWN_SESSION:
    case RF_OES_INVALID_ARGUMENT:
    case RF_OES_NO_DIGEST:
    case RF_OES_ADAPTER_FAILURE:
      return true;
    default:
      return false;
  }
}

// The library must not be null, the module file may be. The module's offline setting beats
// defaultOffline only when the file really has one.
ComponentAdapter::ComponentAdapter(const AdapterSetup& setup, int defaultOffline, const char* providerInfoName,
                                   PFN_OES_GetProviderInfo providerInfo, PFN_OES_Init init)
    : m_library(setup.library),
      m_call(setup.library->FileName(), setup.trace),
      m_providerInfoName(providerInfoName),
      m_providerInfo(providerInfo),
      m_init(init),
      m_offline(setup.module != nullptr && setup.module->hasOffline ? setup.module->offline : defaultOffline) {}

ComponentAdapter::~ComponentAdapter() = default;

// Init comes before the first query, and its failure ends the start with the component's code. A
// failed identity query does not: m_identity stays as it was and Start still returns 0.
int ComponentAdapter::Start(const ModuleFile* module) {
  if (module != nullptr && module->hasInit && m_init != nullptr) {
    const int result = OES_Init(module->init.c_str());
    if (result != 0) return result;
  }
  ProviderIdentity identity;
  const int result =
      m_call.Query(m_providerInfoName, {},
                   {BufferOut("name", identity.name), BufferOut("company", identity.company),
                    BufferOut("version", identity.version), BufferOut("extend", identity.extend)},
                   [&](unsigned char* const* b, int* n) { return WithOutputs<4>(m_providerInfo, b, n); });
  if (result == 0) {
    m_identity.name = ComponentText(std::move(identity.name));
    m_identity.company = ComponentText(std::move(identity.company));
    m_identity.version = ComponentText(std::move(identity.version));
    m_identity.extend = ComponentText(std::move(identity.extend));
  }
  return 0;
}

// What every set's minimum backs, and what the adapter answers itself.
bool ComponentAdapter::CheckFuncExist(int function) {
  switch (function) {
    case rf::kFnOpenOESSession:
    case rf::kFnGetOESSession:
    case rf::kFnCloseOESSession:
    case rf::kFnGetOESType:
    case rf::kFnGetVersion:
    case rf::kFnGetName:
    case rf::kFnGetCompany:
    case rf::kFnGetDllPath:
    case rf::kFnGetExtend:
    case rf::kFnIsSaveSealData:
      return true;
    default:
      return Supports(function);
  }
}

// A null initJson is handed on as an empty text.
int ComponentAdapter::OES_Init(const char* initJson) {
  if (m_init == nullptr) return RF_OES_UNSUPPORTED;
  return Guarded([&] {
    In json(initJson != nullptr ? std::string(initJson) : std::string());
    return m_call.Call("OES_Init", {BytesArg("initJson", json.bytes())}, [&] { return m_init(json.p(), json.n()); });
  });
}

// Works on a separate string, so the caller's text is left alone unless the call returns 0.
int ComponentAdapter::QueryText(const char* function, TraceArgs inputs, const char* output, std::string& text,
                                OneBufferCall call) {
  std::string raw;
  const int result = m_call.QueryOne(function, inputs, output, raw, call);
  if (result == 0) text = ComponentText(std::move(raw));
  return result;
}

// Tries three sources in order: a note this adapter left for the code, the fixed text for an
// adapter code, then the component's own message. Ask before another failure replaces the note.
std::string ComponentAdapter::GetErrMessage(OESSESSION_HANDLE session, int code, const std::string& function) {
  const FailureNote& note = ThreadFailureNote();
  // Both the code and the owner must match; otherwise the note is about some other failure or
  // another adapter.
  if (note.code == code && note.owner == this) return note.text;
  if (IsAdapterCode(code)) {
    std::string message = AdapterMessage(code, function);
    // A note left by m_call adds detail to the fixed text, whereas the adapter's own note above is
    // a full message and replaces it.
    if (note.code == code && note.owner == &m_call) message += ": " + note.text;
    return message;
  }
  try {
    // The lock stays empty when there is no m_serial. Being recursive, the mutex lets a thread
    // that already holds it ask for the message.
    std::unique_lock<std::recursive_mutex> serial;
    if (m_serial != nullptr) serial = std::unique_lock<std::recursive_mutex>(*m_serial);
    return ComponentMessage(session, code);
  } catch (const std::exception&) {
    // A lookup that throws gives an empty message, so asking about one error does not raise
    // another.
    return std::string();
  }
}

std::string ComponentAdapter::AdapterMessage(int code, const std::string& function) const {
  const std::string component = "the OES component \"" + m_name + "\"";
  switch (code) {
    case RF_OES_UNSUPPORTED:
      return "Not supported by " + component + " (" + InterfaceName() +
             " interface): " + (function.empty() ? std::string("this operation") : function);
    case RF_OES_LENGTH_PROTOCOL:
      return "The length protocol was broken by " + component;
    case RF_OES_OUTPUT_TOO_LARGE:
      return "More output room was asked for than is handed out, by " + component;
    case RF_OES_UNKNOWN_SESSION:
      return "The session was not opened with " + component + ", or is closed";
    case RF_OES_INVALID_ARGUMENT:
      return "An input cannot be handed to " + component;
    case RF_OES_NO_DIGEST:
      return "No digest was started with Degist_Init for this session and value";
    case RF_OES_ADAPTER_FAILURE:
      return "Out of memory in the adapter of " + component;
    default:
      return std::string();
  }
}

// Overwrites the note whole: the last failure is the one that can be explained.
void ComponentAdapter::NoteFailure(int code, const std::string& text) {
  FailureNote& note = ThreadFailureNote();
  note.owner = this;
  note.code = code;
  note.text = text;
}

// --- Sessions ---

OESSESSION_HANDLE ComponentAdapter::AddSession(OES_HANDLE component) {
  std::lock_guard<std::mutex> guard(m_sessionLock);
  if (m_lastHandle == UINTPTR_MAX) {  // counting on would hand out old handles again
    NoteFailure(RF_OES_ADAPTER_FAILURE,
                "No session handles are left in the adapter of the OES component \"" + m_name + "\"");
    return nullptr;
  }
  const OESSESSION_HANDLE handle = reinterpret_cast<OESSESSION_HANDLE>(m_lastHandle + 1);
  // Takes over the table node that RemoveSession kept, which saves an allocation. The move leaves
  // m_spare empty, so a node cannot be used twice.
  Sessions::node_type entry = std::move(m_spare);
  if (entry.empty()) {
    m_sessions.emplace(handle, std::make_shared<SessionState>()).first->second->component = component;
  } else {
    // The closed session's record serves again once nothing holds it: the
    // table is the only way to it, and it is no longer there.
    if (entry.mapped().use_count() == 1) {
      *entry.mapped() = SessionState();
    } else {
      // Another call still works with the closed session's state; it keeps the old record and the
      // new session gets a fresh one.
      entry.mapped() = std::make_shared<SessionState>();
    }
    entry.mapped()->component = component;
    // A key may be changed only while its node is outside the table.
    entry.key() = handle;
    m_sessions.insert(std::move(entry));
  }
  // Counted last, so an allocation that throws above does not use up a number.
  ++m_lastHandle;
  return handle;
}

// Returns shared ownership, so the state stays valid for the caller even if another thread removes
// the session meanwhile. Null means an unknown or closed handle.
std::shared_ptr<ComponentAdapter::SessionState> ComponentAdapter::FindSession(OESSESSION_HANDLE session) {
  std::lock_guard<std::mutex> guard(m_sessionLock);
  auto it = m_sessions.find(session);
  return it != m_sessions.end() ? it->second : nullptr;
}

// Finding and removing happen under one lock, so of two threads closing the same handle one gets
// the state and the other null.
std::shared_ptr<ComponentAdapter::SessionState> ComponentAdapter::RemoveSession(OESSESSION_HANDLE session) {
  std::lock_guard<std::mutex> guard(m_sessionLock);
  auto it = m_sessions.find(session);
  if (it == m_sessions.end()) return nullptr;
  // Copied, not moved, so that the spare node keeps the record for AddSession to use again once
  // the caller lets go.
  std::shared_ptr<SessionState> state = it->second;
  m_spare = m_sessions.extract(it);
  return state;
}

std::vector<std::shared_ptr<ComponentAdapter::SessionState>> ComponentAdapter::TakeAllSessions() {
  std::lock_guard<std::mutex> guard(m_sessionLock);
  std::vector<std::shared_ptr<SessionState>> states;
  // In the order they were opened, as the handles count up.
  std::vector<std::pair<OESSESSION_HANDLE, std::shared_ptr<SessionState>>> open(m_sessions.begin(), m_sessions.end());
  // The vector already shares ownership of every state, so clearing the table destroys none of
  // them. m_lastHandle is not reset, and old handles stay unknown.
  m_sessions.clear();
  std::sort(open.begin(), open.end(), [](const auto& a, const auto& b) {
    return reinterpret_cast<std::uintptr_t>(a.first) < reinterpret_cast<std::uintptr_t>(b.first);
  });
  for (auto& entry : open) states.push_back(std::move(entry.second));
  return states;
}

// Digests are kept per session and value; starting again for the same value replaces the one that
// was running.
void ComponentAdapter::StartDigest(SessionState& state, int value, Digest digest) {
  std::lock_guard<std::mutex> guard(m_sessionLock);
  state.digests[value] = std::move(digest);
}

bool ComponentAdapter::DigestHash(SessionState& state, int value, OES_HANDLE& hash) {
  std::lock_guard<std::mutex> guard(m_sessionLock);
  auto it = state.digests.find(value);
  // False tells the caller that no digest was started for this value; hash is then unchanged.
  if (it == state.digests.end()) return false;
  hash = it->second.hash;
  return true;
}

bool ComponentAdapter::AppendDigest(SessionState& state, int value, const std::string& data) {
  std::lock_guard<std::mutex> guard(m_sessionLock);
  auto it = state.digests.find(value);
  if (it == state.digests.end()) return false;
  // OES_Digest takes the whole original with an int length.
  if (data.size() > static_cast<size_t>(INT_MAX) - it->second.data.size()) throw InputTooLong();
  it->second.data += data;
  return true;
}

// Moves the digest out and erases it under one lock, so it can be finished just once; a later
// append or take for the value returns false until StartDigest runs again.
bool ComponentAdapter::TakeDigest(SessionState& state, int value, Digest& digest) {
  std::lock_guard<std::mutex> guard(m_sessionLock);
  auto it = state.digests.find(value);
  if (it == state.digests.end()) return false;
  digest = std::move(it->second);
  state.digests.erase(it);
  return true;
}

// --- Operations without a C function ---

int ComponentAdapter::GetUserSealList(OESSESSION_HANDLE, const std::string&, std::vector<std::string>&) {
  // Like the other refusals below, this leaves the output arguments untouched, so callers must
  // look at the result before they read them.
  return RF_OES_UNSUPPORTED;
}
int ComponentAdapter::GetImageListByID(OESSESSION_HANDLE, const std::string&, std::vector<ProviderImageListEntry>&) {
  return RF_OES_UNSUPPORTED;
}
int ComponentAdapter::VerifySignatureInFile(OESSESSION_HANDLE, const std::string&, int) { return RF_OES_UNSUPPORTED; }
int ComponentAdapter::GetPKCS1Info(OESSESSION_HANDLE, void*, void*, void*) { return RF_OES_UNSUPPORTED; }
int ComponentAdapter::VerifyPKCS1(OESSESSION_HANDLE, ProviderVerifyRecord&) { return RF_OES_UNSUPPORTED; }
int ComponentAdapter::GetSignedValueType(const std::string&) { return RF_OES_UNSUPPORTED; }
int ComponentAdapter::SignBM(OESSESSION_HANDLE, ProviderSignRecord&, std::string&) { return RF_OES_UNSUPPORTED; }
int ComponentAdapter::VerifyBM(OESSESSION_HANDLE, ProviderVerifyRecord&) { return RF_OES_UNSUPPORTED; }
int ComponentAdapter::SetSignState(OESSESSION_HANDLE, const std::string&) { return RF_OES_UNSUPPORTED; }
int ComponentAdapter::VerifyCertChains(OESSESSION_HANDLE, const std::string&, const std::string&, const std::string&,
                                       int, std::string&, int&) {
  return RF_OES_UNSUPPORTED;
}
int ComponentAdapter::VerifyCertCRL(OESSESSION_HANDLE, const std::string&, const std::string&, std::string&,
                                    std::string&, std::string&, int) {
  return RF_OES_UNSUPPORTED;
}
int ComponentAdapter::ImportTrustCert(OESSESSION_HANDLE, const std::vector<std::string>&, int) {
  return RF_OES_UNSUPPORTED;
}
int ComponentAdapter::DeleteTrustCert(OESSESSION_HANDLE, const std::vector<std::string>&) { return RF_OES_UNSUPPORTED; }
// A bool has no room for RF_OES_UNSUPPORTED, so false here says nothing about the certificate
// itself.
bool ComponentAdapter::QueryTrustCert(OESSESSION_HANDLE, const std::string&) { return false; }
int ComponentAdapter::GetTrustCertChains(OESSESSION_HANDLE, ProviderTrustChainList&) { return RF_OES_UNSUPPORTED; }
// False comes with the list left as the caller passed it, not emptied.
bool ComponentAdapter::GetTrustCertFromStore(OESSESSION_HANDLE, std::vector<std::string>&) { return false; }
int ComponentAdapter::UpdateTrustCertChains(OESSESSION_HANDLE, int, int) { return RF_OES_UNSUPPORTED; }
int ComponentAdapter::OES_SetOesEnv(const std::string&) { return RF_OES_UNSUPPORTED; }
int ComponentAdapter::OES_ProtectSign(OESSESSION_HANDLE, const std::string&, const std::string&, int,
                                      const std::string&) {
  return RF_OES_UNSUPPORTED;
}
int ComponentAdapter::PrintCheck(OESSESSION_HANDLE, const std::string&, int&) { return RF_OES_UNSUPPORTED; }
int ComponentAdapter::RegisterDoc(OESSESSION_HANDLE, const std::string&, const std::string&, const std::string&,
                                  const std::string&, const std::string&) {
  return RF_OES_UNSUPPORTED;
}

}  // namespace oescomp
