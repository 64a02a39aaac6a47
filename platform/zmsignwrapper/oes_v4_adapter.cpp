// The provider over a component's V4 set (OESV4_*). The session handles the
// plug-in holds name the adapter's own records, each holding the component's
// OES_HANDLE, so a handle the adapter did not hand out (or has closed) is
// refused instead of reaching the component. Beyond the set's minimum every
// function may be missing: the operations that need one answer
// RF_OES_UNSUPPORTED.
#include "component_adapter.h"
#include "signwrapper/rf_fields.h"

namespace oescomp {

namespace {

// OESV4_GetSealInfoById's outputs, in the prototype's order. The seal ID is
// the one asked for.
constexpr Field kSealInfo[] = {
    {"version", rf::kSealVersion, true},
    {"venderId", rf::kSealVendor, true},
    {"sealType", rf::kSealType, true},
    {"sealName", rf::kSealName, true},
    {"certList", rf::kSealCertInfo, false},
    {"createDate", rf::kSealCreateDate, true},
    {"validStart", rf::kSealValidStart, true},
    {"validEnd", rf::kSealValidEnd, true},
    {"makerCert", rf::kSealMaker, false},
    {"makerSignMethod", rf::kSealMakerSignMethod, true},
    {"makerSignature", rf::kSealMakerSignature, false},
};

// OESV4_GetSignInfo's outputs, in the prototype's order.
constexpr Field kSignInfo[] = {
    {"signVersion", rf::kSignVersion, true},
    {"sealId", rf::kSealId, false},
    {"sealVersion", rf::kSealVersion, true},
    {"venderId", rf::kSealVendor, true},
    {"sealType", rf::kSealType, true},
    {"sealName", rf::kSealName, true},
    {"certInfo", rf::kSealCertInfo, false},
    {"validStart", rf::kSealValidStart, true},
    {"validEnd", rf::kSealValidEnd, true},
    {"createDate", rf::kSealCreateDate, true},
    {"makerCert", rf::kSealMaker, false},
    {"sealSignMethod", rf::kSealMakerSignMethod, true},
    {"sealSignature", rf::kSealMakerSignature, false},
    {"timeInfo", rf::kSignTimeInfo, false},
    {"dataHash", rf::kSignDataHash, false},
    {"propertyInfo", rf::kSignPropertyInfo, false},
    {"signerCert", rf::kSignSignerCert, false},
    {"signMethod", rf::kSignMethod, true},
    {"signature", rf::kSignSignature, false},
};

// OESV4_GetRawSignInfo's outputs, in the prototype's order.
constexpr Field kRawSignInfo[] = {
    {"version", rf::kRawVersion, true},       {"timeInfo", rf::kRawTimeInfo, false},
    {"dataHash", rf::kRawDataHash, false},    {"propertyInfo", rf::kRawPropertyInfo, false},
    {"cert", rf::kRawCert, false},            {"signMethod", rf::kRawSignMethod, true},
    {"signature", rf::kRawSignature, false},
};

// OESV4_GetTimeStampInfo's outputs.
constexpr Field kTimeStampInfo[] = {
    {"content", rf::kTimeStampContent, false},
    {"time", rf::kTimeStampTime, false},
    {"cert", rf::kTimeStampCert, false},
};

// The render flag, in the extend text of the V4 picture functions.
std::string RenderExtend(int renderFlag) { return "{RenderFlag:" + std::to_string(renderFlag) + "}"; }

// Each session record carries the component's own handle in `component`, and the operations pass
// that handle on, not the one the plug-in holds. An operation tests its function pointer, finds
// the record with InSession and makes the C call through m_call. Private helpers take the
// component handle directly, so they serve the plug-in's sessions as well as the short-lived ones
// that GetESLSealImage and ComponentMessage open. Unlike the V2 adapter, the constructor sets no
// m_serial.
class V4Adapter final : public ComponentAdapter {
 public:
  // The protocol version comes from the caller and is only handed back by ProtocolVersion, whereas
  // V2 answers a fixed text.
  V4Adapter(const AdapterSetup& setup, const V4Functions& functions, std::string protocolVersion)
      : ComponentAdapter(setup, OES_V4_OFFLINE, "OESV4_GetProviderInfo", functions.OESV4_GetProviderInfo,
                         functions.OES_Init),
        m_fn(functions),
        m_protocol(std::move(protocolVersion)) {}

  // Sessions the plug-in dropped without closing are closed with the
  // component before its library may go.
  ~V4Adapter() override {
    // This has to happen in the derived destructor: closing goes through m_fn, which is already
    // gone when the base class is destroyed. TakeAllSessions hands over the records, and the
    // results of the closes are dropped because nobody is left to receive them.
    for (const std::shared_ptr<SessionState>& state : TakeAllSessions()) CloseComponentSession(state->component);
  }

