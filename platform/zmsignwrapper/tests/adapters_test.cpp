// What the two adapters map each provider operation to, run through the
// loaded plug-in module against the V2 and V4 test components and against
// components that break the rules.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <thread>

#include "gb18030.h"
#include "signwrapper/rf_fields.h"
#include "signwrapper/rf_oesplugin.h"
#include "support/component_host.h"
#include "utility/zmjson.h"
#include "v4_value.h"

namespace oestest {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Pair;
using ::testing::StartsWith;

// The PIN that the V4 component accepts and that the fixture's PinCallback hands over. The tests
// pair it with PINs the component refuses, "000000" and "bad", which both come back as 0x4003.
constexpr char kPin[] = "314159";
// Spelled as UTF-8 escapes, five characters of three bytes each, so the expected 15 bytes do not
// depend on the encoding in which a compiler reads the source.
const std::string kFinanceSeal = "\xE8\xB4\xA2\xE5\x8A\xA1\xE4\xB8\x93\xE7\x94\xA8\xE7\xAB\xA0";  // 财务专用章

// The V4 test component's signed value for a digest.
std::string V4SignedValue(const std::string& digest);

// Gives each test both components in one directory, loaded through the plug-in, with one open
// session per provider. The sessions start without a login: V2 signs like that, while V4 answers
// that a PIN is needed, which is what the login tests build on. Tests that need other conditions
// derive from ComponentHostTest directly and call Load themselves.
class AdapterTest : public ComponentHostTest {
 protected:
  void SetUp() override {
    // Both libraries are copied before Load is given the directory, and the two provider names
    // looked up below come from what Load finds there.
    dir.Copy(TEST_COMPONENT_V2, Lib("liboes_test_v2"));
    dir.Copy(TEST_COMPONENT_V4, Lib("liboes_test_v4"));
    Load(dir.Path());
    // "reason" is the one name the V4 component returns from GetParamNameList, so the callback has
    // a value ready under that name.
    callback.values["reason"] = "approval";
    device->SetOESCallback(&context, &callback);
    v2 = Provider("V2TestOES");
    v4 = Provider("V4TestOES");
    v2Session = Session(v2);
    v4Session = Session(v4);
  }

