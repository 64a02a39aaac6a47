// The provider over a component's V2 set (OES_*). The set has no sessions:
// the adapter hands out session records of its own, and every operation
// holds the library's lock, since the component keeps global state. Beyond
// the set's minimum every function may be missing: the operations that need
// one answer RF_OES_UNSUPPORTED.
#include <iterator>

#include "component_adapter.h"
#include "signwrapper/rf_fields.h"

namespace oescomp {

namespace {

// OES_GetSealInfo's outputs, in the prototype's order.
constexpr Field kSealInfo[] = {
    {"sealId", rf::kSealId, false},           {"version", rf::kSealVersion, true},
    {"venderId", rf::kSealVendor, true},      {"sealType", rf::kSealType, true},
    {"sealName", rf::kSealName, true},        {"certInfo", rf::kSealCertInfo, false},
    {"validStart", rf::kSealValidStart, true}, {"validEnd", rf::kSealValidEnd, true},
    {"signedDate", rf::kSealCreateDate, true}, {"signerName", rf::kSealMaker, true},
    {"signMethod", rf::kSealMakerSignMethod, true},
};

// Most operations follow one pattern: test the function pointer, enter the session with InSession,
// wrap the inputs, and make the C call through m_call with a description of its arguments. The
// pointer test comes first, so a missing function is reported even for an unknown session. The
// helpers at the end of the class (FetchSeal, ReadSealInfo, Picture, RunDigest) enter no session
// themselves and rely on the caller having done so.
class V2Adapter final : public ComponentAdapter {
 public:
  V2Adapter(const AdapterSetup& setup, const V2Functions& functions)
      : ComponentAdapter(setup, OES_V2_OFFLINE, "OES_GetProviderInfo", functions.OES_GetProviderInfo,
                         functions.OES_Init),
        m_fn(functions) {
    // The lock belongs to the library object and only its address is kept here, so the library has
    // to outlive the adapter's last call.
    m_serial = &m_library->V2Lock();
  }

  const char* InterfaceName() const override { return "V2"; }
  std::string ProtocolVersion() override { return "2"; }
  int GetOESType() override { return 2; }
  // V2 hands out seal data (OES_GetSeal); the plug-in fetches it before it
  // asks for seal information or pictures.
  bool IsSaveSealData() override { return true; }

  // No component call is made: the record is added with a null component handle, since V2 has none
  // to store. `session` is cleared first, so a failure leaves the caller with null and not with a
  // stale handle.
  int OpenSession(OESSESSION_HANDLE& session) override {
    session = nullptr;
    return Guarded([&] {
      session = AddSession(nullptr);
      return session != nullptr ? 0 : RF_OES_ADAPTER_FAILURE;
    });
  }
  // Removes the adapter's record and tells the component nothing. In particular, OES_Logout is not
  // called here.
  int CloseSession(OESSESSION_HANDLE session) override {
    return Guarded([&] { return RemoveSession(session) ? 0 : RF_OES_UNKNOWN_SESSION; });
  }

  // The PIN goes in through SecretIn, and the argument description gets its name alone, never its
  // value. The third parameter has no counterpart in V2 and is ignored.
  int Login(OESSESSION_HANDLE session, const std::string& pin, const std::string&) override {
    if (m_fn.OES_Login == nullptr) return RF_OES_UNSUPPORTED;
    return InSession(session, [&](SessionState&) {
      SecretIn secret(pin);
      return m_call.Call("OES_Login", {SecretArg("pin")}, [&] { return m_fn.OES_Login(secret.p(), secret.n()); });
    });
  }
  // OES_Logout takes no arguments, so it acts on the component as a whole. The session merely has
  // to be one the adapter knows.
  int Logout(OESSESSION_HANDLE session) override {
    if (m_fn.OES_Logout == nullptr) return RF_OES_UNSUPPORTED;
    return InSession(session, [&](SessionState&) { return m_call.Call("OES_Logout", {}, [&] { return m_fn.OES_Logout(); }); });
  }
  int GetParamNameList(OESSESSION_HANDLE, std::string&) override { return RF_OES_UNSUPPORTED; }
  int SetExtendParam(OESSESSION_HANDLE, const std::string&, const std::string&) override {
    return RF_OES_UNSUPPORTED;
  }