  const char* InterfaceName() const override { return "V4"; }
  std::string ProtocolVersion() override { return m_protocol; }
  int GetOESType() override { return 4; }
  bool IsSaveSealData() override { return false; }

  // Opens the component's session first and then records it under a handle of the adapter's own.
  // `session` is null unless both steps succeed.
  int OpenSession(OESSESSION_HANDLE& session) override {
    session = nullptr;
    return Guarded([&] {
      OES_HANDLE handle = nullptr;
      const int result = OpenComponentSession(handle);
      if (result != 0) return result;
      session = AddSession(handle);
      if (session != nullptr) return 0;
      // The component's session is open but no record names it, so nobody could close it later. It
      // is closed here, and the result of that close gives way to the adapter's own failure code.
      CloseComponentSession(handle);
      return RF_OES_ADAPTER_FAILURE;
    });
  }
  int CloseSession(OESSESSION_HANDLE session) override {
    return Guarded([&] {
      // The record is removed before the component is asked, so the plug-in's handle is finished
      // even when OESV4_CloseSession fails, and a second close answers RF_OES_UNKNOWN_SESSION. The
      // shared pointer keeps the record alive for the call.
      std::shared_ptr<SessionState> state = RemoveSession(session);
      return state ? CloseComponentSession(state->component) : RF_OES_UNKNOWN_SESSION;
    });
  }

  // As in V2, the argument description carries the PIN's name without its value, and the third
  // parameter is ignored. The login applies to the component session given in the call.
  int Login(OESSESSION_HANDLE session, const std::string& pin, const std::string&) override {
    if (m_fn.OESV4_Login == nullptr) return RF_OES_UNSUPPORTED;
    return InSession(session, [&](SessionState& state) {
      SecretIn secret(pin);
      return m_call.Call("OESV4_Login", {HandleArg("session", state.component), SecretArg("pin")},
                         [&] { return m_fn.OESV4_Login(state.component, secret.p(), secret.n()); });
    });
  }
  // Names the component session to log out, where V2's function has no argument to do so.
  int Logout(OESSESSION_HANDLE session) override {
    if (m_fn.OESV4_Logout == nullptr) return RF_OES_UNSUPPORTED;
    return InSession(session, [&](SessionState& state) {
      return m_call.Call("OESV4_Logout", {HandleArg("session", state.component)},
                         [&] { return m_fn.OESV4_Logout(state.component); });
    });
  }
  int GetParamNameList(OESSESSION_HANDLE session, std::string& names) override {
    if (m_fn.OESV4_GetParamNameList == nullptr) return RF_OES_UNSUPPORTED;
    return InSession(session, [&](SessionState& state) {
      std::string raw;
      // The names are read into a local, so `names` keeps its old content when the component
      // refuses.
      const int result = m_call.QueryOne(
          "OESV4_GetParamNameList", {HandleArg("session", state.component)}, "names", raw,
          [&](unsigned char* b, int* n) { return m_fn.OESV4_GetParamNameList(state.component, b, n); });
      if (result == 0) names = TrimZeros(std::move(raw));  // names go back to the component as they are
      return result;
    });
  }
  // One OESV4_SetExtendParam per parameter (see PairExtendParams).
  int SetExtendParam(OESSESSION_HANDLE session, const std::string& names, const std::string& values) override {
    if (m_fn.OESV4_SetExtendParam == nullptr) return RF_OES_UNSUPPORTED;
    return InSession(session, [&](SessionState& state) {
      std::vector<std::pair<std::string, std::string>> pairs;
      if (!PairExtendParams(names, values, pairs)) {
        // The component has not been called at this point and so has no message for this failure.
        // The adapter supplies its own text.
        NoteFailure(RF_OES_INVALID_ARGUMENT, "The extended-parameter values do not match the names they are for");
        return RF_OES_INVALID_ARGUMENT;
      }
      int result = 0;
      // The loop runs to the end even after a failure, because the wipe below must reach all the
      // values; only the calls stop. With A, B and C where B is refused, A stays set, C is never
      // sent, all three values are wiped and B's code is returned. With no pairs at all the result
      // is 0.
      for (auto& pair : pairs) {
        if (result == 0) {
          In name(pair.first);
          SecretIn value(pair.second);
          result = m_call.Call(
              "OESV4_SetExtendParam",
              {HandleArg("session", state.component), BytesArg("name", name.bytes()), SecretArg("value")},
              [&] { return m_fn.OESV4_SetExtendParam(state.component, name.p(), name.n(), value.p(), value.n()); });
        }
        // The wipe stands outside the block above, so the value is overwritten once the call and
        // its SecretIn wrapper are done with it.
        Wipe(pair.second);
      }
      return result;
    });
  }

  // --- Seals ---