  // Constructed together with the fixture object, which is before SetUp runs Load, so the callback
  // receives device as it stands at that moment. As a member it also stays alive for the whole
  // test body, during which the device may call it.
  PinCallback callback{device, kPin};
  OESPLUGIN_HANDLE v2 = nullptr;
  OESPLUGIN_HANDLE v4 = nullptr;
  OESSESSION_HANDLE v2Session = nullptr;
  OESSESSION_HANDLE v4Session = nullptr;
};

// Walks one seal through the V2 adapter: list, seal data, information, signing and verification.
// The seal data fetched near the top is needed again at the end, because V2 verification is given
// it next to the signed value.
TEST_F(AdapterTest, V2SealsSigningAndVerification) {
  StringPairArray list;
  ASSERT_TRUE(device->GetSealList(&context, v2, v2Session, list));
  EXPECT_THAT(Pairs(list), ElementsAre(Pair("v2-seal-1", "Contract Seal"), Pair("v2-seal-2", kFinanceSeal)));

  CCA_String sealData;
  ASSERT_TRUE(device->GetSeal(&context, v2, v2Session, "v2-seal-1", sealData));
  // The seal data contains a NUL, so the length is given: 6 bytes of "V2SEAL", the NUL and 3 bytes
  // of "one" make 10. Without it the string would end after "V2SEAL", and a value cut off at the
  // NUL would pass.
  EXPECT_EQ(Bytes(sealData), std::string("V2SEAL\0one", 10));
  CCA_String byName;
  // The seal's name is accepted in place of its ID and must lead to the same bytes.
  EXPECT_TRUE(device->GetSeal(&context, v2, v2Session, "Contract Seal", byName));
  EXPECT_EQ(Bytes(byName), Bytes(sealData));
  // Filled beforehand, so that an output the failed call left untouched can be told from one it
  // emptied.
  CCA_String unknown("left alone");
  EXPECT_FALSE(device->GetSeal(&context, v2, v2Session, "nobody", unknown));
  EXPECT_EQ(context.OESErrorCode(), 0x3002);
  EXPECT_EQ(context.ErrorText(), "no such seal");
  EXPECT_EQ(Bytes(unknown), "left alone");
  // A later success does not reset the code (the V4 signing test still reads 1 after a Sign that
  // returned true), so the expected 0x3002 is removed before the next calls.
  context.Clear();

  // By seal ID: the plug-in fetches the seal data first, V2 reads it.
  CCA_String info[13];
  ASSERT_TRUE(device->GetSealInfo(&context, v2, v2Session, "", "", "v2-seal-2", info));
  EXPECT_EQ(Bytes(info[0]), "v2-seal-2");
  EXPECT_EQ(Bytes(info[1]), "2");
  EXPECT_EQ(Bytes(info[4]), kFinanceSeal);
  EXPECT_EQ(Bytes(info[5]), std::string("CERT\0V2", 7));
  EXPECT_EQ(Bytes(info[6]), "2023-12-31");  // made date
  EXPECT_EQ(Bytes(info[7]), "2024-01-01");
  EXPECT_EQ(Bytes(info[9]), "Test Maker");
  EXPECT_EQ(Bytes(info[10]), "1.2.156.10197.1.501");

  const std::string digest = TestDigest();
  SignInputs inputs = MakeSignInputs("v2-seal-1", digest);
  CCA_String signedValue;
  ASSERT_TRUE(device->Sign(&context, v2, v2Session, inputs.field, signedValue));
  EXPECT_EQ(Bytes(signedValue), "V2SV:v2-seal-1:" + digest);

  EXPECT_TRUE(VerifyThrough(device, &context, v2, v2Session, Bytes(signedValue), Bytes(sealData), digest, false));
  std::string otherDigest = digest;
  // Flipping one bit keeps the length the same, so the refusal has to come from comparing the
  // content and not from a length check.
  otherDigest[5] ^= 1;
  EXPECT_FALSE(VerifyThrough(device, &context, v2, v2Session, Bytes(signedValue), Bytes(sealData), otherDigest, false));
  EXPECT_EQ(context.OESErrorCode(), 0x3001);
  // The text carries the component's code in decimal: 0x3001 is 3 * 4096 + 1 = 12289. Changing the
  // code above means changing this number too.
  EXPECT_EQ(context.ErrorText(), R"({"Func":"Verify","ErrCode":12289,"Msg":"the signature does not match"})");
}

// Signs in a session that has not been logged in, then takes the resulting value through
// verification and GetSignInfo. The steps depend on their order: the first Sign triggers the
// login, and the second shows that the login lasts.
TEST_F(AdapterTest, V4SigningLogsInThroughTheHostAndSignatureInformation) {
  StringPairArray list;
  ASSERT_TRUE(device->GetSealList(&context, v4, v4Session, list));
  EXPECT_THAT(Pairs(list), ElementsAre(Pair("v4-seal-1", "Company Seal"), Pair("v4-seal-2", kFinanceSeal)));

  // The component answers 1 until the session is logged in; the plug-in's
  // retry logs in through the callback, which calls the device's Login.
  const std::string digest = TestDigest();
  SignInputs inputs = MakeSignInputs("v4-seal-1", digest);
  CCA_String signedValue;
  ASSERT_TRUE(device->Sign(&context, v4, v4Session, inputs.field, signedValue));
  EXPECT_EQ(callback.logins, 1);
  EXPECT_EQ(Bytes(signedValue), V4SignedValue(digest));
  // A Sign that returned true can leave a code and a message behind, here those of the first
  // attempt. The return value tells the outcome; the context tells what happened on the way.
  EXPECT_EQ(context.OESErrorCode(), 1);  // the first answer, before the login
  EXPECT_EQ(context.OESErrorMessage(), "a PIN is needed");
  ASSERT_TRUE(device->Sign(&context, v4, v4Session, inputs.field, signedValue));
  EXPECT_EQ(callback.logins, 1) << "the session stays logged in";

  // The seal data is left empty here, unlike in the V2 test: the V4 signed value is verified
  // without it.
  EXPECT_TRUE(VerifyThrough(device, &context, v4, v4Session, Bytes(signedValue), "", digest, false));
  std::string tampered = Bytes(signedValue);
  tampered[60] ^= 1;
  EXPECT_FALSE(VerifyThrough(device, &context, v4, v4Session, tampered, "", digest, true));
  EXPECT_EQ(context.OESErrorCode(), 0x4001);

  SignatureInfo signature;
  // Nothing but the signed value is passed in, no seal ID or seal data, so the fields checked
  // below are obtained from that value.
  ASSERT_TRUE(device->GetSignInfo(&context, v4, v4Session, signedValue, &signature));
  EXPECT_EQ(Bytes(signature.String(rf::kHostSealId)), "v4-seal-1");
  EXPECT_EQ(Bytes(signature.String(rf::kHostSealName)), "Company Seal");
  // 4 + 1 + 4 = 9 bytes with the NUL in the middle; the length makes the comparison cover "LIST"
  // as well.
  EXPECT_EQ(Bytes(signature.String(rf::kHostSealCertInfo)), std::string("CERT\0LIST", 9));
  EXPECT_EQ(Bytes(signature.String(rf::kHostSealCreateDate)), "20231231000000Z");
  EXPECT_EQ(Bytes(signature.String(rf::kHostSealMaker)), "MAKERCERT");
  EXPECT_EQ(Bytes(signature.String(rf::kHostSealMakerSignature)), std::string("SEAL\0SIG", 8));
  EXPECT_EQ(Bytes(signature.String(rf::kHostSignTimeInfo)), "20240102030405Z");
  EXPECT_EQ(Bytes(signature.String(rf::kHostSignDataHash)), digest);
  EXPECT_EQ(Bytes(signature.String(rf::kHostSignPropertyInfo)), "/Doc_0/Signs/Sign_0/Signature.xml");
  EXPECT_EQ(Bytes(signature.String(rf::kHostSignMethod)), "1.2.156.10197.1.501");
  EXPECT_EQ(Bytes(signature.String(rf::kHostSignSignerCert)), "CERT-V4");
  EXPECT_EQ(Bytes(signature.String(rf::kHostSignSignature)), "\x01\x02\x03\x04\x05\x06\x07\x08");
  EXPECT_EQ(Bytes(signature.String(rf::kHostSignVersion)), "4");
  // The plug-in reads the value's extensions itself.
  EXPECT_EQ(signature.extensions.GetCount(), 2);
  CCA_String extension;
  ASSERT_TRUE(signature.extensions.Lookup("1.2.156.112600.7.1", extension));
  EXPECT_EQ(Bytes(extension), "ext-one");
  ASSERT_TRUE(signature.extensions.Lookup("1.2.156.112600.7.2", extension));
  // The value begins with a NUL, so without the length 5 the expected string would be empty. The
  // \x01 escape ends before the "t", which is not a hexadecimal digit, giving NUL, 1, "t", "w",
  // "o".
  EXPECT_EQ(Bytes(extension), std::string("\0\x01two", 5));
}

// A refused PIN must end the signing after one login attempt instead of asking the host again and
// again. The local callback replaces the fixture's, so its own counter starts at 0.
TEST_F(AdapterTest, V4WrongPinEndsTheLoginRetry) {
  PinCallback wrong(device, "000000");
  device->SetOESCallback(&context, &wrong);
  SignInputs inputs = MakeSignInputs("v4-seal-1", TestDigest());
  CCA_String signedValue;
  EXPECT_FALSE(device->Sign(&context, v4, v4Session, inputs.field, signedValue));
  EXPECT_EQ(wrong.logins, 1);
  // The context's text reports the failed retry, not the component's reason. That reason stands in
  // a separate record, which the loop below looks for.
  EXPECT_EQ(context.ErrorText(), "OESPlugin_OES::_Login  CallbackLogin failed");
  bool wrongPin = false;
  // The record's position among the others is left open, so the results are combined with |=. Code
  // and text have to match within the same record; finding them in two different records does not
  // count.
  for (const ZMContextRecord& record : context.Records()) wrongPin |= record.code == 0x4003 && record.text == "wrong PIN";
  EXPECT_TRUE(wrongPin) << "the device's Login reported the component's code";
}

// Asks for the same seals by ID, by seal data and by signed value, and compares what comes back.
// The picture checks use the width as a probe: the test components draw 40 pixels and add the
// render flag they received, so 41 means that flag 1 arrived and 42 means flag 2.
TEST_F(AdapterTest, SealInformationAndPictures) {
  CCA_String info[13];
  ASSERT_TRUE(device->GetSealInfo(&context, v4, v4Session, "", "", "v4-seal-2", info));
  EXPECT_EQ(Bytes(info[0]), "v4-seal-2");  // V4 gives no seal ID: the one asked for
  EXPECT_EQ(Bytes(info[3]), "2");
  EXPECT_EQ(Bytes(info[4]), kFinanceSeal);
  EXPECT_EQ(Bytes(info[5]), std::string("CERT\0LIST", 9));
  // Dates keep the form their component uses: 20231231000000Z here, 2023-12-31 in the same slot
  // for V2. Code that reads this slot cannot count on one format.
  EXPECT_EQ(Bytes(info[6]), "20231231000000Z");
  EXPECT_EQ(Bytes(info[9]), "MAKERCERT");
  EXPECT_EQ(Bytes(info[10]), "1.2.156.10197.1.501");
  EXPECT_EQ(Bytes(info[11]), std::string("SEAL\0SIG", 8));
  CCA_String byValue[13];
  // The first argument is now filled and the seal ID left empty, so the information comes from the
  // data passed in, without a lookup by ID.
  ASSERT_TRUE(device->GetSealInfo(&context, v4, v4Session, "v4-seal-2", "", "", byValue));
  EXPECT_EQ(Bytes(byValue[4]), kFinanceSeal);

  // Pictures: V4 names the type and takes the render flag in its extend
  // text (the component adds it to the width); V2 pictures get their type
  // from their first bytes.
  SealImage image;
  // Flag 1 is passed and still the width stays 40, because the V4 route by seal ID does not hand
  // the flag on. The V2 call by ID further down does: flag 2 gives 42.
  ASSERT_TRUE(device->GetSealImage(&context, v4, v4Session, "v4-seal-1", 1, &image));
  EXPECT_EQ(Bytes(image.secondOutput), "PNG");
  EXPECT_EQ(image.width, 40);  // by ID: no render flag
  EXPECT_EQ(image.height, 30);
  const std::string v4Value = V4SignedValue(TestDigest());
  SealImage signImage;
  EXPECT_EQ(device->GetSealImageFromSignValue(&context, v4, v4Session, Text(v4Value), 2, &signImage), 0);
  EXPECT_EQ(signImage.width, 42);
  EXPECT_EQ(Bytes(signImage.secondOutput), "PNG");
  SealImage fromData;
  EXPECT_EQ(device->GetSealImageFromSealData(&context, v4, v4Session, "seal bytes", 1, &fromData), 0);
  EXPECT_EQ(fromData.width, 41);
  SealImage esl;
  EXPECT_EQ(device->GetESLSealImage(&context, v4, "", Text(v4Value), &esl), 0);
  EXPECT_EQ(esl.width, 40);
  EXPECT_EQ(Bytes(esl.imageData), Bytes(image.imageData));
  // Without a host session the V4 adapter opens one of its own; the
  // component's message is fetched in it before it is closed.
  EXPECT_EQ(device->GetESLSealImage(&context, v4, "", "not a signed value", &esl), -1);
  EXPECT_EQ(context.OESErrorCode(), 0x4001);
  EXPECT_EQ(context.OESErrorMessage(), "the signature does not match");

  SealImage v2Image;
  ASSERT_TRUE(device->GetSealImage(&context, v2, v2Session, "v2-seal-1", 2, &v2Image));
  EXPECT_EQ(Bytes(v2Image.secondOutput), "PNG");
  EXPECT_EQ(v2Image.width, 42);
  // A PNG file starts with the byte 0x89 followed by the letters "PNG", so the letters are looked
  // for from index 1. The adapter names the type from these same first bytes.
  EXPECT_EQ(Bytes(v2Image.imageData).substr(1, 3), "PNG");
  SealImage v2SignImage;
  // Follows the layout that the V2 signing test expects, "V2SV:", the seal ID, ":" and the digest,
  // with "x" in the digest's place. The picture does not depend on a real digest.
  EXPECT_EQ(device->GetSealImageFromSignValue(&context, v2, v2Session, "V2SV:v2-seal-1:x", 1, &v2SignImage), 0);
  EXPECT_EQ(v2SignImage.width, 41);
}

// Runs the same checks on both providers, since the two adapters must agree on the methods and on
// how digests behave. The time format is the one point where they are expected to differ.
TEST_F(AdapterTest, MethodsDigestsAndDates) {
  for (OESPLUGIN_HANDLE provider : {v2, v4}) {
    OESSESSION_HANDLE session = provider == v2 ? v2Session : v4Session;
    SCOPED_TRACE(provider == v2 ? "V2" : "V4");
    CCA_String method;
    ASSERT_TRUE(device->GetSignMethod(&context, provider, session, method));
    EXPECT_EQ(Bytes(method), "1.2.156.10197.1.501");
    ASSERT_TRUE(device->GetDigestMethod(&context, provider, session, method));
    EXPECT_EQ(Bytes(method), "1.2.156.10197.1.401");
    CCA_String dateTime;
    ASSERT_TRUE(device->GetSignDateTime(&context, provider, session, dateTime));
    EXPECT_EQ(Bytes(dateTime), provider == v2 ? "2024-01-02 03:04:05" : "20240102030405Z");

    // One digest whole; the same in steps, two of them running at once
    // under two values of one session.
    const DigestWays ways = DigestBothWays(device, &context, provider, session,
                                           std::string("first part\0second part", 22), 11, method);
    EXPECT_EQ(ways.error, "");
    EXPECT_EQ(ways.whole.size(), 32u);
    EXPECT_EQ(ways.stepped, ways.whole);
    // The second digest, running in the same session under another value, must come out different.
    // If the two shared their state, bytes of one would end up in the other, and either this check
    // or the one before it would fail.
    EXPECT_NE(ways.other, ways.whole);

    // Steps of a digest that was never started, or is finished.
    EXPECT_FALSE(device->Degist_Update(&context, provider, session, 1, "more"));
    EXPECT_EQ(context.OESErrorCode(), RF_OES_NO_DIGEST);
    EXPECT_EQ(context.ErrorText(), "No digest was started with Degist_Init for this session and value");
    CCA_String stepped;
    EXPECT_FALSE(device->Degist_Final(&context, provider, session, 3, stepped));
    EXPECT_EQ(context.OESErrorCode(), RF_OES_NO_DIGEST);
    context.Clear();
  }
}

TEST_F(AdapterTest, CertificatesLoginAndExtendedParameters) {
  // The V4 component writes its certificate list in the ';' form.
  StringPairArray certs;
  ASSERT_TRUE(device->GetCertList(&context, v4, v4Session, certs));
  EXPECT_THAT(Pairs(certs), ElementsAre(Pair("cert-1", "Signer One"), Pair("cert-2", "Signer Two")));
  CCA_String cert;
  ASSERT_TRUE(device->GetCert(&context, v4, v4Session, "cert-1", cert));
  EXPECT_EQ(Bytes(cert), std::string("CERT\0DER", 8));

  CCA_String names;
  EXPECT_EQ(device->GetParamNameList(&context, v4, v4Session, names), 0);
  EXPECT_EQ(Bytes(names), "reason");
  // For a single name the value can be written as "name=value" or bare. The next call shows that a
  // bare value may itself contain ";" and "=" without being split.
  EXPECT_EQ(device->SetExtendParam(&context, v4, v4Session, "reason", "reason=approved"), 0);
  EXPECT_EQ(device->SetExtendParam(&context, v4, v4Session, "reason", "a value; with = signs"), 0);
  // Here the ";" stands in the names: "reason;other" asks for two values, and "both" is just one.
  // The mismatch is refused with RF_OES_INVALID_ARGUMENT, whereas the single unknown name two
  // lines on gets the component's own 0x4006.
  EXPECT_EQ(device->SetExtendParam(&context, v4, v4Session, "reason;other", "both"), RF_OES_INVALID_ARGUMENT);
  EXPECT_EQ(context.ErrorText(), "The extended-parameter values do not match the names they are for");
  EXPECT_EQ(device->SetExtendParam(&context, v4, v4Session, "other", "other=1"), 0x4006);

  // Login and Logout return a code, with 0 for success, and not a bool like Sign or GetSealList. A
  // refused PIN therefore gives the component's 0x4003 directly.
  EXPECT_EQ(device->Login(&context, v4, v4Session, "bad", ""), 0x4003);
  EXPECT_EQ(device->Login(&context, v4, v4Session, kPin, ""), 0);
  EXPECT_EQ(device->Logout(&context, v4, v4Session), 0);
  // V2 components log in with the optional OES_Login when they have it.
  EXPECT_EQ(device->Login(&context, v2, v2Session, "1234", "ignored"), 0);
  EXPECT_EQ(device->Login(&context, v2, v2Session, "4321", ""), 0x3003);
  EXPECT_EQ(device->Logout(&context, v2, v2Session), 0);

  // The temporary string lives until the end of this full expression, so the pointer from data()
  // is valid for the duration of the call. Moving data() into a variable of its own would leave it
  // dangling.
  EXPECT_TRUE(device->OES_CancelSeal(&context, v4, v4Session, V4SignedValue(TestDigest()).data(), 193));
}

// Operations no C function of the set backs: the not-supported code with the
// adapter's own message, and CheckFuncExistEx says false; the others true.
TEST_F(AdapterTest, OperationsWithoutACFunction) {
  using Call = std::function<bool(IZMApiOES_Dev&, IZMApiContext*, OESPLUGIN_HANDLE, OESSESSION_HANDLE)>;
  // One row per operation: the adapter to ask, the number for CheckFuncExistEx and the call
  // itself. The lambdas bring the two return styles to one bool, true for success; operations that
  // return a code, such as GetParamNameList and SignBM, are compared with 0 for that.
  const struct {
    const char* name;
    bool v2Set;
    int function;
    Call call;
  } unsupported[] = {
      {"GetSignInfo", true, rf::kFnGetSignInfo,
       [](IZMApiOES_Dev& d, IZMApiContext* c, OESPLUGIN_HANDLE p, OESSESSION_HANDLE s) {
         SignatureInfo info;
         return d.GetSignInfo(c, p, s, "value", &info);
       }},
      {"GetCertList", true, rf::kFnGetCertList,
       [](IZMApiOES_Dev& d, IZMApiContext* c, OESPLUGIN_HANDLE p, OESSESSION_HANDLE s) {
         StringPairArray list;
         return d.GetCertList(c, p, s, list);
       }},
      {"GetParamNameList", true, rf::kFnGetParamNameList,
       [](IZMApiOES_Dev& d, IZMApiContext* c, OESPLUGIN_HANDLE p, OESSESSION_HANDLE s) {
         CCA_String names;
         return d.GetParamNameList(c, p, s, names) == 0;
       }},
      {"GetSeal", false, rf::kFnGetSeal,
       [](IZMApiOES_Dev& d, IZMApiContext* c, OESPLUGIN_HANDLE p, OESSESSION_HANDLE s) {
         CCA_String data;
         return d.GetSeal(c, p, s, "v4-seal-1", data);
       }},
      {"GetTimeStamp", false, rf::kFnGetTimeStamp,
       [](IZMApiOES_Dev& d, IZMApiContext* c, OESPLUGIN_HANDLE p, OESSESSION_HANDLE s) {
         CCA_String stamp;
         return d.GetTimeStamp(c, p, s, "content", stamp);
       }},
      {"RawSign", false, rf::kFnRawSign,
       [](IZMApiOES_Dev& d, IZMApiContext* c, OESPLUGIN_HANDLE p, OESSESSION_HANDLE s) {
         SignInputs inputs = MakeSignInputs("cert-1", TestDigest());
         CCA_String result;
         return d.RawSign(c, p, s, inputs.field, result);
       }},
      {"GetUserSealList", false, rf::kFnGetUserSealList,
       [](IZMApiOES_Dev& d, IZMApiContext* c, OESPLUGIN_HANDLE p, OESSESSION_HANDLE s) {
         StringPairArray list;
         return d.GetUserSealList(c, p, s, "user", list);
       }},
      {"SignBM", true, rf::kFnSignBM,
       [](IZMApiOES_Dev& d, IZMApiContext* c, OESPLUGIN_HANDLE p, OESSESSION_HANDLE s) {
         CCA_String inputs[6];
         CCA_String value;
         return d.SignBM(c, p, s, inputs, value) == 0;
       }},
      {"VerifySignatureInFile", false, rf::kFnVerifySignatureInFile,
       [](IZMApiOES_Dev& d, IZMApiContext* c, OESPLUGIN_HANDLE p, OESSESSION_HANDLE s) {
         return d.VerifySignatureInFile(c, p, s, reinterpret_cast<const unsigned char*>("x"), 1, 0);
       }},
  };
  for (const auto& entry : unsupported) {
    SCOPED_TRACE(entry.name);
    OESPLUGIN_HANDLE provider = entry.v2Set ? v2 : v4;
    const std::string component = entry.v2Set ? "\"V2TestOES\" (V2 interface)" : "\"V4TestOES\" (V4 interface)";
    // Removes what the row before left behind, so that the code and message checked below belong
    // to this call.
    context.Clear();
    EXPECT_FALSE(entry.call(*device, &context, provider, entry.v2Set ? v2Session : v4Session));
    EXPECT_EQ(context.OESErrorCode(), RF_OES_UNSUPPORTED);
    // The part after the colon differs between operations and is left open; the component's name
    // and interface in front of it are fixed.
    EXPECT_THAT(context.OESErrorMessage(), StartsWith("Not supported by the OES component " + component + ": "));
    EXPECT_FALSE(device->CheckFuncExistEx(&context, provider, entry.function));
  }
  // Some numbers also stand in the table above with the other adapter: kFnGetSeal is supported by
  // V2 and not by V4, kFnGetCertList and kFnGetSignInfo the other way round. The answer thus
  // belongs to the provider and cannot be reused for another one.
  const struct {
    bool v2Set;
    int function;
  } supported[] = {{true, rf::kFnGetSeal},        {true, rf::kFnGetSealImage},   {true, rf::kFnSign},
                   {true, rf::kFnLogin},          {true, rf::kFnGetESLSealImage}, {false, rf::kFnGetCertList},
                   {false, rf::kFnGetSignInfo},   {false, rf::kFnGetSignDateTime}, {false, rf::kFnCancelSeal},
                   {false, rf::kFnGetSealImage2}, {false, rf::kFnSetExtendParam}};
  for (const auto& entry : supported) {
    EXPECT_TRUE(device->CheckFuncExistEx(&context, entry.v2Set ? v2 : v4, entry.function))
        << (entry.v2Set ? "V2 " : "V4 ") << entry.function;
  }
}

// A session handle the adapter did not hand out, or one already closed,
// never reaches the component.
TEST_F(AdapterTest, SessionsTheAdapterDidNotHandOut) {
  // Its address is a non-null pointer to readable memory that is no session, so a check for null
  // alone would let it through.
  int stranger = 0;
  // Sessions opened just to be closed; the fixture's own two stay open. Once closed with IsRemove
  // true, a handle counts as unknown.
  OESSESSION_HANDLE closed = Session(v4);
  ASSERT_TRUE(device->CloseOESSession(&context, v4, closed, ZMJsonFactory::ParseJsonString("{\"IsRemove\":true}", -1)));
  OESSESSION_HANDLE closedV2 = Session(v2);
  ASSERT_TRUE(device->CloseOESSession(&context, v2, closedV2, ZMJsonFactory::ParseJsonString("{\"IsRemove\":true}", -1)));
  const struct {
    OESPLUGIN_HANDLE provider;
    OESSESSION_HANDLE session;
  } cases[] = {{v4, &stranger}, {v4, closed}, {v4, nullptr}, {v2, &stranger}, {v2, closedV2}};
  for (const auto& entry : cases) {
    StringPairArray list;
    context.Clear();
    EXPECT_FALSE(device->GetSealList(&context, entry.provider, entry.session, list));
    EXPECT_EQ(context.OESErrorCode(), RF_OES_UNKNOWN_SESSION);
    EXPECT_THAT(context.ErrorText(), HasSubstr("The session was not opened with the OES component"));
    EXPECT_EQ(list.GetSize(), 0);
  }
}

// A handle stays refused once its session is closed, however many sessions
// open after it: a host that keeps using it never reaches a newer session
// (and that session's login) whose record took the old one's memory.
TEST_F(AdapterTest, AClosedHandleStaysRefusedAfterNewSessionsOpen) {
  // Builds a new JSON value for each close, so no two closes share one.
  const auto remove = [] { return ZMJsonFactory::ParseJsonString("{\"IsRemove\":true}", -1); };
  const struct {
    OESPLUGIN_HANDLE provider;
    const char* pin;
    const char* sealId;
  } components[] = {{v4, kPin, "v4-seal-1"}, {v2, "1234", "v2-seal-1"}};
  for (const auto& component : components) {
    SCOPED_TRACE(component.sealId);
    std::vector<OESSESSION_HANDLE> closed;
    // Repeated opening and closing gives the memory allocator many chances to return the same
    // address. Each session is logged in before it is closed, so that both the handle and a login
    // would be at stake if a record were taken for its predecessor.
    for (int round = 0; round < 8; ++round) {
      OESSESSION_HANDLE session = Session(component.provider);
      EXPECT_EQ(std::count(closed.begin(), closed.end(), session), 0) << "a closed handle was handed out again";
      ASSERT_EQ(device->Login(&context, component.provider, session, component.pin, ""), 0);
      ASSERT_TRUE(device->CloseOESSession(&context, component.provider, session, remove()));
      closed.push_back(session);
    }
    // A newer session, logged in, while the host still holds the old handles.
    OESSESSION_HANDLE live = Session(component.provider);
    ASSERT_EQ(device->Login(&context, component.provider, live, component.pin, ""), 0);
    SignInputs inputs = MakeSignInputs(component.sealId, TestDigest());
    // Signing would succeed if an old handle led to the live session, which is logged in. The
    // refusal and the untouched "kept" show that no stale handle gets that far.
    for (OESSESSION_HANDLE stale : closed) {
      CCA_String signedValue("kept");
      context.Clear();
      EXPECT_FALSE(device->Sign(&context, component.provider, stale, inputs.field, signedValue));
      EXPECT_EQ(context.OESErrorCode(), RF_OES_UNKNOWN_SESSION);
      EXPECT_EQ(Bytes(signedValue), "kept");
      EXPECT_FALSE(device->Degist_Init(&context, component.provider, stale, 1, ""));
      EXPECT_EQ(context.OESErrorCode(), RF_OES_UNKNOWN_SESSION);
    }
    CCA_String signedValue;
    EXPECT_TRUE(device->Sign(&context, component.provider, live, inputs.field, signedValue));
    // The counter covers logins made through the callback; the direct device->Login calls above do
    // not raise it. Staying at 0 also shows that the refused calls did not start a login retry.
    EXPECT_EQ(callback.logins, 0) << "the live session was logged in already";

    // Straight on the provider, with nothing in between that could take the
    // closed record's memory: the next session gets a new handle all the same.
    CRF_OESPlugin& adapter = *static_cast<CRF_OESPlugin*>(component.provider);
    for (int round = 0; round < 8; ++round) {
      OESSESSION_HANDLE first = nullptr;
      OESSESSION_HANDLE second = nullptr;
      ASSERT_EQ(adapter.OpenSession(first), 0);
      ASSERT_EQ(adapter.CloseSession(first), 0);
      ASSERT_EQ(adapter.OpenSession(second), 0);
      // The closed handle is compared and passed in again on purpose. Closing it a second time
      // must be refused without touching the newer session, which is why closing second still
      // returns 0 at the end.
      EXPECT_NE(second, first);
      std::vector<std::string> list;
      EXPECT_EQ(adapter.GetSealList(first, list), RF_OES_UNKNOWN_SESSION);
      EXPECT_EQ(adapter.CloseSession(first), RF_OES_UNKNOWN_SESSION);
      EXPECT_EQ(adapter.CloseSession(second), 0);
    }
  }
}

// Several host threads, each with sessions of its own, through both
// adapters at once (with the trace on): every answer as on one thread.
TEST_F(ComponentHostTest, ThreadsWithSessionsOfTheirOwn) {
  // The components get a directory of their own, so the trace log, written one level up, is not in
  // the directory given to Load.
  dir.Copy(TEST_COMPONENT_V2, Lib("components/liboes_test_v2"));
  dir.Copy(TEST_COMPONENT_V4, Lib("components/liboes_test_v4"));
  // Set before Load, so the plug-in finds the variable however early it reads it.
  SetEnv("OES_TRACE", dir / "trace.log");
  Load(dir / "components");
  PinCallback callback(device, kPin);
  callback.values["reason"] = "approval";
  device->SetOESCallback(&context, &callback);
  OESPLUGIN_HANDLE v2 = Provider("V2TestOES");
  OESPLUGIN_HANDLE v4 = Provider("V4TestOES");

  constexpr int kThreads = 4;
  constexpr int kRounds = 10;
  // Workers count their failures here, and the main thread checks the total after joining them.
  std::atomic<int> failures{0};
  OESSESSION_HANDLE v2Sessions[kThreads];
  OESSESSION_HANDLE v4Sessions[kThreads];
  // Opened before the first worker starts. While the threads run, the two arrays are only read,
  // each thread using its own index.
  for (int t = 0; t < kThreads; ++t) {
    v2Sessions[t] = Session(v2);
    v4Sessions[t] = Session(v4);
  }
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // t is copied because the loop changes it while threads are already running. The rest is
    // captured by reference, which holds because the threads are joined before this scope ends.
    threads.emplace_back([&, t] {
      // A context per thread keeps the error records apart. The callback was registered with the
      // shared context, yet logins made under these contexts reach it too, as the count at the end
      // shows.
      ZMCallContext own;
      OESSESSION_HANDLE v2Session = v2Sessions[t];
      OESSESSION_HANDLE v4Session = v4Sessions[t];
      for (int round = 0; round < kRounds; ++round) {
        std::string digest = TestDigest();
        // Makes each digest unique: thread 0 writes 0 to 9, thread 3 writes 30 to 39. An answer
        // that slipped from one thread or round to another would therefore not match.
        digest[1] = static_cast<char>(t * kRounds + round);
        CCA_String sealData;
        SignInputs v2Inputs = MakeSignInputs("v2-seal-1", digest);
        SignInputs v4Inputs = MakeSignInputs("v4-seal-2", digest);
        CCA_String v2Value;
        CCA_String v4Value;
        // The order matters, as each verification uses the value signed before it and V2 also
        // needs the seal data from the first call. The chain stops at the first failure, so a
        // round adds at most one to the counter.
        const bool ok = device->GetSeal(&own, v2, v2Session, "v2-seal-1", sealData) &&
                        device->Sign(&own, v2, v2Session, v2Inputs.field, v2Value) &&
                        VerifyThrough(device, &own, v2, v2Session, Bytes(v2Value), Bytes(sealData), digest, false) &&
                        device->Sign(&own, v4, v4Session, v4Inputs.field, v4Value) &&
                        Bytes(v4Value) == V4SignedValue(digest) &&
                        VerifyThrough(device, &own, v4, v4Session, Bytes(v4Value), "", digest, true);
        if (!ok) ++failures;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
  // The 4 * 10 = 40 V4 signings need 4 logins: each session logs in at its first signing and stays
  // logged in for the remaining nine.
  EXPECT_EQ(callback.logins.load(), kThreads) << "one login per V4 session";
}

// Components that break the length protocol: never read or written past
// what was handed out (the sanitizer builds check), always a clear code.
struct Lie {
  // Goes into the module file as the component's init mode and also forms the provider name, as in
  // "Liar_huge".
  const char* mode;
  int queried;   // operations that ask for the length first (0: they succeed)
  int generous;  // signing and digests, which start with a large buffer
  // Part of the error text expected after GetSealList. It is empty for the mode that succeeds, and
  // HasSubstr accepts any text for an empty string.
  const char* detail;
};

// Takes loading and session handling from ComponentHostTest and the mode to run from
// WithParamInterface.
class LyingComponentTest : public ComponentHostTest, public ::testing::WithParamInterface<Lie> {};

TEST_P(LyingComponentTest, IsCaughtAndNeverReadPast) {
  const Lie& lie = GetParam();
  const std::string name = std::string("Liar_") + lie.mode;
  dir.Copy(TEST_COMPONENT_LIAR, Lib("liar"));
  // Puts the module file together from raw and ordinary literals. For "huge" it ends in "name":
  // "Liar_huge", "init": {"mode": "huge"}}; the paths and modes are inserted unescaped, so they
  // must not contain quotes.
  dir.Write("liar.module", R"({"library": ")" + Lib("liar") + R"(", "name": ")" + name + R"(", "init": {"mode": ")" +
                               lie.mode + "\"}}");
  Load(dir.Path());
  OESPLUGIN_HANDLE liar = Provider(name);
  OESSESSION_HANDLE session = Session(liar);

  StringPairArray list;
  CCA_String info[13];
  SignatureInfo signature;
  SealImage image;
  // Four operations that ask for the length first share this one expectation, while signing and
  // digests follow lie.generous. The mode "differs" needs the split: it fails in the first group
  // and succeeds in the second, where no length was asked for beforehand.
  const bool succeeds = lie.queried == 0;
  EXPECT_EQ(device->GetSealList(&context, liar, session, list), succeeds);
  EXPECT_EQ(context.OESErrorCode(), lie.queried);
  EXPECT_THAT(context.ErrorText(), HasSubstr(lie.detail));
  EXPECT_EQ(device->GetSealInfo(&context, liar, session, "", "", "liar-1", info), succeeds);
  EXPECT_EQ(context.OESErrorCode(), lie.queried);
  EXPECT_EQ(device->GetSignInfo(&context, liar, session, "value", &signature), succeeds);
  EXPECT_EQ(context.OESErrorCode(), lie.queried);
  EXPECT_EQ(device->GetSealImage(&context, liar, session, "liar-1", 0, &image), succeeds);
  EXPECT_EQ(context.OESErrorCode(), lie.queried);
  if (succeeds) {
    EXPECT_THAT(Pairs(list), ElementsAre(Pair("liar-1", "Liar Seal"), Pair("liar-2", "Other Seal")));
    EXPECT_EQ(Bytes(info[4]), "Liar Seal");
    EXPECT_EQ(Bytes(signature.String(rf::kHostSignVersion)), "field-value");
    EXPECT_EQ(Bytes(image.secondOutput), "PNG");
  }

  SignInputs inputs = MakeSignInputs("liar-1", TestDigest());
  // Shows below that a failed signing leaves the host's earlier value in place.
  CCA_String signedValue("kept");
  EXPECT_EQ(device->Sign(&context, liar, session, inputs.field, signedValue), lie.generous == 0);
  if (lie.generous == 0) {
    EXPECT_EQ(Bytes(signedValue), std::string(300, 'Z'));
  } else {
    EXPECT_EQ(context.OESErrorCode(), lie.generous);
    EXPECT_EQ(Bytes(signedValue), "kept");
  }
  // Starting a digest must succeed in each mode; the broken length shows up in Degist_Final, where
  // output is produced.
  ASSERT_TRUE(device->Degist_Init(&context, liar, session, 0, ""));
  CCA_String digest;
  EXPECT_EQ(device->Degist_Final(&context, liar, session, 0, digest), lie.generous == 0);
}

// The numbers in the texts show each lie: "beyond" answers 100 more than its buffer of 36,
// "always-small" one more, and "differs" asks for 39 and then answers 36. For "huge" the request
// exceeds the limit of 64 * 1024 * 1024 = 67108864 bytes and is refused. "small-query" is the mode
// that has to succeed throughout.
INSTANTIATE_TEST_SUITE_P(
    Modes, LyingComponentTest,
    ::testing::Values(
        Lie{"beyond", RF_OES_LENGTH_PROTOCOL, RF_OES_LENGTH_PROTOCOL,
            "The length protocol was broken by the OES component \"Liar_beyond\": OESV4_GetSealList answered the "
            "length 136 for sealList, outside its buffer of 36 bytes"},
        Lie{"negative", RF_OES_LENGTH_PROTOCOL, RF_OES_LENGTH_PROTOCOL,
            "OESV4_GetSealList answered the length -5 for sealList"},
        Lie{"differs", RF_OES_LENGTH_PROTOCOL, 0,
            "OESV4_GetSealList answered the length 36 for sealList after asking for 39 bytes"},
        Lie{"always-small", RF_OES_LENGTH_PROTOCOL, RF_OES_LENGTH_PROTOCOL,
            "OESV4_GetSealList answered the length 37 for sealList, outside its buffer of 36 bytes"},
        Lie{"huge", RF_OES_OUTPUT_TOO_LARGE, RF_OES_OUTPUT_TOO_LARGE,
            "More output room was asked for than is handed out, by the OES component \"Liar_huge\": "
            "OESV4_GetSealList asked for 2147483632 bytes of output, more than the 67108864 allowed"},
        Lie{"small-query", 0, 0, ""}),
    [](const ::testing::TestParamInfo<Lie>& info) {
      // GoogleTest accepts letters, digits and underscores in a parameter name, so "always-small"
      // becomes "always_small".
      std::string name = info.param.mode;
      for (char& ch : name) {
        if (ch == '-') ch = '_';
      }
      return name;
    });

// A component that answers a length it did not fill: the rest reaches the
// host as zeros, as from a new buffer, and never as bytes of an earlier
// answer, though signing and digests write into memory the adapter keeps
// from call to call.
TEST_F(ComponentHostTest, BytesAComponentDidNotWriteReachTheHostAsZeros) {
  // The module file names the library by this same file name, so the two have to be changed
  // together.
  dir.Copy(TEST_COMPONENT_LIAR, "liar.so");
  dir.Write("liar.module", R"({"library": "liar.so", "name": "Liar_unfilled", "init": {"mode": "unfilled"}})");
  Load(dir.Path());
  OESPLUGIN_HANDLE liar = Provider("Liar_unfilled");
  OESSESSION_HANDLE session = Session(liar);
  const SignInputs inputs = MakeSignInputs("liar-1", TestDigest());
  // The second round is needed because its signing runs after earlier answers have been through
  // the kept memory; in the first round that memory could still be zero by chance.
  for (int round = 0; round < 2; ++round) {
    CCA_String signedValue;
    ASSERT_TRUE(device->Sign(&context, liar, session, inputs.field, signedValue)) << context.ErrorText();
    // The component answers 300 bytes and fills the first half, so 150 zeros must follow.
    EXPECT_EQ(Bytes(signedValue), std::string(150, 'Z') + std::string(150, '\0'));
    // Shorter than the signed value before it, in the same memory.
    CCA_String digest;
    ASSERT_TRUE(device->Digest(&context, liar, session, Text(TestDigest()), "", digest)) << context.ErrorText();
    // 4 written bytes and 28 zeros make 32. The signed value before it put "Z" into its first 150
    // bytes, so memory that was not cleared would show up here as "Z".
    EXPECT_EQ(Bytes(digest), std::string("\x01\x02\x03\x04", 4) + std::string(28, '\0'));
    // The same where the length is asked for first.
    SealImage image;
    ASSERT_TRUE(device->GetSealImage(&context, liar, session, "liar-1", 0, &image)) << context.ErrorText();
    const std::string picture = Bytes(image.imageData);
    // Guards the two checks below: with more than 8 bytes the first half holds at least the 4
    // signature bytes, so they never fall into the part expected to be zero.
    ASSERT_GT(picture.size(), 8u);
    EXPECT_EQ(picture.substr(0, 4), "\x89PNG");
    // The tail is computed as size minus half, which also covers odd sizes: of 9 bytes, the last 5
    // are compared.
    EXPECT_EQ(picture.substr(picture.size() / 2), std::string(picture.size() - picture.size() / 2, '\0'));
  }
}

// Texts a component writes in GB18030 reach the host as UTF-8; bytes that
// are not GB18030 either become U+FFFD. Identifiers keep their bytes.
TEST_F(ComponentHostTest, TextsInGb18030BecomeUtf8) {
  if (!oescomp::HaveGb18030Converter()) {
    GTEST_SKIP() << "no GB18030 converter on this system (Wine 8 has no code page 54936; Windows has)";
  }
  dir.Copy(TEST_COMPONENT_LIAR, Lib("liar"));
  // No "name" is given this time, so the provider's name comes from the component and has to pass
  // through the conversion as well. The lookup further down then uses the UTF-8 form.
  dir.Write("liar.module", R"({"library": ")" + Lib("liar") + R"(", "init": {"mode": "gb18030"}})");
  Load(dir.Path());
  const std::string name = "\xE6\xB5\x8B\xE8\xAF\x95";  // 测试
  ASSERT_EQ(Names(), std::vector<std::string>{name});
  OESPLUGIN_HANDLE liar = Provider(name);
  OESSESSION_HANDLE session = Session(liar);

  StringPairArray list;
  ASSERT_TRUE(device->GetSealList(&context, liar, session, list));
  // EF BF BD is U+FFFD in UTF-8, standing where the component's bytes could not be converted; the
  // text around it survives. The identifiers come back as written.
  EXPECT_THAT(Pairs(list), ElementsAre(Pair("liar-1", kFinanceSeal), Pair("liar-2", "Bad\xEF\xBF\xBDName")));
  CCA_String info[13];
  ASSERT_TRUE(device->GetSealInfo(&context, liar, session, "", "", "liar-1", info));
  EXPECT_EQ(Bytes(info[4]), kFinanceSeal);
  // The verification is meant to fail here, because a failure is what makes the component supply
  // an error message to convert.
  EXPECT_FALSE(VerifyThrough(device, &context, liar, session, "value", "", TestDigest(), false));
  EXPECT_EQ(context.OESErrorMessage(), "\xE9\x94\x99\xE8\xAF\xAF");  // 错误
}

// Puts the digest between two fixed byte arrays, which gives the exact value the V4 component is
// expected to return. The lengths come from sizeof, so NUL bytes are kept; that works only while
// both names are arrays and not pointers.
std::string V4SignedValue(const std::string& digest) {
  return std::string(reinterpret_cast<const char*>(tc_v4_value_prefix), sizeof tc_v4_value_prefix) + digest +
         std::string(reinterpret_cast<const char*>(tc_v4_value_suffix), sizeof tc_v4_value_suffix);
}

}  // namespace
}  // namespace oestest
