// The reader: the layout by shape (the v4 templates first, then v1), every
// signed part kept as found.
#include <climits>

#include "ses_internal.h"

namespace zmses {
namespace ses {

// Gives the dotted-number form, since the last argument 1 turns off OpenSSL's names. The first
// call has no buffer and reports the length without the terminator; the second fills a buffer one
// longer, and the resize then cuts the terminator off. A null object, or one that does not
// convert, gives an empty string.
std::string OidText(const ASN1_OBJECT* object) {
  if (object == nullptr) return std::string();
  const int length = OBJ_obj2txt(nullptr, 0, object, 1);
  if (length <= 0) return std::string();
  std::string text(static_cast<std::size_t>(length) + 1, '\0');
  OBJ_obj2txt(&text[0], length + 1, object, 1);
  text.resize(static_cast<std::size_t>(length));
  return text;
}

// Copies the octets as they are, with no character set conversion, so a T61String arrives in its
// own encoding. Types outside the list, BMPString among them, are refused because their octets
// would not read as plain text. On false, text is left as it was.
bool TextOf(const ASN1_TYPE* value, std::string* text) {
  if (value == nullptr) return false;
  switch (value->type) {
    case V_ASN1_UTF8STRING:
    case V_ASN1_IA5STRING:
    case V_ASN1_PRINTABLESTRING:
    case V_ASN1_VISIBLESTRING:
    case V_ASN1_T61STRING:
    case V_ASN1_NUMERICSTRING:
    case V_ASN1_GENERALSTRING: {
      const ASN1_STRING* s = value->value.asn1_string;
      text->assign(reinterpret_cast<const char*>(ASN1_STRING_get0_data(s)),
                   static_cast<std::size_t>(ASN1_STRING_length(s)));
      return true;
    }
    default:
      return false;
  }
}

// Goes through 64 bits so that the range test is exact wherever long has 32 bits: there 2147483648
// is refused, not wrapped. On false, out is untouched.
bool LongOf(const ASN1_INTEGER* value, long* out) {
  std::int64_t v = 0;
  if (value == nullptr || ASN1_INTEGER_get_int64(&v, value) != 1 || v < LONG_MIN || v > LONG_MAX) return false;
  *out = static_cast<long>(v);
  return true;
}

// Yields the content octets without tag and length. For a SEQUENCE held in an ASN1_TYPE, OpenSSL
// stores the whole encoding in the string, so there the tag and length are included, and
// SequenceBytes and the nested decodes depend on that. Null and empty both give an empty result.
Bytes BytesOf(const ASN1_STRING* value) {
  if (value == nullptr) return {};
  const unsigned char* data = ASN1_STRING_get0_data(value);
  return Bytes(data, data + ASN1_STRING_length(value));
}

SesValue ValueOf(const ASN1_TYPE* value) {
  SesValue out;
  if (value == nullptr) return out;
  out.type = value->type;
  switch (value->type) {
    case V_ASN1_BOOLEAN:
    case V_ASN1_NULL:
    case V_ASN1_OBJECT: {
      // These three types keep no ASN1_STRING in the union, so reading one would be invalid. The
      // whole element is encoded instead, tag included: a NULL becomes the two octets 05 00.
      // OpenSSL allocates the buffer, so it is freed here even when nothing was copied.
      unsigned char* der = nullptr;
      const int length = i2d_ASN1_TYPE(const_cast<ASN1_TYPE*>(value), &der);
      if (length > 0) out.bytes.assign(der, der + length);
      OPENSSL_free(der);
      break;
    }
    default:
      // Strings, times, BIT STRING (without its unused-bits octet), and the
      // whole encoding of a SEQUENCE, SET or other constructed element.
      out.bytes = BytesOf(value->value.asn1_string);
  }
  return out;
}

}  // namespace ses

namespace {

using namespace ses;

using SealInfoPtr = std::unique_ptr<SES_SEALINFO, OpenSslFree<SES_SEALINFO_free>>;
using SealV1Ptr = std::unique_ptr<SES_SEAL_V1, OpenSslFree<SES_SEAL_V1_free>>;
using SealV4Ptr = std::unique_ptr<SES_SEAL_V4, OpenSslFree<SES_SEAL_V4_free>>;
using CertDigestPtr = std::unique_ptr<SES_CERT_DIGEST, OpenSslFree<SES_CERT_DIGEST_free>>;
using TbsV1Ptr = std::unique_ptr<SES_TBS_V1, OpenSslFree<SES_TBS_V1_free>>;
using TbsV4Ptr = std::unique_ptr<SES_TBS_V4, OpenSslFree<SES_TBS_V4_free>>;
using SignatureV1Ptr = std::unique_ptr<SES_SIGNATURE_V1, OpenSslFree<SES_SIGNATURE_V1_free>>;
using SignatureV4Ptr = std::unique_ptr<SES_SIGNATURE_V4, OpenSslFree<SES_SIGNATURE_V4_free>>;

// Returns false in every case, so a reader can record the reason and leave in one statement. A
// null why drops the reason.
bool Fail(std::string* why, const char* reason) {
  if (why != nullptr) *why = reason;
  return false;
}

// One element decoded with a template's d2i; with `whole`, nothing may
// follow it.
template <typename Ptr, typename D2i>
Ptr DecodeOwned(D2i d2i, const unsigned char* data, std::size_t size, bool whole, std::size_t* used = nullptr) {
  // The upper bound keeps the cast to long exact where long has 32 bits, and within the int
  // lengths that OpenSSL's strings use.
  if (data == nullptr || size == 0 || size > static_cast<std::size_t>(INT_MAX)) return nullptr;
  const unsigned char* p = data;
  Ptr object(d2i(nullptr, &p, static_cast<long>(size)));
  if (!object) return nullptr;
  // d2i moves p just past the element it read, so the difference is the element's encoded size.
  // With 120 bytes given and an element of 100, used becomes 100, and the call fails if whole was
  // asked for.
  const std::size_t consumed = static_cast<std::size_t>(p - data);
  if (whole && consumed != size) return nullptr;
  if (used != nullptr) *used = consumed;
  return object;
}

// An ASN1_ANY SEQUENCE holding `bytes`, or null.
AnyPtr SequenceAny(const Bytes& bytes) {
  AnyPtr any(ASN1_TYPE_new());
  StringPtr value(ASN1_STRING_type_new(V_ASN1_SEQUENCE));
  if (!any || !value || ASN1_STRING_set(value.get(), bytes.data(), static_cast<int>(bytes.size())) != 1) {
    return nullptr;
  }
  // ASN1_TYPE_set takes the string over without copying it, hence the release; keeping it in the
  // StringPtr too would free it twice.
  ASN1_TYPE_set(any.get(), V_ASN1_SEQUENCE, value.release());
  return any;
}

// Puts a DER re-encoding in place of an ASN1_ANY SEQUENCE field for the time
// of one encoding, then the original back.
template <typename T, typename I2d>
Bytes EncodeSwapped(I2d i2d, T* object, ASN1_TYPE** field, const Bytes& replacement) {
  AnyPtr any = SequenceAny(replacement);
  if (!any) return {};
  // The object owns the original and the local AnyPtr owns the replacement. The field must point
  // back to the original before this function returns, or the object would be left with a freed
  // pointer and the original would leak. An empty result means that the replacement could not be
  // built or the encoding failed.
  ASN1_TYPE* original = *field;
  *field = any.get();
  Bytes out = DerOf(i2d, object);
  *field = original;
  return out;
}

// The whole encoding an ASN1_ANY SEQUENCE field kept.
bool SequenceBytes(const ASN1_TYPE* value, Bytes* out) {
  if (value == nullptr || value->type != V_ASN1_SEQUENCE) return false;
  *out = BytesOf(value->value.sequence);
  return !out->empty();
}

// Fails just for a missing time. Text that ParseTimeText cannot read still returns true with an
// empty epoch, so a seal with an odd date can be parsed and shown, and the validity check reports
// the date later.
bool ReadTime(const ASN1_TIME* time, SesTime* out) {
  if (time == nullptr) return false;
  out->generalized = ASN1_STRING_type(time) == V_ASN1_GENERALIZEDTIME;
  const Bytes bytes = BytesOf(time);
  out->text.assign(bytes.begin(), bytes.end());
  out->epoch = ParseTimeText(out->text);
  return true;
}

// Appends to out, which lets the v4 reader call it twice for its two extension fields. For a null
// stack the count is -1, so an absent field adds nothing.
void ReadExtensions(const STACK_OF(SES_EXTENSION) * stack, std::vector<SesExtension>* out) {
  for (int i = 0; i < sk_SES_EXTENSION_num(stack); ++i) {
    const SES_EXTENSION* e = sk_SES_EXTENSION_value(stack, i);
    SesExtension extension;
    extension.oid = OidText(e->id);
    extension.critical = e->critical;
    extension.value = BytesOf(e->value);
    out->push_back(std::move(extension));
  }
}

// `reencoded` receives the DER of the information when `der` is not DER.
bool ReadSealInfo(const Bytes& der, SesSeal* seal, Bytes* reencoded, std::string* why) {
  // The bytes come from an ANY field that holds exactly one element, so the decode must use all of
  // them.
  SealInfoPtr info = DecodeOwned<SealInfoPtr>(d2i_SES_SEALINFO, der.data(), der.size(), true);
  if (!info) return Fail(why, "the seal information (SES_SealInfo) does not decode");
  // Encoding the decoded structure again shows whether the input was DER: BER forms such as
  // indefinite lengths come out different. When both are equal, reencoded stays empty, which
  // callers take to mean that no second form is needed.
  Bytes again = DerOf(i2d_SES_SEALINFO, info.get());
  if (again != der) *reencoded = std::move(again);
  if (!TextOf(info->header->id, &seal->headerId) || !TextOf(info->header->vid, &seal->vendorId) ||
      !LongOf(info->header->version, &seal->version)) {
    return Fail(why, "the seal header is not text, a number and text");
  }
  if (!TextOf(info->esID, &seal->esId)) return Fail(why, "the seal ID is not text");
  const SES_PROPERTY* property = info->property;
  if (!LongOf(property->type, &seal->type)) return Fail(why, "the seal type is not a small number");
  if (!TextOf(property->name, &seal->name)) return Fail(why, "the seal name is not text");
  // The list type is optional and just recorded. The loop below goes by the tag of each entry, not
  // by this number.
  if (property->certListType != nullptr) {
    long listType = 0;
    if (!LongOf(property->certListType, &listType)) return Fail(why, "the certificate list type is not a number");
    seal->certListType = listType;
  }
  for (int i = 0; i < sk_ASN1_TYPE_num(property->certList); ++i) {
    const ASN1_TYPE* entry = sk_ASN1_TYPE_value(property->certList, i);
    // An OCTET STRING holds a whole certificate, a SEQUENCE holds a digest of one. The two go to
    // separate vectors, which CheckSignerInSeal searches in turn, and one list may mix them. Any
    // other tag fails the whole seal.
    if (entry->type == V_ASN1_OCTET_STRING) {
      seal->certs.push_back(BytesOf(entry->value.octet_string));
    } else if (entry->type == V_ASN1_SEQUENCE) {
      const Bytes bytes = BytesOf(entry->value.sequence);
      CertDigestPtr digest = DecodeOwned<CertDigestPtr>(d2i_SES_CERT_DIGEST, bytes.data(), bytes.size(), true);
      SesCertDigest item;
      if (!digest || !TextOf(digest->type, &item.type)) {
        return Fail(why, "a certificate digest of the seal does not decode");
      }
      item.value = BytesOf(digest->value);
      seal->certDigests.push_back(std::move(item));
    } else {
      return Fail(why, "the certificate list holds neither certificates nor digests");
    }
  }
  // False here means that a date is absent; unreadable text passes, as ReadTime explains.
  if (!ReadTime(property->createDate, &seal->createDate) || !ReadTime(property->validStart, &seal->validStart) ||
      !ReadTime(property->validEnd, &seal->validEnd)) {
    return Fail(why, "a seal date does not decode");
  }
  const SES_PICTURE* picture = info->picture;
  if (!TextOf(picture->type, &seal->picture.type) || !LongOf(picture->width, &seal->picture.width) ||
      !LongOf(picture->height, &seal->picture.height)) {
    return Fail(why, "the seal picture's type or size does not decode");
  }
  seal->picture.data = BytesOf(picture->data);
  ReadExtensions(info->extDatas, &seal->extensions);
  // Kept exactly as it was found, so these bytes may be BER when reencoded was filled.
  seal->sealInfoDer = der;
  return true;
}

// When the outer shape does not fit, this returns false without touching why, so the caller's
// general reason stands. Once the shape fits, each later failure names its cause. Bytes after the
// element are allowed, and used tells where the seal ends.
bool ReadSealV4(const unsigned char* data, std::size_t size, SesSeal* seal, std::string* why) {
  std::size_t used = 0;
  SealV4Ptr v4 = DecodeOwned<SealV4Ptr>(d2i_SES_SEAL_V4, data, size, false, &used);
  if (!v4) return false;
  seal->layout = SesLayout::kV4;
  Bytes info;
  if (!SequenceBytes(v4->sealInfo, &info)) return Fail(why, "the seal information is not a SEQUENCE");
  Bytes infoDer;
  if (!ReadSealInfo(info, seal, &infoDer, why)) return false;
  seal->makerCert = BytesOf(v4->cert);
  seal->makerAlgorithm = OidText(v4->algorithm);
  seal->makerSignature = BytesOf(v4->signedValue);
  // In this layout the maker's signature covers the seal information alone, in the bytes found,
  // because a re-encoding could differ and no longer match the signature.
  seal->makerSigned = info;
  seal->der.assign(data, data + used);
  seal->makerSignedReencoded = infoDer;
  // The information sits in an ANY field, which the encoder copies unchanged. BER inside it would
  // therefore survive the re-encoding, so its DER form is swapped in first. Where infoDer is empty
  // the information is DER already and serves as its own replacement.
  Bytes again = EncodeSwapped(i2d_SES_SEAL_V4, v4.get(), &v4->sealInfo, infoDer.empty() ? info : infoDer);
  // Left empty when the seal was DER throughout, so an empty derReencoded means that der itself
  // can be used.
  if (again != seal->der) seal->derReencoded = std::move(again);
  return true;
}

// Follows the same steps as ReadSealV4, but certificate, algorithm and signature sit in a nested
// signInfo, and the maker's signed part has to be built because it does not occur as one run of
// bytes in the seal.
bool ReadSealV1(const unsigned char* data, std::size_t size, SesSeal* seal, std::string* why) {
  std::size_t used = 0;
  SealV1Ptr v1 = DecodeOwned<SealV1Ptr>(d2i_SES_SEAL_V1, data, size, false, &used);
  if (!v1) return false;
  seal->layout = SesLayout::kV1;
  Bytes info;
  if (!SequenceBytes(v1->sealInfo, &info)) return Fail(why, "the seal information is not a SEQUENCE");
  Bytes infoDer;
  if (!ReadSealInfo(info, seal, &infoDer, why)) return false;
  seal->makerCert = BytesOf(v1->signInfo->cert);
  seal->makerAlgorithm = OidText(v1->signInfo->algorithm);
  seal->makerSignature = BytesOf(v1->signInfo->signData);
  // The maker signed the seal flattened without signData: the information
  // exactly as found, then the certificate and the algorithm.
  SES_SEAL_V1_TBS tbs{v1->sealInfo, v1->signInfo->cert, v1->signInfo->algorithm};
  unsigned char* der = nullptr;
  // The local structure borrows its three pointers from v1, so v1 must outlive it and nothing in
  // it is freed here.
  const int length = i2d_SES_SEAL_V1_TBS(&tbs, &der);
  if (length <= 0) return Fail(why, "the seal's signed part cannot be encoded");
  seal->makerSigned.assign(der, der + length);
  OPENSSL_free(der);
  seal->der.assign(data, data + used);
  // This swap acts on the local structure's pointer and gives the signed part in DER; the one
  // below acts on v1 and gives the whole seal in DER. Each puts its own field back.
  if (!infoDer.empty()) seal->makerSignedReencoded = EncodeSwapped(i2d_SES_SEAL_V1_TBS, &tbs, &tbs.sealInfo, infoDer);
  Bytes again = EncodeSwapped(i2d_SES_SEAL_V1, v1.get(), &v1->sealInfo, infoDer.empty() ? info : infoDer);
  if (again != seal->der) seal->derReencoded = std::move(again);
  return true;
}

// Reads the five fields that both layouts share, taking them one by one because the two TBS
// structures are different types. The caller must have filled tbsDer before and calls
// NoteReencodedTbs afterwards, which needs the seal parsed here.
bool ReadTbsCommon(const ASN1_INTEGER* version, const ASN1_TYPE* eseal, const ASN1_TYPE* timeInfo,
                   const ASN1_TYPE* dataHash, const ASN1_TYPE* propertyInfo, SesSignature* signature,
                   std::string* why) {
  if (!LongOf(version, &signature->version)) return Fail(why, "the signature version is not a small number");
  Bytes seal;
  if (!SequenceBytes(eseal, &seal)) return Fail(why, "the signed value holds no seal");
  // The seal's reason is collected apart so that it can be prefixed, which tells a fault in the
  // embedded seal from one in the signature around it.
  std::string sealWhy;
  std::optional<SesSeal> parsed = ParseSeal(seal, &sealWhy);
  if (!parsed) {
    if (why != nullptr) *why = "the embedded seal: " + sealWhy;
    return false;
  }
  signature->seal = std::move(*parsed);
  signature->timeInfo = ValueOf(timeInfo);
  switch (signature->timeInfo.type) {
    case V_ASN1_BIT_STRING:
    case V_ASN1_OCTET_STRING:
    case V_ASN1_GENERALIZEDTIME:
    case V_ASN1_UTCTIME:
    case V_ASN1_UTF8STRING:
    case V_ASN1_IA5STRING:
    case V_ASN1_PRINTABLESTRING:
      // Bytes that are no time text leave signTime empty and do not fail the parse; the checks
      // that need a time then report it as unreadable.
      signature->signTime = ParseTimeText(signature->timeInfo.Text());
      break;
    default:
      break;  // a time-stamp token or something else: no time read from it
  }
  signature->dataHash = ValueOf(dataHash);
  if (signature->dataHash.type != V_ASN1_BIT_STRING && signature->dataHash.type != V_ASN1_OCTET_STRING) {
    return Fail(why, "the data hash is neither a BIT STRING nor an OCTET STRING");
  }
  if (!TextOf(propertyInfo, &signature->propertyInfo)) return Fail(why, "the property information is not text");
  return true;
}

// The DER re-encoding of a TBS_Sign that is not DER, with its seal in DER.
template <typename T, typename I2d>
void NoteReencodedTbs(I2d i2d, T* tbs, ASN1_TYPE** eseal, SesSignature* signature) {
  // The seal is an ANY field inside the TBS, so a BER seal would be copied as it is. Its DER form
  // goes in first, as with the information inside the seal.
  const Bytes& seal = signature->seal.derReencoded.empty() ? signature->seal.der : signature->seal.derReencoded;
  Bytes again = EncodeSwapped(i2d, tbs, eseal, seal);
  if (again != signature->tbsDer) signature->tbsReencoded = std::move(again);
}

// The signed part is first taken as raw bytes and then decoded from that copy, so tbsDer holds
// exactly what the signature covers. Like the seal readers, it leaves why alone when the outer
// shape does not fit.
bool ReadSignatureV4(const unsigned char* data, std::size_t size, SesSignature* signature, std::string* why) {
  std::size_t used = 0;
  SignatureV4Ptr v4 = DecodeOwned<SignatureV4Ptr>(d2i_SES_SIGNATURE_V4, data, size, false, &used);
  if (!v4) return false;
  signature->layout = SesLayout::kV4;
  if (!SequenceBytes(v4->toSign, &signature->tbsDer)) return Fail(why, "the signed part is not a SEQUENCE");
  TbsV4Ptr tbs = DecodeOwned<TbsV4Ptr>(d2i_SES_TBS_V4, signature->tbsDer.data(), signature->tbsDer.size(), true);
  if (!tbs) return Fail(why, "the signed part (TBS_Sign) does not decode");
  if (!ReadTbsCommon(tbs->version, tbs->eseal, tbs->timeInfo, tbs->dataHash, tbs->propertyInfo, signature, why)) {
    return false;
  }
  ReadExtensions(tbs->extDatas, &signature->extensions);
  // The extensions may be found in a tagged or an untagged field; both are collected into one
  // vector, tagged ones first.
  ReadExtensions(tbs->extDatasUntagged, &signature->extensions);
  NoteReencodedTbs(i2d_SES_TBS_V4, tbs.get(), &tbs->eseal, signature);
  signature->signerCert = BytesOf(v4->cert);
  signature->algorithm = OidText(v4->algorithm);
  signature->signature = BytesOf(v4->signature);
  // The tagged time-stamp wins if both fields are present. With neither, the optional stays empty
  // and verification skips the time-stamp check.
  const ASN1_BIT_STRING* stamp = v4->timeStamp != nullptr ? v4->timeStamp : v4->timeStampUntagged;
  if (stamp != nullptr) signature->timeStamp = BytesOf(stamp);
  signature->der.assign(data, data + used);
  return true;
}

bool ReadSignatureV1(const unsigned char* data, std::size_t size, SesSignature* signature, std::string* why) {
  std::size_t used = 0;
  SignatureV1Ptr v1 = DecodeOwned<SignatureV1Ptr>(d2i_SES_SIGNATURE_V1, data, size, false, &used);
  if (!v1) return false;
  signature->layout = SesLayout::kV1;
  if (!SequenceBytes(v1->toSign, &signature->tbsDer)) return Fail(why, "the signed part is not a SEQUENCE");
  TbsV1Ptr tbs = DecodeOwned<TbsV1Ptr>(d2i_SES_TBS_V1, signature->tbsDer.data(), signature->tbsDer.size(), true);
  if (!tbs) return Fail(why, "the signed part (TBS_Sign) does not decode");
  if (!ReadTbsCommon(tbs->version, tbs->eseal, tbs->timeInfo, tbs->dataHash, tbs->propertyInfo, signature, why)) {
    return false;
  }
  NoteReencodedTbs(i2d_SES_TBS_V1, tbs.get(), &tbs->eseal, signature);
  // In v1 the signer's certificate and algorithm are read from inside the signed part, so the
  // signature covers them too; in v4 they stand beside it.
  signature->signerCert = BytesOf(tbs->cert);
  signature->algorithm = OidText(tbs->algorithm);
  signature->signature = BytesOf(v1->signature);
  signature->der.assign(data, data + used);
  return true;
}

}  // namespace

// Tries v4 and then v1. If v4 matched in shape but failed further in, its reason survives unless
// the v1 attempt sets one of its own. On success why is not written.
std::optional<SesSeal> ParseSeal(const unsigned char* data, std::size_t size, std::string* why) {
  std::string reason = "neither a four-element nor a two-element seal";
  SesSeal seal;
  if (ReadSealV4(data, size, &seal, &reason)) return seal;
  // A failed v4 attempt may have filled some fields or pushed certificates already; without the
  // reset they would mix with those of the v1 attempt.
  seal = SesSeal();
  if (ReadSealV1(data, size, &seal, &reason)) return seal;
  if (why != nullptr) *why = reason;
  return std::nullopt;
}

// Works like ParseSeal, with the same reset between the attempts. Trailing bytes are accepted:
// given 3000 bytes that start with an element of 2600, der keeps the 2600.
std::optional<SesSignature> ParseSignature(const unsigned char* data, std::size_t size, std::string* why) {
  std::string reason = "neither a four- or five-element nor a two-element signed value";
  SesSignature signature;
  if (ReadSignatureV4(data, size, &signature, &reason)) return signature;
  signature = SesSignature();
  if (ReadSignatureV1(data, size, &signature, &reason)) return signature;
  if (why != nullptr) *why = reason;
  return std::nullopt;
}

}  // namespace zmses
