// Every operation of the device object fed bad input: no context, no provider
// handle, then the empty, null, negative and oversized arguments its
// signature allows. Each row says what the operation answers, what it leaves
// on the context and which provider operations may run.
#include <climits>
#include <cstdlib>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "device/operation_table.h"
#include "device_fixture.h"
#include "utility/zmjson.h"

namespace oestest {
namespace {

using ::testing::_;
using ::testing::Invoke;
using ::testing::IsEmpty;
using ::testing::Return;

// The code expected for a null handle and for some refusals with a text of their own, such as both
// inputs of an ESL drawing missing. ExpectOnContext compares code and text exactly.
constexpr int kHostFailure = 0x2000016;
// The code expected when an argument is refused before the provider is asked. It comes mostly with
// kParameterError, but some rows expect a more telling text, such as "Cert list is empty!".
constexpr int kInvalidArgs = 0x2000002;
constexpr const char* kParameterError = "Parameter error";
// Compared as a whole string. A few operations word it differently ("OESPLUGIN_HANDLE is NULL",
// "Plugin Pointer is NULL"), and their rows spell that text out instead of using this constant.
constexpr const char* kHandleNull = "OESPLUGIN_HANDLE Pointer is NULL";
// Expected when neither the seal nor the signed value is there. When one is there and the other
// has a bad pointer or length, the rows expect kParameterError instead.
constexpr const char* kNoESLInput = "Seal data is null. Signed value is null";

// 16 MiB with a zero byte near the front and marked ends, so a copy that
// stops at the zero byte or loses the tail shows.
constexpr int kHugeLength = 16 * 1024 * 1024;
// Built on the first call and shared by the rows after that, so the 16 MiB are filled once per
// process. Rows must treat it as read-only.
const CCA_String& Huge() {
  static const CCA_String huge = [] {
    std::string bytes(kHugeLength, 'h');
    bytes.front() = '<';
    // Read as a C string, the value ends here and is just "<hhhhhhh", 8 bytes instead of 16777216.
    // A row that compares whole bytes therefore fails if the text was passed on by its terminator.
    bytes[8] = '\0';
    bytes.back() = '>';
    return CCA_String(bytes);
  }();
  return huge;
}
// The expected side of the huge rows. They compare through Bytes() and std::string, which count
// length, so what follows the zero byte takes part in the comparison.
const std::string& HugeBytes() { return Huge().Bytes(); }
// Points into the shared string rather than a copy. It goes together with kHugeLength, since a
// terminator would be found at offset 8.
const unsigned char* HugeData() { return reinterpret_cast<const unsigned char*>(HugeBytes().data()); }

// Only casts the pointer. The caller gives the length apart and leaves the literal's terminator
// out, as in Bytes("sd"), 2.
const unsigned char* Bytes(const char* text) { return reinterpret_cast<const unsigned char*>(text); }

// What a row's call works on. `context` or `handle` is null where the table
// says so.
struct Target {
  // References and pointers to the fixture's own members: a row that changes the device or the
  // provider changes what the suite checks after the call. A Target must not outlive the test that
  // made it.
  OESPlugin_OES& device;
  IZMApiContext* context;
  OESPLUGIN_HANDLE handle;
  // Filled in even when the context or handle is null, so that the missing piece under test is the
  // only thing wrong with an opening call. Rows about a missing session pass nullptr themselves.
  OESSESSION_HANDLE session;
  // Rows set expectations on it, or change its default answers, before they make their call. They
  // reach the counters and open sessions of the fake behind it through fake().
  NiceMock<MockProvider>& provider;
  OESCallback* callback;
};
// Runs one call; true when its answer (and any output it checks) is right.
using Call = bool (*)(const Target&);

// The out arguments of the buffer forms.
struct Buffers {
  // Everything starts null or zero, so a call that reports success without setting its outputs
  // yields an empty image and fails the row's comparison, instead of showing leftover values.
  unsigned char* image = nullptr;
  int imageLength = 0;
  unsigned char* second = nullptr;
  int secondLength = 0;
  int width = 0;
  int height = 0;
};
using BlockImageOp = bool (OESPlugin_OES::*)(IZMApiContext*, OESPLUGIN_HANDLE, OESSESSION_HANDLE, const unsigned char*,
                                             int, int, int, int, unsigned char**, int*, unsigned char**, int*, int*,
                                             int*);
// GetSealImage2 / GetSignImage and the buffer form of GetESLSealImage: the
// image bytes handed out, with both buffers released as the host releases
// them (delete[] and free); nothing when the call failed.
std::optional<std::string> DrawBlock(const Target& t, BlockImageOp op, const unsigned char* data, int length) {
  Buffers b;
  // Both GetSealImage2 and GetSignImage have this signature, so one helper serves both through the
  // member pointer. The three integers after the length are the same for every row; only the block
  // and its length vary.
  if (!(t.device.*op)(t.context, t.handle, t.session, data, length, 0, 0, 1, &b.image, &b.imageLength, &b.second,
                      &b.secondLength, &b.width, &b.height)) {
    // A failed call becomes nullopt, which equals no string. Rows that expect an image can compare
    // the result directly and still fail on a refused call. The outputs are not looked at or
    // released here.
    return std::nullopt;
  }
  // Copied by the reported length before the buffers are released, so zero bytes inside the image
  // survive. The second buffer, the width and the height are not compared.
  std::string image(reinterpret_cast<const char*>(b.image), static_cast<size_t>(b.imageLength));
  // These two operations hand out arrays from new[], whereas the ESL form below uses malloc.
  // Mixing the two ways of release is undefined behaviour, so each helper keeps to its own.
  delete[] b.image;
  delete[] b.second;
  return image;
}
bool DrawBlockWithoutOuts(const Target& t, BlockImageOp op) {
  // The block itself is good, so the missing outputs are the only reason to refuse. The raw answer
  // is returned, and the rows expect it to be false.
  return (t.device.*op)(t.context, t.handle, t.session, Bytes("sd"), 2, 0, 0, 1, nullptr, nullptr, nullptr, nullptr,
                        nullptr, nullptr);
}
std::optional<std::string> DrawESL(const Target& t, const unsigned char* seal, int sealLength,
                                   const unsigned char* signedValue, int signedLength) {
  Buffers b;
  // The same pattern as DrawBlock, but this form takes two input blocks and no session. Its rows
  // use it to tell a missing input from a malformed one.
  if (!t.device.GetESLSealImage(t.context, t.handle, seal, sealLength, signedValue, signedLength, &b.image,
                                &b.imageLength, &b.second, &b.secondLength, &b.width, &b.height)) {
    return std::nullopt;
  }
  std::string image(reinterpret_cast<const char*>(b.image), static_cast<size_t>(b.imageLength));
  // Released with free, as this form's buffers come from malloc; delete[] here would be undefined
  // behaviour. Freeing a null second buffer does nothing.
  std::free(b.image);
  std::free(b.second);
  return image;
}

// A list with one entry, for rows that must get past the check for an empty list, or that look
// whether an existing entry is left alone.
CCA_StringArray ListOf(const CCA_String& item) {
  CCA_StringArray list;
  list.Add(item);
  return list;
}

// --- No context, no handle ---

// Every operation with otherwise good arguments, in host order (the
// destructor and InitCapabilities take no input). Overloads carry their
// argument count: "GetTimeStampInfo_5".
struct Opening {
  // Also the test's name in both opening suites, so it may hold only letters, digits and
  // underscores and must not repeat. NameEveryOperation matches it with the function table after
  // taking off an overload count.
  const char* name;
  Call call;                   // true when the answer is the one without a context or handle
  bool logsMissingContext;     // LogError("IZMApiContext is NULL")
  const char* nullHandleText;  // set with 0x2000016; "": the handle is not looked at; null: takes no handle
};

// Each row runs in SweepNullContext with a null context and a good handle. Rows with a
// nullHandleText run again in SweepNullHandle with a good context and a null handle, so one `call`
// has to hold for both. The lambdas capture nothing, which lets them convert to the plain function
// pointer Call.
const Opening kOpenings[] = {
    {"OES_Init", [](const Target& t) { return !t.device.OES_Init(t.context, t.handle, nullptr); }, true, kHandleNull},
    {"GetOESPlugins",
     [](const Target& t) {
       // The list starts with one entry to show that the refused call neither clears it nor adds
       // to it. An empty list could not tell "left alone" from "cleared".
       CCA_StringArray names = ListOf("kept");
       t.device.GetOESPlugins(t.context, names, nullptr);
       return names.GetSize() == 1 && names[0] == "kept";
     },
     false, nullptr},
    {"GetOESPlugin", [](const Target& t) { return t.device.GetOESPlugin(t.context, "MockOES", nullptr) == nullptr; },
     true, nullptr},
    {"OpenOESSession", [](const Target& t) { return t.device.OpenOESSession(t.context, t.handle) == nullptr; }, true,
     "OESPLUGIN_HANDLE is NULL"},
    {"GetOESSession",
     [](const Target& t) {
       // Starts null and must still be null afterwards: a refused call may not hand out a session
       // along with its false answer.
       OESSESSION_HANDLE session = nullptr;
       return !t.device.GetOESSession(t.context, t.handle, session) && session == nullptr;
     },
     true, "OESPLUGIN_HANDLE is NULL"},
    {"CloseOESSession",
     [](const Target& t) { return !t.device.CloseOESSession(t.context, t.handle, t.session, nullptr); }, true,
     kHandleNull},
    {"GetSealList",
     [](const Target& t) {
       StringPairArray list;
       return !t.device.GetSealList(t.context, t.handle, t.session, list);
     },
     true, kHandleNull},
    {"GetUserSealList",
     [](const Target& t) {
       StringPairArray list;
       return !t.device.GetUserSealList(t.context, t.handle, t.session, "user", list);
     },
     true, kHandleNull},
    {"GetSeal",
     [](const Target& t) {
       CCA_String data;
       return !t.device.GetSeal(t.context, t.handle, t.session, "id", data);
     },
     true, kHandleNull},
    {"GetSealImage",
     [](const Target& t) {
       SealImage image;
       return !t.device.GetSealImage(t.context, t.handle, t.session, "id", 0, &image);
     },
     true, kHandleNull},
    {"GetSealInfo",
     [](const Target& t) {
       // The operation fills 13 strings, so a shorter array would be overrun on success. The
       // selector is not empty, because with every input empty this operation refuses for another
       // reason (see AllInputsEmpty).
       CCA_String info[13];
       return !t.device.GetSealInfo(t.context, t.handle, t.session, "selector", "", "", info);
     },
     true, kHandleNull},
    {"Sign",
     [](const Target& t) {
       // Five empty strings are valid input, as the row Sign EmptyInputs shows, so only the
       // missing context or handle can cause the refusal here.
       const CCA_String inputs[5];
       CCA_String out;
       return !t.device.Sign(t.context, t.handle, t.session, inputs, out);
     },
     true, kHandleNull},
    {"Verify",
     [](const Target& t) {
       return !t.device.Verify(t.context, t.handle, t.session, "1", "2", "3", "4", "5", "6", "7", "8", false);
     },
     true, kHandleNull},
    {"VerifySignatureInFile",
     [](const Target& t) { return !t.device.VerifySignatureInFile(t.context, t.handle, t.session, Bytes("x"), 1, 0); },
     true, kHandleNull},
    {"GetSignDateTime",
     [](const Target& t) {
       CCA_String out;
       return !t.device.GetSignDateTime(t.context, t.handle, t.session, out);
     },
     true, kHandleNull},
    {"GetSignMethod",
     [](const Target& t) {
       CCA_String out;
       return !t.device.GetSignMethod(t.context, t.handle, t.session, out);
     },
     true, kHandleNull},
    {"GetDigestMethod",
     [](const Target& t) {
       CCA_String out;
       return !t.device.GetDigestMethod(t.context, t.handle, t.session, out);
     },
     true, kHandleNull},
    {"Digest",
     [](const Target& t) {
       CCA_String out;
       return !t.device.Digest(t.context, t.handle, t.session, "a", "b", out);
     },
     true, kHandleNull},
    {"Degist_Init", [](const Target& t) { return !t.device.Degist_Init(t.context, t.handle, t.session, 0, "x"); }, true,
     kHandleNull},
    {"Degist_Update", [](const Target& t) { return !t.device.Degist_Update(t.context, t.handle, t.session, 0, "x"); },
     true, kHandleNull},
    {"Degist_Final",
     [](const Target& t) {
       CCA_String out;
       return !t.device.Degist_Final(t.context, t.handle, t.session, 0, out);
     },
     true, kHandleNull},
    {"GetPKCS1Info",
     [](const Target& t) { return !t.device.GetPKCS1Info(t.context, t.handle, t.session, nullptr, nullptr, nullptr); },
     true, kHandleNull},
    {"PrintCheck", [](const Target& t) { return !t.device.PrintCheck(t.context, t.handle, t.session, "x", 0); }, true,
     kHandleNull},
    {"RegisterDoc",
     [](const Target& t) { return !t.device.RegisterDoc(t.context, t.handle, t.session, "1", "2", "3", "4", "5"); },
     true, kHandleNull},
    {"OES_SetOesEnv", [](const Target& t) { return !t.device.OES_SetOesEnv(t.context, t.handle, "x", 1); }, true,
     kHandleNull},
    {"OES_CancelSeal", [](const Target& t) { return !t.device.OES_CancelSeal(t.context, t.handle, t.session, "x", 1); },
     true, kHandleNull},
    {"OES_ProtectSign",
     [](const Target& t) { return !t.device.OES_ProtectSign(t.context, t.handle, t.session, "a", "b", 0, "c"); }, true,
     kHandleNull},
    {"IsExistOES_ProtectSign", [](const Target& t) { return t.device.IsExistOES_ProtectSign(t.context, t.handle); },
     false, ""},
    {"GetSignInfo",
     [](const Target& t) {
       SignatureInfo info;
       return !t.device.GetSignInfo(t.context, t.handle, t.session, "sv", &info);
     },
     true, kHandleNull},
    {"GetProtocolVersion",
     [](const Target& t) {
       // One of the rows whose answer is true without a context and without a handle. The empty
       // nullHandleText makes the second suite expect no error on the context either.
       int version = 0;
       return t.device.GetProtocolVersion(t.context, t.handle, &version);
     },
     false, ""},
    {"GetCertList",
     [](const Target& t) {
       StringPairArray list;
       return !t.device.GetCertList(t.context, t.handle, t.session, list);
     },
     true, kHandleNull},
    {"GetCert",
     [](const Target& t) {
       CCA_String cert;
       return !t.device.GetCert(t.context, t.handle, t.session, "request", cert);
     },
     true, kHandleNull},
    {"GetRawSignInfo",
     [](const Target& t) {
       SignatureInfo info;
       return !t.device.GetRawSignInfo(t.context, t.handle, t.session, "in", &info);
     },
     true, kHandleNull},
    {"RawSign",
     [](const Target& t) {
       const CCA_String inputs[5];
       CCA_String out;
       return !t.device.RawSign(t.context, t.handle, t.session, inputs, out);
     },
     true, kHandleNull},
    {"GetTimeStamp",
     [](const Target& t) {
       CCA_String out;
       return !t.device.GetTimeStamp(t.context, t.handle, t.session, "in", out);
     },
     true, kHandleNull},
    {"GetTimeStampInfo_5",
     [](const Target& t) {
       // A pointer to an array picks the form that fills five strings. The next row passes three
       // separate strings and so picks the other form; the suffixes 5 and 7 count the arguments.
       CCA_String info[5];
       return !t.device.GetTimeStampInfo(t.context, t.handle, t.session, "ts", info);
     },
     true, kHandleNull},
    {"GetTimeStampInfo_7",
     [](const Target& t) {
       CCA_String first, second, third;
       return !t.device.GetTimeStampInfo(t.context, t.handle, t.session, "ts", first, second, third);
     },
     true, kHandleNull},
    {"VerifyTimeStamp",
     [](const Target& t) { return !t.device.VerifyTimeStamp(t.context, t.handle, t.session, "a", "b", 0); }, true,
     kHandleNull},
    {"GetESLSealImage_12", [](const Target& t) { return !DrawESL(t, Bytes("sd"), 2, Bytes("sv"), 2); }, true,
     kHandleNull},
    {"GetESLSealImage_5",
     [](const Target& t) {
       // The forms that fill a SealImage record and return a number answer -2 here, while the
       // other numeric operations with a failure code answer -1. A caller that tests only for -1
       // would miss these.
       SealImage image;
       return t.device.GetESLSealImage(t.context, t.handle, "sd", "sv", &image) == -2;
     },
     true, kHandleNull},
    {"IsNeedLogout", [](const Target& t) { return !t.device.IsNeedLogout(t.context, t.handle); }, true, kHandleNull},
    {"GetOESType", [](const Target& t) { return t.device.GetOESType(t.context, t.handle) == 0; }, true, kHandleNull},
    {"SetHandler",
     [](const Target& t) {
       // Returns nothing, so there is no answer to test. What the row proves comes from the suite:
       // no log line, nothing on the context and no provider operation.
       t.device.SetHandler(t.context, t.handle, nullptr);
       return true;
     },
     false, ""},
    {"GetVersion", [](const Target& t) { return t.device.GetVersion(t.context, t.handle).IsEmpty(); }, true,
     kHandleNull},
    {"GetName", [](const Target& t) { return t.device.GetName(t.context, t.handle).IsEmpty(); }, true, kHandleNull},
    {"GetCompany", [](const Target& t) { return t.device.GetCompany(t.context, t.handle).IsEmpty(); }, true,
     kHandleNull},
    {"GetDescription", [](const Target& t) { return t.device.GetDescription(t.context, t.handle).IsEmpty(); }, true,
     kHandleNull},
    {"GetWebsite", [](const Target& t) { return t.device.GetWebsite(t.context, t.handle).IsEmpty(); }, true,
     kHandleNull},
    {"GetDllPath", [](const Target& t) { return t.device.GetDllPath(t.context, t.handle).IsEmpty(); }, true,
     kHandleNull},
    {"GetExtend", [](const Target& t) { return t.device.GetExtend(t.context, t.handle).IsEmpty(); }, true, kHandleNull},
    {"GetSealImageFromSealData",
     [](const Target& t) {
       SealImage image;
       return t.device.GetSealImageFromSealData(t.context, t.handle, t.session, "sd", 0, &image) == -2;
     },
     true, kHandleNull},
    {"GetSealImage2", [](const Target& t) { return !DrawBlock(t, &OESPlugin_OES::GetSealImage2, Bytes("sd"), 2); },
     true, kHandleNull},
    {"GetSealImageFromSignValue",
     [](const Target& t) {
       SealImage image;
       return t.device.GetSealImageFromSignValue(t.context, t.handle, t.session, "sv", 0, &image) == -2;
     },
     true, kHandleNull},
    {"GetSignImage", [](const Target& t) { return !DrawBlock(t, &OESPlugin_OES::GetSignImage, Bytes("sv"), 2); }, true,
     kHandleNull},
    {"GetSignedValueType",
     [](const Target& t) { return t.device.GetSignedValueType(t.context, t.handle, Bytes("sv"), 2) == 0; }, true,
     "Plugin Pointer is NULL"},
    {"SetOESCallback",
     [](const Target& t) {
       // The callback passed in is a real one, so a null InstalledCallback afterwards shows that
       // nothing was installed without a context. The operation takes no handle, hence the null
       // nullHandleText and a single run.
       t.device.SetOESCallback(t.context, t.callback);
       return t.device.InstalledCallback() == nullptr;
     },
     true, nullptr},
    {"CheckFuncExistEx", [](const Target& t) { return !t.device.CheckFuncExistEx(t.context, t.handle, 1); }, true,
     kHandleNull},
    {"Login", [](const Target& t) { return t.device.Login(t.context, t.handle, t.session, "u", "p") == -1; }, true,
     kHandleNull},
    {"Logout", [](const Target& t) { return t.device.Logout(t.context, t.handle, t.session) == -1; }, true,
     kHandleNull},
    {"GetParamNameList",
     [](const Target& t) {
       CCA_String names;
       return t.device.GetParamNameList(t.context, t.handle, t.session, names) == -1;
     },
     true, kHandleNull},
    {"SetExtendParam",
     [](const Target& t) { return t.device.SetExtendParam(t.context, t.handle, t.session, "n", "v") == -1; }, true,
     kHandleNull},
    {"GetImageListByID",
     [](const Target& t) {
       ImageListArray images;
       return t.device.GetImageListByID(t.context, t.handle, t.session, "id", images) == -1;
     },
     true, kHandleNull},
    {"SignBM",
     [](const Target& t) {
       const CCA_String inputs[6];
       CCA_String out;
       return t.device.SignBM(t.context, t.handle, t.session, inputs, out) == -1;
     },
     true, kHandleNull},
    {"VerifyBM",
     [](const Target& t) {
       const VerifyBMInfo info;
       return t.device.VerifyBM(t.context, t.handle, t.session, &info) == -1;
     },
     true, kHandleNull},
    {"SetSignState", [](const Target& t) { return t.device.SetSignState(t.context, t.handle, t.session, "s") == -1; },
     true, kHandleNull},
    {"VerifyCertChains",
     [](const Target& t) {
       // Finds its provider by name instead of by handle, so it runs in the null-context suite
       // alone. The name is a good one, and the row expects -1 with no line in the log.
       CCA_StringArray chain;
       int status = 0;
       return t.device.VerifyCertChains(t.context, "MockOES", "c", "", "", 0, &chain, &status) == -1;
     },
     false, nullptr},
    {"VerifyCertCRL",
     [](const Target& t) {
       CCA_String result, first, second;
       return t.device.VerifyCertCRL(t.context, "MockOES", "a", "b", result, first, second, 0) == -1;
     },
     false, nullptr},
    {"ImportTrustCert",
     [](const Target& t) {
       // A filled list and type 2, so that neither the check for an empty list nor the one for the
       // type can explain the -1. The ImportTrustCert rows further down test those two apart.
       CCA_StringArray paths = ListOf("path");
       return t.device.ImportTrustCert(t.context, t.handle, t.session, &paths, 2) == -1;
     },
     true, kHandleNull},
    {"DeleteTrustCert",
     [](const Target& t) {
       CCA_StringArray certs = ListOf("cert");
       return t.device.DeleteTrustCert(t.context, t.handle, &certs) == -1;
     },
     true, kHandleNull},
    {"QueryTrustCert", [](const Target& t) { return !t.device.QueryTrustCert(t.context, t.handle, t.session, "c"); },
     true, kHandleNull},
    {"GetTrustCertChains",
     [](const Target& t) {
       StringIntArray chains;
       return t.device.GetTrustCertChains(t.context, t.handle, &chains) == -1;
     },
     true, kHandleNull},
    {"GetTrustCertFromStore",
     [](const Target& t) {
       CCA_StringArray certs;
       return !t.device.GetTrustCertFromStore(t.context, t.handle, t.session, &certs);
     },
     true, kHandleNull},
    {"UpdateTrustCertChains",
     [](const Target& t) { return t.device.UpdateTrustCertChains(t.context, t.handle, 0, 0) == -1; }, true,
     kHandleNull},
    // Takes no handle and does not look at its context: the limits are stored.
    {"SetSessionManagerConf",
     [](const Target& t) {
       // The two limits differ, so storing them the wrong way round would show: 7 has to come back
       // as the maximum and 3 as the idle limit.
       t.device.SetSessionManagerConf(t.context, 7, 3, nullptr);
       return t.device.Sessions().MaxSessions() == 7 && t.device.Sessions().MaxIdleSessions() == 3;
     },
     false, nullptr},
    {"AddDrawImageInfo",
     [](const Target& t) { return !t.device.AddDrawImageInfo(t.context, t.handle, DrawImageInfo{}); }, true,
     kHandleNull},
    {"ClearDrawImageInfo", [](const Target& t) { return !t.device.ClearDrawImageInfo(t.context, t.handle); }, true,
     kHandleNull},
    {"IsSaveSealData", [](const Target& t) { return !t.device.IsSaveSealData(t.context, t.handle); }, true,
     kHandleNull},
    {"VerifyPKCS1",
     [](const Target& t) { return !t.device.VerifyPKCS1(t.context, t.handle, t.session, "1", "2", "3", "4"); }, true,
     kHandleNull},
};
// Adding or removing a row breaks the build until this number is changed too. It guards the count
// alone; NameEveryOperation checks that the names are the right ones.
static_assert(std::size(kOpenings) == 78, "one row per operation that takes a context");

// --- Bad arguments ---

constexpr const char* kNoCall = "";
// A marker, not a list: AnswerAndReport skips its provider check when it finds this text. kNoCall
// is an ordinary list with no names in it, so RanBesides reports whatever ran.
constexpr const char* kAnyCall = "*";

// One bad call with its expected outcome. `call` makes it and judges the answer and outputs, while
// the suite judges code, text and mayRun afterwards. A row passes only when both halves do.
struct BadArgument {
  const char* op;     // as named in kOpenings
  // Joined to `op` to name the test, as in "Sign_NoInputs". The pair must be unique in the table
  // and hold only letters, digits and underscores.
  const char* input;  // what is wrong with the arguments
  Call call;          // true when the answer (and any output checked) is right
  int code;           // the host error left on the context; 0: nothing at all
  // Must match the context's whole error text. It is not looked at when `code` is 0, where the
  // rows leave it empty.
  const char* text;
  const char* mayRun;  // provider operations allowed: kNoCall, kAnyCall or a comma-separated list
};

// Not every input here is refused. Many rows have code 0 and record that an empty, negative or
// huge value goes through to the provider, so tightening a check in the device breaks those rows
// as well.
const BadArgument kBadArguments[] = {
    {"OES_Init", "NoOptions", [](const Target& t) { return t.device.OES_Init(t.context, t.handle, nullptr); }, 0, "",
     "OES_Init"},
    {"GetOESPlugins", "BlacklistNotAList",
     [](const Target& t) {
       // The blacklist is the number 7 instead of a list. The row expects it to count as no
       // blacklist: the one provider is still listed, without an error, and is asked for nothing
       // but its name.
       CCA_StringArray names;
       t.device.GetOESPlugins(t.context, names, ZMJsonFactory::ParseJsonString("{\"Blacklist\":7}", -1));
       return names.GetSize() == 1 && names[0] == "MockOES";
     },
     0, "", "GetName"},
    {"GetOESPlugin", "EmptyName", [](const Target& t) { return t.device.GetOESPlugin(t.context, "", nullptr) == nullptr; },
     0, "", "GetName"},
    {"GetOESPlugin", "UnknownName",
     [](const Target& t) { return t.device.GetOESPlugin(t.context, "Nobody", nullptr) == nullptr; }, 0, "", "GetName"},
    {"GetOESPlugin", "HugeName",
     [](const Target& t) { return t.device.GetOESPlugin(t.context, Huge(), nullptr) == nullptr; }, 0, "", "GetName"},
    {"CloseOESSession", "NoSession",
     [](const Target& t) { return t.device.CloseOESSession(t.context, t.handle, nullptr, nullptr); }, 0, "", kNoCall},
    {"CloseOESSession", "SessionNeverOpened",
     [](const Target& t) { return t.device.CloseOESSession(t.context, t.handle, t.session, nullptr); }, 0, "",
     "GetName"},
    {"CloseOESSession", "RemoveSessionNeverOpened",
     [](const Target& t) {
       // The session in the fixture was not opened through the device. Closing it with the remove
       // option is still expected to succeed quietly, and no closing operation may reach the
       // provider.
       return t.device.CloseOESSession(t.context, t.handle, t.session,
                                       ZMJsonFactory::ParseJsonString("{\"IsRemove\":true}", -1));
     },
     0, "", "GetName"},
    {"SetSessionManagerConf", "NegativeLimits",
     [](const Target& t) {
       // Negative limits are taken without complaint and show their effect at the next opening.
       // With a maximum of -1 even zero open sessions are too many, so the opening is refused
       // before the provider is asked for a session.
       t.device.SetSessionManagerConf(t.context, -1, INT_MIN, nullptr);
       return t.device.OpenOESSession(t.context, t.handle) == nullptr;
     },
     kHostFailure, "The number of open sessions exceeds the maximum limit", "GetName"},
    {"GetUserSealList", "EmptyUser",
     [](const Target& t) {
       // An empty user name is not an error: the row expects the provider's two seals back, just
       // as the next row does for a huge name.
       StringPairArray list;
       return t.device.GetUserSealList(t.context, t.handle, t.session, "", list) && list.GetSize() == 2;
     },
     0, "", kAnyCall},
    {"GetUserSealList", "HugeUser",
     [](const Target& t) {
       StringPairArray list;
       return t.device.GetUserSealList(t.context, t.handle, t.session, Huge(), list) && list.GetSize() == 2;
     },
     0, "", kAnyCall},
    {"GetSeal", "EmptyId",
     [](const Target& t) {
       // The expected data is computed by the fake from the same empty identifier. The row thus
       // checks that the identifier arrived as given, not just that some data came back.
       CCA_String data;
       return t.device.GetSeal(t.context, t.handle, t.session, "", data) && data.Bytes() == FakeProvider::SealData("");
     },
     0, "", kAnyCall},
    {"GetSeal", "HugeId",
     [](const Target& t) {
       CCA_String data;
       return t.device.GetSeal(t.context, t.handle, t.session, Huge(), data) &&
              data.Bytes() == FakeProvider::SealData(HugeBytes());
     },
     0, "", kAnyCall},
    {"GetSealImage", "NoImageRecord",
     [](const Target& t) { return !t.device.GetSealImage(t.context, t.handle, t.session, "id", 0, nullptr); },
     kInvalidArgs, kParameterError, kNoCall},
    {"GetSealImage", "EmptyIdNegativeFlag",
     [](const Target& t) {
       // The fake answers "IMG" followed by the identifier it got, so an empty one leaves the bare
       // prefix. The flag INT_MIN is passed along and does not make the call fail.
       SealImage image;
       return t.device.GetSealImage(t.context, t.handle, t.session, "", INT_MIN, &image) && image.imageData == "IMG";
     },
     0, "", kAnyCall},
    {"GetSealImage", "HugeId",
     [](const Target& t) {
       // Expects 3 + 16777216 = 16777219 bytes. An identifier cut at its zero byte would give
       // "IMG<hhhhhhh", 11 bytes, and the comparison would fail.
       SealImage image;
       return t.device.GetSealImage(t.context, t.handle, t.session, Huge(), 0, &image) &&
              image.imageData.Bytes() == "IMG" + HugeBytes();
     },
     0, "", kAnyCall},
    {"GetSealInfo", "NoInfoArray",
     [](const Target& t) { return !t.device.GetSealInfo(t.context, t.handle, t.session, "sel", "sd", "id", nullptr); },
     kInvalidArgs, kParameterError, kNoCall},
    {"GetSealInfo", "AllInputsEmpty",
     [](const Target& t) {
       // With all three inputs empty there is nothing to look up, and the call is refused. The
       // provider may have been asked for its type by then, so GetOESType is allowed, but no other
       // operation is.
       CCA_String info[13];
       return !t.device.GetSealInfo(t.context, t.handle, t.session, "", "", "", info);
     },
     kInvalidArgs, kParameterError, "GetOESType"},
    {"GetSealInfo", "HugeInputs",
     [](const Target& t) {
       // Index 12 is the last of the 13 strings, so finding the expected text there shows that the
       // array was filled to its end.
       CCA_String info[13];
       return t.device.GetSealInfo(t.context, t.handle, t.session, Huge(), Huge(), Huge(), info) &&
              info[12] == "info15";
     },
     0, "", kAnyCall},
    {"Sign", "NoInputs",
     [](const Target& t) {
       // A missing array is refused before the provider is called. An array of empty strings is
       // not, as the next row shows, so the check concerns the pointer and not the contents.
       CCA_String out;
       return !t.device.Sign(t.context, t.handle, t.session, nullptr, out);
     },
     kInvalidArgs, kParameterError, kNoCall},
    {"Sign", "EmptyInputs",
     [](const Target& t) {
       // The fake puts "SIGNED:" before the input it signs. With empty inputs just the prefix is
       // left, which shows that the call reached the provider.
       const CCA_String inputs[5];
       CCA_String out;
       return t.device.Sign(t.context, t.handle, t.session, inputs, out) && out == "SIGNED:";
     },
     0, "", kAnyCall},
    {"Sign", "HugeInputs",
     [](const Target& t) {
       // All five inputs are huge, but the result holds one of them: the 7 bytes of "SIGNED:" and
       // 16777216 more. The others need only pass through without failing the call.
       const CCA_String inputs[5] = {Huge(), Huge(), Huge(), Huge(), Huge()};
       CCA_String out;
       return t.device.Sign(t.context, t.handle, t.session, inputs, out) && out.Bytes() == "SIGNED:" + HugeBytes();
     },
     0, "", kAnyCall},
    {"Verify", "EmptyValues",
     [](const Target& t) { return t.device.Verify(t.context, t.handle, t.session, "", "", "", "", "", "", "", "", true); },
     0, "", kAnyCall},
    {"Verify", "HugeValues",
     [](const Target& t) {
       return t.device.Verify(t.context, t.handle, t.session, Huge(), Huge(), Huge(), Huge(), Huge(), Huge(), Huge(),
                              Huge(), true);
     },
     0, "", kAnyCall},
    {"VerifySignatureInFile", "NullDataWithLength",
     [](const Target& t) { return !t.device.VerifySignatureInFile(t.context, t.handle, t.session, nullptr, 1, 0); },
     kInvalidArgs, kParameterError, kNoCall},
    {"VerifySignatureInFile", "LengthMinusOne",
     [](const Target& t) { return !t.device.VerifySignatureInFile(t.context, t.handle, t.session, Bytes("x"), -1, 0); },
     kInvalidArgs, kParameterError, kNoCall},
    {"VerifySignatureInFile", "LengthIntMin",
     [](const Target& t) {
       return !t.device.VerifySignatureInFile(t.context, t.handle, t.session, Bytes("x"), INT_MIN, 0);
     },
     kInvalidArgs, kParameterError, kNoCall},
    {"VerifySignatureInFile", "NullDataZeroLength",
     [](const Target& t) { return t.device.VerifySignatureInFile(t.context, t.handle, t.session, nullptr, 0, INT_MIN); },
     0, "", "VerifySignatureInFile"},
    {"VerifySignatureInFile", "HugeData",
     [](const Target& t) {
       // Set inside the mock's action, which compares the data there, because the answer says
       // nothing about the bytes received. The action holds a reference to this local, so it must
       // run before the lambda returns; WillOnce allows one run.
       bool whole = false;
       EXPECT_CALL(t.provider, VerifySignatureInFile(t.session, _, 5))
           .WillOnce(Invoke([&whole](OESSESSION_HANDLE, const std::string& data, int) {
             whole = data == HugeBytes();
             return 0;
           }));
       // && runs left to right, so `whole` is read after the call has set it. The value 5 also has
       // to arrive, since the expectation above matches on it.
       return t.device.VerifySignatureInFile(t.context, t.handle, t.session, HugeData(), kHugeLength, 5) && whole;
     },
     0, "", kAnyCall},
    {"Digest", "EmptyInputs",
     [](const Target& t) {
       // The output string is needed for the call but not compared: this row and the next settle
       // only that empty and huge inputs are accepted without an error.
       CCA_String out;
       return t.device.Digest(t.context, t.handle, t.session, "", "", out);
     },
     0, "", kAnyCall},
    {"Digest", "HugeInputs",
     [](const Target& t) {
       CCA_String out;
       return t.device.Digest(t.context, t.handle, t.session, Huge(), Huge(), out);
     },
     0, "", kAnyCall},
    {"Degist_Init", "EmptyInputNegativeValue",
     [](const Target& t) { return t.device.Degist_Init(t.context, t.handle, t.session, INT_MIN, ""); }, 0, "", kAnyCall},
    {"Degist_Init", "HugeInput",
     [](const Target& t) { return t.device.Degist_Init(t.context, t.handle, t.session, 0, Huge()); }, 0, "", kAnyCall},
    {"Degist_Update", "EmptyDataNegativeValue",
     [](const Target& t) { return t.device.Degist_Update(t.context, t.handle, t.session, INT_MIN, ""); }, 0, "",
     kAnyCall},
    {"Degist_Update", "HugeData",
     [](const Target& t) { return t.device.Degist_Update(t.context, t.handle, t.session, 0, Huge()); }, 0, "", kAnyCall},
    {"Degist_Final", "NegativeValue",
     [](const Target& t) {
       CCA_String out;
       return t.device.Degist_Final(t.context, t.handle, t.session, -1, out);
     },
     0, "", kAnyCall},
    {"GetPKCS1Info", "NullValues",
     [](const Target& t) { return t.device.GetPKCS1Info(t.context, t.handle, t.session, nullptr, nullptr, nullptr); }, 0,
     "", "GetPKCS1Info"},
    {"PrintCheck", "EmptyTextNegativeValue",
     [](const Target& t) { return t.device.PrintCheck(t.context, t.handle, t.session, "", INT_MIN); }, 0, "", kAnyCall},
    {"PrintCheck", "HugeText",
     [](const Target& t) { return t.device.PrintCheck(t.context, t.handle, t.session, Huge(), 0); }, 0, "", kAnyCall},
    {"RegisterDoc", "EmptyTexts",
     [](const Target& t) { return t.device.RegisterDoc(t.context, t.handle, t.session, "", "", "", "", ""); }, 0, "",
     kAnyCall},
    {"RegisterDoc", "HugeTexts",
     [](const Target& t) {
       return t.device.RegisterDoc(t.context, t.handle, t.session, Huge(), Huge(), Huge(), Huge(), Huge());
     },
     0, "", kAnyCall},
    {"OES_SetOesEnv", "NullDataWithLength",
     [](const Target& t) { return !t.device.OES_SetOesEnv(t.context, t.handle, nullptr, 1); }, kInvalidArgs,
     kParameterError, kNoCall},
    {"OES_SetOesEnv", "LengthMinusOne",
     [](const Target& t) { return !t.device.OES_SetOesEnv(t.context, t.handle, "x", -1); }, kInvalidArgs,
     kParameterError, kNoCall},
    {"OES_SetOesEnv", "LengthIntMin",
     [](const Target& t) { return !t.device.OES_SetOesEnv(t.context, t.handle, "x", INT_MIN); }, kInvalidArgs,
     kParameterError, kNoCall},
    {"OES_SetOesEnv", "NullDataZeroLength",
     [](const Target& t) { return t.device.OES_SetOesEnv(t.context, t.handle, nullptr, 0); }, 0, "", "OES_SetOesEnv"},
    {"OES_SetOesEnv", "HugeData",
     [](const Target& t) {
       // The length is given apart from the pointer here, so the zero byte at offset 8 must not
       // end the data. The mock compares all 16 MiB and reports through this flag.
       bool whole = false;
       EXPECT_CALL(t.provider, OES_SetOesEnv(_)).WillOnce(Invoke([&whole](const std::string& env) {
         whole = env == HugeBytes();
         return 0;
       }));
       return t.device.OES_SetOesEnv(t.context, t.handle, HugeData(), kHugeLength) && whole;
     },
     0, "", kAnyCall},
    {"OES_CancelSeal", "NullDataWithLength",
     [](const Target& t) { return !t.device.OES_CancelSeal(t.context, t.handle, t.session, nullptr, 1); }, kInvalidArgs,
     kParameterError, kNoCall},
    {"OES_CancelSeal", "LengthMinusOne",
     [](const Target& t) { return !t.device.OES_CancelSeal(t.context, t.handle, t.session, "x", -1); }, kInvalidArgs,
     kParameterError, kNoCall},
    {"OES_CancelSeal", "LengthIntMin",
     [](const Target& t) { return !t.device.OES_CancelSeal(t.context, t.handle, t.session, "x", INT_MIN); },
     kInvalidArgs, kParameterError, kNoCall},
    {"OES_CancelSeal", "NullDataZeroLength",
     [](const Target& t) { return t.device.OES_CancelSeal(t.context, t.handle, t.session, nullptr, 0); }, 0, "",
     "OES_CancelSeal"},
    {"OES_CancelSeal", "HugeData",
     [](const Target& t) {
       // As in the OES_SetOesEnv row, the comparison sits in the mock. The expectation also names
       // the session, so a call on another session would not match.
       bool whole = false;
       EXPECT_CALL(t.provider, OES_CancelSeal(t.session, _))
           .WillOnce(Invoke([&whole](OESSESSION_HANDLE, const std::string& data) {
             whole = data == HugeBytes();
             return 0;
           }));
       return t.device.OES_CancelSeal(t.context, t.handle, t.session, HugeData(), kHugeLength) && whole;
     },
     0, "", kAnyCall},
    {"OES_ProtectSign", "EmptyTextsNegativeFlag",
     [](const Target& t) { return t.device.OES_ProtectSign(t.context, t.handle, t.session, "", "", INT_MIN, ""); }, 0,
     "", kAnyCall},
    {"OES_ProtectSign", "HugeTexts",
     [](const Target& t) { return t.device.OES_ProtectSign(t.context, t.handle, t.session, Huge(), Huge(), 0, Huge()); },
     0, "", kAnyCall},
    {"GetSignInfo", "NoInfoRecord",
     [](const Target& t) { return !t.device.GetSignInfo(t.context, t.handle, t.session, "sv", nullptr); },
     kInvalidArgs, kParameterError, kNoCall},
    {"GetSignInfo", "EmptySignedValue",
     [](const Target& t) {
       // An empty signed value is no bad argument here: the row expects success, whereas the row
       // before it shows that a missing record is refused.
       SignatureInfo info;
       return t.device.GetSignInfo(t.context, t.handle, t.session, "", &info);
     },
     0, "", kAnyCall},
    {"GetSignInfo", "HugeSignedValue",
     [](const Target& t) {
       SignatureInfo info;
       return t.device.GetSignInfo(t.context, t.handle, t.session, Huge(), &info);
     },
     0, "", kAnyCall},
    {"GetProtocolVersion", "NoVersion",
     [](const Target& t) { return t.device.GetProtocolVersion(t.context, t.handle, nullptr); }, 0, "", kNoCall},
    {"GetCert", "EmptyRequest",
     [](const Target& t) {
       // "CERT:" with nothing after it means that the provider was asked with an empty request,
       // instead of the device refusing the call or filling in something of its own.
       CCA_String cert;
       return t.device.GetCert(t.context, t.handle, t.session, "", cert) && cert == "CERT:";
     },
     0, "", kAnyCall},
    {"GetCert", "HugeRequest",
     [](const Target& t) {
       CCA_String cert;
       return t.device.GetCert(t.context, t.handle, t.session, Huge(), cert) && cert.Bytes() == "CERT:" + HugeBytes();
     },
     0, "", kAnyCall},
    {"GetRawSignInfo", "NoInfoRecord",
     [](const Target& t) { return !t.device.GetRawSignInfo(t.context, t.handle, t.session, "in", nullptr); },
     kInvalidArgs, kParameterError, kNoCall},
    {"GetRawSignInfo", "HugeInput",
     [](const Target& t) {
       SignatureInfo info;
       return t.device.GetRawSignInfo(t.context, t.handle, t.session, Huge(), &info);
     },
     0, "", kAnyCall},
    {"RawSign", "NoInputs",
     [](const Target& t) {
       // Like Sign, this tells a missing array from an array of empty strings: the null pointer is
       // refused with no provider operation run.
       CCA_String out;
       return !t.device.RawSign(t.context, t.handle, t.session, nullptr, out);
     },
     kInvalidArgs, kParameterError, kNoCall},
    {"RawSign", "HugeInputs",
     [](const Target& t) {
       const CCA_String inputs[5] = {Huge(), Huge(), Huge(), Huge(), Huge()};
       CCA_String out;
       return t.device.RawSign(t.context, t.handle, t.session, inputs, out) && out.Bytes() == "SIGNED:" + HugeBytes();
     },
     0, "", kAnyCall},
    {"GetTimeStamp", "EmptyInput",
     [](const Target& t) {
       CCA_String stamp;
       return t.device.GetTimeStamp(t.context, t.handle, t.session, "", stamp) && stamp == "TS:";
     },
     0, "", kAnyCall},
    {"GetTimeStamp", "HugeInput",
     [](const Target& t) {
       // The stamp must be "TS:" and the whole input, 16777219 bytes. Comparing by Bytes()
       // matters, since a comparison as C strings would end at the embedded zero.
       CCA_String stamp;
       return t.device.GetTimeStamp(t.context, t.handle, t.session, Huge(), stamp) &&
              stamp.Bytes() == "TS:" + HugeBytes();
     },
     0, "", kAnyCall},
    {"GetTimeStampInfo_5", "NoInfoArray",
     [](const Target& t) {
       // The cast gives the null pointer the type of the info array, so the call plainly means the
       // five-argument form.
       return !t.device.GetTimeStampInfo(t.context, t.handle, t.session, "ts", static_cast<CCA_String*>(nullptr));
     },
     kInvalidArgs, kParameterError, kNoCall},
    {"GetTimeStampInfo_5", "HugeTimeStamp",
     [](const Target& t) {
       // The fifth and last string is checked, so a fill that stops early would show.
       CCA_String info[5];
       return t.device.GetTimeStampInfo(t.context, t.handle, t.session, Huge(), info) && info[4] == "ts5";
     },
     0, "", kAnyCall},
    {"GetTimeStampInfo_7", "HugeTimeStamp",
     [](const Target& t) {
       // The first separate output is expected to hold "ts3", not "ts1". A change that shifts the
       // provider's fields against these outputs fails here.
       CCA_String first, second, third;
       return t.device.GetTimeStampInfo(t.context, t.handle, t.session, Huge(), first, second, third) &&
              first == "ts3";
     },
     0, "", kAnyCall},
    {"VerifyTimeStamp", "EmptyValuesNegativeFlag",
     [](const Target& t) { return t.device.VerifyTimeStamp(t.context, t.handle, t.session, "", "", INT_MIN); }, 0, "",
     kAnyCall},
    {"VerifyTimeStamp", "HugeValues",
     [](const Target& t) { return t.device.VerifyTimeStamp(t.context, t.handle, t.session, Huge(), Huge(), 0); }, 0, "",
     kAnyCall},
    {"GetESLSealImage_12", "BothNull", [](const Target& t) { return !DrawESL(t, nullptr, 0, nullptr, 0); },
     kHostFailure, kNoESLInput, kNoCall},
    {"GetESLSealImage_12", "BothNullWithLengths", [](const Target& t) { return !DrawESL(t, nullptr, 1, nullptr, -1); },
     kHostFailure, kNoESLInput, kNoCall},
    {"GetESLSealImage_12", "SealNullWithLength", [](const Target& t) { return !DrawESL(t, nullptr, 1, Bytes("sv"), 2); },
     kInvalidArgs, kParameterError, kNoCall},
    {"GetESLSealImage_12", "SealLengthMinusOne",
     [](const Target& t) { return !DrawESL(t, Bytes("sd"), -1, Bytes("sv"), 2); }, kInvalidArgs, kParameterError,
     kNoCall},
    {"GetESLSealImage_12", "SignedLengthIntMin",
     [](const Target& t) { return !DrawESL(t, Bytes("sd"), 2, Bytes("sv"), INT_MIN); }, kInvalidArgs, kParameterError,
     kNoCall},
    {"GetESLSealImage_12", "NoOuts",
     [](const Target& t) {
       // Both inputs are good and the six outputs are null, so the refusal can only be about the
       // outputs. DrawESL cannot be used for this, as it always passes real ones.
       return !t.device.GetESLSealImage(t.context, t.handle, Bytes("sd"), 2, Bytes("sv"), 2, nullptr, nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
     },
     kInvalidArgs, kParameterError, kNoCall},
    {"GetESLSealImage_12", "SignedNullZeroLength",
     [](const Target& t) { return DrawESL(t, Bytes("sd"), 2, nullptr, 0) == std::string("IMGsd"); }, 0, "",
     "GetESLSealImage"},
    {"GetESLSealImage_12", "HugeSealData",
     [](const Target& t) { return DrawESL(t, HugeData(), kHugeLength, nullptr, 0) == "IMG" + HugeBytes(); }, 0, "",
     "GetESLSealImage"},
    {"GetESLSealImage_5", "BothEmpty",
     [](const Target& t) {
       // Two empty strings count as no input at all, so the row expects the same code and text as
       // the buffer form does for two null pointers, not the general parameter error.
       SealImage image;
       return t.device.GetESLSealImage(t.context, t.handle, "", "", &image) == -2;
     },
     kHostFailure, kNoESLInput, kNoCall},
    {"GetESLSealImage_5", "NoImageRecord",
     [](const Target& t) { return t.device.GetESLSealImage(t.context, t.handle, "sd", "sv", nullptr) == -2; },
     kInvalidArgs, kParameterError, kNoCall},
    {"GetESLSealImage_5", "HugeSealData",
     [](const Target& t) {
       // The fake joins the seal data and the signed value after "IMG". The total of 16777221
       // bytes ends in "sv", which shows that both inputs arrived whole and in this order.
       SealImage image;
       return t.device.GetESLSealImage(t.context, t.handle, Huge(), "sv", &image) == 0 &&
              image.imageData.Bytes() == "IMG" + HugeBytes() + "sv";
     },
     0, "", "GetESLSealImage"},
    {"GetSealImageFromSealData", "NoImageRecord",
     [](const Target& t) {
       return t.device.GetSealImageFromSealData(t.context, t.handle, t.session, "sd", 0, nullptr) == -2;
     },
     kInvalidArgs, kParameterError, kNoCall},
    {"GetSealImageFromSealData", "EmptySealDataNegativeFlag",
     [](const Target& t) {
       // Empty seal data is passed on to the provider here, unlike a missing image record, which
       // is refused. The bare "IMG" is what the fake draws from nothing.
       SealImage image;
       return t.device.GetSealImageFromSealData(t.context, t.handle, t.session, "", INT_MIN, &image) == 0 &&
              image.imageData == "IMG";
     },
     0, "", "GetSealImageFromSealData"},
    {"GetSealImageFromSealData", "HugeSealData",
     [](const Target& t) {
       SealImage image;
       return t.device.GetSealImageFromSealData(t.context, t.handle, t.session, Huge(), 0, &image) == 0 &&
              image.imageData.Bytes() == "IMG" + HugeBytes();
     },
     0, "", "GetSealImageFromSealData"},
    // The block counts only with a pointer and a positive length; otherwise
    // the provider draws from an empty input.
    {"GetSealImage2", "NullDataWithLength",
     [](const Target& t) { return DrawBlock(t, &OESPlugin_OES::GetSealImage2, nullptr, 1) == std::string("IMG"); }, 0,
     "", "GetSealImageFromSealData"},
    {"GetSealImage2", "LengthMinusOne",
     [](const Target& t) { return DrawBlock(t, &OESPlugin_OES::GetSealImage2, Bytes("sd"), -1) == std::string("IMG"); },
     0, "", "GetSealImageFromSealData"},
    {"GetSealImage2", "LengthIntMin",
     [](const Target& t) {
       // INT_MIN counts as no block: the call succeeds and the provider draws from an empty input.
       // The length must therefore be tested before it is converted to an unsigned size, where it
       // would become enormous.
       return DrawBlock(t, &OESPlugin_OES::GetSealImage2, Bytes("sd"), INT_MIN) == std::string("IMG");
     },
     0, "", "GetSealImageFromSealData"},
    {"GetSealImage2", "NullDataZeroLength",
     [](const Target& t) { return DrawBlock(t, &OESPlugin_OES::GetSealImage2, nullptr, 0) == std::string("IMG"); }, 0,
     "", "GetSealImageFromSealData"},
    {"GetSealImage2", "NoOuts", [](const Target& t) { return !DrawBlockWithoutOuts(t, &OESPlugin_OES::GetSealImage2); },
     kInvalidArgs, kParameterError, kNoCall},
    {"GetSealImage2", "HugeSealData",
     [](const Target& t) {
       // Goes through raw buffers in both directions, so the row covers the incoming length and
       // the outgoing imageLength. If either were worked out from a terminator, the image would
       // come back short.
       return DrawBlock(t, &OESPlugin_OES::GetSealImage2, HugeData(), kHugeLength) == "IMG" + HugeBytes();
     },
     0, "", "GetSealImageFromSealData"},
    {"GetSealImageFromSignValue", "NoImageRecord",
     [](const Target& t) {
       return t.device.GetSealImageFromSignValue(t.context, t.handle, t.session, "sv", 0, nullptr) == -2;
     },
     kInvalidArgs, kParameterError, kNoCall},
    {"GetSealImageFromSignValue", "EmptySignedValueNegativeFlag",
     [](const Target& t) {
       // The same expectation as for empty seal data, but the call must arrive at the signed-value
       // operation; mayRun names that one, so drawing from the other source fails the row.
       SealImage image;
       return t.device.GetSealImageFromSignValue(t.context, t.handle, t.session, "", INT_MIN, &image) == 0 &&
              image.imageData == "IMG";
     },
     0, "", "GetSealImageFromSignValue"},
    {"GetSealImageFromSignValue", "HugeSignedValue",
     [](const Target& t) {
       SealImage image;
       return t.device.GetSealImageFromSignValue(t.context, t.handle, t.session, Huge(), 0, &image) == 0 &&
              image.imageData.Bytes() == "IMG" + HugeBytes();
     },
     0, "", "GetSealImageFromSignValue"},
    {"GetSignImage", "NullDataWithLength",
     [](const Target& t) { return DrawBlock(t, &OESPlugin_OES::GetSignImage, nullptr, 1) == std::string("IMG"); }, 0,
     "", "GetSealImageFromSignValue"},
    {"GetSignImage", "LengthMinusOne",
     [](const Target& t) { return DrawBlock(t, &OESPlugin_OES::GetSignImage, Bytes("sv"), -1) == std::string("IMG"); },
     0, "", "GetSealImageFromSignValue"},
    {"GetSignImage", "LengthIntMin",
     [](const Target& t) {
       // The bad length is treated as an empty block, exactly as in GetSealImage2, but the
       // provider operation allowed is the one for signed values.
       return DrawBlock(t, &OESPlugin_OES::GetSignImage, Bytes("sv"), INT_MIN) == std::string("IMG");
     },
     0, "", "GetSealImageFromSignValue"},
    {"GetSignImage", "NullDataZeroLength",
     [](const Target& t) { return DrawBlock(t, &OESPlugin_OES::GetSignImage, nullptr, 0) == std::string("IMG"); }, 0,
     "", "GetSealImageFromSignValue"},
    {"GetSignImage", "NoOuts", [](const Target& t) { return !DrawBlockWithoutOuts(t, &OESPlugin_OES::GetSignImage); },
     kInvalidArgs, kParameterError, kNoCall},
    {"GetSignImage", "HugeSignedValue",
     [](const Target& t) {
       // Uses the same helper as GetSealImage2, so the two operations are held to the same rules
       // for length and release; they differ in the provider operation that may run.
       return DrawBlock(t, &OESPlugin_OES::GetSignImage, HugeData(), kHugeLength) == "IMG" + HugeBytes();
     },
     0, "", "GetSealImageFromSignValue"},
    {"GetSignedValueType", "NullDataWithLength",
     [](const Target& t) { return t.device.GetSignedValueType(t.context, t.handle, nullptr, 1) == 0; }, kHostFailure,
     "SignedValue data is NULL", kNoCall},
    {"GetSignedValueType", "ZeroLength",
     [](const Target& t) { return t.device.GetSignedValueType(t.context, t.handle, Bytes("sv"), 0) == 0; },
     kHostFailure, "SignedValue data is NULL", kNoCall},
    {"GetSignedValueType", "LengthMinusOne",
     [](const Target& t) { return t.device.GetSignedValueType(t.context, t.handle, Bytes("sv"), -1) == 0; },
     kHostFailure, "SignedValue data is NULL", kNoCall},
    {"GetSignedValueType", "LengthIntMin",
     [](const Target& t) { return t.device.GetSignedValueType(t.context, t.handle, Bytes("sv"), INT_MIN) == 0; },
     kHostFailure, "SignedValue data is NULL", kNoCall},
    {"GetSignedValueType", "NullDataZeroLength",
     [](const Target& t) { return t.device.GetSignedValueType(t.context, t.handle, nullptr, 0) == 0; }, kHostFailure,
     "SignedValue data is NULL", kNoCall},
    {"GetSignedValueType", "HugeData",
     [](const Target& t) {
       // Two things are checked: the provider gets the whole value, and its answer comes back
       // unchanged. 7 differs from the 0 that this operation gives on failure.
       bool whole = false;
       EXPECT_CALL(t.provider, GetSignedValueType(_)).WillOnce(Invoke([&whole](const std::string& value) {
         whole = value == HugeBytes();
         return 7;
       }));
       return t.device.GetSignedValueType(t.context, t.handle, HugeData(), kHugeLength) == 7 && whole;
     },
     0, "", kAnyCall},
    {"SetOESCallback", "NullCallbackRemoves",
     [](const Target& t) {
       // Installing a callback first gives the null call something to remove. With nothing
       // installed beforehand, the last test would hold even if null were ignored.
       t.device.SetOESCallback(t.context, t.callback);
       t.device.SetOESCallback(t.context, nullptr);
       return t.device.InstalledCallback() == nullptr;
     },
     0, "", kNoCall},
    // The number is the caller's and reaches the provider unchanged.
    {"CheckFuncExistEx", "NegativeFunction",
     [](const Target& t) {
       EXPECT_CALL(t.provider, CheckFuncExist(INT_MIN)).WillOnce(Return(true));
       return t.device.CheckFuncExistEx(t.context, t.handle, INT_MIN);
     },
     0, "", kAnyCall},
    {"Login", "EmptyTexts", [](const Target& t) { return t.device.Login(t.context, t.handle, t.session, "", "") == 0; },
     0, "", kAnyCall},
    {"Login", "HugeTexts",
     [](const Target& t) { return t.device.Login(t.context, t.handle, t.session, Huge(), Huge()) == 0; }, 0, "",
     kAnyCall},
    {"SetExtendParam", "EmptyTexts",
     [](const Target& t) { return t.device.SetExtendParam(t.context, t.handle, t.session, "", "") == 0; }, 0, "",
     kAnyCall},
    {"SetExtendParam", "HugeTexts",
     [](const Target& t) { return t.device.SetExtendParam(t.context, t.handle, t.session, Huge(), Huge()) == 0; }, 0,
     "", kAnyCall},
    {"GetImageListByID", "EmptyId",
     [](const Target& t) {
       // Expects one entry for an empty identifier, so the device neither refuses it nor drops the
       // provider's result.
       ImageListArray images;
       return t.device.GetImageListByID(t.context, t.handle, t.session, "", images) == 0 && images.GetSize() == 1;
     },
     0, "", kAnyCall},
    // The identifier goes as text: up to its first zero byte.
    {"GetImageListByID", "HugeId",
     [](const Target& t) {
       ImageListArray images;
       // The zero byte sits at offset 8, so the expected text is "<hhhhhhh". This differs from
       // most huge rows, which demand every byte, so a change that passes the identifier by its
       // length would have to change this row.
       return t.device.GetImageListByID(t.context, t.handle, t.session, Huge(), images) == 0 &&
              images.GetSize() == 1 && images[0].text == Huge().c_str();
     },
     0, "", kAnyCall},
    {"SignBM", "NoInputs",
     [](const Target& t) {
       CCA_String out;
       return t.device.SignBM(t.context, t.handle, t.session, nullptr, out) == -1;
     },
     kInvalidArgs, kParameterError, kNoCall},
    {"SignBM", "HugeInputs",
     [](const Target& t) {
       // This form takes six inputs where Sign and RawSign take five. The result again holds a
       // single copy of the huge text after the prefix.
       const CCA_String inputs[6] = {Huge(), Huge(), Huge(), Huge(), Huge(), Huge()};
       CCA_String out;
       return t.device.SignBM(t.context, t.handle, t.session, inputs, out) == 0 &&
              out.Bytes() == "SIGNED:" + HugeBytes();
     },
     0, "", kAnyCall},
    {"VerifyBM", "NoValues",
     [](const Target& t) { return t.device.VerifyBM(t.context, t.handle, t.session, nullptr) == -1; }, kInvalidArgs,
     kParameterError, kNoCall},
    {"VerifyBM", "HugeValues",
     [](const Target& t) {
       // Every string in the record is huge and the flag is not zero. The row expects success, so
       // no size limit on any one field may stand in the way.
       VerifyBMInfo info;
       for (CCA_String& value : info.value) value = Huge();
       info.flag = 0xFF;
       return t.device.VerifyBM(t.context, t.handle, t.session, &info) == 0;
     },
     0, "", kAnyCall},
    {"SetSignState", "EmptyState",
     [](const Target& t) { return t.device.SetSignState(t.context, t.handle, t.session, "") == 0; }, 0, "", kAnyCall},
    {"SetSignState", "HugeState",
     [](const Target& t) { return t.device.SetSignState(t.context, t.handle, t.session, Huge()) == 0; }, 0, "",
     kAnyCall},
    {"VerifyCertChains", "NoChainList",
     [](const Target& t) {
       // The two outputs are left out one at a time, here the list and in the next row the status.
       // Each null check is thus tested apart, and dropping either one fails a row.
       int status = 0;
       return t.device.VerifyCertChains(t.context, "MockOES", "c", "", "", 0, nullptr, &status) == -1;
     },
     kInvalidArgs, kParameterError, kNoCall},
    {"VerifyCertChains", "NoStatus",
     [](const Target& t) {
       CCA_StringArray chain;
       return t.device.VerifyCertChains(t.context, "MockOES", "c", "", "", 0, &chain, nullptr) == -1;
     },
     kInvalidArgs, kParameterError, kNoCall},
    // A name that matches nothing falls back to the last usable provider,
    // here the only one.
    {"VerifyCertChains", "EmptyName",
     [](const Target& t) {
       // Besides the result, this checks that no session stays open in the fake. The caller has no
       // handle to a session opened for this call and could not close it.
       CCA_StringArray chain;
       int status = 0;
       return t.device.VerifyCertChains(t.context, "", "c", "", "", 0, &chain, &status) == 0 && chain.GetSize() == 1 &&
              chain[0] == "c" && status == 1 && t.provider.fake().OpenSessions() == 0;
     },
     0, "", kAnyCall},
    {"VerifyCertChains", "UnknownName",
     [](const Target& t) {
       CCA_StringArray chain;
       int status = 0;
       return t.device.VerifyCertChains(t.context, "Nobody", "c", "", "", 0, &chain, &status) == 0 &&
              chain.GetSize() == 1 && t.provider.fake().OpenSessions() == 0;
     },
     0, "", kAnyCall},
    // With the only provider named "Default" no name resolves.
    {"VerifyCertChains", "EmptyNameNothingUsable",
     [](const Target& t) {
       // Renames the provider for this one test. The device may still ask for the name, but mayRun
       // allows nothing more, so no certificate may be handed to a provider that was not chosen.
       ON_CALL(t.provider, GetName()).WillByDefault(Return("Default"));
       CCA_StringArray chain;
       // 5 is no answer the row expects from a check; it must still be there afterwards, which
       // shows that a failed lookup leaves the status alone. The -2 tells this case from the -1
       // for bad arguments.
       int status = 5;
       return t.device.VerifyCertChains(t.context, "", "c", "", "", 0, &chain, &status) == -2 && chain.IsEmpty() &&
              status == 5;
     },
     22, "_GetOESPlugin return null", "GetName"},
    {"VerifyCertChains", "UnknownNameNothingUsable",
     [](const Target& t) {
       ON_CALL(t.provider, GetName()).WillByDefault(Return("Default"));
       CCA_StringArray chain;
       int status = 0;
       return t.device.VerifyCertChains(t.context, "Nobody", "c", "", "", 0, &chain, &status) == -2;
     },
     22, "_GetOESPlugin return null", "GetName"},
    {"VerifyCertChains", "HugeInputsNegativeFlag",
     [](const Target& t) {
       // The three texts are huge and the flag is INT_MIN, yet the call has to succeed. The chain
       // entry is compared by Bytes(), so a certificate cut at its zero byte would not pass.
       CCA_StringArray chain;
       int status = 0;
       return t.device.VerifyCertChains(t.context, "MockOES", Huge(), Huge(), Huge(), INT_MIN, &chain, &status) == 0 &&
              chain.GetSize() == 1 && chain[0].Bytes() == HugeBytes();
     },
     0, "", kAnyCall},
    {"VerifyCertCRL", "EmptyName",
     [](const Target& t) {
       // Falls back to the only usable provider just as VerifyCertChains does for an empty name,
       // and again leaves no session open behind the caller's back.
       CCA_String result, first, second;
       return t.device.VerifyCertCRL(t.context, "", "a", "b", result, first, second, 0) == 0 && result == "good" &&
              t.provider.fake().OpenSessions() == 0;
     },
     0, "", kAnyCall},
    {"VerifyCertCRL", "UnknownNameNothingUsable",
     [](const Target& t) {
       ON_CALL(t.provider, GetName()).WillByDefault(Return("Default"));
       // Starts with a text of its own so that the row can see the failed lookup leave it
       // untouched; the other two outputs are not compared.
       CCA_String result("kept"), first, second;
       return t.device.VerifyCertCRL(t.context, "Nobody", "a", "b", result, first, second, 0) == -2 &&
              result == "kept";
     },
     22, "_GetOESPlugin return null", "GetName"},
    {"VerifyCertCRL", "HugeInputsNegativeValue",
     [](const Target& t) {
       CCA_String result, first, second;
       return t.device.VerifyCertCRL(t.context, "MockOES", Huge(), Huge(), result, first, second, INT_MIN) == 0;
     },
     0, "", kAnyCall},
    {"ImportTrustCert", "NoList",
     [](const Target& t) { return t.device.ImportTrustCert(t.context, t.handle, t.session, nullptr, 2) == -1; },
     kInvalidArgs, kParameterError, kNoCall},
    {"ImportTrustCert", "EmptyList",
     [](const Target& t) {
       // An empty list has its own text, while a null list gets the general one, so a caller can
       // tell the two mistakes apart by the error.
       CCA_StringArray paths;
       return t.device.ImportTrustCert(t.context, t.handle, t.session, &paths, 2) == -1;
     },
     kInvalidArgs, "CertPath list is empty!", kNoCall},
    {"ImportTrustCert", "TypeMinusOne",
     [](const Target& t) {
       // The list is filled, so the type is the only thing wrong. The row expects the refusal
       // before the provider sees the path.
       CCA_StringArray paths = ListOf("path");
       return t.device.ImportTrustCert(t.context, t.handle, t.session, &paths, -1) == -1;
     },
     kInvalidArgs, "Certificate trust source type error!", kNoCall},
    {"ImportTrustCert", "TypeIntMin",
     [](const Target& t) {
       CCA_StringArray paths = ListOf("path");
       return t.device.ImportTrustCert(t.context, t.handle, t.session, &paths, INT_MIN) == -1;
     },
     kInvalidArgs, "Certificate trust source type error!", kNoCall},
    {"ImportTrustCert", "HugePath",
     [](const Target& t) {
       // Type 3 is accepted here, while -1 and INT_MIN are refused above. The path's length or
       // zero byte is no reason to fail.
       CCA_StringArray paths = ListOf(Huge());
       return t.device.ImportTrustCert(t.context, t.handle, t.session, &paths, 3) == 0;
     },
     0, "", "ImportTrustCert"},
    {"DeleteTrustCert", "NoList",
     [](const Target& t) { return t.device.DeleteTrustCert(t.context, t.handle, nullptr) == -1; }, kInvalidArgs,
     kParameterError, kNoCall},
    {"DeleteTrustCert", "EmptyList",
     [](const Target& t) {
       CCA_StringArray certs;
       return t.device.DeleteTrustCert(t.context, t.handle, &certs) == -1;
     },
     kInvalidArgs, "Cert list is empty!", kNoCall},
    {"DeleteTrustCert", "HugeCert",
     [](const Target& t) {
       // The operation takes no session from the caller, so none may be left open in the fake once
       // it returns, whatever ran in between.
       CCA_StringArray certs = ListOf(Huge());
       return t.device.DeleteTrustCert(t.context, t.handle, &certs) == 0 && t.provider.fake().OpenSessions() == 0;
     },
     0, "", kAnyCall},
    {"QueryTrustCert", "EmptyCert",
     [](const Target& t) { return t.device.QueryTrustCert(t.context, t.handle, t.session, ""); }, 0, "", kAnyCall},
    {"QueryTrustCert", "HugeCert",
     [](const Target& t) { return t.device.QueryTrustCert(t.context, t.handle, t.session, Huge()); }, 0, "", kAnyCall},
    {"GetTrustCertChains", "NoList",
     [](const Target& t) { return t.device.GetTrustCertChains(t.context, t.handle, nullptr) == -1; }, kInvalidArgs,
     kParameterError, kNoCall},
    {"GetTrustCertFromStore", "NoList",
     [](const Target& t) { return !t.device.GetTrustCertFromStore(t.context, t.handle, t.session, nullptr); },
     kInvalidArgs, kParameterError, kNoCall},
    {"UpdateTrustCertChains", "FirstMinusOne",
     [](const Target& t) { return t.device.UpdateTrustCertChains(t.context, t.handle, -1, 0) == -1; }, kInvalidArgs,
     "Invalid parameters!", kNoCall},
    {"UpdateTrustCertChains", "SecondIntMin",
     [](const Target& t) { return t.device.UpdateTrustCertChains(t.context, t.handle, 0, INT_MIN) == -1; },
     kInvalidArgs, "Invalid parameters!", kNoCall},
    {"UpdateTrustCertChains", "Zeros",
     [](const Target& t) { return t.device.UpdateTrustCertChains(t.context, t.handle, 0, 0) == 0; }, 0, "",
     "UpdateTrustCertChains"},
    {"AddDrawImageInfo", "HugeTextsNegativeKind",
     [](const Target& t) {
       DrawImageInfo info;
       info.kind = INT_MIN;
       // The eight texts are separate members and not an array, so the loop goes over their
       // addresses; going over the members by value would fill copies and leave the record empty.
       for (CCA_String* text : {&info.text1, &info.text2, &info.text3, &info.text4, &info.text5, &info.text6,
                                &info.text7, &info.text8}) {
         *text = Huge();
       }
       // The provider may not be called at all: adding the record is expected to succeed within
       // the device, even with a kind of INT_MIN and 16 MiB in each text.
       return t.device.AddDrawImageInfo(t.context, t.handle, info);
     },
     0, "", kNoCall},
    {"VerifyPKCS1", "EmptyInputs",
     [](const Target& t) { return t.device.VerifyPKCS1(t.context, t.handle, t.session, "", "", "", ""); }, 0, "",
     kAnyCall},
    {"VerifyPKCS1", "HugeInputs",
     [](const Target& t) {
       return t.device.VerifyPKCS1(t.context, t.handle, t.session, Huge(), Huge(), Huge(), Huge());
     },
     0, "", kAnyCall},
};

// --- The suites ---

// Failures name the row, not its bytes.
void PrintTo(const Opening& row, std::ostream* os) { *os << row.name; }
// GoogleTest finds PrintTo by argument-dependent lookup, so it has to stay in the namespace of the
// row types. Moved elsewhere, it would be passed over silently.
void PrintTo(const BadArgument& row, std::ostream* os) { *os << row.op << " " << row.input; }

// The fixture behind all three suites. A test takes a snapshot with Calls, makes the row's one
// call on a Target from With, then asks RanBesides and ExpectOnContext what the call left behind.
// The snapshot has to come first, as the provider's counters are running totals.
template <typename Row>
class Sweep : public DeviceTest, public ::testing::WithParamInterface<Row> {
 protected:
  // Runs after the constructor of DeviceTest, so lines logged while the base was being built are
  // dropped before the test body starts.
  Sweep() { host.Logger().Clear(); }  // only the call's own lines count

  // Takes the two pieces a suite may leave out and fills in the rest from the fixture. The result
  // refers to the fixture's members and is meant to be passed straight to a row's call.
  Target With(IZMApiContext* ctx, OESPLUGIN_HANDLE handle) {
    return Target{*device, ctx, handle, session, *provider, &callback};
  }
  std::map<std::string, int> Calls() const {
    std::map<std::string, int> calls;
    // Every known operation gets an entry, even at zero. That is what lets RanBesides look up each
    // name in the earlier snapshot with at(), which would throw on a missing one.
    for (const std::string& name : FakeProvider::OperationNames()) calls[name] = provider->fake().Calls(name);
    return calls;
  }
  // Provider operations that ran since `before` and are not in `allowed`
  // (comma-separated).
  std::vector<std::string> RanBesides(const std::map<std::string, int>& before, const std::string& allowed) const {
    std::set<std::string> permitted;
    std::istringstream names(allowed);
    // Splits at commas without trimming, so a list must have no blanks: in "GetName, Sign" the
    // second name would be " Sign" and match nothing. An empty text yields no names and so permits
    // nothing.
    for (std::string name; std::getline(names, name, ',');) permitted.insert(name);
    std::vector<std::string> ran;
    for (const auto& [name, count] : Calls()) {
      // Compares totals and not zero, so calls from the set-up do not count. If GetName goes from
      // 2 to 3 and Sign from 0 to 1, and "GetName" is allowed, the result is {"Sign"}. An allowed
      // operation may run any number of times, or not at all.
      if (count != before.at(name) && permitted.count(name) == 0) ran.push_back(name);
    }
    return ran;
  }
  // Exactly one host error with `code` and `text`, or nothing when `code` is 0.
  void ExpectOnContext(int code, const std::string& text) {
    // Zero means no record of any kind, not a record with code 0. The error text is printed on
    // failure, so an unexpected error can be read from the test's output.
    if (code == 0) {
      EXPECT_THAT(context.Records(), IsEmpty()) << context.ErrorText();
      return;
    }
    // The count catches an operation that reports the same failure twice, which the code and text
    // alone would not show. These are EXPECT checks, so a mismatch in one still prints the others.
    EXPECT_EQ(context.Records().size(), 1u);
    EXPECT_EQ(context.ErrorCode(), code);
    EXPECT_EQ(context.ErrorText(), text);
  }
};

template <typename Row>
std::string RowName(const ::testing::TestParamInfo<Row>& info) {
  // Usable for Opening rows alone, since BadArgument has no `name`; its suite builds names from
  // two fields. GoogleTest refuses names that repeat or hold other characters than letters, digits
  // and underscores.
  return info.param.name;
}

using SweepNullContext = Sweep<Opening>;

// Runs each opening row with a good handle and no context. With no context there is nowhere to
// leave an error, so the log is the place where a refusal can show.
TEST_P(SweepNullContext, FailsWithOnlyTheErrorLine) {
  const auto before = Calls();
  EXPECT_TRUE(GetParam().call(With(nullptr, Handle())));
  // An exact list and not a search: a second error line fails the test, and so does any line from
  // a row marked as silent.
  const std::vector<std::string> expected =
      GetParam().logsMissingContext ? std::vector<std::string>{"IZMApiContext is NULL"} : std::vector<std::string>{};
  EXPECT_EQ(LinesAt(ZMLOG_ERROR), expected);
  EXPECT_THAT(LinesAt(ZMLOG_WARNING), IsEmpty());
  EXPECT_THAT(LinesAt(ZMLOG_INFO), IsEmpty());
  // The fixture's context was not passed to the call. An error on it would mean that the device
  // had kept a context from earlier and reported there.
  EXPECT_FALSE(context.HasError());
  EXPECT_THAT(RanBesides(before, kNoCall), IsEmpty());
}

// The test names come out as "BadInput/SweepNullContext.FailsWithOnlyTheErrorLine/OES_Init", so
// one operation can be picked with a filter.
INSTANTIATE_TEST_SUITE_P(BadInput, SweepNullContext, ::testing::ValuesIn(kOpenings), RowName<Opening>);

using SweepNullHandle = Sweep<Opening>;

std::vector<Opening> TakingHandles() {
  std::vector<Opening> rows;
  for (const Opening& row : kOpenings) {
    // Tests the pointer and not the text. SetHandler, with "", stays in and must leave no error,
    // while VerifyCertChains, with a null pointer, takes no handle and is dropped.
    if (row.nullHandleText != nullptr) rows.push_back(row);
  }
  return rows;
}

// The counterpart of the null-context suite: here the error belongs on the context and the log
// must have no error line. The same row's call judges the answer, so it must not depend on which
// of the two is missing.
TEST_P(SweepNullHandle, FailsOnTheContext) {
  const auto before = Calls();
  EXPECT_TRUE(GetParam().call(With(&context, nullptr)));
  // A std::string must not be built from a null pointer; TakingHandles has already dropped the
  // rows where this field is null. An empty text turns into the expected code 0 on the next line.
  const std::string text = GetParam().nullHandleText;
  ExpectOnContext(text.empty() ? 0 : kHostFailure, text);
  EXPECT_THAT(LinesAt(ZMLOG_ERROR), IsEmpty());
  EXPECT_THAT(RanBesides(before, kNoCall), IsEmpty());
}

// Uses the filtered rows, so an operation without a handle has no test in this suite, rather than
// one that passes for nothing.
INSTANTIATE_TEST_SUITE_P(BadInput, SweepNullHandle, ::testing::ValuesIn(TakingHandles()), RowName<Opening>);

using SweepArguments = Sweep<BadArgument>;

// Here the context and the handle are both good, so whatever is reported comes from the arguments.
// Expectations that a row sets on the provider mock are checked too, at the latest when the mock
// is destroyed.
TEST_P(SweepArguments, AnswerAndReport) {
  const BadArgument& row = GetParam();
  const auto before = Calls();
  EXPECT_TRUE(row.call(With(&context, Handle())));
  ExpectOnContext(row.code, row.text);
  // Turned into a std::string so that the texts are compared; two const char pointers would be
  // compared by address. Rows with kAnyCall rely on their own checks of the answer for what
  // reached the provider.
  if (std::string(row.mayRun) != kAnyCall) {
    EXPECT_THAT(RanBesides(before, row.mayRun), IsEmpty());
  }
}

INSTANTIATE_TEST_SUITE_P(BadInput, SweepArguments, ::testing::ValuesIn(kBadArguments),
                         [](const ::testing::TestParamInfo<BadArgument>& info) {
                           // An operation has several rows, so `op` alone would repeat and be
                           // refused as a test name. A failure reads like "VerifyBM_NoValues",
                           // which leads straight to its row.
                           return std::string(info.param.op) + "_" + info.param.input;
                         });

// The opening table names each operation once and misses none that has a
// function name of its own; every argument row belongs to a named operation.
TEST(BadInputTables, NameEveryOperation) {
  std::set<std::string> names;
  // insert reports false in `second` for a name already in the set, so a row copied and not
  // renamed fails here with its name.
  for (const Opening& row : kOpenings) EXPECT_TRUE(names.insert(row.name).second) << row.name;
  // Overloads carry their argument count after an underscore.
  std::set<std::string> bare;
  for (const std::string& name : names) {
    // Cuts a suffix made of digits alone. "GetTimeStampInfo_5" and "GetTimeStampInfo_7" both
    // become "GetTimeStampInfo", while "OES_Init" stays whole because "Init" is not a number, and
    // "GetSealImage2" because it has no underscore.
    const size_t cut = name.rfind('_');
    const bool overload =
        cut != std::string::npos && name.find_first_not_of("0123456789", cut + 1) == std::string::npos;
    bare.insert(overload ? name.substr(0, cut) : name);
  }
  // Entries that name no operation of their own.
  const std::set<std::string> notOperations = {"OESPlugin", "OES", "IsExistOES", "ClearDrawImageInf", "T0VT"};
  // Checks one direction: a function-table name without an opening row fails, whereas an opening
  // row unknown to the function table is allowed. A new table entry thus needs either a row above
  // or a place in notOperations.
  for (const oesplugin::FunctionEntry& row : oesplugin::kFunctionTable) {
    if (row.name == nullptr || notOperations.count(row.name) != 0) continue;
    EXPECT_EQ(bare.count(row.name), 1u) << row.name;
  }
  // Looks in the full names, not the bare ones, so a row for an overload must carry its count:
  // "GetESLSealImage_12" is found, "GetESLSealImage" would not be. A misspelled operation in the
  // argument table shows up here.
  for (const BadArgument& row : kBadArguments) EXPECT_EQ(names.count(row.op), 1u) << row.op << "_" << row.input;
}

}  // namespace
}  // namespace oestest
