// softoes the way a host reaches it: the plug-in module loaded by the host
// runtime (not in local mode), OES_HOME naming (after another entry, with
// ';') a directory that holds libsoftoes.so (on Windows libsoftoes.dll
// itself), every call host -> plug-in -> sign-wrapper -> softoes, with
// the call trace on. Each test runs twice: through the V4 adapter (the
// library alone, its store in SOFTOES_DIR) and through the V2 adapter (a
// module file choosing "v2" and naming the store in its "init").
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <regex>

#include "admin.h"
#include "signwrapper/rf_fields.h"
#include "signwrapper/rf_oesplugin.h"
#include "softoes/softoes_codes.h"
#include "softoes_fixture.h"
#include "support/component_host.h"
#include "utility/zmjson.h"

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::Pair;
using ::testing::StartsWith;
using oestest::Bytes;
using oestest::kDocProperty;
using oestest::Text;
using softoes_test::TestStore;

constexpr char kDigestMethod[] = "1.2.156.10197.1.401";
constexpr char kSignMethod[] = "1.2.156.10197.1.501";

std::string Str(const softoes::Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }
softoes::Bytes Raw(const std::string& bytes) { return softoes::Bytes(bytes.begin(), bytes.end()); }

// SM3 as OpenSSL computes it.
std::string OpensslSm3(const std::string& data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EXPECT_EQ(EVP_Digest(data.data(), data.size(), digest, &length, EVP_sm3(), nullptr), 1);
  return std::string(reinterpret_cast<const char*>(digest), length);
}

// The component's file name: libsoftoes.so, or libsoftoes.dll.
std::string SoftoesFile() { return oestest::FsPath(SOFTOES_LIBRARY_PATH).filename().u8string(); }

