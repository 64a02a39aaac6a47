// The providers over OES components: one adapter per C interface set (V2,
// V4) on a common base that holds the provider's identity, its sessions, the
// adapter's own codes and messages, and the operations no C function backs.
//
// LOCKING
//   m_sessionLock guards m_sessions, the spare entry and every
//   SessionState's digests; it is never held while a component function
//   runs. Each session record is
//   shared, so a record stays alive while an operation uses it even when
//   another thread closes the session meanwhile.
//   V2 adapters take their library's V2Lock (m_serial) around every
//   operation, since the component keeps global state; it is taken before
//   m_sessionLock. V4 adapters take no lock around calls.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

#include "component_call.h"
#include "component_library.h"
#include "component_text.h"
#include "module_file.h"
#include "signwrapper/rf_oesplugin.h"

namespace oescomp {

// What the component says about itself, read once when it is loaded.
struct ProviderIdentity {
  std::string name;
  std::string company;
  std::string version;
  std::string extend;
};

// How a component is loaded: its library, the module file's choices (or the
// defaults) and the trace.
struct AdapterSetup {
  std::shared_ptr<ComponentLibrary> library;
  const ModuleFile* module = nullptr;  // null: defaults
  std::shared_ptr<CallTrace> trace;
};

class ComponentAdapter : public CRF_OESPlugin {
 public:
  ~ComponentAdapter() override;

  // Loading: hands the module file's "init" options to the component's
  // OES_Init, then reads its provider information. 0, or the code that
  // OES_Init answered.
  int Start(const ModuleFile* module);
  // The component's own name ("" when its provider information gave none).
  const std::string& ComponentName() const { return m_identity.name; }
  // The provider's name from now on.
  void SetName(const std::string& name) { m_name = name; }
  virtual const char* InterfaceName() const = 0;  // "V2" or "V4"
  virtual std::string ProtocolVersion() = 0;

  // Identity.
  std::string GetName() override { return m_name; }
  std::string GetVersion() override { return m_identity.version; }
  std::string GetCompany() override { return m_identity.company; }
  std::string GetDllPath() override { return m_library->Path(); }
  std::string GetExtend() override { return m_identity.extend; }
  bool CheckFuncExist(int function) override;
  int OES_Init(const char* initJson) override;
  std::string GetErrMessage(OESSESSION_HANDLE session, int code, const std::string& function) override;

  // Operations without a C function in either set: RF_OES_UNSUPPORTED.
  int GetUserSealList(OESSESSION_HANDLE, const std::string&, std::vector<std::string>&) override;
  int GetImageListByID(OESSESSION_HANDLE, const std::string&, std::vector<ProviderImageListEntry>&) override;
  int VerifySignatureInFile(OESSESSION_HANDLE, const std::string&, int) override;
  int GetPKCS1Info(OESSESSION_HANDLE, void*, void*, void*) override;
  int VerifyPKCS1(OESSESSION_HANDLE, ProviderVerifyRecord&) override;
  int GetSignedValueType(const std::string&) override;
  int SignBM(OESSESSION_HANDLE, ProviderSignRecord&, std::string&) override;
  int VerifyBM(OESSESSION_HANDLE, ProviderVerifyRecord&) override;
  int SetSignState(OESSESSION_HANDLE, const std::string&) override;
  int VerifyCertChains(OESSESSION_HANDLE, const std::string&, const std::string&, const std::string&, int, std::string&,
                       int&) override;
  int VerifyCertCRL(OESSESSION_HANDLE, const std::string&, const std::string&, std::string&, std::string&, std::string&,
                    int) override;
  int ImportTrustCert(OESSESSION_HANDLE, const std::vector<std::string>&, int) override;
  int DeleteTrustCert(OESSESSION_HANDLE, const std::vector<std::string>&) override;
  bool QueryTrustCert(OESSESSION_HANDLE, const std::string&) override;
  int GetTrustCertChains(OESSESSION_HANDLE, ProviderTrustChainList&) override;
  bool GetTrustCertFromStore(OESSESSION_HANDLE, std::vector<std::string>&) override;
  int UpdateTrustCertChains(OESSESSION_HANDLE, int, int) override;
  int OES_SetOesEnv(const std::string&) override;
  int OES_ProtectSign(OESSESSION_HANDLE, const std::string&, const std::string&, int, const std::string&) override;
  int PrintCheck(OESSESSION_HANDLE, const std::string&, int&) override;
  int RegisterDoc(OESSESSION_HANDLE, const std::string&, const std::string&, const std::string&, const std::string&,
                  const std::string&) override;

 protected:
  // One running digest of Degist_Init/_Update/_Final.
  struct Digest {
    OES_HANDLE hash = nullptr;  // V4: the component's hash handle
    std::string method;         // V2: what Final hands to OES_Digest
    std::string data;
  };
  // What the adapter keeps for one session it handed out, under a handle of
  // its own (see AddSession).
  struct SessionState {
    OES_HANDLE component = nullptr;  // V4: the component's own session
    std::map<int, Digest> digests;   // by the host's value; guarded by m_sessionLock
  };

  // The provider information function has the same shape in both sets
  // (PFN_OES_GetProviderInfo and PFN_OESV4_GetProviderInfo); `init` may be
  // null.
  ComponentAdapter(const AdapterSetup& setup, int defaultOffline, const char* providerInfoName,
                   PFN_OES_GetProviderInfo providerInfo, PFN_OES_Init init);