  int GetSealList(OESSESSION_HANDLE session, std::vector<std::string>& list) override {
    if (m_fn.OESV4_GetSealList == nullptr) return RF_OES_UNSUPPORTED;
    return InSession(session, [&](SessionState& state) {
      std::string raw;
      // The list arrives as one byte string of alternating identifiers and names, and IdNameList
      // takes it apart. On failure the caller's list is left alone.
      const int result = m_call.QueryOne(
          "OESV4_GetSealList", {HandleArg("session", state.component)}, "sealList", raw,
          [&](unsigned char* b, int* n) { return m_fn.OESV4_GetSealList(state.component, b, n); });
      if (result == 0) list = IdNameList(raw);
      return result;
    });
  }
  // V4 no longer hands out seal data.
  int GetSeal(OESSESSION_HANDLE, const std::string&, std::string&) override { return RF_OES_UNSUPPORTED; }
  int GetSealInfoBySealData(OESSESSION_HANDLE, const std::string&, ProviderSealInfoRecord&) override {
    return RF_OES_UNSUPPORTED;
  }
  int GetSealInfoByID(OESSESSION_HANDLE session, const std::string& sealId, ProviderSealInfoRecord& info) override {
    if (m_fn.OESV4_GetSealInfoById == nullptr) return RF_OES_UNSUPPORTED;
    return InSession(session, [&](SessionState& state) {
      // The table kSealInfo decides which outputs the C call has, and the lambda tells QueryFields
      // where in the record each one belongs.
      const int result =
          QueryFields(state.component, "OESV4_GetSealInfoById", "sealId", sealId, kSealInfo, m_fn.OESV4_GetSealInfoById,
                      [&](int field) -> std::string& { return info.String(field); });
      // The V4 function does not return the seal ID, so the one asked for is filled in. This way
      // the field is set after a success, as it is with V2.
      if (result == 0) info.String(rf::kSealId) = sealId;
      return result;
    });
  }
  // The selector is treated as a seal ID here too.
  int GetSealInfoByValue(OESSESSION_HANDLE session, const std::string& selector,
                         ProviderSealInfoRecord& info) override {
    return GetSealInfoByID(session, selector, info);
  }

  // --- Pictures ---

  // OESV4_GetSealImageById takes no render flag.
  int GetSealImageByID(OESSESSION_HANDLE session, const std::string& sealId, int,
                       ProviderSealImageRecord& image) override {
    if (m_fn.OESV4_GetSealImageById == nullptr) return RF_OES_UNSUPPORTED;
    return InSession(session, [&](SessionState& state) {
      In id(sealId);
      std::string bytes;
      std::string type;
      int w = 0;
      int h = 0;
      // The two buffers arrive as b[0] with n[0] for the picture and b[1] with n[1] for its type.
      // Width and height take no place in those arrays and are passed by address directly. A
      // further buffer output would therefore need both an entry in the list and the next index in
      // the call.
      const int result = m_call.Query(
          "OESV4_GetSealImageById", {HandleArg("session", state.component), BytesArg("sealId", id.bytes())},
          {BufferOut("image", bytes), BufferOut("imageType", type), NumberOut("width", w), NumberOut("height", h)},
          [&](unsigned char* const* b, int* n) {
            return m_fn.OESV4_GetSealImageById(state.component, id.p(), id.n(), b[0], &n[0], b[1], &n[1], &w, &h);
          });
      if (result != 0) return result;
      image.imageData.swap(bytes);
      // V4 components name the picture type themselves, so it is converted as text and not worked
      // out from the picture's bytes as in V2.
      image.secondOutput = ComponentText(std::move(type));
      image.width = w;
      image.height = h;
      return 0;
    });
  }
  int GetSealImageFromSealData(OESSESSION_HANDLE session, const std::string& sealData, int renderFlag,
                               std::string& imageData, std::string& type, int& width, int& height) override {
    // Picture tests the pointer, so a missing function is reported from within the session.
    return InSession(session, [&](SessionState& state) {
      return Picture(state.component, "OESV4_GetSealImage", m_fn.OESV4_GetSealImage, "sealData", sealData,
                     renderFlag, imageData, type, width, height);
    });
  }
  int GetSealImageFromSignValue(OESSESSION_HANDLE session, const std::string& signedValue, int renderFlag,
                                std::string& imageData, std::string& type, int& width, int& height) override {
    return InSession(session, [&](SessionState& state) {
      return Picture(state.component, "OESV4_GetSignImage", m_fn.OESV4_GetSignImage, "signValue", signedValue,
                     renderFlag, imageData, type, width, height);
    });
  }
  // No session from the host: one of its own for the call. The signature's
  // picture when there is a signed value, else the seal's.
  int GetESLSealImage(const std::string& sealData, const std::string& signedValue, std::string& imageData,
                      std::string& type, int& width, int& height) override {
    const bool ofSignature = !signedValue.empty();
    // Only the function this call will use is tested, and that before a session is opened, so an
    // unsupported request costs the component nothing.
    if ((ofSignature ? m_fn.OESV4_GetSignImage : m_fn.OESV4_GetSealImage) == nullptr) return RF_OES_UNSUPPORTED;
    return Guarded([&] {
      OES_HANDLE handle = nullptr;
      int result = OpenComponentSession(handle);
      if (result != 0) return result;
      if (ofSignature) {
        result = Picture(handle, "OESV4_GetSignImage", m_fn.OESV4_GetSignImage, "signValue", signedValue,
                         OES_RENDER_DISPLAY, imageData, type, width, height);
      } else {
        result = Picture(handle, "OESV4_GetSealImage", m_fn.OESV4_GetSealImage, "sealData", sealData,
                         OES_RENDER_DISPLAY, imageData, type, width, height);
      }
      // The message belongs to this session: fetch it before the session goes.
      if (result != 0 && !IsAdapterCode(result)) NoteFailure(result, Message(handle, result));
      // Reached after success and failure alike. The result of the close is ignored, so the caller
      // sees how the picture call went.
      CloseComponentSession(handle);
      return result;
    });
  }