  // --- Seals ---

  int GetSealList(OESSESSION_HANDLE session, std::vector<std::string>& list) override {
    if (m_fn.OES_GetSealList == nullptr) return RF_OES_UNSUPPORTED;
    return InSession(session, [&](SessionState&) {
      std::string raw;
      // OES_GetSealList takes just a buffer and a length, which is the shape QueryOne calls, so
      // the pointer is passed without a lambda. The caller's list is replaced on success alone.
      const int result = m_call.QueryOne("OES_GetSealList", {}, "sealList", raw, m_fn.OES_GetSealList);
      if (result == 0) list = IdNameList(raw);
      return result;
    });
  }
  int GetSeal(OESSESSION_HANDLE session, const std::string& sealId, std::string& sealData) override {
    if (m_fn.OES_GetSeal == nullptr) return RF_OES_UNSUPPORTED;
    return InSession(session, [&](SessionState&) { return FetchSeal(sealId, sealData); });
  }
  int GetSealInfoBySealData(OESSESSION_HANDLE session, const std::string& sealData,
                            ProviderSealInfoRecord& info) override {
    if (m_fn.OES_GetSealInfo == nullptr) return RF_OES_UNSUPPORTED;
    return InSession(session, [&](SessionState&) { return ReadSealInfo(sealData, info); });
  }
  // V2 cannot look up seal information by ID, so this takes two steps: OES_GetSeal turns the ID
  // into seal data, and OES_GetSealInfo reads that data. Both functions must therefore be present.
  // When the first step fails its code is returned and `info` is not touched.
  int GetSealInfoByID(OESSESSION_HANDLE session, const std::string& sealId, ProviderSealInfoRecord& info) override {
    if (m_fn.OES_GetSeal == nullptr || m_fn.OES_GetSealInfo == nullptr) return RF_OES_UNSUPPORTED;
    return InSession(session, [&](SessionState&) {
      std::string sealData;
      const int result = FetchSeal(sealId, sealData);
      return result != 0 ? result : ReadSealInfo(sealData, info);
    });
  }
  // The selector is taken to be a seal ID; V2 has no other way to pick a seal.
  int GetSealInfoByValue(OESSESSION_HANDLE session, const std::string& selector,
                         ProviderSealInfoRecord& info) override {
    return GetSealInfoByID(session, selector, info);
  }

  // --- Pictures ---

  int GetSealImageByID(OESSESSION_HANDLE session, const std::string& sealId, int renderFlag,
                       ProviderSealImageRecord& image) override {
    // As with the information by ID, the seal data is fetched first and the picture drawn from it,
    // both inside one InSession. The picture type that Picture works out lands in
    // image.secondOutput.
    if (m_fn.OES_GetSeal == nullptr || m_fn.OES_GetSealImage == nullptr) return RF_OES_UNSUPPORTED;
    return InSession(session, [&](SessionState&) {
      std::string sealData;
      int result = FetchSeal(sealId, sealData);
      if (result != 0) return result;
      return Picture("OES_GetSealImage", m_fn.OES_GetSealImage, "sealData", sealData, renderFlag, image.imageData,
                     image.secondOutput, image.width, image.height);
    });
  }
  int GetSealImageFromSealData(OESSESSION_HANDLE session, const std::string& sealData, int renderFlag,
                               std::string& imageData, std::string& type, int& width, int& height) override {
    // There is no pointer test here because Picture makes it. The session is thus entered before a
    // missing OES_GetSealImage is reported.
    return InSession(session, [&](SessionState&) {
      return Picture("OES_GetSealImage", m_fn.OES_GetSealImage, "sealData", sealData, renderFlag, imageData, type,
                     width, height);
    });
  }
  int GetSealImageFromSignValue(OESSESSION_HANDLE session, const std::string& signedValue, int renderFlag,
                                std::string& imageData, std::string& type, int& width, int& height) override {
    // Picture tests for a missing OES_GetSignImage here as well.
    return InSession(session, [&](SessionState&) {
      return Picture("OES_GetSignImage", m_fn.OES_GetSignImage, "signValue", signedValue, renderFlag, imageData, type,
                     width, height);
    });
  }
  // The signature's picture when there is a signed value, else the seal's.
  int GetESLSealImage(const std::string& sealData, const std::string& signedValue, std::string& imageData,
                      std::string& type, int& width, int& height) override {
    // The host passes no session, so this runs under Guarded instead of InSession. That works
    // because the V2 picture functions take no session either. The render flag is fixed, since the
    // caller has no way to give one.
    return Guarded([&] {
      if (!signedValue.empty()) {
        return Picture("OES_GetSignImage", m_fn.OES_GetSignImage, "signValue", signedValue, OES_RENDER_DISPLAY,
                       imageData, type, width, height);
      }
      return Picture("OES_GetSealImage", m_fn.OES_GetSealImage, "sealData", sealData, OES_RENDER_DISPLAY, imageData,
                     type, width, height);
    });
  }