  // Whether an operation (a function-name table entry) has the C functions
  // it needs, beyond those of every set's minimum.
  virtual bool Supports(int function) const = 0;
  // The component's message for one of its codes.
  virtual std::string ComponentMessage(OESSESSION_HANDLE session, int code) = 0;

  // A call with one output that is a text (see ComponentText).
  int QueryText(const char* function, TraceArgs inputs, const char* output, std::string& text, OneBufferCall call);

  // Runs one operation: a session handle this adapter did not hand out
  // answers RF_OES_UNKNOWN_SESSION, an input too long for the interface
  // RF_OES_INVALID_ARGUMENT, running out of memory RF_OES_ADAPTER_FAILURE.
  template <typename Body>
  int InSession(OESSESSION_HANDLE session, Body body);
  template <typename Body>
  int Guarded(Body body);

  // A new record, of the component's session `component` (V4; null for
  // V2), under a new handle: handles count up from 1 and are never handed
  // out twice in the adapter's life, so that a handle the host keeps after
  // closing its session can never name a newer session (whose record may sit
  // at the old one's address). Null when the handles are used up.
  OESSESSION_HANDLE AddSession(OES_HANDLE component);
  std::shared_ptr<SessionState> FindSession(OESSESSION_HANDLE session);
  std::shared_ptr<SessionState> RemoveSession(OESSESSION_HANDLE session);
  // Every session still open, removed from the table (for the destructor).
  std::vector<std::shared_ptr<SessionState>> TakeAllSessions();
  // The running digest under (session, value): started (replacing one
  // still running there), its hash handle, data appended (V2), ended.
  void StartDigest(SessionState& state, int value, Digest digest);
  bool DigestHash(SessionState& state, int value, OES_HANDLE& hash);
  bool AppendDigest(SessionState& state, int value, const std::string& data);
  bool TakeDigest(SessionState& state, int value, Digest& digest);

  // Records why the next GetErrMessage for `code` on this thread should
  // answer `text`.
  void NoteFailure(int code, const std::string& text);
  // Verify's online flag for the host's flag.
  int OnlineFlag(bool online) const { return online ? OES_ONLINE : m_offline; }

  std::shared_ptr<ComponentLibrary> m_library;
  ComponentCaller m_call;
  // V2: the library's lock, held around every operation; V4: null.
  std::recursive_mutex* m_serial = nullptr;

 private:
  std::string AdapterMessage(int code, const std::string& function) const;

  const char* m_providerInfoName;
  PFN_OES_GetProviderInfo m_providerInfo;
  PFN_OES_Init m_init;
  ProviderIdentity m_identity;
  std::string m_name;
  int m_offline;
  using Sessions = std::unordered_map<OESSESSION_HANDLE, std::shared_ptr<SessionState>>;
  std::mutex m_sessionLock;  // guards m_sessions, m_spare, m_lastHandle and the digests of every record
  // By handle; hashed, so that finding one costs the same however many are
  // open.
  Sessions m_sessions;
  // The table entry of the session closed last, with its record, for the
  // next session to open: a warm open and close allocate nothing.
  Sessions::node_type m_spare;
  std::uintptr_t m_lastHandle = 0;
};

template <typename Body>
int ComponentAdapter::Guarded(Body body) {
  std::unique_lock<std::recursive_mutex> serial;
  if (m_serial != nullptr) serial = std::unique_lock<std::recursive_mutex>(*m_serial);
  ThreadFailureNote() = FailureNote();
  try {
    return body();
  } catch (const InputTooLong&) {
    NoteFailure(RF_OES_INVALID_ARGUMENT, "an input is longer than the OES interface can carry");
    return RF_OES_INVALID_ARGUMENT;
  } catch (const std::bad_alloc&) {
    return RF_OES_ADAPTER_FAILURE;
  }
}

template <typename Body>
int ComponentAdapter::InSession(OESSESSION_HANDLE session, Body body) {
  return Guarded([&] {
    std::shared_ptr<SessionState> state = FindSession(session);
    if (!state) return RF_OES_UNKNOWN_SESSION;
    return body(*state);
  });
}

// The codes adapters answer by themselves (RF_OES_UNSUPPORTED and the
// others of rf_oesplugin.h).
bool IsAdapterCode(int code);

// The two adapters.
std::shared_ptr<ComponentAdapter> MakeV2Adapter(const AdapterSetup& setup, const V2Functions& functions);
std::shared_ptr<ComponentAdapter> MakeV4Adapter(const AdapterSetup& setup, const V4Functions& functions,
                                                std::string protocolVersion);

// Fills record fields from the outputs of one C call: `Field` names an
// output and the record field it goes to; text fields are read as component
// texts (UTF-8, or GB18030), the others keep their bytes.
struct Field {
  const char* name;
  int field;
  bool text;
};
template <size_t N>
class FieldOutputs {
  static_assert(N <= kMaxBufferOutputs, "more outputs than a C call can have");

 public:
  explicit FieldOutputs(const Field (&fields)[N]) : m_fields(fields) {
    for (size_t i = 0; i < N; ++i) m_outputs[i] = BufferOut(m_fields[i].name, m_values[i]);
  }
  OutputList Outputs() const { return OutputList(m_outputs, N); }
  // Moves the values into the record: once, after a successful call.
  template <typename Slot>
  void Store(Slot slot) {
    for (size_t i = 0; i < N; ++i) {
      std::string& value = m_values[i];
      slot(m_fields[i].field) = m_fields[i].text ? ComponentText(std::move(value)) : std::move(value);
    }
  }

 private:
  const Field (&m_fields)[N];
  std::string m_values[N];
  Output m_outputs[N];
};

}  // namespace oescomp