  // --- Signing ---

  int Sign(OESSESSION_HANDLE session, ProviderSignRecord& request, std::string& signedValue) override {
    if (m_fn.OESV4_Sign == nullptr) return RF_OES_UNSUPPORTED;
    return InSession(session, [&](SessionState& state) {
      // Sign and RawSign differ in the function called and in the name given to the first input;
      // SignWith does the rest.
      return SignWith(state.component, "OESV4_Sign", m_fn.OESV4_Sign, "sealId", request, signedValue);
    });
  }
  int RawSign(OESSESSION_HANDLE session, ProviderSignRecord& request, std::string& result) override {
    if (m_fn.OESV4_RawSign == nullptr) return RF_OES_UNSUPPORTED;
    return InSession(session, [&](SessionState& state) {
      // The certificate ID travels in the request's seal ID field, since both calls use the same
      // record type.
      return SignWith(state.component, "OESV4_RawSign", m_fn.OESV4_RawSign, "certId", request, result);
    });
  }
  // V4 takes the digest and the signed value, nothing else from the request. The seal data,
  // document property, method and time that V2 also passes are not read here.
  int Verify(OESSESSION_HANDLE session, ProviderVerifyRecord& request) override {
    if (m_fn.OESV4_Verify == nullptr) return RF_OES_UNSUPPORTED;
    return InSession(session, [&](SessionState& state) {
      In digest(request.Field(rf::kVerifyDigest)), value(request.Field(rf::kVerifySignedValue));
      // The host's flag goes through OnlineFlag, as in V2, and the component sees the translated
      // value.
      const int online = OnlineFlag(request.firstFlag);
      return m_call.Call("OESV4_Verify",
                         {HandleArg("session", state.component), BytesArg("digestData", digest.bytes()),
                          BytesArg("signValue", value.bytes()), NumberArg("online", online)},
                         [&] {
                           return Code32(m_fn.OESV4_Verify(state.component, digest.p(), digest.n(), value.p(),
                                                           value.n(), online));
                         });
    });
  }
  int GetSignDateTime(OESSESSION_HANDLE session, std::string& dateTime) override {
    if (m_fn.OESV4_GetDateTime == nullptr) return RF_OES_UNSUPPORTED;
    return InSession(session, [&](SessionState& state) {
      // The V4 function is called OESV4_GetDateTime but serves the same operation as V2's
      // OES_GetSignDateTime. The bytes are stored without text conversion.
      return m_call.Generous(
          "OESV4_GetDateTime", {HandleArg("session", state.component)}, {BufferOut("dateTime", dateTime)},
          kSmallCapacity,
          [&](unsigned char* const* b, int* n) { return m_fn.OESV4_GetDateTime(state.component, b[0], &n[0]); });
    });
  }
  int GetSignMethod(OESSESSION_HANDLE session, std::string& method) override {
    if (m_fn.OESV4_GetSignMethod == nullptr) return RF_OES_UNSUPPORTED;
    return InSession(session, [&](SessionState& state) {
      // QueryText is used because the method is a text for the host, while identifiers and binary
      // values go through QueryOne or Generous.
      return QueryText("OESV4_GetSignMethod", {HandleArg("session", state.component)}, "signMethod", method,
                       [&](unsigned char* b, int* n) { return m_fn.OESV4_GetSignMethod(state.component, b, n); });
    });
  }
  int GetDigestMethod(OESSESSION_HANDLE session, std::string& method) override {
    if (m_fn.OESV4_GetDigestMethod == nullptr) return RF_OES_UNSUPPORTED;
    return InSession(session, [&](SessionState& state) {
      return QueryText("OESV4_GetDigestMethod", {HandleArg("session", state.component)}, "digestMethod", method,
                       [&](unsigned char* b, int* n) { return m_fn.OESV4_GetDigestMethod(state.component, b, n); });
    });
  }

  // --- Digests ---