  // --- Signing ---

  int Sign(OESSESSION_HANDLE session, ProviderSignRecord& request, std::string& signedValue) override {
    if (m_fn.OES_Sign == nullptr) return RF_OES_UNSUPPORTED;
    return InSession(session, [&](SessionState&) {
      // The wrappers are named locals so that the pointers taken from them stay valid until the C
      // call has returned.
      In id(request.Field(rf::kSignSealId)), doc(request.Field(rf::kSignDocProperty));
      In digest(request.Field(rf::kSignDigest)), method(request.Field(rf::kSignSignMethod));
      In time(request.Field(rf::kSignSignTime));
      // Generous is told a buffer capacity up front, unlike Query and QueryOne, which are given
      // none. A new function that yields a signed value should use the same capacity constant.
      return m_call.Generous(
          "OES_Sign",
          {BytesArg("sealId", id.bytes()), BytesArg("docProperty", doc.bytes()), BytesArg("digestData", digest.bytes()),
           BytesArg("signMethod", method.bytes()), BytesArg("signDateTime", time.bytes())},
          {BufferOut("signValue", signedValue)}, kSignedValueCapacity, [&](unsigned char* const* b, int* n) {
            return Code32(m_fn.OES_Sign(id.p(), id.n(), doc.p(), doc.n(), digest.p(), digest.n(), method.p(),
                                        method.n(), time.p(), time.n(), b[0], &n[0]));
          });
    });
  }
  // V2 gets the whole context back for verification: seal data, document property, digest, method,
  // time and signed value. The order of the pairs in the C call is fixed by the prototype. All are
  // pointer and length, so the compiler would not notice two of them swapped.
  int Verify(OESSESSION_HANDLE session, ProviderVerifyRecord& request) override {
    if (m_fn.OES_Verify == nullptr) return RF_OES_UNSUPPORTED;
    return InSession(session, [&](SessionState&) {
      In seal(request.Field(rf::kVerifySealData)), doc(request.Field(rf::kVerifyDocProperty));
      In digest(request.Field(rf::kVerifyDigest)), method(request.Field(rf::kVerifySignMethod));
      In time(request.Field(rf::kVerifySignTime)), value(request.Field(rf::kVerifySignedValue));
      // The host's flag is translated by OnlineFlag before it reaches the component, and the
      // translated value is also the one described to m_call.
      const int online = OnlineFlag(request.firstFlag);
      return m_call.Call(
          "OES_Verify",
          {BytesArg("sealData", seal.bytes()), BytesArg("docProperty", doc.bytes()),
           BytesArg("digestData", digest.bytes()), BytesArg("signMethod", method.bytes()),
           BytesArg("signDateTime", time.bytes()), BytesArg("signValue", value.bytes()), NumberArg("online", online)},
          [&] {
            return Code32(m_fn.OES_Verify(seal.p(), seal.n(), doc.p(), doc.n(), digest.p(), digest.n(), method.p(),
                                          method.n(), time.p(), time.n(), value.p(), value.n(), online));
          });
    });
  }
  // The time is stored as the component's bytes, without the text handling that GetSignMethod and
  // GetDigestMethod ask for through QueryText.
  int GetSignDateTime(OESSESSION_HANDLE session, std::string& dateTime) override {
    if (m_fn.OES_GetSignDateTime == nullptr) return RF_OES_UNSUPPORTED;
    return InSession(session, [&](SessionState&) {
      return m_call.Generous("OES_GetSignDateTime", {}, {BufferOut("signDateTime", dateTime)}, kSmallCapacity,
                             [&](unsigned char* const* b, int* n) { return m_fn.OES_GetSignDateTime(b[0], &n[0]); });
    });
  }
  int GetSignMethod(OESSESSION_HANDLE session, std::string& method) override {
    if (m_fn.OES_GetSignMethod == nullptr) return RF_OES_UNSUPPORTED;
    return InSession(session, [&](SessionState&) {
      return QueryText("OES_GetSignMethod", {}, "signMethod", method, m_fn.OES_GetSignMethod);
    });
  }
  int GetDigestMethod(OESSESSION_HANDLE session, std::string& method) override {
    if (m_fn.OES_GetDigestMethod == nullptr) return RF_OES_UNSUPPORTED;
    return InSession(session, [&](SessionState&) {
      return QueryText("OES_GetDigestMethod", {}, "digestMethod", method, m_fn.OES_GetDigestMethod);
    });
  }

