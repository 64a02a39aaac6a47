// A V2 test component on the format library, for oeshost's tests without
// softoes: one seal, real SES values with real SM2 signatures, and Verify
// through the library's checks. After each Verify its OES_VERIFYINFO message
// is the verify detail, or, built with OESHOST_TEST_NO_DETAIL, a plain
// sentence, so that both of oeshost's readings are exercised.
//
// Its material comes from the folder OESHOST_TEST_COMPONENT_DIR names,
// which the tests make: seal.der (the seal), signer.pem (the signer's key,
// PKCS#8 PEM) and root.der (the root Verify checks chains against). Every
// call that needs the folder fails without it; Verify then says in its
// detail that it checked nothing.
#include <openssl/pem.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>

#include "oes/oes_api.h"
#include "zmses/crypto.h"
#include "zmses/ses.h"

namespace {

using namespace zmses;

constexpr int kNoFolder = 0x6001;
constexpr int kUnknownSeal = 0x6002;
constexpr int kBadArgument = 0x6003;
constexpr int kBufferTooSmall = 0x6004;
constexpr int kNotOffered = 0x6005;
constexpr int kNotASignedValue = 0x6006;
constexpr int kSigningFailed = 0x6007;
constexpr int kNotVerified = 0x6100;  // + the index of the first check that did not pass

#if defined(OESHOST_TEST_NO_DETAIL)
constexpr char kName[] = "plain-test";
#else
constexpr char kName[] = "detail-test";
#endif

struct Material {
  SesSeal seal;
  PkeyPtr key;
  Bytes root;
};

// The V2 adapter serialises the calls into a library; the lock keeps the
// component right without that.
std::mutex g_mutex;
std::string g_verifyInfo = "no verification yet";

Bytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::optional<Material> Load() {
  const char* dir = std::getenv("OESHOST_TEST_COMPONENT_DIR");
  if (dir == nullptr) return std::nullopt;
  const std::string folder(dir);
  std::optional<SesSeal> seal = ParseSeal(ReadFile(folder + "/seal.der"));
  const Bytes pem = ReadFile(folder + "/signer.pem");
  BioPtr bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  PkeyPtr key(bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr) : nullptr);
  Bytes root = ReadFile(folder + "/root.der");
  if (!seal || !key || seal->certs.empty() || root.empty()) return std::nullopt;
  return Material{std::move(*seal), std::move(key), std::move(root)};
}

bool Read(const unsigned char* data, int length, Bytes* out) {
  if (length < 0 || (data == nullptr && length > 0)) return false;
  out->assign(data, data + length);
  return true;
}

// One output by the length protocol: a null buffer or a capacity of 0 asks
// for the length; a capacity below it gets the length and a refusal.
bool Put(const void* data, std::size_t length, unsigned char* out, int* outLength, bool* tooSmall) {
  if (outLength == nullptr) return false;
  const int needed = static_cast<int>(length);
  if (out != nullptr && *outLength != 0) {
    if (*outLength < needed) {
      *tooSmall = true;
    } else if (length > 0) {
      std::copy_n(static_cast<const unsigned char*>(data), length, out);
    }
  }
  *outLength = needed;
  return true;
}
int PutAll(std::initializer_list<std::pair<std::string, std::pair<unsigned char*, int*>>> outputs) {
  bool tooSmall = false;
  for (const auto& [bytes, out] : outputs) {
    if (!Put(bytes.data(), bytes.size(), out.first, out.second, &tooSmall)) return kBadArgument;
  }
  return tooSmall ? kBufferTooSmall : OES_OK;
}
std::string Text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// What the last Verify leaves for GetErrMessage(OES_VERIFYINFO).
void Answer(const VerifyDetail& detail, const std::string& sentence) {
#if defined(OESHOST_TEST_NO_DETAIL)
  (void)detail;
  g_verifyInfo = sentence;
#else
  (void)sentence;
  g_verifyInfo = detail.Format();
#endif
}