  int Digest(OESSESSION_HANDLE session, const std::string& original, const std::string& digestMethod,
             std::string& digest) override {
    // The digest in one call needs OESV4_Digest alone; it does not depend on the three step
    // functions.
    if (m_fn.OESV4_Digest == nullptr) return RF_OES_UNSUPPORTED;
    return InSession(session, [&](SessionState& state) {
      In data(original), method(digestMethod);
      return m_call.Generous("OESV4_Digest",
                             {HandleArg("session", state.component), BytesArg("data", data.bytes()),
                              BytesArg("digestMethod", method.bytes())},
                             {BufferOut("digestValue", digest)}, kSmallCapacity, [&](unsigned char* const* b, int* n) {
                               return Code32(m_fn.OESV4_Digest(state.component, data.p(), data.n(), method.p(),
                                                               method.n(), b[0], &n[0]));
                             });
    });
  }
  // The component's hash handle is kept per (session, value). A digest in
  // steps needs all three functions; without one none starts.
  int Degist_Init(OESSESSION_HANDLE session, int value, const std::string& digestMethod) override {
    if (!DigestsInSteps()) return RF_OES_UNSUPPORTED;
    return InSession(session, [&](SessionState& state) {
      In method(digestMethod);
      // The component writes its hash handle straight into this record through &digest.hash. The
      // method name is not kept, because the component already has it, in contrast to V2, which
      // needs it again at Final.
      ComponentAdapter::Digest digest;
      const int result = m_call.Call(
          "OESV4_Digest_Init", {HandleArg("session", state.component), BytesArg("digestMethod", method.bytes())},
          [&] { return m_fn.OESV4_Digest_Init(state.component, method.p(), method.n(), &digest.hash); },
          {HandleOut("hash", digest.hash)});
      // The record joins the session only if the component started the digest, so a failed Init
      // leaves nothing for Update or Final to find.
      if (result == 0) StartDigest(state, value, std::move(digest));
      return result;
    });
  }
  int Degist_Update(OESSESSION_HANDLE session, int value, const std::string& original) override {
    if (!DigestsInSteps()) return RF_OES_UNSUPPORTED;
    return InSession(session, [&](SessionState& state) {
      OES_HANDLE hash = nullptr;
      // DigestHash looks the handle up and leaves the digest in place for further updates. Data
      // goes to the component piece by piece and is not gathered here.
      if (!DigestHash(state, value, hash)) return RF_OES_NO_DIGEST;
      In data(original);
      return m_call.Call("OESV4_Digest_Update",
                         {HandleArg("session", state.component), HandleArg("hash", hash),
                          BytesArg("data", data.bytes())},
                         [&] { return m_fn.OESV4_Digest_Update(state.component, hash, data.p(), data.n()); });
    });
  }
  // Final ends the component's hash whatever it answers, so the handle is
  // forgotten first.
  int Degist_Final(OESSESSION_HANDLE session, int value, std::string& digest) override {
    if (!DigestsInSteps()) return RF_OES_UNSUPPORTED;
    return InSession(session, [&](SessionState& state) {
      ComponentAdapter::Digest running;
      // `running` is a local that now holds the hash handle, so the call below can still use it
      // after the session has forgotten it. A later Update or Final with the same value answers
      // RF_OES_NO_DIGEST and never sends the component a handle it has finished with.
      if (!TakeDigest(state, value, running)) return RF_OES_NO_DIGEST;
      return m_call.Generous(
          "OESV4_Digest_Final", {HandleArg("session", state.component), HandleArg("hash", running.hash)},
          {BufferOut("digestValue", digest)}, kSmallCapacity, [&](unsigned char* const* b, int* n) {
            return m_fn.OESV4_Digest_Final(state.component, running.hash, b[0], &n[0]);
          });
    });
  }

  // --- Signature information ---

  int GetSignInfo(OESSESSION_HANDLE session, const std::string& signedValue, ProviderSignInfoRecord& info) override {
    if (m_fn.OESV4_GetSignInfo == nullptr) return RF_OES_UNSUPPORTED;
    return InSession(session, [&](SessionState& state) {
      // Reads a signed value into nineteen fields, those of kSignInfo. Some of them describe the
      // seal inside the signature, so the record takes both seal and signature field numbers.
      return QueryFields(state.component, "OESV4_GetSignInfo", "signValue", signedValue, kSignInfo,
                         m_fn.OESV4_GetSignInfo, [&](int field) -> std::string& { return info.String(field); });
    });
  }
  int GetRawSignInfo(OESSESSION_HANDLE session, const std::string& signedValue,
                     ProviderRawSignInfoRecord& info) override {
    if (m_fn.OESV4_GetRawSignInfo == nullptr) return RF_OES_UNSUPPORTED;
    return InSession(session, [&](SessionState& state) {
      // Same path as GetSignInfo, with the seven outputs of kRawSignInfo.
      return QueryFields(state.component, "OESV4_GetRawSignInfo", "signValue", signedValue, kRawSignInfo,
                         m_fn.OESV4_GetRawSignInfo, [&](int field) -> std::string& { return info.String(field); });
    });
  }

