// SignedData: the reader on the bounded cursor (BER rewritten as DER
// first), the writer through the templates of signed_data_asn1.h.
#include "zmses/signed_data.h"

#include <climits>
#include <deque>

#include "ses_internal.h"
#include "signed_data_asn1.h"
#include "signed_data_internal.h"
#include "zmses/der.h"

namespace zmses {

namespace {

using namespace ses;

constexpr unsigned char kDerContextOne = 0xA1;     // [1], constructed
constexpr unsigned char kDerKeyIdentifier = 0x80;  // [0], primitive (CMS subjectKeyIdentifier)
constexpr unsigned char kDerUtcTime = 0x17;
constexpr unsigned char kDerGeneralizedTime = 0x18;

bool Fail(std::string* why, const std::string& reason) {
  if (why != nullptr) *why = reason;
  return false;
}

Bytes BytesOfView(const DerReader& reader) { return Bytes(reader.Data(), reader.Data() + reader.Remaining()); }

// The dotted text of an OBJECT IDENTIFIER's content octets.
bool OidOf(const DerReader& content, std::string* dotted) {
  if (content.Empty() || content.Remaining() > 255) return false;
  Bytes der{kDerOid, static_cast<unsigned char>(content.Remaining())};
  der.insert(der.end(), content.Data(), content.Data() + content.Remaining());
  const unsigned char* p = der.data();
  ObjectPtr object(d2i_ASN1_OBJECT(nullptr, &p, static_cast<long>(der.size())));
  if (!object) return false;
  *dotted = OidText(object.get());
  return !dotted->empty();
}

bool ReadOid(DerReader& in, std::string* dotted) {
  DerReader content;
  return in.Read(kDerOid, &content) && OidOf(content, dotted);
}

bool ReadSmallInteger(DerReader& in, long* value) {
  DerReader content;
  if (!in.Read(kDerInteger, &content) || content.Empty() || content.Remaining() > 4) return false;
  long v = (content.Data()[0] & 0x80) ? -1 : 0;
  for (std::size_t i = 0; i < content.Remaining(); ++i)
    v = static_cast<long>((static_cast<unsigned long>(v) << 8) | content.Data()[i]);
  *value = v;
  return true;
}

// AlgorithmIdentifier: the OID; parameters, if any, are passed over.
bool ReadAlgorithm(DerReader& in, std::string* oid) {
  DerReader fields;
  if (!in.Read(kDerSequence, &fields) || !ReadOid(fields, oid)) return false;
  if (!fields.Empty() && !fields.Skip()) return false;
  return fields.Empty();
}

// Attribute ::= SEQUENCE { type, values SET OF ANY }, within `content`.
bool ReadAttributes(DerReader content, std::vector<Attribute>* out) {
  while (!content.Empty()) {
    DerReader fields;
    DerReader values;
    Attribute attribute;
    if (!content.Read(kDerSequence, &fields) || !ReadOid(fields, &attribute.oid) || !fields.Read(kDerSet, &values) ||
        !fields.Empty()) {
      return false;
    }
    while (!values.Empty()) {
      DerElement value;
      if (!values.ReadElement(&value)) return false;
      attribute.values.push_back(BytesOfView(value.whole));
    }
    out->push_back(std::move(attribute));
  }
  return true;
}

bool ReadSigner(DerReader& in, SignerInfo* signer, std::string* why) {
  DerReader fields;
  if (!in.Read(kDerSequence, &fields)) return Fail(why, "a SignerInfo is not a SEQUENCE");
  if (!ReadSmallInteger(fields, &signer->version)) return Fail(why, "a SignerInfo's version is not a small number");
  unsigned char next = 0;
  if (!fields.Peek(&next)) return Fail(why, "a SignerInfo ends after its version");
  if (next == kDerKeyIdentifier) {
    DerReader keyId;
    fields.Read(kDerKeyIdentifier, &keyId);
    signer->subjectKeyId = BytesOfView(keyId);
  } else {
    DerReader issuerSerial;
    DerElement issuer;
    DerElement serial;
    if (!fields.Read(kDerSequence, &issuerSerial) || !issuerSerial.ReadElement(&issuer) ||
        issuer.identifier != kDerSequence || !issuerSerial.ReadElement(&serial) || serial.identifier != kDerInteger ||
        !issuerSerial.Empty()) {
      return Fail(why, "a SignerInfo's issuer and serial number do not decode");
    }
    signer->issuer = BytesOfView(issuer.whole);
    signer->serial = BytesOfView(serial.whole);
  }
  if (!ReadAlgorithm(fields, &signer->digestAlgorithm))
    return Fail(why, "a SignerInfo's digest algorithm does not decode");
  DerElement authenticated;
  if (fields.Peek(&next) && next == kDerContextZero && fields.ReadElement(&authenticated)) {
    signer->hasAuthenticated = true;
    if (!ReadAttributes(authenticated.content, &signer->authenticated)) {
      return Fail(why, "the authenticated attributes do not decode");
    }
    // What the signature covers: the same bytes under the SET tag.
    signer->authenticatedDer = BytesOfView(authenticated.whole);
    signer->authenticatedDer[0] = kDerSet;
  }
  if (!ReadAlgorithm(fields, &signer->signatureAlgorithm)) {
    return Fail(why, "a SignerInfo's signature algorithm does not decode");
  }
  DerReader signature;
  if (!fields.Read(kDerOctetString, &signature)) return Fail(why, "a SignerInfo's signature is not an OCTET STRING");
  signer->signature = BytesOfView(signature);
  DerReader unauthenticated;
  if (fields.Read(kDerContextOne, &unauthenticated) && !ReadAttributes(unauthenticated, &signer->unauthenticated)) {
    return Fail(why, "the unauthenticated attributes do not decode");
  }
  if (!fields.Empty()) return Fail(why, "a SignerInfo has more fields than it may");
  return true;
}

// Every element of a SET (or [n] IMPLICIT SET), each whole as found.
bool ReadElements(DerReader content, std::vector<Bytes>* out) {
  while (!content.Empty()) {
    DerElement element;
    if (!content.ReadElement(&element)) return false;
    out->push_back(BytesOfView(element.whole));
  }
  return true;
}

bool ReadSignedDataFields(DerReader fields, SignedData* value, std::string* why) {
  if (!ReadSmallInteger(fields, &value->version)) return Fail(why, "the SignedData's version is not a small number");
  DerReader algorithms;
  if (!fields.Read(kDerSet, &algorithms)) return Fail(why, "the SignedData's digest algorithms are not a SET");
  while (!algorithms.Empty()) {
    std::string oid;
    if (!ReadAlgorithm(algorithms, &oid)) return Fail(why, "a digest algorithm does not decode");
    value->digestAlgorithms.push_back(oid);
  }
  DerReader contentInfo;
  if (!fields.Read(kDerSequence, &contentInfo) || !ReadOid(contentInfo, &value->contentType)) {
    return Fail(why, "the SignedData's content information does not decode");
  }
  DerReader explicitContent;
  if (contentInfo.Read(kDerContextZero, &explicitContent)) {
    DerElement content;
    if (!explicitContent.ReadElement(&content) || !explicitContent.Empty()) {
      return Fail(why, "the SignedData's content is not one element");
    }
    value->contentIsOctetString = content.identifier == kDerOctetString;
    value->content = BytesOfView(value->contentIsOctetString ? content.content : content.whole);
  }
  if (!contentInfo.Empty()) return Fail(why, "the SignedData's content information has more fields than it may");
  DerReader certificates;
  if (fields.Read(kDerContextZero, &certificates) && !ReadElements(certificates, &value->certificates)) {
    return Fail(why, "the SignedData's certificates do not decode");
  }
  DerReader crls;
  if (fields.Read(kDerContextOne, &crls) && !ReadElements(crls, &value->crls)) {
    return Fail(why, "the SignedData's CRLs do not decode");
  }
  DerReader signers;
  if (!fields.Read(kDerSet, &signers)) return Fail(why, "the SignedData's signer information is not a SET");
  while (!signers.Empty()) {
    SignerInfo signer;
    if (!ReadSigner(signers, &signer, why)) return false;
    value->signers.push_back(std::move(signer));
  }
  if (value->signers.empty()) return Fail(why, "the SignedData has no signer");
  if (!fields.Empty()) return Fail(why, "the SignedData has more fields than it may");
  return true;
}

const Bytes* FirstValue(const std::vector<Attribute>& attributes, const std::string& oid) {
  for (const Attribute& attribute : attributes) {
    if (attribute.oid == oid && !attribute.values.empty()) return &attribute.values.front();
  }
  return nullptr;
}

STACK_OF(ZMSES_ATTRIBUTE) * AttributeStack(Arena& arena, const std::vector<Attribute>& attributes) {
  STACK_OF(ZMSES_ATTRIBUTE)* stack =
      arena.Keep(sk_ZMSES_ATTRIBUTE_new_null(), [](STACK_OF(ZMSES_ATTRIBUTE) * s) { sk_ZMSES_ATTRIBUTE_free(s); });
  for (const Attribute& attribute : attributes) {
    ZMSES_ATTRIBUTE* item = arena.Keep(ZMSES_ATTRIBUTE_new(), ZMSES_ATTRIBUTE_free);
    ASN1_OBJECT* type = OBJ_txt2obj(attribute.oid.c_str(), 1);
    if (type == nullptr) throw EncodeError("an attribute type is not an OID");
    ASN1_OBJECT_free(item->type);
    item->type = type;  // freed with the item
    for (const Bytes& value : attribute.values) {
      const unsigned char* p = value.data();
      ASN1_TYPE* any = d2i_ASN1_TYPE(nullptr, &p, static_cast<long>(value.size()));
      if (any == nullptr) throw EncodeError("an attribute value is not DER");
      if (sk_ASN1_TYPE_push(item->values, any) <= 0) {  // freed with the item
        ASN1_TYPE_free(any);
        throw std::bad_alloc();
      }
    }
    if (sk_ZMSES_ATTRIBUTE_push(stack, item) <= 0) throw std::bad_alloc();
  }
  return stack;
}

Bytes AttributesDer(STACK_OF(ZMSES_ATTRIBUTE) * stack) {
  unsigned char* der = nullptr;
  const int length = ASN1_item_i2d(reinterpret_cast<ASN1_VALUE*>(stack), &der, ASN1_ITEM_rptr(ZMSES_ATTRIBUTES));
  Bytes out;
  if (length > 0) out.assign(der, der + length);
  OPENSSL_free(der);
  return out;
}

STACK_OF(ASN1_TYPE) * AnyStack(Arena& arena, const std::vector<Bytes>& elements) {
  STACK_OF(ASN1_TYPE)* stack =
      arena.Keep(sk_ASN1_TYPE_new_null(), [](STACK_OF(ASN1_TYPE) * s) { sk_ASN1_TYPE_free(s); });
  for (const Bytes& element : elements) {
    if (sk_ASN1_TYPE_push(stack, arena.AnyOf(element)) <= 0) throw std::bad_alloc();
  }
  return stack;
}

// The template structures of the signers, borrowing what the arena owns;
// a deque keeps their addresses while more are added.
struct SignerTemplates {
  std::deque<ZMSES_ISSUER_SERIAL> sids;
  std::deque<ZMSES_SIGNER_INFO> infos;
};

// One SignerInfo for the template; sets the signer's authenticatedDer.
ZMSES_SIGNER_INFO* SignerTemplate(Arena& arena, SignerTemplates& templates, SignerInfo& signer) {
  if (!signer.subjectKeyId.empty()) throw EncodeError("the writer names signers by issuer and serial only");
  const unsigned char* p = signer.serial.data();
  ASN1_INTEGER* serial = d2i_ASN1_INTEGER(nullptr, &p, static_cast<long>(signer.serial.size()));
  if (serial == nullptr) throw EncodeError("the signer's serial number is not a DER INTEGER");
  arena.Keep(serial, ASN1_INTEGER_free);
  templates.sids.push_back(ZMSES_ISSUER_SERIAL{arena.AnyOf(signer.issuer), serial});
  ZMSES_SIGNER_INFO info{};
  info.version = arena.Integer(signer.version);
  info.sid = &templates.sids.back();
  info.digestAlgorithm = arena.Algorithm(signer.digestAlgorithm);
  if (signer.hasAuthenticated || !signer.authenticated.empty()) {
    info.authenticated = AttributeStack(arena, signer.authenticated);
    signer.hasAuthenticated = true;
    signer.authenticatedDer = AttributesDer(info.authenticated);
    if (signer.authenticatedDer.empty()) throw EncodeError("the authenticated attributes cannot be encoded");
  }
  info.signatureAlgorithm = arena.Algorithm(signer.signatureAlgorithm);
  info.signature = arena.String(V_ASN1_OCTET_STRING, signer.signature);
  if (!signer.unauthenticated.empty()) info.unauthenticated = AttributeStack(arena, signer.unauthenticated);
  templates.infos.push_back(info);
  return &templates.infos.back();
}

bool EncodeStep(SignedData& value, std::string* why) {
  Arena arena;
  ZMSES_SIGNED_DATA data{};
  data.version = arena.Integer(value.version);
  data.digestAlgorithms = arena.Keep(sk_X509_ALGOR_new_null(), [](STACK_OF(X509_ALGOR) * s) { sk_X509_ALGOR_free(s); });
  for (const std::string& oid : value.digestAlgorithms) {
    if (sk_X509_ALGOR_push(data.digestAlgorithms, arena.Algorithm(oid)) <= 0) throw std::bad_alloc();
  }
  ASN1_OBJECT* contentType = arena.Object(value.contentType);
  if (contentType == nullptr) return Fail(why, "the content type is not an OID");
  ZMSES_CONTENT_INFO contentInfo{contentType, nullptr};
  if (value.content) {
    contentInfo.content =
        value.contentIsOctetString ? arena.Any(V_ASN1_OCTET_STRING, *value.content) : arena.AnyOf(*value.content);
  }
  data.contentInfo = &contentInfo;
  if (!value.certificates.empty()) data.certificates = AnyStack(arena, value.certificates);
  if (!value.crls.empty()) data.crls = AnyStack(arena, value.crls);
  data.signerInfos = arena.Keep(sk_ZMSES_SIGNER_INFO_new_null(),
                                [](STACK_OF(ZMSES_SIGNER_INFO) * s) { sk_ZMSES_SIGNER_INFO_free(s); });
  SignerTemplates templates;
  for (SignerInfo& signer : value.signers) {
    if (sk_ZMSES_SIGNER_INFO_push(data.signerInfos, SignerTemplate(arena, templates, signer)) <= 0) {
      throw std::bad_alloc();
    }
  }
  Bytes inner;
  if (!Encode(i2d_ZMSES_SIGNED_DATA, &data, &inner)) return Fail(why, "the SignedData cannot be encoded");
  if (value.outerType.empty()) {
    value.der = std::move(inner);
    return true;
  }
  ASN1_OBJECT* outerType = arena.Object(value.outerType);
  if (outerType == nullptr) return Fail(why, "the ContentInfo type is not an OID");
  ZMSES_CONTENT_INFO outer{outerType, arena.Any(V_ASN1_SEQUENCE, inner)};
  Bytes der;
  if (!Encode(i2d_ZMSES_CONTENT_INFO, &outer, &der)) return Fail(why, "the ContentInfo cannot be encoded");
  value.der = std::move(der);
  return true;
}

}  // namespace

bool IsDataOid(const std::string& oid) { return oid == kOidGmData || oid == kOidPkcs7Data; }
bool IsSignedDataOid(const std::string& oid) { return oid == kOidGmSignedData || oid == kOidPkcs7SignedData; }

const Bytes* SignerInfo::AuthenticatedValue(const std::string& oid) const { return FirstValue(authenticated, oid); }
const Bytes* SignerInfo::UnauthenticatedValue(const std::string& oid) const { return FirstValue(unauthenticated, oid); }

const Bytes* SignedData::SignerCertificate() const {
  if (signers.empty()) return nullptr;
  const SignerInfo& signer = signers.front();
  for (const Bytes& der : certificates) {
    X509Ptr cert = ParseCertificate(der);
    if (!cert) continue;
    if (!signer.subjectKeyId.empty()) {
      const ASN1_OCTET_STRING* keyId = X509_get0_subject_key_id(cert.get());
      if (keyId != nullptr && BytesOf(keyId) == signer.subjectKeyId) return &der;
      continue;
    }
    if (DerOf(i2d_X509_NAME, X509_get_issuer_name(cert.get())) == signer.issuer &&
        DerOf(i2d_ASN1_INTEGER, X509_get0_serialNumber(cert.get())) == signer.serial) {
      return &der;
    }
  }
  return nullptr;
}

std::optional<SignedData> ParseSignedData(const unsigned char* data, std::size_t size, std::string* why) {
  if (data == nullptr || size == 0) {
    Fail(why, "no bytes");
    return std::nullopt;
  }
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::string der;
  std::size_t used = 0;
  if (!BerToDer(bytes, &der, &used)) {
    Fail(why, "not DER or BER");
    return std::nullopt;
  }
  SignedData value;
  value.der.assign(data, data + used);
  value.ber = der != bytes.substr(0, used);
  DerReader all(der);
  DerReader outer;
  if (!all.Read(kDerSequence, &outer)) {
    Fail(why, "not a SEQUENCE");
    return std::nullopt;
  }
  unsigned char first = 0;
  outer.Peek(&first);
  DerReader fields = outer;
  if (first == kDerOid) {
    // ContentInfo { contentType, [0] EXPLICIT SignedData }
    DerReader explicitContent;
    if (!ReadOid(outer, &value.outerType) || !IsSignedDataOid(value.outerType)) {
      Fail(why, "a ContentInfo whose type is not signedData");
      return std::nullopt;
    }
    if (!outer.Read(kDerContextZero, &explicitContent) || !explicitContent.Read(kDerSequence, &fields) ||
        !explicitContent.Empty() || !outer.Empty()) {
      Fail(why, "the ContentInfo holds no SignedData");
      return std::nullopt;
    }
  }
  if (!ReadSignedDataFields(fields, &value, why)) return std::nullopt;
  return value;
}

bool EncodeSignedData(SignedData& value, std::string* why) {
  return Guarded(why, [&] { return EncodeStep(value, why); });
}

SignerInfo SignerFor(const Bytes& certDer, X509* decoded) {
  SignerInfo signer;
  signer.digestAlgorithm = kOidSm3;
  signer.signatureAlgorithm = kOidSm2;
  X509Ptr parsed = decoded != nullptr ? nullptr : ParseCertificate(certDer);
  X509* cert = decoded != nullptr ? decoded : parsed.get();
  if (cert == nullptr) return signer;
  signer.issuer = DerOf(i2d_X509_NAME, X509_get_issuer_name(cert));
  signer.serial = DerOf(i2d_ASN1_INTEGER, X509_get0_serialNumber(cert));
  return signer;
}

bool SignSignedData(SignedData& value, EVP_PKEY* key, const Bytes* detachedMessage, std::string* why) {
  if (value.signers.empty()) return Fail(why, "the SignedData has no signer");
  // The first pass settles the authenticated attributes' DER, which the
  // signature covers; the second writes the signature in.
  value.signers.front().signature.clear();
  if (!EncodeSignedData(value, why)) return false;
  SignerInfo& signer = value.signers.front();
  const Bytes* message = signer.hasAuthenticated ? &signer.authenticatedDer
                         : value.content         ? &*value.content
                                                 : detachedMessage;
  if (message == nullptr) return Fail(why, "there is nothing to sign: no content and no attributes");
  std::optional<Bytes> signature = Sm2Sign(key, *message);
  if (!signature) return Fail(why, "the key cannot make an SM2 signature");
  signer.signature = std::move(*signature);
  return EncodeSignedData(value, why);
}

Bytes DerOctetString(const Bytes& bytes) {
  StringPtr value(ASN1_OCTET_STRING_new());
  if (!value || ASN1_OCTET_STRING_set(value.get(), bytes.data(), static_cast<int>(bytes.size())) != 1) return {};
  return DerOf(i2d_ASN1_OCTET_STRING, value.get());
}

Bytes DerOid(const std::string& dotted) {
  ObjectPtr object(OBJ_txt2obj(dotted.c_str(), 1));
  return object ? DerOf(i2d_ASN1_OBJECT, object.get()) : Bytes();
}

Bytes DerUtcOrGeneralizedTime(std::int64_t epoch) {
  // UTCTime through 2049, as signing times are written; GeneralizedTime after.
  const std::optional<std::string> utc = FormatUtcTime(epoch);
  const std::string text = utc ? *utc : FormatGeneralizedTime(epoch);
  StringPtr time(ASN1_STRING_type_new(utc ? V_ASN1_UTCTIME : V_ASN1_GENERALIZEDTIME));
  if (!time || ASN1_STRING_set(time.get(), text.data(), static_cast<int>(text.size())) != 1) return {};
  return DerOf(i2d_ASN1_TIME, time.get());
}

std::optional<std::int64_t> TimeOfValue(const Bytes& der) {
  DerReader in(std::string_view(reinterpret_cast<const char*>(der.data()), der.size()));
  DerElement element;
  if (!in.ReadElement(&element) || !in.Empty()) return std::nullopt;
  if (element.identifier != kDerUtcTime && element.identifier != kDerGeneralizedTime) return std::nullopt;
  // UTCTime's two-digit years read as 1950..2049.
  return ParseTimeText(std::string(reinterpret_cast<const char*>(element.content.Data()), element.content.Remaining()));
}

std::optional<Bytes> OctetsOfValue(const Bytes& der) {
  DerReader in(std::string_view(reinterpret_cast<const char*>(der.data()), der.size()));
  DerReader content;
  if (!in.Read(kDerOctetString, &content) || !in.Empty()) return std::nullopt;
  return BytesOfView(content);
}

}  // namespace zmses