  // --- Digests ---

  int Digest(OESSESSION_HANDLE session, const std::string& data, const std::string& method,
             std::string& digest) override {
    if (m_fn.OES_Digest == nullptr) return RF_OES_UNSUPPORTED;
    return InSession(session, [&](SessionState&) { return RunDigest(data, method, digest); });
  }
  // V2 digests in one call: the steps gather the data, Final digests it.
  int Degist_Init(OESSESSION_HANDLE session, int value, const std::string& method) override {
    if (m_fn.OES_Digest == nullptr) return RF_OES_UNSUPPORTED;
    return InSession(session, [&](SessionState& state) {
      ComponentAdapter::Digest digest;
      digest.method = method;
      StartDigest(state, value, std::move(digest));
      return 0;
    });
  }
  // The data is held in memory until Final, so a long document costs its full size. Without a
  // digest started under `value` the answer is RF_OES_NO_DIGEST.
  int Degist_Update(OESSESSION_HANDLE session, int value, const std::string& data) override {
    if (m_fn.OES_Digest == nullptr) return RF_OES_UNSUPPORTED;
    return InSession(session, [&](SessionState& state) {
      return AppendDigest(state, value, data) ? 0 : RF_OES_NO_DIGEST;
    });
  }
  int Degist_Final(OESSESSION_HANDLE session, int value, std::string& digest) override {
    if (m_fn.OES_Digest == nullptr) return RF_OES_UNSUPPORTED;
    return InSession(session, [&](SessionState& state) {
      ComponentAdapter::Digest running;
      // The digest is taken out of the session before OES_Digest runs, so it is over even when
      // that call fails. A second Final for the same value answers RF_OES_NO_DIGEST.
      if (!TakeDigest(state, value, running)) return RF_OES_NO_DIGEST;
      return RunDigest(running.data, running.method, digest);
    });
  }

  // --- What the V2 set does not have ---