  // --- Certificates ---

  int GetCertList(OESSESSION_HANDLE session, ProviderCertList& list) override {
    if (m_fn.OESV4_GetCertList == nullptr) return RF_OES_UNSUPPORTED;
    return InSession(session, [&](SessionState& state) {
      std::string raw;
      const int result = m_call.QueryOne(
          "OESV4_GetCertList", {HandleArg("session", state.component)}, "certList", raw,
          [&](unsigned char* b, int* n) { return m_fn.OESV4_GetCertList(state.component, b, n); });
      if (result != 0) return result;
      const std::vector<std::string> items = IdNameList(raw);
      // The old list is cleared only once the component has answered, so a failure keeps it.
      list.clear();
      // Items come as identifier, name, identifier, name. Four items give two pairs; with five,
      // the loop stops at i = 4 because 4 + 1 is not below 5, and the last identifier without a
      // name is left out. Writing the test as i + 1 < size also keeps an empty list from wrapping
      // around, as size - 1 would.
      for (size_t i = 0; i + 1 < items.size(); i += 2) list.emplace_back(items[i], items[i + 1]);
      return 0;
    });
  }
  int GetCert(OESSESSION_HANDLE session, const std::string& certId, std::string& cert) override {
    if (m_fn.OESV4_GetCertById == nullptr) return RF_OES_UNSUPPORTED;
    return InSession(session, [&](SessionState& state) {
      In id(certId);
      // The certificate is binary, so its bytes go to the caller without text conversion.
      return m_call.QueryOne(
          "OESV4_GetCertById", {HandleArg("session", state.component), BytesArg("certId", id.bytes())}, "cert", cert,
          [&](unsigned char* b, int* n) { return m_fn.OESV4_GetCertById(state.component, id.p(), id.n(), b, n); });
    });
  }

  // --- Time-stamps ---

  int GetTimeStamp(OESSESSION_HANDLE session, const std::string& input, std::string& timeStamp) override {
    if (m_fn.OESV4_GetTimeStamp == nullptr) return RF_OES_UNSUPPORTED;
    return InSession(session, [&](SessionState& state) {
      In content(input);
      // A time-stamp token gets the same capacity as a signed value, not the small one used for
      // digests and dates.
      return m_call.Generous(
          "OESV4_GetTimeStamp", {HandleArg("session", state.component), BytesArg("content", content.bytes())},
          {BufferOut("timeStamp", timeStamp)}, kSignedValueCapacity, [&](unsigned char* const* b, int* n) {
            return m_fn.OESV4_GetTimeStamp(state.component, content.p(), content.n(), b[0], &n[0]);
          });
    });
  }
  int GetTimeStampInfo(OESSESSION_HANDLE session, const std::string& timeStamp, ProviderInfoRecord& info) override {
    if (m_fn.OESV4_GetTimeStampInfo == nullptr) return RF_OES_UNSUPPORTED;
    return InSession(session, [&](SessionState& state) {
      // The same path as the signature queries, except that this record type is filled through
      // Field and not through String.
      return QueryFields(state.component, "OESV4_GetTimeStampInfo", "timeStamp", timeStamp, kTimeStampInfo,
                         m_fn.OESV4_GetTimeStampInfo, [&](int field) -> std::string& { return info.Field(field); });
    });
  }
  // The component verifies the token over the content; the flag has no
  // counterpart.
  int VerifyTimeStamp(OESSESSION_HANDLE session, const std::string& content, const std::string& timeStamp,
                      int) override {
    if (m_fn.OESV4_VerifyTimeStamp == nullptr) return RF_OES_UNSUPPORTED;
    return InSession(session, [&](SessionState& state) {
      // The C function expects the content first and the token second. Both are plain byte inputs,
      // so an exchange of the two would still compile.
      In data(content), token(timeStamp);
      return m_call.Call("OESV4_VerifyTimeStamp",
                         {HandleArg("session", state.component), BytesArg("content", data.bytes()),
                          BytesArg("timeStamp", token.bytes())},
                         [&] {
                           return m_fn.OESV4_VerifyTimeStamp(state.component, data.p(), data.n(), token.p(),
                                                             token.n());
                         });
    });
  }

  // `data` is the signed value, here passed together with the component session.
  int OES_CancelSeal(OESSESSION_HANDLE session, const std::string& data) override {
    if (m_fn.OESV4_CancelSeal == nullptr) return RF_OES_UNSUPPORTED;
    return InSession(session, [&](SessionState& state) {
      In value(data);
      return m_call.Call("OESV4_CancelSeal", {HandleArg("session", state.component), BytesArg("signValue", value.bytes())},
                         [&] { return m_fn.OESV4_CancelSeal(state.component, value.p(), value.n()); });
    });
  }

