/*
 * Decodes seals, SES signed values, SignedData and certificates into plain strings and numbers for
 * display. Each entry point parses its bytes with zmses and copies the fields over; embedded
 * certificates go through DescribeCertificate, and times that can be read go through FormatEpoch,
 * so they look the same in each report. A signed value that does not parse gives a result with
 * `decoded` unset, while DescribeSeal throws with the parser's reason. Nothing is kept between
 * calls.
 */
#include "ofd/ses_details.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/x509.h>

#include "zmcli/time_text.h"
#include "zmses/crypto.h"
#include "zmses/ses.h"
#include "zmses/signed_data.h"

namespace oeshost {
namespace {

// Copies byte for byte with no character conversion, so it serves DER data and pictures as well as
// text.
std::string Text(const zmses::Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// The name in one line, RFC 2253 order and escaping, UTF-8 kept as it is.
std::string NameLine(const X509_NAME* name) {
  zmses::BioPtr bio(BIO_new(BIO_s_mem()));
  if (!bio || !name) return "";
  // XN_FLAG_RFC2253 includes ASN1_STRFLGS_ESC_MSB, which would write each byte above 0x7F as a
  // backslash and two hex digits; clearing it leaves Chinese names readable.
  if (X509_NAME_print_ex(bio.get(), name, 0, XN_FLAG_RFC2253 & ~ASN1_STRFLGS_ESC_MSB) < 0) return "";
  char* data = nullptr;
  // `data` points into the BIO's own memory, so the text is copied out before the BIO is freed on
  // return.
  const long length = BIO_get_mem_data(bio.get(), &data);
  return length > 0 ? std::string(data, static_cast<std::size_t>(length)) : std::string();
}

// A serial may be up to 20 bytes long, too big for a built-in integer, so it goes through a
// BIGNUM. `serial` belongs to the certificate and is not freed; `number` and `hex` belong to this
// function. Whole bytes are written: serial 10 gives "0A".
std::string SerialHex(const X509* cert) {
  const ASN1_INTEGER* serial = X509_get0_serialNumber(cert);
  if (!serial) return "";
  BIGNUM* number = ASN1_INTEGER_to_BN(serial, nullptr);
  if (!number) return "";
  char* hex = BN_bn2hex(number);
  std::string text = hex ? hex : "";
  OPENSSL_free(hex);
  BN_free(number);
  return text;
}

std::string TimeText(const ASN1_TIME* time) {
  const std::optional<std::int64_t> epoch = zmses::AsnTimeToEpoch(time);
  return epoch ? FormatEpoch(*epoch) : std::string();
}

// Prefers the time the parser has already read; otherwise DateText tries the text and returns it
// unchanged if it is no time.
std::string SesTimeText(const zmses::SesTime& time) {
  return time.epoch ? FormatEpoch(*time.epoch) : DateText(time.text);
}

SealDetails SealSummary(const zmses::SesSeal& seal) {
  SealDetails details;
  details.name = seal.name;
  details.esId = seal.esId;
  details.vendor = seal.vendorId;
  details.layout = zmses::LayoutName(seal.layout);
  details.version = std::to_string(seal.version);
  return details;
}

}  // namespace

std::string FormatEpoch(std::int64_t epoch) { return zmcli::IsoUtc(epoch); }

std::string DateText(const std::string& text) {
  const std::optional<std::int64_t> epoch = zmses::ParseTimeText(text);
  return epoch ? FormatEpoch(*epoch) : text;
}

SignerDetails DescribeCertificate(const std::string& der) {
  SignerDetails details;
  // Set before parsing, so a certificate that does not decode still hands its raw bytes on while
  // the other members stay empty.
  details.certificate = der;
  const zmses::X509Ptr cert = zmses::ParseCertificate(zmses::Bytes(der.begin(), der.end()));
  if (!cert) return details;
  details.subject = NameLine(X509_get_subject_name(cert.get()));
  details.issuer = NameLine(X509_get_issuer_name(cert.get()));
  details.serial = SerialHex(cert.get());
  details.notBefore = TimeText(X509_get0_notBefore(cert.get()));
  details.notAfter = TimeText(X509_get0_notAfter(cert.get()));
  return details;
}

SignatureDetails DescribeSignedValue(std::string_view bytes) {
  SignatureDetails details;
  const std::optional<zmses::SesSignature> signature =
      zmses::ParseSignature(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  if (!signature) return details;
  details.decoded = true;
  details.seal = SealSummary(signature->seal);
  details.signer = DescribeCertificate(Text(signature->signerCert));
  details.signEpoch = signature->signTime;
  // signTime can hold text while signEpoch is empty: without a parsed time, the time info is shown
  // as DateText gives it. Code that calculates with the time must test signEpoch.
  details.signTime = signature->signTime ? FormatEpoch(*signature->signTime) : DateText(signature->timeInfo.Text());
  details.propertyInfo = signature->propertyInfo;
  details.algorithm = signature->algorithm;
  details.embeddedSeal = Text(signature->seal.der);
  // The token and the signature bytes it is paired with are set together, so timeStamped is filled
  // only when there is a token.
  if (signature->timeStamp) {
    details.timeStampToken = Text(*signature->timeStamp);
    details.timeStamped = Text(signature->signature);
  }
  return details;
}

SignatureDetails DescribeSignedData(std::string_view bytes) {
  SignatureDetails details;
  const std::optional<zmses::SignedData> value =
      zmses::ParseSignedData(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  if (!value) return details;
  details.decoded = true;
  // Only the first signer is described; others in the value do not show in the result.
  const zmses::SignerInfo& signer = value->signers.front();
  if (const zmses::Bytes* cert = value->SignerCertificate()) details.signer = DescribeCertificate(Text(*cert));
  // The signing time is an authenticated attribute, so the signature covers it. An attribute that
  // does not read as a time leaves both signEpoch and signTime empty; there is no fallback to its
  // text as in DescribeSignedValue.
  if (const zmses::Bytes* time = signer.AuthenticatedValue(zmses::kOidSigningTime)) {
    details.signEpoch = zmses::TimeOfValue(*time);
    if (details.signEpoch) details.signTime = FormatEpoch(*details.signEpoch);
  }
  details.algorithm = signer.signatureAlgorithm;
  // The time stamp is made over the finished signature, so it can only be an unauthenticated
  // attribute.
  if (const zmses::Bytes* token = signer.UnauthenticatedValue(zmses::kOidTimeStampToken)) {
    details.timeStampToken = Text(*token);
    details.timeStamped = Text(signer.signature);
  }
  return details;
}

SealDescription DescribeSeal(std::string_view bytes, const std::string& name) {
  std::string why;
  const std::optional<zmses::SesSeal> seal =
      zmses::ParseSeal(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), &why);
  // `why` is filled by the parser, and `name` tells the user which input was at fault.
  if (!seal) throw InputError(ErrorKind::kBadValue, name + ": not a seal (" + why + ")");
  SealDescription description;
  description.layout = zmses::LayoutName(seal->layout);
  description.headerId = seal->headerId;
  description.version = seal->version;
  description.vendor = seal->vendorId;
  description.esId = seal->esId;
  description.type = seal->type;
  description.name = seal->name;
  description.certListType = seal->certListType;
  // Keeps the seal's order and count: a certificate that does not decode still takes its place,
  // with only its raw bytes.
  for (const zmses::Bytes& cert : seal->certs) description.signers.push_back(DescribeCertificate(Text(cert)));
  description.certDigests = seal->certDigests.size();
  description.createDate = SesTimeText(seal->createDate);
  description.validStart = SesTimeText(seal->validStart);
  description.validEnd = SesTimeText(seal->validEnd);
  description.pictureType = seal->picture.type;
  description.picture = Text(seal->picture.data);
  description.widthMm = seal->picture.width;
  description.heightMm = seal->picture.height;
  for (const zmses::SesExtension& extension : seal->extensions) description.extensions.push_back(extension.oid);
  description.maker = DescribeCertificate(Text(seal->makerCert));
  description.makerAlgorithm = seal->makerAlgorithm;
  return description;
}

}  // namespace oeshost