  int GetSignInfo(OESSESSION_HANDLE, const std::string&, ProviderSignInfoRecord&) override {
    return RF_OES_UNSUPPORTED;
  }
  int GetRawSignInfo(OESSESSION_HANDLE, const std::string&, ProviderRawSignInfoRecord&) override {
    return RF_OES_UNSUPPORTED;
  }
  int RawSign(OESSESSION_HANDLE, ProviderSignRecord&, std::string&) override { return RF_OES_UNSUPPORTED; }
  int GetCertList(OESSESSION_HANDLE, ProviderCertList&) override { return RF_OES_UNSUPPORTED; }
  int GetCert(OESSESSION_HANDLE, const std::string&, std::string&) override { return RF_OES_UNSUPPORTED; }
  int GetTimeStamp(OESSESSION_HANDLE, const std::string&, std::string&) override { return RF_OES_UNSUPPORTED; }
  int GetTimeStampInfo(OESSESSION_HANDLE, const std::string&, ProviderInfoRecord&) override {
    return RF_OES_UNSUPPORTED;
  }
  int VerifyTimeStamp(OESSESSION_HANDLE, const std::string&, const std::string&, int) override {
    return RF_OES_UNSUPPORTED;
  }

  // `data` is the signed value, and it is described under that name to m_call.
  int OES_CancelSeal(OESSESSION_HANDLE session, const std::string& data) override {
    if (m_fn.OES_CancelSeal == nullptr) return RF_OES_UNSUPPORTED;
    return InSession(session, [&](SessionState&) {
      In value(data);
      return m_call.Call("OES_CancelSeal", {BytesArg("signValue", value.bytes())},
                         [&] { return m_fn.OES_CancelSeal(value.p(), value.n()); });
    });
  }

 protected:
  // Tells which functions the component can serve, by testing the pointers the operations use. An
  // operation added above needs its case here too, or it falls to the default and is reported as
  // missing.
  bool Supports(int function) const override {
    switch (function) {
      case rf::kFnGetSealList:
        return m_fn.OES_GetSealList != nullptr;
      case rf::kFnGetSeal:
        return m_fn.OES_GetSeal != nullptr;
      case rf::kFnGetSealInfo:
        return m_fn.OES_GetSealInfo != nullptr;
      case rf::kFnSign:
        return m_fn.OES_Sign != nullptr;
      case rf::kFnVerify:
        return m_fn.OES_Verify != nullptr;
      case rf::kFnGetSignDateTime:
        return m_fn.OES_GetSignDateTime != nullptr;
      case rf::kFnGetSignMethod:
        return m_fn.OES_GetSignMethod != nullptr;
      case rf::kFnGetDigestMethod:
        return m_fn.OES_GetDigestMethod != nullptr;
      case rf::kFnDigest:
        return m_fn.OES_Digest != nullptr;
      case rf::kFnGetSealImage:
        // By ID the seal data has to be fetched first, so both pointers count. The cases that
        // start from seal data need the picture function alone.
        return m_fn.OES_GetSeal != nullptr && m_fn.OES_GetSealImage != nullptr;
      case rf::kFnGetSealImageFromSealData:
      case rf::kFnGetSealImage2:
        return m_fn.OES_GetSealImage != nullptr;
      case rf::kFnGetSealImageFromSignValue:
      case rf::kFnGetSignImage:
        return m_fn.OES_GetSignImage != nullptr;
      case rf::kFnGetESLSealImage:
        // Which of the two functions GetESLSealImage calls depends on whether a signed value is
        // given, which is not known here. Both are asked for.
        return m_fn.OES_GetSealImage != nullptr && m_fn.OES_GetSignImage != nullptr;
      case rf::kFnLogin:
        return m_fn.OES_Login != nullptr;
      case rf::kFnLogout:
        return m_fn.OES_Logout != nullptr;
      case rf::kFnCancelSeal:
        return m_fn.OES_CancelSeal != nullptr;
      default:
        return false;
    }
  }