 protected:
  // The answers rest on the function pointers, so they hold for this one component and not for V4
  // in general. A function without a case, such as kFnGetSeal, is reported as missing, which
  // agrees with GetSeal above.
  bool Supports(int function) const override {
    switch (function) {
      case rf::kFnGetProtocolVersion:
        // The version is stored in the adapter, so no component function is needed to answer it.
        return true;
      case rf::kFnGetSealList:
        return m_fn.OESV4_GetSealList != nullptr;
      case rf::kFnGetSealInfo:
        return m_fn.OESV4_GetSealInfoById != nullptr;
      case rf::kFnSign:
        return m_fn.OESV4_Sign != nullptr;
      case rf::kFnVerify:
        return m_fn.OESV4_Verify != nullptr;
      case rf::kFnGetDigestMethod:
        return m_fn.OESV4_GetDigestMethod != nullptr;
      case rf::kFnDigest:
        return m_fn.OESV4_Digest != nullptr;
      case rf::kFnGetSealImage:
        // By ID, V4 has a function of its own and needs no seal data first, so one pointer decides
        // where V2 tests two.
        return m_fn.OESV4_GetSealImageById != nullptr;
      case rf::kFnGetSignInfo:
        return m_fn.OESV4_GetSignInfo != nullptr;
      case rf::kFnGetESLSealImage:
      case rf::kFnGetSealImageFromSignValue:
      case rf::kFnGetSignImage:
        return m_fn.OESV4_GetSignImage != nullptr;
      case rf::kFnLogin:
        return m_fn.OESV4_Login != nullptr;
      case rf::kFnLogout:
        return m_fn.OESV4_Logout != nullptr;
      case rf::kFnGetParamNameList:
        return m_fn.OESV4_GetParamNameList != nullptr;
      case rf::kFnSetExtendParam:
        return m_fn.OESV4_SetExtendParam != nullptr;
      case rf::kFnGetSignDateTime:
        return m_fn.OESV4_GetDateTime != nullptr;
      case rf::kFnGetSignMethod:
        return m_fn.OESV4_GetSignMethod != nullptr;
      case rf::kFnGetSealImageFromSealData:
      case rf::kFnGetSealImage2:
        return m_fn.OESV4_GetSealImage != nullptr;
      case rf::kFnGetRawSignInfo:
        return m_fn.OESV4_GetRawSignInfo != nullptr;
      case rf::kFnRawSign:
        return m_fn.OESV4_RawSign != nullptr;
      case rf::kFnGetCertList:
        return m_fn.OESV4_GetCertList != nullptr;
      case rf::kFnGetCert:
        return m_fn.OESV4_GetCertById != nullptr;
      case rf::kFnGetTimeStamp:
        return m_fn.OESV4_GetTimeStamp != nullptr;
      case rf::kFnGetTimeStampInfo:
        return m_fn.OESV4_GetTimeStampInfo != nullptr;
      case rf::kFnVerifyTimeStamp:
        return m_fn.OESV4_VerifyTimeStamp != nullptr;
      case rf::kFnCancelSeal:
        return m_fn.OESV4_CancelSeal != nullptr;
      default:
        return false;
    }
  }

  // Asked in the session the failure happened in; without one (a session
  // the adapter does not know, or 0), in a session of its own.
  std::string ComponentMessage(OESSESSION_HANDLE session, int code) override {
    if (m_fn.OESV4_GetErrMessage == nullptr) return std::string();
    // The shared pointer holds the record while the component is asked, so the record itself
    // cannot be freed during the call.
    if (std::shared_ptr<SessionState> state = FindSession(session)) return Message(state->component, code);
    OES_HANDLE handle = nullptr;
    // If no session can be opened there is no way to ask, and the caller gets an empty text.
    if (OpenComponentSession(handle) != 0) return std::string();
    std::string message = Message(handle, code);
    CloseComponentSession(handle);
    return message;
  }

 private:
  // Used for the plug-in's sessions and for the adapter's temporary ones. Whoever receives a
  // handle from here with result 0 must pass it to CloseComponentSession or put it into a session
  // record. Neither function tests its pointer, so the open and close functions must be present in
  // the table.
  int OpenComponentSession(OES_HANDLE& handle) {
    return m_call.Call("OESV4_OpenSession", {}, [&] { return m_fn.OESV4_OpenSession(&handle); },
                       {HandleOut("session", handle)});
  }
  int CloseComponentSession(OES_HANDLE handle) {
    return m_call.Call("OESV4_CloseSession", {HandleArg("session", handle)},
                       [&] { return m_fn.OESV4_CloseSession(handle); });
  }

