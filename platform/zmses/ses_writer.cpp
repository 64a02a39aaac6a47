// The writer: plain structs to strict DER through the same templates. The
// template structures are filled with borrowed pointers to objects an Arena
// owns, so every path frees them.
#include "ses_internal.h"

namespace zmses {

namespace {

using namespace ses;

bool Fail(std::string* why, const char* reason) {
  if (why != nullptr) *why = reason;
  return false;
}

// IA5String for ASCII text; UTF8String for text that is not, which an
// IA5String cannot hold.
int TextType(const std::string& text) {
  for (unsigned char c : text) {
    if (c >= 0x80) return V_ASN1_UTF8STRING;
  }
  return V_ASN1_IA5STRING;
}

bool EncodeSealInfo(const SesSeal& seal, Bytes* out, std::string* why) {
  Arena arena;
  SES_HEADER header{arena.Any(V_ASN1_IA5STRING, seal.headerId), arena.Integer(seal.version),
                    arena.Any(V_ASN1_IA5STRING, seal.vendorId)};
  STACK_OF(ASN1_TYPE)* certList =
      arena.Keep(sk_ASN1_TYPE_new_null(), [](STACK_OF(ASN1_TYPE) * stack) { sk_ASN1_TYPE_free(stack); });
  for (const Bytes& cert : seal.certs) {
    if (sk_ASN1_TYPE_push(certList, arena.Any(V_ASN1_OCTET_STRING, cert)) <= 0) throw std::bad_alloc();
  }
  for (const SesCertDigest& digest : seal.certDigests) {
    SES_CERT_DIGEST item{arena.Any(V_ASN1_PRINTABLESTRING, digest.type),
                         arena.String(V_ASN1_OCTET_STRING, digest.value)};
    Bytes der;
    if (!Encode(i2d_SES_CERT_DIGEST, &item, &der)) return Fail(why, "a certificate digest cannot be encoded");
    if (sk_ASN1_TYPE_push(certList, arena.Any(V_ASN1_SEQUENCE, der)) <= 0) throw std::bad_alloc();
  }
  SES_PROPERTY property{arena.Integer(seal.type),
                        arena.Any(V_ASN1_UTF8STRING, seal.name),
                        seal.certListType ? arena.Integer(*seal.certListType) : nullptr,
                        certList,
                        arena.Time(seal.createDate),
                        arena.Time(seal.validStart),
                        arena.Time(seal.validEnd)};
  SES_PICTURE picture{arena.Any(V_ASN1_IA5STRING, seal.picture.type),
                      arena.String(V_ASN1_OCTET_STRING, seal.picture.data), arena.Integer(seal.picture.width),
                      arena.Integer(seal.picture.height)};
  bool ok = true;
  STACK_OF(SES_EXTENSION)* extensions = arena.Extensions(seal.extensions, &ok);
  if (!ok) return Fail(why, "an extension identifier is not an OID");
  SES_SEALINFO info{&header, arena.Any(V_ASN1_IA5STRING, seal.esId), &property, &picture, extensions};
  if (!Encode(i2d_SES_SEALINFO, &info, out)) return Fail(why, "the seal information cannot be encoded");
  return true;
}

bool EncodeSealWith(SesSeal& seal, const Bytes& info, std::string* why) {
  Arena arena;
  ASN1_TYPE* infoAny = arena.Any(V_ASN1_SEQUENCE, info);
  ASN1_OCTET_STRING* cert = arena.String(V_ASN1_OCTET_STRING, seal.makerCert);
  ASN1_OBJECT* algorithm = arena.Object(seal.makerAlgorithm);
  if (algorithm == nullptr) return Fail(why, "the maker's algorithm is not an OID");
  ASN1_BIT_STRING* signature = arena.String(V_ASN1_BIT_STRING, seal.makerSignature);
  Bytes der;
  Bytes makerSigned;
  if (seal.layout == SesLayout::kV4) {
    SES_SEAL_V4 v4{infoAny, cert, algorithm, signature};
    if (!Encode(i2d_SES_SEAL_V4, &v4, &der)) return Fail(why, "the seal cannot be encoded");
    makerSigned = info;
  } else {
    SES_SIGNINFO_V1 signInfo{cert, algorithm, signature};
    SES_SEAL_V1 v1{infoAny, &signInfo};
    SES_SEAL_V1_TBS tbs{infoAny, cert, algorithm};
    if (!Encode(i2d_SES_SEAL_V1, &v1, &der) || !Encode(i2d_SES_SEAL_V1_TBS, &tbs, &makerSigned)) {
      return Fail(why, "the seal cannot be encoded");
    }
  }
  seal.der = std::move(der);
  seal.sealInfoDer = info;
  seal.makerSigned = std::move(makerSigned);
  return true;
}

// The v1 maker signs the flattened seal, which holds the certificate and the
// algorithm: those are set before the bytes to sign are made.
bool MakerSignedBytes(const SesSeal& seal, const Bytes& info, Bytes* out, std::string* why) {
  if (seal.layout == SesLayout::kV4) {
    *out = info;
    return true;
  }
  Arena arena;
  ASN1_OBJECT* algorithm = arena.Object(seal.makerAlgorithm);
  if (algorithm == nullptr) return Fail(why, "the maker's algorithm is not an OID");
  SES_SEAL_V1_TBS tbs{arena.Any(V_ASN1_SEQUENCE, info), arena.String(V_ASN1_OCTET_STRING, seal.makerCert), algorithm};
  if (!Encode(i2d_SES_SEAL_V1_TBS, &tbs, out)) return Fail(why, "the seal cannot be encoded");
  return true;
}

bool EncodeTbs(const SesSignature& signature, Bytes* out, std::string* why) {
  if (signature.seal.der.empty()) return Fail(why, "the signed value has no encoded seal");
  Arena arena;
  ASN1_INTEGER* version = arena.Integer(signature.version);
  ASN1_TYPE* eseal = arena.Any(V_ASN1_SEQUENCE, signature.seal.der);
  ASN1_TYPE* timeInfo = arena.Any(signature.timeInfo.type, signature.timeInfo.bytes);
  ASN1_TYPE* dataHash = arena.Any(signature.dataHash.type, signature.dataHash.bytes);
  ASN1_TYPE* propertyInfo = arena.Any(TextType(signature.propertyInfo), signature.propertyInfo);
  if (signature.layout == SesLayout::kV4) {
    bool ok = true;
    STACK_OF(SES_EXTENSION)* extensions = arena.Extensions(signature.extensions, &ok);
    if (!ok) return Fail(why, "an extension identifier is not an OID");
    SES_TBS_V4 tbs{version, eseal, timeInfo, dataHash, propertyInfo, extensions, nullptr};
    if (!Encode(i2d_SES_TBS_V4, &tbs, out)) return Fail(why, "the signed part cannot be encoded");
    return true;
  }
  ASN1_OBJECT* algorithm = arena.Object(signature.algorithm);
  if (algorithm == nullptr) return Fail(why, "the signature algorithm is not an OID");
  SES_TBS_V1 tbs{version,  eseal,        timeInfo,
                 dataHash, propertyInfo, arena.String(V_ASN1_OCTET_STRING, signature.signerCert),
                 algorithm};
  if (!Encode(i2d_SES_TBS_V1, &tbs, out)) return Fail(why, "the signed part cannot be encoded");
  return true;
}

bool EncodeSignatureWith(SesSignature& signature, const Bytes& tbs, std::string* why) {
  Arena arena;
  ASN1_TYPE* toSign = arena.Any(V_ASN1_SEQUENCE, tbs);
  ASN1_BIT_STRING* value = arena.String(V_ASN1_BIT_STRING, signature.signature);
  Bytes der;
  if (signature.layout == SesLayout::kV4) {
    ASN1_OBJECT* algorithm = arena.Object(signature.algorithm);
    if (algorithm == nullptr) return Fail(why, "the signature algorithm is not an OID");
    ASN1_BIT_STRING* stamp = signature.timeStamp ? arena.String(V_ASN1_BIT_STRING, *signature.timeStamp) : nullptr;
    SES_SIGNATURE_V4 v4{toSign, arena.String(V_ASN1_OCTET_STRING, signature.signerCert), algorithm, value, stamp,
                        nullptr};
    if (!Encode(i2d_SES_SIGNATURE_V4, &v4, &der)) return Fail(why, "the signed value cannot be encoded");
  } else {
    SES_SIGNATURE_V1 v1{toSign, value};
    if (!Encode(i2d_SES_SIGNATURE_V1, &v1, &der)) return Fail(why, "the signed value cannot be encoded");
  }
  signature.der = std::move(der);
  signature.tbsDer = tbs;
  return true;
}

bool SignSealStep(SesSeal& seal, EVP_PKEY* makerKey, std::string* why) {
  seal.makerAlgorithm = kOidSm2WithSm3;
  Bytes info;
  Bytes toSign;
  if (!EncodeSealInfo(seal, &info, why) || !MakerSignedBytes(seal, info, &toSign, why)) return false;
  std::optional<Bytes> signature = Sm2Sign(makerKey, toSign);
  if (!signature) return Fail(why, "the maker's key cannot make an SM2 signature");
  seal.makerSignature = std::move(*signature);
  return EncodeSealWith(seal, info, why);
}

bool SignSignatureStep(SesSignature& signature, EVP_PKEY* signerKey, std::string* why) {
  signature.algorithm = kOidSm2WithSm3;
  Bytes tbs;
  if (!EncodeTbs(signature, &tbs, why)) return false;
  std::optional<Bytes> value = Sm2Sign(signerKey, tbs);
  if (!value) return Fail(why, "the signer's key cannot make an SM2 signature");
  signature.signature = std::move(*value);
  return EncodeSignatureWith(signature, tbs, why);
}

}  // namespace

bool EncodeSeal(SesSeal& seal, std::string* why) {
  return Guarded(why, [&] {
    Bytes info;
    return EncodeSealInfo(seal, &info, why) && EncodeSealWith(seal, info, why);
  });
}

bool SignSeal(SesSeal& seal, EVP_PKEY* makerKey, std::string* why) {
  return Guarded(why, [&] { return SignSealStep(seal, makerKey, why); });
}

bool EncodeSignature(SesSignature& signature, std::string* why) {
  return Guarded(why, [&] {
    Bytes tbs;
    return EncodeTbs(signature, &tbs, why) && EncodeSignatureWith(signature, tbs, why);
  });
}

bool SignSignature(SesSignature& signature, EVP_PKEY* signerKey, std::string* why) {
  return Guarded(why, [&] { return SignSignatureStep(signature, signerKey, why); });
}

}  // namespace zmses