  std::string ComponentMessage(OESSESSION_HANDLE, int code) override {
    std::string message;
    if (m_fn.OES_GetErrMessage == nullptr) return message;
    // The cast goes through unsigned int so that a negative code is not sign-extended where
    // unsigned long has 64 bits: -1 is passed as 4294967295, not as 18446744073709551615.
    const unsigned long wanted = static_cast<unsigned int>(code);
    // The result of this query is not passed on. The caller gets whatever text there is, and the
    // code it asked about stays the failure that matters.
    QueryText("OES_GetErrMessage", {NumberArg("errCode", code)}, "errMessage", message,
              [&](unsigned char* b, int* n) { return m_fn.OES_GetErrMessage(wanted, b, n); });
    return message;
  }

 private:
  // Does not test OES_GetSeal; its callers have to do that before they enter the session.
  int FetchSeal(const std::string& sealId, std::string& sealData) {
    In id(sealId);
    return m_call.QueryOne("OES_GetSeal", {BytesArg("sealId", id.bytes())}, "sealData", sealData,
                           [&](unsigned char* b, int* n) { return m_fn.OES_GetSeal(id.p(), id.n(), b, n); });
  }

  int ReadSealInfo(const std::string& sealData, ProviderSealInfoRecord& info) {
    In data(sealData);
    FieldOutputs out(kSealInfo);
    const int result = m_call.Query(
        "OES_GetSealInfo", {BytesArg("sealData", data.bytes())}, out.Outputs(), [&](unsigned char* const* b, int* n) {
          // The eleven entries of kSealInfo become eleven buffer and length pairs placed after the
          // seal data in the C call. The table's order is therefore the argument order, and moving
          // an entry would put values into the wrong fields.
          return WithOutputs<std::size(kSealInfo)>(m_fn.OES_GetSealInfo, b, n, data.p(), data.n());
        });
    // Fields are written on success alone, so after a failure the record keeps what it held.
    if (result == 0) out.Store([&](int field) -> std::string& { return info.String(field); });
    return result;
  }

  // OES_GetSealImage and OES_GetSignImage share their shape. V2 gives no
  // picture type: it is told by the picture's first bytes.
  int Picture(const char* function, PFN_OES_GetSealImage picture, const char* inputName, const std::string& input,
              int renderFlag, std::string& imageData, std::string& type, int& width, int& height) {
    if (picture == nullptr) return RF_OES_UNSUPPORTED;
    In data(input);
    std::string image;
    // Size and picture go to locals first, so the caller's outputs change all together or not at
    // all.
    int w = 0;
    int h = 0;
    const int result = m_call.Query(
        function, {BytesArg(inputName, data.bytes()), NumberArg("renderFlag", renderFlag)},
        {BufferOut("image", image), NumberOut("width", w), NumberOut("height", h)},
        [&](unsigned char* const* b, int* n) { return picture(data.p(), data.n(), renderFlag, b[0], &n[0], &w, &h); });
    if (result != 0) return result;
    // The type has to be read before the swap, after which `image` holds the caller's old bytes.
    type = ImageTypeOf(image);
    imageData.swap(image);
    width = w;
    height = h;
    return 0;
  }

  // Shared by the one-call Digest and by Degist_Final, so both send the component the same kind of
  // call. The callers have tested OES_Digest.
  int RunDigest(const std::string& original, const std::string& digestMethod, std::string& digest) {
    In data(original), method(digestMethod);
    return m_call.Generous(
        "OES_Digest", {BytesArg("data", data.bytes()), BytesArg("digestMethod", method.bytes())},
        {BufferOut("digestValue", digest)}, kSmallCapacity, [&](unsigned char* const* b, int* n) {
          return Code32(m_fn.OES_Digest(data.p(), data.n(), method.p(), method.n(), b[0], &n[0]));
        });
  }

  // A copy of the table, owned by the adapter. A null entry means the component lacks that
  // function.
  V2Functions m_fn;
};

}  // namespace

// V2Adapter is private to this source file, so callers get it as a ComponentAdapter. The shared
// pointer is made from the concrete type and destroys it as such.
std::shared_ptr<ComponentAdapter> MakeV2Adapter(const AdapterSetup& setup, const V2Functions& functions) {
  return std::make_shared<V2Adapter>(setup, functions);
}

}  // namespace oescomp