std::string ReadFile(const std::string& path) {
  std::ifstream in(oestest::FsPath(path), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// How the host finds softoes.
struct Road {
  const char* name;
  bool v2;  // through a module file choosing the V2 set, with the store in its "init"
};
void PrintTo(const Road& road, std::ostream* out) { *out << road.name; }

class RoundTripTest : public oestest::ComponentHostTest, public ::testing::WithParamInterface<Road> {
 protected:
  // Puts softoes into OES_HOME the road's way, serving the store at
  // `storeDir`, loads the plug-in and opens a session.
  void Start(const std::filesystem::path& storeDir) {
    const std::string home = dir.Sub("components");
    if (GetParam().v2) {
      const nlohmann::json module = {
          {"library", Library()}, {"interface", "v2"}, {"init", {{"store", storeDir.u8string()}}}};
      dir.Write("components/softoes.module", module.dump());
      m_storeEnv.emplace("SOFTOES_DIR", "");  // empty counts as unset: the "init" store serves
    } else {
      m_storeEnv.emplace("SOFTOES_DIR", storeDir.u8string());
    }
#if defined(_WIN32)
    // The built DLL itself: libcrypto is linked into it statically and pins
    // the module that holds it for the life of the process, so a copy in the
    // test's folder could not be removed. OES_HOME names the file.
    const std::string components = GetParam().v2 ? home : Library();
#else
    dir.Link(SOFTOES_LIBRARY_PATH, "components/" + SoftoesFile());
    const std::string components = home;
#endif
    oestest::SetEnv("OES_TRACE", TracePath());
    ASSERT_NO_FATAL_FAILURE(Load(dir.Sub("nothing-here") + ";" + components));
    device->SetOESCallback(&context, &callback);
    provider = Provider("softoes");
    session = Session(provider);
  }
  // The same on the test store.
  void StartOnTestStore() {
    store = std::make_unique<TestStore>();
    Start(store->dir());
  }
  std::string TracePath() const { return dir / "trace.log"; }
  // What the module file names, and what the V4 road loads: the link beside
  // it (POSIX), or the built DLL (Windows).
  std::string Library() const {
#if defined(_WIN32)
    return std::filesystem::absolute(oestest::FsPath(SOFTOES_LIBRARY_PATH)).u8string();
#else
    return SoftoesFile();
#endif
  }
  bool V2() const { return GetParam().v2; }

  std::string SealData(const std::string& sealId) const { return Str(store->SealDer(sealId)); }

  // Signs through the plug-in: the signed value, or "" when Sign failed.
  std::string Sign(const std::string& sealId, const std::string& digest,
                   const std::string& docProperty = kDocProperty) {
    oestest::SignInputs inputs = oestest::MakeSignInputs(sealId, digest, docProperty);
    CCA_String value;
    if (!device->Sign(&context, provider, session, inputs.field, value)) return std::string();
    return Bytes(value);
  }
  // Verifies through the plug-in, offline; the V2 set is handed the seal
  // data too, as a V2 host does.
  bool Verify(const std::string& value, const std::string& digest, const std::string& sealData,
              const std::string& docProperty = kDocProperty) {
    return oestest::VerifyThrough(device, &context, provider, session, value, V2() ? sealData : std::string(),
                                  digest, false, docProperty);
  }

  // A Verify refused with `code`: the context holds the component's code,
  // and its JSON error text names the operation, the code and softoes'
  // message for it.
  void ExpectRefusal(unsigned long code) {
    EXPECT_EQ(context.OESErrorCode(), static_cast<int>(code));
    const nlohmann::json error = nlohmann::json::parse(context.ErrorText(), nullptr, false);
    ASSERT_TRUE(error.is_object()) << context.ErrorText();
    EXPECT_EQ(error.value("Func", ""), "Verify");
    EXPECT_EQ(error.value("ErrCode", -1), static_cast<int>(code));
    EXPECT_THAT(error.value("Msg", ""), StartsWith(SoftoesCodeMessage(code))) << context.ErrorText();
  }

  std::unique_ptr<TestStore> store;
  oestest::PinCallback callback{device, softoes_test::kSignerPin};
  OESPLUGIN_HANDLE provider = nullptr;
  OESSESSION_HANDLE session = nullptr;

 private:
  std::optional<softoes_test::ScopedEnv> m_storeEnv;
};

// What the host finds: the provider, its seals, their information and
// pictures.
TEST_P(RoundTripTest, ListsAndDescribesTheSealsOfTheStore) {
  ASSERT_NO_FATAL_FAILURE(StartOnTestStore());
  EXPECT_EQ(Names(), std::vector<std::string>{"softoes"});
  // The module file, where there is one, names the component in the log.
#if defined(_WIN32)
  const std::string path = V2() ? dir / "components/softoes.module" : Library();
#else
  const std::string path = dir / (V2() ? "components/softoes.module" : "components/" + SoftoesFile());
#endif
  EXPECT_THAT(ComponentLines(), ElementsAre("INFO OES component loaded: " + path + ": softoes (" +
                                            (V2() ? "V2 interface, protocol 2)" : "V4 interface, protocol 4)")));
  EXPECT_EQ(device->GetOESType(&context, provider), V2() ? 2 : 4);

  StringPairArray list;
  ASSERT_TRUE(device->GetSealList(&context, provider, session, list)) << context.ErrorText();
  EXPECT_THAT(oestest::Pairs(list), ElementsAre(Pair(store->sealV4(), softoes_test::kSealV4Name),
                                                Pair(store->sealV1(), softoes_test::kSealV1Name)));

  const struct {
    std::string id;
    const char* version;
    const char* type;
    const char* name;
  } seals[] = {{store->sealV4(), "4", "1", softoes_test::kSealV4Name},
               {store->sealV1(), "2", "2", softoes_test::kSealV1Name}};
  for (const auto& seal : seals) {
    SCOPED_TRACE(seal.name);
    const softoes::SesSeal parsed = *softoes::ParseSeal(store->SealDer(seal.id));
    CCA_String info[13];
    ASSERT_TRUE(device->GetSealInfo(&context, provider, session, "", "", Text(seal.id), info)) << context.ErrorText();
    EXPECT_EQ(Bytes(info[0]), seal.id);
    EXPECT_EQ(Bytes(info[1]), seal.version);
    EXPECT_EQ(Bytes(info[2]), "softoes");
    EXPECT_EQ(Bytes(info[3]), seal.type);
    EXPECT_EQ(Bytes(info[4]), seal.name);
    EXPECT_THAT(Bytes(info[5]), HasSubstr(Str(store->Cert(softoes_test::kSignerId))));  // the signer certificates
    EXPECT_EQ(Bytes(info[7]), softoes::FormatGeneralizedTime(*parsed.validStart.epoch));
    EXPECT_EQ(Bytes(info[8]), softoes::FormatGeneralizedTime(*parsed.validEnd.epoch));
    // V4 hands out the maker's certificate and signature; V2 the maker's name.
    EXPECT_EQ(Bytes(info[9]), V2() ? "softoes Test Root" : Str(store->Cert(softoes_test::kCaId)));
    EXPECT_EQ(Bytes(info[10]), kSignMethod);
    EXPECT_EQ(Bytes(info[11]), V2() ? "" : Str(parsed.makerSignature));

    SealImage image;
    ASSERT_TRUE(device->GetSealImage(&context, provider, session, Text(seal.id), 0, &image)) << context.ErrorText();
    EXPECT_EQ(Bytes(image.imageData), Str(softoes_test::TinyPng()));
    EXPECT_EQ(Bytes(image.secondOutput), "PNG");
    EXPECT_EQ(image.width, softoes_test::kPictureWidthMm);
    EXPECT_EQ(image.height, softoes_test::kPictureHeightMm);

    // Seal data: the V2 set hands it out (by ID or name); V4 has no such call.
    CCA_String data;
    for (const std::string& key : {seal.id, std::string(seal.name)}) {
      context.Clear();
      EXPECT_EQ(device->GetSeal(&context, provider, session, Text(key), data), V2());
      if (V2()) {
        EXPECT_EQ(Bytes(data), SealData(seal.id));
      } else {
        EXPECT_EQ(context.OESErrorCode(), RF_OES_UNSUPPORTED);
      }
    }
  }

  // A seal the store does not have: softoes' code and message.
  CCA_String info[13];
  context.Clear();
  EXPECT_FALSE(device->GetSealInfo(&context, provider, session, "", "", "no-such-seal", info));
  EXPECT_EQ(context.OESErrorCode(), SOFTOES_ERR_SEAL_NOT_FOUND);
  EXPECT_THAT(context.OESErrorMessage(), StartsWith(SoftoesCodeMessage(SOFTOES_ERR_SEAL_NOT_FOUND)));
}

TEST_P(RoundTripTest, MethodsTimesAndDigests) {
  ASSERT_NO_FATAL_FAILURE(StartOnTestStore());
  CCA_String method;
  ASSERT_TRUE(device->GetSignMethod(&context, provider, session, method));
  EXPECT_EQ(Bytes(method), kSignMethod);
  ASSERT_TRUE(device->GetDigestMethod(&context, provider, session, method));
  EXPECT_EQ(Bytes(method), kDigestMethod);

  CCA_String dateTime;
  ASSERT_TRUE(device->GetSignDateTime(&context, provider, session, dateTime));
  const std::optional<std::int64_t> when = softoes::ParseTimeText(Bytes(dateTime));
  ASSERT_TRUE(when) << Bytes(dateTime);
  EXPECT_EQ(Bytes(dateTime).size(), 15u);  // yyyyMMddHHmmssZ
  EXPECT_LT(std::abs(*when - static_cast<std::int64_t>(std::time(nullptr))), 600);

  // One datum whole and in steps, two step digests running at once under two
  // values of the session: SM3 as OpenSSL has it.
  const std::string abc = "abc";
  EXPECT_EQ(OpensslSm3(abc), Str({0x66, 0xc7, 0xf0, 0xf4, 0x62, 0xee, 0xed, 0xd9, 0xd1, 0xf2, 0xd4,
                                  0x6b, 0xdc, 0x10, 0xe4, 0xe2, 0x41, 0x67, 0xc4, 0x87, 0x5c, 0xf2,
                                  0xf7, 0xa2, 0x29, 0x7d, 0xa0, 0x2b, 0x8f, 0x4b, 0xa8, 0xe0}));
  const std::string document = std::string("first part\0", 11) + std::string(3000, 'x') + "last part";
  for (const std::string& data : {abc, document}) {
    SCOPED_TRACE(data.size());
    const oestest::DigestWays ways =
        oestest::DigestBothWays(device, &context, provider, session, data, 2, kDigestMethod);
    EXPECT_EQ(ways.error, "");
    EXPECT_EQ(ways.whole, OpensslSm3(data));
    EXPECT_EQ(ways.stepped, OpensslSm3(data));
    EXPECT_EQ(ways.other, OpensslSm3("other"));
  }

  // A digest method softoes does not have.
  CCA_String digest;
  context.Clear();
  EXPECT_FALSE(device->Digest(&context, provider, session, "abc", "SHA256", digest));
  EXPECT_EQ(context.OESErrorCode(), SOFTOES_ERR_UNSUPPORTED_ALGORITHM);
}

// The first Sign asks for the login; the frame calls the host's callback,
// which logs in through the device's Login; the retried Sign signs, Verify
// accepts, GetSignInfo (V4) reads the value back at the host's positions.
TEST_P(RoundTripTest, SignsAfterALoginThroughTheCallbackAndVerifies) {
  ASSERT_NO_FATAL_FAILURE(StartOnTestStore());
  const std::string digest = OpensslSm3("the document");
  const std::string property = "/Doc_0/Signs/Sign_7/Signature.xml";
  CCA_String dateTime;
  ASSERT_TRUE(device->GetSignDateTime(&context, provider, session, dateTime));

  const std::string value = Sign(store->sealV4(), digest, property);
  ASSERT_FALSE(value.empty()) << context.ErrorText();
  EXPECT_EQ(callback.logins, 1);
  EXPECT_EQ(context.OESErrorCode(), SOFTOES_NEED_PIN);  // the first answer, before the login
  EXPECT_THAT(context.OESErrorMessage(), StartsWith(SoftoesCodeMessage(SOFTOES_NEED_PIN)));
  EXPECT_THAT(context.OESErrorMessage(), HasSubstr(softoes_test::kSignerId));

  const std::optional<softoes::SesSignature> parsed = softoes::ParseSignature(Raw(value));
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->layout, softoes::SesLayout::kV4);
  EXPECT_EQ(Str(parsed->seal.der), SealData(store->sealV4()));
  EXPECT_EQ(Str(parsed->dataHash.bytes), digest);
  EXPECT_EQ(parsed->propertyInfo, property);
  EXPECT_EQ(parsed->signerCert, store->Cert(softoes_test::kSignerId));
  EXPECT_EQ(parsed->timeInfo.Text(), Bytes(dateTime)) << "signed at the time GetSignDateTime announced";

  context.Clear();
  EXPECT_TRUE(Verify(value, digest, SealData(store->sealV4()), property)) << context.ErrorText();
  EXPECT_FALSE(context.HasError());

  SignatureInfo info;
  context.Clear();
  if (V2()) {
    EXPECT_FALSE(device->GetSignInfo(&context, provider, session, Text(value), &info));
    EXPECT_EQ(context.OESErrorCode(), RF_OES_UNSUPPORTED);
  } else {
    ASSERT_TRUE(device->GetSignInfo(&context, provider, session, Text(value), &info)) << context.ErrorText();
    EXPECT_EQ(Bytes(info.String(rf::kHostSealId)), store->sealV4());
    EXPECT_EQ(Bytes(info.String(rf::kHostSealName)), softoes_test::kSealV4Name);
    EXPECT_EQ(Bytes(info.String(rf::kHostSignSignerCert)), Str(store->Cert(softoes_test::kSignerId)));
    EXPECT_EQ(Bytes(info.String(rf::kHostSignDataHash)), digest);
    EXPECT_EQ(Bytes(info.String(rf::kHostSignPropertyInfo)), property);
    EXPECT_EQ(Bytes(info.String(rf::kHostSignMethod)), kSignMethod);
    EXPECT_EQ(Bytes(info.String(rf::kHostSignVersion)), "4");
  }

  // The picture of the signed value's seal.
  SealImage image;
  EXPECT_EQ(device->GetSealImageFromSignValue(&context, provider, session, Text(value), 0, &image), 0);
  EXPECT_EQ(Bytes(image.imageData), Str(softoes_test::TinyPng()));

  // The session stays logged in: the old-layout seal signs without a login.
  const std::string old = Sign(store->sealV1(), digest);
  ASSERT_FALSE(old.empty()) << context.ErrorText();
  EXPECT_EQ(callback.logins, 1);
  EXPECT_EQ(softoes::ParseSignature(Raw(old))->layout, softoes::SesLayout::kV1);
  EXPECT_TRUE(Verify(old, digest, SealData(store->sealV1()))) << context.ErrorText();
}

// What Verify gets, changed in one thing from a valid verification.
struct Tamper {
  const TestStore& store;
  softoes::SesSignature signature;  // the value signed through the plug-in
  std::string value;                // the value Verify gets
  std::string digest;
  std::string docProperty;
  softoes::Bytes otherSeal;  // a seal of the same maker that lists another signer only
  std::string trusted;       // a root the row made trusted (removed after it)
};

// Flips the last byte of the first `part` inside `whole`.
void FlipLastByteOf(std::string& whole, const softoes::Bytes& part) {
  const size_t at = whole.find(Str(part));
  ASSERT_NE(at, std::string::npos);
  whole[at + part.size() - 1] ^= 1;
}

// The signed value remade over `sealDer` by the first signer at `signTime`.
std::string Resigned(const Tamper& t, const softoes::Bytes& sealDer, std::int64_t signTime) {
  softoes::PkeyPtr key = t.store.Key(softoes_test::kSignerId, softoes_test::kSignerPin);
  return Str(softoes_test::MakeSignature(sealDer, signTime, Raw(t.digest), t.store.Cert(softoes_test::kSignerId),
                                         key.get())
                 .der);
}

std::int64_t Now() { return static_cast<std::int64_t>(std::time(nullptr)); }

struct Change {
  const char* what;
  bool v1;             // on the old-layout seal's value
  unsigned long code;  // SOFTOES_OK: still valid
  void (*apply)(Tamper&);
};

const Change kChanges[] = {
    {"nothing changed", false, SOFTOES_OK, [](Tamper&) {}},
    {"the digest", false, SOFTOES_VERIFY_DATA_HASH, [](Tamper& t) { t.digest[0] ^= 1; }},
    {"the digest, old layout", true, SOFTOES_VERIFY_DATA_HASH, [](Tamper& t) { t.digest[31] ^= 0x80; }},
    {"the value cut by its last byte", false, SOFTOES_ERR_SIGNATURE_DAMAGED,
     [](Tamper& t) { t.value.pop_back(); }},
    {"the value cut in half", true, SOFTOES_ERR_SIGNATURE_DAMAGED,
     [](Tamper& t) { t.value.resize(t.value.size() / 2); }},
    {"a byte of the signer's signature", false, SOFTOES_VERIFY_SIGNATURE,
     [](Tamper& t) { FlipLastByteOf(t.value, t.signature.signature); }},
    {"a byte of the signer's signature, old layout", true, SOFTOES_VERIFY_SIGNATURE,
     [](Tamper& t) { FlipLastByteOf(t.value, t.signature.signature); }},
    // The document property is bound by the signature ...
    {"the property in the value", false, SOFTOES_VERIFY_SIGNATURE,
     [](Tamper& t) { FlipLastByteOf(t.value, Raw("/Doc_0/Signs/Sign_0")); }},
    // ... and never compared with the host's: producers write it in many
    // forms (relative, JSON, a space), so a host's other spelling is no
    // reason to refuse.
    {"the host's document property", false, SOFTOES_OK,
     [](Tamper& t) { t.docProperty = "Doc_0/Signs/Sign_0/Signature.xml"; }},
    {"the seal swapped for another", false, SOFTOES_VERIFY_SIGNATURE,
     [](Tamper& t) {
       softoes::SesSignature swapped = t.signature;
       swapped.seal = *softoes::ParseSeal(t.otherSeal);
       ASSERT_TRUE(softoes::EncodeSignature(swapped));
       t.value = Str(swapped.der);
     }},
    {"the seal swapped for one that does not list the signer, re-signed", false,
     SOFTOES_VERIFY_SIGNER_NOT_IN_SEAL, [](Tamper& t) { t.value = Resigned(t, t.otherSeal, Now()); }},
    {"a byte of the maker's signature, re-signed", false, SOFTOES_VERIFY_SEAL_SIGNATURE,
     [](Tamper& t) {
       softoes::SesSeal seal = t.signature.seal;
       seal.makerSignature.back() ^= 1;
       ASSERT_TRUE(softoes::EncodeSeal(seal));
       t.value = Resigned(t, seal.der, Now());
     }},
    {"signed before the seal was valid", false, SOFTOES_VERIFY_SEAL_VALIDITY,
     [](Tamper& t) { t.value = Resigned(t, t.signature.seal.der, *t.signature.seal.validStart.epoch - 3600); }},
    // The seal is valid from a day back, the certificate from ten minutes.
    {"signed before the signer certificate was valid", false, SOFTOES_VERIFY_CERT_VALIDITY,
     [](Tamper& t) { t.value = Resigned(t, t.signature.seal.der, Now() - 3600); }},
    {"a trusted root the signer does not chain to", false, SOFTOES_VERIFY_CHAIN,
     [](Tamper& t) {
       softoes::admin::CertRequest root;
       root.id = "other-root";
       root.commonName = "Other Root";
       root.pin = "other-root-pin";
       ASSERT_TRUE(softoes::admin::MakeCa(t.store.dir(), root).ok());
       ASSERT_TRUE(softoes::admin::TrustAddIdentity(t.store.dir(), root.id, &t.trusted).ok());
     }},
};

// Every change of one field of the signed value, of its seal, or of the
// digest fails Verify with softoes' code and message for the check.
TEST_P(RoundTripTest, EveryChangeFailsWithTheReason) {
  ASSERT_NO_FATAL_FAILURE(StartOnTestStore());
  const std::string digest = OpensslSm3("the document");
  const std::string v4Value = Sign(store->sealV4(), digest);
  const std::string v1Value = Sign(store->sealV1(), digest);
  ASSERT_FALSE(v4Value.empty() || v1Value.empty()) << context.ErrorText();

  // Another seal of the same maker, for the second signer only.
  softoes::admin::SealRequest request;
  request.name = "Bob's Seal";
  request.validStart = Now() - 86400;
  request.validEnd = Now() + 86400;
  request.picture = softoes_test::TinyPng();
  request.makerId = softoes_test::kCaId;
  request.makerPin = softoes_test::kCaPin;
  request.signerIds = {softoes_test::kOtherSignerId};
  std::string otherId;
  ASSERT_TRUE(softoes::admin::MakeSeal(store->dir(), request, &otherId).ok());

  for (const Change& change : kChanges) {
    SCOPED_TRACE(change.what);
    const std::string& value = change.v1 ? v1Value : v4Value;
    Tamper t{*store, *softoes::ParseSignature(Raw(value)), value, digest, kDocProperty, store->SealDer(otherId), ""};
    change.apply(t);
    ASSERT_FALSE(HasFatalFailure());
    context.Clear();
    const bool valid = Verify(t.value, t.digest, Str(t.signature.seal.der), t.docProperty);
    if (change.code == SOFTOES_OK) {
      EXPECT_TRUE(valid) << context.ErrorText();
    } else {
      EXPECT_FALSE(valid);
      ExpectRefusal(change.code);
    }
    if (!t.trusted.empty()) {
      ASSERT_TRUE(softoes::admin::TrustRemove(store->dir(), t.trusted).ok());
    }
  }
}

// Wrong PINs through the callback: each Sign's login is refused with the
// component's code and message, and the key locks at the store's limit;
// after that Sign says so without asking for a login, until an
// administrator unlocks the key.
TEST_P(RoundTripTest, WrongPinsReachTheHostAndLockTheKey) {
  ASSERT_NO_FATAL_FAILURE(StartOnTestStore());
  oestest::PinCallback wrong(device, "not-the-pin");
  device->SetOESCallback(&context, &wrong);
  const std::string digest = OpensslSm3("the document");
  auto refusal = [&](int code) -> std::string {
    for (const ZMContextRecord& record : context.Records()) {
      if (record.kind == ZMContextRecord::kOESError && record.code == code) return record.text;
    }
    return "(no record of the code)";
  };
  for (int attempt = 1; attempt <= softoes_test::kMaxPinTries; ++attempt) {
    SCOPED_TRACE(attempt);
    context.Clear();
    EXPECT_EQ(Sign(store->sealV4(), digest), "");
    EXPECT_EQ(wrong.logins, attempt);
    EXPECT_EQ(context.ErrorText(), "OESPlugin_OES::_Login  CallbackLogin failed");
    if (attempt < softoes_test::kMaxPinTries) {
      EXPECT_THAT(refusal(SOFTOES_ERR_PIN_INCORRECT), StartsWith(SoftoesCodeMessage(SOFTOES_ERR_PIN_INCORRECT)));
      EXPECT_THAT(refusal(SOFTOES_ERR_PIN_INCORRECT),
                  HasSubstr(softoes_test::kMaxPinTries - attempt == 1
                                ? std::string("1 try left")
                                : std::to_string(softoes_test::kMaxPinTries - attempt) + " tries left"));
    } else {
      EXPECT_THAT(refusal(SOFTOES_ERR_PIN_LOCKED), StartsWith(SoftoesCodeMessage(SOFTOES_ERR_PIN_LOCKED)));
    }
  }

  // Locked: the right PIN is not even asked for.
  device->SetOESCallback(&context, &callback);
  context.Clear();
  EXPECT_EQ(Sign(store->sealV4(), digest), "");
  EXPECT_EQ(callback.logins, 0);
  EXPECT_EQ(context.OESErrorCode(), SOFTOES_ERR_PIN_LOCKED);
  EXPECT_THAT(context.OESErrorMessage(), StartsWith(SoftoesCodeMessage(SOFTOES_ERR_PIN_LOCKED)));
  EXPECT_THAT(context.ErrorText(), HasSubstr("locked"));

  ASSERT_TRUE(softoes::admin::Unlock(store->dir(), softoes_test::kSignerId, softoes_test::kSoPin).ok());
  EXPECT_NE(Sign(store->sealV4(), digest), "") << context.ErrorText();
  EXPECT_EQ(callback.logins, 1);
}

// With OES_TRACE set, a run with a login writes every C call into softoes,
// one line each, and neither the PIN nor an extended-parameter value in any
// form.
TEST_P(RoundTripTest, TheTraceShowsEveryCallAndNoSecret) {
  ASSERT_NO_FATAL_FAILURE(StartOnTestStore());
  const std::string secret = "approved-by-the-board-7";
  StringPairArray list;
  ASSERT_TRUE(device->GetSealList(&context, provider, session, list));
  const std::string digest = OpensslSm3("the document");
  const std::string value = Sign(store->sealV4(), digest);
  ASSERT_FALSE(value.empty()) << context.ErrorText();
  ASSERT_TRUE(Verify(value, digest, SealData(store->sealV4())));
  // softoes has no parameters: V4 refuses the name (the value masked), the
  // V2 set has no such call.
  EXPECT_EQ(device->SetExtendParam(&context, provider, session, "reason", Text("reason=" + secret)),
            V2() ? RF_OES_UNSUPPORTED : SOFTOES_ERR_UNKNOWN_PARAMETER);
  ASSERT_TRUE(device->CloseOESSession(&context, provider, session,
                                      ZMJsonFactory::ParseJsonString("{\"IsRemove\":true}", -1)));
  loader.Unload();

  const std::string text = ReadFile(TracePath());
  for (const std::string& hidden : {std::string(softoes_test::kSignerPin), secret}) {
    EXPECT_THAT(text, Not(HasSubstr(hidden)));
    EXPECT_THAT(text, Not(HasSubstr(oestest::Fnv1a(hidden))));
  }
  EXPECT_THAT(text, Not(HasSubstr(oestest::Fnv1a("reason=" + secret))));

  const std::vector<std::string> lines = oestest::ReadLines(TracePath());
  const std::regex shape = oestest::TraceLineShape(SoftoesFile());
  std::vector<std::string> calls;
  for (const std::string& line : lines) {
    EXPECT_TRUE(std::regex_match(line, shape)) << line;
    calls.push_back(oestest::TracedFunction(line));
  }

  // Every call of the run, in order: loading, the session, the seal list
  // (V4: the parameter exchange before it), Sign answering 1, its message,
  // the login the callback made, Sign again, Verify, the refused parameter
  // with its message, the close.
  const std::vector<std::string> v4 = {
      "OESV4_GetProtocolVersion", "OESV4_GetProtocolVersion", "OESV4_GetProviderInfo", "OESV4_GetProviderInfo",
      "OESV4_OpenSession",        "OESV4_GetParamNameList",   "OESV4_GetSealList",     "OESV4_GetSealList",
      "OESV4_GetParamNameList",   "OESV4_Sign",               "OESV4_GetErrMessage",   "OESV4_GetErrMessage",
      "OESV4_GetParamNameList",   "OESV4_Login",              "OESV4_Sign",            "OESV4_Verify",
      "OESV4_SetExtendParam",     "OESV4_GetErrMessage",      "OESV4_GetErrMessage",   "OESV4_CloseSession"};
  const std::vector<std::string> v2 = {"OES_Init",        "OES_GetProviderInfo", "OES_GetProviderInfo",
                                       "OES_GetSealList", "OES_GetSealList",     "OES_Sign",
                                       "OES_GetErrMessage", "OES_GetErrMessage", "OES_Login",
                                       "OES_Sign",        "OES_Verify"};
  EXPECT_EQ(calls, V2() ? v2 : v4);

  const std::string prefix = V2() ? "OES_" : "OESV4_";
  const std::vector<std::string> sign = oestest::CallsOf(lines, prefix + "Sign");
  ASSERT_EQ(sign.size(), 2u);
  const std::string inputs = "sealId=" + oestest::Fnv1a(store->sealV4()) + ", docProperty=" +
                             oestest::Fnv1a(kDocProperty) + ", digestData=" + oestest::Fnv1a(digest);
  EXPECT_THAT(sign[0], HasSubstr(inputs));
  EXPECT_THAT(sign[0], HasSubstr(") = 1 [signValue=1048576] "));
  EXPECT_THAT(sign[1], HasSubstr(") = 0 [signValue=" + oestest::Fnv1a(value) + "] "));
  const std::vector<std::string> login = oestest::CallsOf(lines, prefix + "Login");
  ASSERT_EQ(login.size(), 1u);
  EXPECT_THAT(login[0], HasSubstr(V2() ? "OES_Login(pin=***) = 0 [] " : ", pin=***) = 0 [] "));
  const std::vector<std::string> verify = oestest::CallsOf(lines, prefix + "Verify");
  ASSERT_EQ(verify.size(), 1u);
  EXPECT_THAT(verify[0], HasSubstr("digestData=" + oestest::Fnv1a(digest)));
  EXPECT_THAT(verify[0], HasSubstr("signValue=" + oestest::Fnv1a(value)));
  EXPECT_THAT(verify[0], HasSubstr(") = 0 [] "));
  if (!V2()) {
    EXPECT_THAT(oestest::CallsOf(lines, "OESV4_SetExtendParam"),
                ElementsAre(HasSubstr("name=" + oestest::Fnv1a("reason") + ", value=***) = 8200 [] ")));
  }
}

// The store as the tool makes it (init, make-ca, make-cert, make-seal)
// serves a host: it lists the seal, shows its picture, signs after the login
// through the callback, verifies, and refuses a changed digest with the
// reason.
TEST_P(RoundTripTest, AStoreMadeWithTheToolServesTheHost) {
  const std::string storeDir = dir / "tool-store";
  const std::string picture = dir.Write("seal.png", Str(softoes_test::TinyPng()));
  softoes_test::ScopedEnv rootPin("ROUNDTRIP_ROOT_PIN", "tool-root-pin");
  softoes_test::ScopedEnv signerPin("ROUNDTRIP_SIGNER_PIN", "tool-signer-pin");
  const softoes_test::Args tool = {"--store", storeDir};
  ASSERT_EQ(softoes_test::Tool(tool, {"init", "--so-pin-env", "ROUNDTRIP_ROOT_PIN"}).status, 0);
  ASSERT_EQ(
      softoes_test::Tool(tool, {"make-ca", "--id", "root", "--cn", "Tool Root", "--pin-env", "ROUNDTRIP_ROOT_PIN"})
          .status,
      0);
  ASSERT_EQ(softoes_test::Tool(tool, {"make-cert", "--id", "signer", "--cn", "Tool Signer", "--issuer", "root",
                                      "--issuer-pin-env", "ROUNDTRIP_ROOT_PIN", "--pin-env", "ROUNDTRIP_SIGNER_PIN"})
                .status,
            0);
  const softoes_test::ToolResult seal = softoes_test::Tool(
      tool, {"--json", "make-seal", "--name", "Tool Seal", "--picture", picture, "--width", "30", "--height", "20",
             "--maker", "root", "--maker-pin-env", "ROUNDTRIP_ROOT_PIN", "--signer", "signer"});
  ASSERT_EQ(seal.status, 0) << seal.out;
  const std::string esId = nlohmann::json::parse(seal.out, nullptr, false).value("esId", "");
  ASSERT_FALSE(esId.empty()) << seal.out;

  ASSERT_NO_FATAL_FAILURE(Start(storeDir));
  oestest::PinCallback login(device, "tool-signer-pin");
  device->SetOESCallback(&context, &login);

  StringPairArray list;
  ASSERT_TRUE(device->GetSealList(&context, provider, session, list)) << context.ErrorText();
  EXPECT_THAT(oestest::Pairs(list), ElementsAre(Pair(esId, "Tool Seal")));
  SealImage image;
  ASSERT_TRUE(device->GetSealImage(&context, provider, session, Text(esId), 0, &image)) << context.ErrorText();
  EXPECT_EQ(Bytes(image.imageData), Str(softoes_test::TinyPng()));
  EXPECT_EQ(image.width, 30);
  EXPECT_EQ(image.height, 20);

  const std::string digest = OpensslSm3("the document");
  const std::string value = Sign(esId, digest);
  ASSERT_FALSE(value.empty()) << context.ErrorText();
  EXPECT_EQ(login.logins, 1);
  const std::string sealData = Str(softoes::ParseSignature(Raw(value))->seal.der);
  EXPECT_TRUE(Verify(value, digest, sealData)) << context.ErrorText();
  std::string changed = digest;
  changed[7] ^= 1;
  context.Clear();
  EXPECT_FALSE(Verify(value, changed, sealData));
  ExpectRefusal(SOFTOES_VERIFY_DATA_HASH);
}

INSTANTIATE_TEST_SUITE_P(Adapters, RoundTripTest, ::testing::Values(Road{"V4", false}, Road{"V2", true}),
                         [](const ::testing::TestParamInfo<Road>& info) { return std::string(info.param.name); });

}  // namespace