// The detail of a Verify that stopped before its checks.
unsigned long Stopped(int code, bool signatureFails, const std::string& reason) {
  VerifyDetail detail;
  detail.SetReported(DetailState::kNotChecked, signatureFails ? "not reached" : reason);
  if (signatureFails) detail.Set(DetailCheck::kSignature, DetailState::kFail, reason);
  Answer(detail, "Verify stopped: " + reason);
  return static_cast<unsigned long>(code);
}

// A signed value made once stays the answer to a second call with the same
// inputs, so that a length query and the call after it see one signature.
struct LastSign {
  Bytes inputs;
  Bytes value;
} g_lastSign;

}  // namespace

extern "C" {

OES_API int OES_CALL OES_GetProviderInfo(unsigned char* name, int* nameLen, unsigned char* company, int* companyLen,
                                         unsigned char* version, int* versionLen, unsigned char* extend,
                                         int* extendLen) {
  return PutAll({{kName, {name, nameLen}},
                 {"oeshost tests", {company, companyLen}},
                 {"1.0", {version, versionLen}},
                 {"", {extend, extendLen}}});
}

OES_API int OES_CALL OES_GetSealList(unsigned char* list, int* listLen) {
  std::lock_guard<std::mutex> lock(g_mutex);
  const std::optional<Material> material = Load();
  if (!material) return kNoFolder;
  return PutAll({{material->seal.esId + '\0' + material->seal.name + '\0' + '\0', {list, listLen}}});
}

OES_API int OES_CALL OES_GetSeal(unsigned char* id, int idLen, unsigned char* data, int* dataLen) {
  std::lock_guard<std::mutex> lock(g_mutex);
  Bytes wanted;
  if (!Read(id, idLen, &wanted)) return kBadArgument;
  const std::optional<Material> material = Load();
  if (!material) return kNoFolder;
  if (Text(wanted) != material->seal.esId && Text(wanted) != material->seal.name) return kUnknownSeal;
  return PutAll({{Text(material->seal.der), {data, dataLen}}});
}

OES_API int OES_CALL OES_GetSealInfo(unsigned char*, int, unsigned char*, int*, unsigned char*, int*, unsigned char*,
                                     int*, unsigned char*, int*, unsigned char*, int*, unsigned char*, int*,
                                     unsigned char*, int*, unsigned char*, int*, unsigned char*, int*, unsigned char*,
                                     int*, unsigned char*, int*) {
  return kNotOffered;
}

OES_API int OES_CALL OES_GetSealImage(unsigned char* sealData, int sealDataLen, int, unsigned char* image,
                                      int* imageLen, int* width, int* height) {
  Bytes der;
  if (!Read(sealData, sealDataLen, &der) || width == nullptr || height == nullptr) return kBadArgument;
  const std::optional<SesSeal> seal = ParseSeal(der);
  if (!seal) return kUnknownSeal;
  *width = static_cast<int>(seal->picture.width);
  *height = static_cast<int>(seal->picture.height);
  return PutAll({{Text(seal->picture.data), {image, imageLen}}});
}

OES_API int OES_CALL OES_GetSignMethod(unsigned char* method, int* methodLen) {
  return PutAll({{kOidSm2WithSm3, {method, methodLen}}});
}

OES_API int OES_CALL OES_GetSignDateTime(unsigned char* time, int* timeLen) {
  return PutAll({{FormatGeneralizedTime(static_cast<std::int64_t>(std::time(nullptr))), {time, timeLen}}});
}

OES_API int OES_CALL OES_GetDigestMethod(unsigned char* method, int* methodLen) {
  return PutAll({{kOidSm3, {method, methodLen}}});
}

OES_API unsigned long OES_CALL OES_Digest(unsigned char* data, int dataLen, unsigned char*, int, unsigned char* digest,
                                          int* digestLen) {
  Bytes input;
  if (!Read(data, dataLen, &input)) return kBadArgument;
  return static_cast<unsigned long>(PutAll({{Text(Sm3(input)), {digest, digestLen}}}));
}

OES_API unsigned long OES_CALL OES_Sign(unsigned char* sealId, int sealIdLen, unsigned char* docProperty,
                                        int docPropertyLen, unsigned char* digest, int digestLen, unsigned char*, int,
                                        unsigned char*, int, unsigned char* value, int* valueLen) {
  std::lock_guard<std::mutex> lock(g_mutex);
  Bytes id, property, hash;
  if (!Read(sealId, sealIdLen, &id) || !Read(docProperty, docPropertyLen, &property) ||
      !Read(digest, digestLen, &hash) || hash.empty()) {
    return kBadArgument;
  }
  Bytes inputs = id;
  inputs.push_back(0);
  inputs.insert(inputs.end(), property.begin(), property.end());
  inputs.push_back(0);
  inputs.insert(inputs.end(), hash.begin(), hash.end());
  if (inputs != g_lastSign.inputs) {
    std::optional<Material> material = Load();
    if (!material) return kNoFolder;
    if (Text(id) != material->seal.esId && Text(id) != material->seal.name) return kUnknownSeal;
    SesSignature signature;
    signature.layout = material->seal.layout;
    signature.version = material->seal.version;
    signature.seal = std::move(material->seal);
    const std::int64_t now = static_cast<std::int64_t>(std::time(nullptr));
    const std::string time = FormatGeneralizedTime(now);
    signature.timeInfo.type = V_ASN1_GENERALIZEDTIME;
    signature.timeInfo.bytes.assign(time.begin(), time.end());
    signature.signTime = now;
    signature.dataHash.type = V_ASN1_BIT_STRING;
    signature.dataHash.bytes = hash;
    signature.propertyInfo = Text(property);
    signature.signerCert = signature.seal.certs.front();
    if (!SignSignature(signature, material->key.get())) return kSigningFailed;
    g_lastSign = LastSign{inputs, signature.der};
  }
  return static_cast<unsigned long>(PutAll({{Text(g_lastSign.value), {value, valueLen}}}));
}

OES_API unsigned long OES_CALL OES_Verify(unsigned char*, int, unsigned char*, int, unsigned char* digest,
                                          int digestLen, unsigned char*, int, unsigned char*, int, unsigned char* value,
                                          int valueLen, int) {
  std::lock_guard<std::mutex> lock(g_mutex);
  Bytes hash, signedValue;
  if (!Read(digest, digestLen, &hash) || !Read(value, valueLen, &signedValue) || hash.empty()) {
    return Stopped(kBadArgument, false, "no digest to check against");
  }
  const std::optional<Material> material = Load();
  if (!material) return Stopped(kNoFolder, false, "the component's folder is missing");
  if (signedValue.empty()) return Stopped(kNotASignedValue, true, "the signed value is empty");
  std::string why;
  const std::optional<SesSignature> signature = ParseSignature(signedValue, &why);
  if (!signature) return Stopped(kNotASignedValue, true, "not a signed value: " + why);
  const VerifyReport report = VerifySignedValue(hash, *signature, {material->root});
  const int first = report.FirstStopped();
  Answer(report.Detail(), first < 0 ? "verified" : "not verified: " + report.checks[first].reason);
  return first < 0 ? OES_OK : static_cast<unsigned long>(kNotVerified + first);
}

OES_API int OES_CALL OES_GetErrMessage(unsigned long code, unsigned char* message, int* messageLen) {
  std::lock_guard<std::mutex> lock(g_mutex);
  std::string text;
  if (code == OES_VERIFYINFO) {
    text = g_verifyInfo;
  } else if (code >= static_cast<unsigned long>(kNotVerified) && code < kNotVerified + VerifyReport::kChecks) {
    text = "the signed value does not verify";
  } else {
    switch (code) {
      case kNoFolder:
        text = "the component's folder is missing";
        break;
      case kUnknownSeal:
        text = "no such seal";
        break;
      case kBadArgument:
        text = "an argument is missing or malformed";
        break;
      case kBufferTooSmall:
        text = "the buffer is too small";
        break;
      case kNotOffered:
        text = "not offered by this component";
        break;
      case kNotASignedValue:
        text = "not a signed value";
        break;
      case kSigningFailed:
        text = "signing failed";
        break;
      default:
        text = "unknown code";
    }
  }
  return PutAll({{text, {message, messageLen}}});
}

}  // extern "C"