  // A query of one byte input whose outputs fill record fields (`fields`,
  // in the prototype's order), stored through `slot` on success.
  template <size_t N, typename Function, typename Slot>
  int QueryFields(OES_HANDLE handle, const char* function, const char* inputName, const std::string& input,
                  const Field (&fields)[N], Function cFunction, Slot slot) {
    In in(input);
    FieldOutputs<N> out(fields);
    const int result = m_call.Query(
        function, {HandleArg("session", handle), BytesArg(inputName, in.bytes())}, out.Outputs(),
        [&](unsigned char* const* b, int* n) { return WithOutputs<N>(cFunction, b, n, handle, in.p(), in.n()); });
    // `slot` maps a field number to the string that receives it. It is called on success alone, so
    // a failed query leaves the record unchanged.
    if (result == 0) out.Store(slot);
    return result;
  }

  // Asked by all three step operations and not just by Init, so they agree on whether digests in
  // steps exist for this component.
  bool DigestsInSteps() const {
    return m_fn.OESV4_Digest_Init != nullptr && m_fn.OESV4_Digest_Update != nullptr &&
           m_fn.OESV4_Digest_Final != nullptr;
  }

  // "" when the component has no messages.
  std::string Message(OES_HANDLE handle, int code) {
    std::string message;
    if (m_fn.OESV4_GetErrMessage == nullptr) return message;
    // Widened by way of unsigned int, so that the code keeps its 32-bit pattern where unsigned
    // long is larger: -2 becomes 4294967294.
    const unsigned long wanted = static_cast<unsigned int>(code);
    // The query's own result is not returned. A component that cannot explain a code simply adds
    // no text to the failure.
    QueryText("OESV4_GetErrMessage", {HandleArg("session", handle), NumberArg("errCode", code)}, "errMessage", message,
              [&](unsigned char* b, int* n) { return m_fn.OESV4_GetErrMessage(handle, wanted, b, n); });
    return message;
  }

  // OESV4_GetSealImage and OESV4_GetSignImage share their shape; the render
  // flag goes into the extend text.
  int Picture(OES_HANDLE handle, const char* function, PFN_OESV4_GetSignImage picture, const char* inputName,
              const std::string& input, int renderFlag, std::string& imageData, std::string& type, int& width,
              int& height) {
    // Callers that enter the session first rely on this test; GetESLSealImage has already made its
    // own.
    if (picture == nullptr) return RF_OES_UNSUPPORTED;
    // The render flag has no argument of its own in V4. A flag of 2, for example, travels as the
    // text {RenderFlag:2}.
    In data(input), extend(RenderExtend(renderFlag));
    std::string image;
    std::string imageType;
    int w = 0;
    int h = 0;
    const int result = m_call.Query(
        function,
        {HandleArg("session", handle), BytesArg(inputName, data.bytes()), BytesArg("extend", extend.bytes())},
        {BufferOut("image", image), BufferOut("imageType", imageType), NumberOut("width", w), NumberOut("height", h)},
        [&](unsigned char* const* b, int* n) {
          return picture(handle, data.p(), data.n(), extend.p(), extend.n(), b[0], &n[0], b[1], &n[1], &w, &h);
        });
    if (result != 0) return result;
    // From here on the call has succeeded. The outputs were collected in locals, so a failure
    // above leaves the caller's picture, type and size as they were.
    imageData.swap(image);
    type = ComponentText(std::move(imageType));
    width = w;
    height = h;
    return 0;
  }

  // OESV4_Sign and OESV4_RawSign share their shape: seal (or certificate)
  // ID, document property and digest.
  int SignWith(OES_HANDLE handle, const char* function, PFN_OESV4_Sign sign, const char* idName,
               const ProviderSignRecord& request, std::string& signedValue) {
    In id(request.Field(rf::kSignSealId)), doc(request.Field(rf::kSignDocProperty));
    In digest(request.Field(rf::kSignDigest));
    return m_call.Generous(function,
                           {HandleArg("session", handle), BytesArg(idName, id.bytes()),
                            BytesArg("docProperty", doc.bytes()), BytesArg("digestData", digest.bytes())},
                           {BufferOut("signValue", signedValue)}, kSignedValueCapacity,
                           [&](unsigned char* const* b, int* n) {
                             return Code32(sign(handle, id.p(), id.n(), doc.p(), doc.n(), digest.p(), digest.n(),
                                                b[0], &n[0]));
                           });
  }

  // The adapter's own copy of the component's functions, with null for those it lacks. The
  // destructor still calls through it to close leftover sessions.
  V4Functions m_fn;
  // Set once by the constructor and returned unchanged.
  std::string m_protocol;
};

}  // namespace

// The way to a V4Adapter from outside, since the class is private to this source file. No
// component session is opened here; the first comes with OpenSession or with a call that needs one
// of its own.
std::shared_ptr<ComponentAdapter> MakeV4Adapter(const AdapterSetup& setup, const V4Functions& functions,
                                                std::string protocolVersion) {
  return std::make_shared<V4Adapter>(setup, functions, std::move(protocolVersion));
}

}  // namespace oescomp
