// Time-stamps: TSTInfo, the token (a SignedData of it), the RFC 3161
// request and response, and the check of a token over the bytes it stamps.
#include <openssl/x509v3.h>

#include <climits>

#include "ses_internal.h"
#include "signed_data_asn1.h"
#include "signed_data_internal.h"
#include "zmses/der.h"
#include "zmses/signed_data.h"

namespace zmses {

namespace {

using namespace ses;

using TstInfoPtr = std::unique_ptr<ZMSES_TST_INFO, OpenSslFree<ZMSES_TST_INFO_free>>;
using RequestPtr = std::unique_ptr<ZMSES_TS_REQUEST, OpenSslFree<ZMSES_TS_REQUEST_free>>;
using ResponsePtr = std::unique_ptr<ZMSES_TS_RESPONSE, OpenSslFree<ZMSES_TS_RESPONSE_free>>;
using MdPtr = std::unique_ptr<EVP_MD, OpenSslFree<EVP_MD_free>>;

// Returns false so that a bool function can record its reason and fail in one statement. Functions
// returning an optional call it for the text alone and then return nullopt. A null why means the
// caller does not want the reason.
bool Fail(std::string* why, const std::string& reason) {
  if (why != nullptr) *why = reason;
  return false;
}

CheckOutcome Passed(std::string how) { return CheckOutcome{CheckState::kOk, CheckCause::kNone, std::move(how)}; }
// The state follows from the cause: kForeignAlgorithm gives kUnsupported and any other cause gives
// kFail, so an algorithm this build cannot compute is not reported as a mismatch.
CheckOutcome Stopped(CheckCause cause, std::string reason) {
  return CheckOutcome{cause == CheckCause::kForeignAlgorithm ? CheckState::kUnsupported : CheckState::kFail, cause,
                      std::move(reason)};
}

// A DER element through its template's d2i; nothing may follow it. BER is
// rewritten as DER first.
template <typename Ptr, typename D2i>
Ptr Decode(D2i d2i, const Bytes& bytes) {
  std::string der;
  std::size_t used = 0;
  // The size is capped at INT_MAX before any decoding, and used must equal the input size, so
  // bytes after the outer element are refused here, before the template sees them.
  if (bytes.empty() || bytes.size() > static_cast<std::size_t>(INT_MAX) ||
      !BerToDer(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), &der, &used) ||
      used != bytes.size()) {
    return nullptr;
  }
  const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
  Ptr object(d2i(nullptr, &p, static_cast<long>(der.size())));
  // d2i moves p past what it consumed. Comparing p with the end of the rewritten DER, not of the
  // input, catches an element that the template finished early.
  if (!object || p != reinterpret_cast<const unsigned char*>(der.data()) + der.size()) return nullptr;
  return object;
}

// A non-negative INTEGER's magnitude, big-endian without leading zeros.
bool MagnitudeOf(const ASN1_INTEGER* value, Bytes* out) {
  // OpenSSL keeps an INTEGER's sign in the string type and only the magnitude in its bytes.
  // Without this test -5 would read as 5.
  if (value == nullptr || ASN1_STRING_type(value) == V_ASN1_NEG_INTEGER) return false;
  *out = BytesOf(value);
  return true;
}

// Leading zero octets are dropped: DER writes an INTEGER minimally.
ASN1_INTEGER* IntegerOfMagnitude(Arena& arena, const Bytes& magnitude) {
  // The bound start + 1 keeps the last octet even when it is zero: {0, 0, 5} becomes {5}, and {0,
  // 0} becomes {0}. An empty magnitude is written as zero too.
  std::size_t start = 0;
  while (start + 1 < magnitude.size() && magnitude[start] == 0) ++start;
  const Bytes minimal =
      magnitude.empty() ? Bytes{0} : Bytes(magnitude.begin() + static_cast<long>(start), magnitude.end());
  ASN1_INTEGER* value = arena.Keep(ASN1_INTEGER_new(), ASN1_INTEGER_free);
  // Both callers run inside Guarded, which is why a failed allocation may be thrown from here. The
  // new object has the non-negative INTEGER type and the call leaves that type alone.
  if (ASN1_STRING_set(value, minimal.data(), static_cast<int>(minimal.size())) != 1) throw std::bad_alloc();
  return value;
}

// The struct is returned by value, but its pointers lead to objects made through the arena, so the
// arena must outlive every use of the imprint.
ZMSES_IMPRINT ImprintOf(Arena& arena, const std::string& algorithm, const Bytes& hashed) {
  return ZMSES_IMPRINT{arena.Algorithm(algorithm), arena.String(V_ASN1_OCTET_STRING, hashed)};
}

bool ReadImprint(const ZMSES_IMPRINT* imprint, std::string* algorithm, Bytes* hashed) {
  if (imprint == nullptr || imprint->algorithm == nullptr) return false;
  const ASN1_OBJECT* object = nullptr;
  // The object is borrowed from the imprint and must not be freed. The algorithm's parameters are
  // not asked for, so only the OID counts in later comparisons.
  X509_ALGOR_get0(&object, nullptr, nullptr, imprint->algorithm);
  *algorithm = OidText(object);
  *hashed = BytesOf(imprint->hashed);
  return !algorithm->empty();
}

// signingCertificateV2 ::= SEQUENCE { certs SEQUENCE OF ESSCertIDv2 },
// ESSCertIDv2 ::= SEQUENCE { hashAlgorithm AlgorithmIdentifier, certHash }:
// the TSA's certificate under SM3.
Bytes SigningCertificateValue(const Bytes& certDer) {
  // Wraps complete DER elements in one SEQUENCE by parsing each into an ASN1_TYPE and encoding the
  // stack. It returns empty bytes on failure; nested calls carry that outward, since empty bytes
  // are not an element.
  auto sequence = [](const std::vector<Bytes>& elements) {
    STACK_OF(ASN1_TYPE)* stack = sk_ASN1_TYPE_new_null();
    Bytes out;
    if (stack == nullptr) return out;
    bool ok = true;
    for (const Bytes& element : elements) {
      const unsigned char* p = element.data();
      ASN1_TYPE* any = d2i_ASN1_TYPE(nullptr, &p, static_cast<long>(element.size()));
      // An element that could not be pushed does not belong to the stack, so it is freed here; the
      // ones already pushed go with sk_ASN1_TYPE_pop_free below.
      if (any == nullptr || sk_ASN1_TYPE_push(stack, any) <= 0) {
        ASN1_TYPE_free(any);
        ok = false;
        break;
      }
    }
    unsigned char* der = nullptr;
    const int length = ok ? i2d_ASN1_SEQUENCE_ANY(stack, &der) : 0;
    if (length > 0) out.assign(der, der + length);
    OPENSSL_free(der);
    sk_ASN1_TYPE_pop_free(stack, ASN1_TYPE_free);
    return out;
  };
  // The hash algorithm is written out because a certificate identifier without one means SHA-256,
  // while the hash here is SM3.
  const Bytes algorithm = sequence({DerOid(kOidSm3)});
  const Bytes certId = sequence({algorithm, DerOctetString(Sm3(certDer))});
  return sequence({sequence({certId})});
}

}  // namespace

std::optional<TstInfo> ParseTstInfo(const Bytes& der, std::string* why) {
  TstInfoPtr parsed = Decode<TstInfoPtr>(d2i_ZMSES_TST_INFO, der);
  if (!parsed) {
    Fail(why, "the TSTInfo does not decode");
    return std::nullopt;
  }
  TstInfo info;
  // The bytes as they were handed in, not the DER that Decode may have rewritten them to.
  info.der = der;
  if (!LongOf(parsed->version, &info.version)) {
    Fail(why, "the TSTInfo's version is not a small number");
    return std::nullopt;
  }
  info.policy = OidText(parsed->policy);
  if (!ReadImprint(parsed->imprint, &info.hashAlgorithm, &info.hashedMessage) ||
      !MagnitudeOf(parsed->serial, &info.serial)) {
    Fail(why, "the TSTInfo's imprint or serial number does not decode");
    return std::nullopt;
  }
  // The time is kept twice: the text exactly as the token writes it, and the number used for
  // validity checks. Text that ParseTimeText cannot read fails the whole parse.
  const Bytes genTime = BytesOf(parsed->genTime);
  info.genTimeText.assign(genTime.begin(), genTime.end());
  const std::optional<std::int64_t> epoch = ParseTimeText(info.genTimeText);
  if (!epoch) {
    Fail(why, "the TSTInfo's time does not read");
    return std::nullopt;
  }
  info.genTime = *epoch;
  if (parsed->accuracy != nullptr) {
    // Each part of the accuracy stands alone: one that LongOf refuses stays unset and does not
    // fail the parse, unlike the version above.
    long value = 0;
    if (parsed->accuracy->seconds && LongOf(parsed->accuracy->seconds, &value)) info.accuracySeconds = value;
    if (parsed->accuracy->millis && LongOf(parsed->accuracy->millis, &value)) info.accuracyMillis = value;
    if (parsed->accuracy->micros && LongOf(parsed->accuracy->micros, &value)) info.accuracyMicros = value;
  }
  // OpenSSL can hold an absent BOOLEAN as -1, so the test is for a positive value and not for a
  // nonzero one.
  info.ordering = parsed->ordering > 0;
  if (parsed->nonce != nullptr) {
    Bytes nonce;
    if (!MagnitudeOf(parsed->nonce, &nonce)) {
      Fail(why, "the TSTInfo's nonce is negative");
      return std::nullopt;
    }
    info.nonce = std::move(nonce);
  }
  return info;
}

// This only reads the token. The signature, the certificate and the imprint are not checked here;
// that is the work of CheckTimeStampToken.
std::optional<TstInfo> TstInfoOfToken(const Bytes& token, std::string* why) {
  const std::optional<SignedData> value = ParseSignedData(token, why);
  if (!value) return std::nullopt;
  if (value->contentType != kOidTstInfo || !value->content || !value->contentIsOctetString) {
    Fail(why, "the time-stamp token holds no TSTInfo");
    return std::nullopt;
  }
  return ParseTstInfo(*value->content, why);
}

// On success info.der and info.genTimeText are set from the other fields. The C structures are
// filled by hand with pointers into the arena and to locals, so they are valid only inside this
// lambda and must not be passed to the templates' free functions.
bool EncodeTstInfo(TstInfo& info, std::string* why) {
  return Guarded(why, [&] {
    Arena arena;
    ZMSES_TST_INFO tst{};
    tst.version = arena.Integer(info.version);
    tst.policy = arena.Object(info.policy);
    if (tst.policy == nullptr) return Fail(why, "the policy is not an OID");
    ZMSES_IMPRINT imprint = ImprintOf(arena, info.hashAlgorithm, info.hashedMessage);
    tst.imprint = &imprint;
    tst.serial = IntegerOfMagnitude(arena, info.serial);
    const std::string time = FormatGeneralizedTime(info.genTime);
    tst.genTime = arena.String(V_ASN1_GENERALIZEDTIME, time);
    ZMSES_ACCURACY accuracy{};
    // The accuracy is attached only when at least one part is set; otherwise the optional field is
    // left out instead of being written as an empty SEQUENCE.
    if (info.accuracySeconds || info.accuracyMillis || info.accuracyMicros) {
      if (info.accuracySeconds) accuracy.seconds = arena.Integer(*info.accuracySeconds);
      if (info.accuracyMillis) accuracy.millis = arena.Integer(*info.accuracyMillis);
      if (info.accuracyMicros) accuracy.micros = arena.Integer(*info.accuracyMicros);
      tst.accuracy = &accuracy;
    }
    tst.ordering = info.ordering ? 0xFF : 0;
    if (info.nonce) tst.nonce = IntegerOfMagnitude(arena, *info.nonce);
    Bytes der;
    if (!Encode(i2d_ZMSES_TST_INFO, &tst, &der)) return Fail(why, "the TSTInfo cannot be encoded");
    // Assigned only after the encoding succeeded, so a refused policy or a failed encoding leaves
    // the caller's earlier bytes and time text in place.
    info.der = std::move(der);
    info.genTimeText = time;
    return true;
  });
}

std::optional<Bytes> MakeTimeStampToken(TstInfo info, EVP_PKEY* tsaKey, const Bytes& tsaCert, std::string* why) {
  // This must come first: it fills info.der, which becomes the token's content and is hashed for
  // the message digest attribute. Changing info afterwards would leave the two out of step. The
  // parameter is taken by value, so the caller's copy is untouched.
  if (!EncodeTstInfo(info, why)) return std::nullopt;
  SignedData token;
  token.outerType = kOidPkcs7SignedData;
  token.version = 3;  // a content other than data
  token.digestAlgorithms = {kOidSm3};
  token.contentType = kOidTstInfo;
  token.content = info.der;
  token.certificates = {tsaCert};
  SignerInfo signer = SignerFor(tsaCert);
  // An empty issuer is how a certificate that SignerFor could not read shows itself.
  if (signer.issuer.empty()) {
    Fail(why, "the TSA certificate does not decode");
    return std::nullopt;
  }
  // The signed attributes tie the signature to the content's type and digest and to the TSA's own
  // certificate. They have to be complete before SignSignedData runs, and token.der is read only
  // after it succeeds.
  signer.authenticated = {
      {kOidContentType, {DerOid(kOidTstInfo)}},
      {kOidSigningTime, {DerUtcOrGeneralizedTime(info.genTime)}},
      {kOidMessageDigest, {DerOctetString(Sm3(info.der))}},
      {kOidSigningCertificateV2, {SigningCertificateValue(tsaCert)}},
  };
  token.signers.push_back(std::move(signer));
  if (!SignSignedData(token, tsaKey, nullptr, why)) return std::nullopt;
  return token.der;
}

std::optional<Bytes> DigestByOid(const std::string& oid, const Bytes& data) {
  // The argument 1 accepts dotted numbers only, so a name such as "SHA256" is not taken for an
  // OID. The result is nullopt for an OID OpenSSL has no number for, and equally when no loaded
  // provider offers the digest.
  ObjectPtr object(OBJ_txt2obj(oid.c_str(), 1));
  const int nid = object ? OBJ_obj2nid(object.get()) : NID_undef;
  if (nid == NID_undef) return std::nullopt;
  MdPtr md(EVP_MD_fetch(nullptr, OBJ_nid2sn(nid), nullptr));
  if (!md) return std::nullopt;
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  // An empty vector's data() may be null. One static byte with length zero gives EVP_Digest a
  // valid pointer, so empty data still gets its proper digest.
  static const unsigned char kEmpty = 0;
  if (EVP_Digest(data.empty() ? &kEmpty : data.data(), data.size(), digest, &length, md.get(), nullptr) != 1) {
    return std::nullopt;
  }
  return Bytes(digest, digest + length);
}

TimeStampCheck CheckTimeStampToken(const Bytes& token, const Bytes& stamped, const std::vector<Bytes>& roots,
                                   X509_STORE* rootsStore) {
  // The checks run in a fixed order and the first that stops decides the outcome. The info and
  // tsaCert fields are filled as they are reached, so a failed check can still carry the time and
  // certificate it was about.
  TimeStampCheck check;
  std::string why;
  const std::optional<SignedData> value = ParseSignedData(token, &why);
  if (!value) {
    check.outcome = Stopped(CheckCause::kDoesNotHold, "the time-stamp token does not read: " + why);
    return check;
  }
  if (value->contentType != kOidTstInfo || !value->content || !value->contentIsOctetString) {
    check.outcome = Stopped(CheckCause::kDoesNotHold, "the time-stamp token holds no TSTInfo");
    return check;
  }
  check.info = ParseTstInfo(*value->content, &why);
  if (!check.info) {
    check.outcome = Stopped(CheckCause::kDoesNotHold, why);
    return check;
  }
  const TstInfo& info = *check.info;
  // The stamped bytes are hashed with the algorithm the token itself names, then compared with the
  // imprint. A digest of another length is unequal as well.
  const std::optional<Bytes> digest = DigestByOid(info.hashAlgorithm, stamped);
  if (!digest) {
    check.outcome = Stopped(CheckCause::kForeignAlgorithm,
                            "the time-stamp's hash algorithm " + info.hashAlgorithm + " is not known");
    return check;
  }
  if (*digest != info.hashedMessage) {
    check.outcome = Stopped(CheckCause::kDoesNotHold, "the time-stamp is over other data");
    return check;
  }
  const Bytes* cert = value->SignerCertificate();
  if (cert == nullptr) {
    check.outcome = Stopped(CheckCause::kCertificateDamaged, "the time-stamp token carries no TSA certificate");
    return check;
  }
  check.tsaCert = *cert;
  check.outcome = signed_data::CheckSignerSignature(value->signers.front(), *cert, &*value->content, *value->content);
  if (check.outcome.Stopped()) {
    check.outcome.reason = "the TSA's signature: " + check.outcome.reason;
    return check;
  }
  // The extension flag is needed beside the usage bit: OpenSSL reports every usage bit as set when
  // a certificate has no extended key usage, so the bit alone would accept such a certificate.
  X509Ptr tsa = ParseCertificate(*cert);
  // The extended key usage must name time-stamping.
  if (!tsa || !(X509_get_extension_flags(tsa.get()) & EXFLAG_XKUSAGE) ||
      !(X509_get_extended_key_usage(tsa.get()) & XKU_TIMESTAMP)) {
    check.outcome = Stopped(CheckCause::kDoesNotHold, "the TSA certificate is not one for time-stamping");
    return check;
  }
  // Validity is judged at the time in the token, not at the present moment, so a token does not
  // stop holding merely because the TSA certificate has expired since.
  check.outcome = ValidAt(*cert, info.genTime, "the TSA certificate", "time-stamped");
  if (check.outcome.Stopped()) return check;
  std::string chain;
  // With no roots the chain is not checked, even if a store is passed, and the passing text below
  // says so. With roots, a store that is given is used in their place.
  if (!roots.empty() && !(rootsStore != nullptr ? CertificateChains(rootsStore, *cert, nullptr, info.genTime, &chain)
                                                : CertificateChains(roots, *cert, info.genTime, &chain))) {
    check.outcome = Stopped(CheckCause::kDoesNotHold, "the TSA certificate: " + chain);
    return check;
  }
  check.outcome = Passed("at " + FormatIsoTime(info.genTime) + " by " + CertificateName(tsa.get()) +
                         (roots.empty() ? ", the TSA not checked against trusted roots" : ""));
  return check;
}

// Failure shows only as an empty result, since no reason is passed on. An empty policy is left out
// of the request, but one that is not an OID makes the whole encoding fail.
Bytes EncodeTimeStampRequest(const TimeStampRequest& request) {
  Bytes der;
  Guarded(nullptr, [&] {
    Arena arena;
    ZMSES_TS_REQUEST req{};
    req.version = arena.Integer(1);
    ZMSES_IMPRINT imprint = ImprintOf(arena, request.hashAlgorithm, request.hashedMessage);
    req.imprint = &imprint;
    if (!request.policy.empty()) {
      req.policy = arena.Object(request.policy);
      if (req.policy == nullptr) return false;
    }
    if (request.nonce) req.nonce = IntegerOfMagnitude(arena, *request.nonce);
    req.certReq = request.certReq ? 0xFF : 0;
    return Encode(i2d_ZMSES_TS_REQUEST, &req, &der);
  });
  return der;
}

std::optional<TimeStampRequest> ParseTimeStampRequest(const Bytes& der, std::string* why) {
  RequestPtr parsed = Decode<RequestPtr>(d2i_ZMSES_TS_REQUEST, der);
  long version = 0;
  TimeStampRequest request;
  // A request that does not decode, another version and an unreadable imprint share one message.
  // The request's fields are filled only as the earlier conditions hold.
  if (!parsed || !LongOf(parsed->version, &version) || version != 1 ||
      !ReadImprint(parsed->imprint, &request.hashAlgorithm, &request.hashedMessage)) {
    Fail(why, "not a version 1 time-stamp request");
    return std::nullopt;
  }
  if (parsed->policy != nullptr) request.policy = OidText(parsed->policy);
  if (parsed->nonce != nullptr) {
    Bytes nonce;
    if (!MagnitudeOf(parsed->nonce, &nonce)) {
      Fail(why, "the request's nonce is negative");
      return std::nullopt;
    }
    request.nonce = std::move(nonce);
  }
  request.certReq = parsed->certReq > 0;
  return request;
}

Bytes EncodeTimeStampResponse(const TimeStampResponse& response) {
  Bytes der;
  Guarded(nullptr, [&] {
    Arena arena;
    STACK_OF(ASN1_UTF8STRING)* text = nullptr;
    if (!response.statusText.empty()) {
      // Only the stack itself is freed by this function. The string in it comes from the arena, so
      // freeing the elements along with the stack would release it twice.
      text =
          arena.Keep(sk_ASN1_UTF8STRING_new_null(), [](STACK_OF(ASN1_UTF8STRING) * s) { sk_ASN1_UTF8STRING_free(s); });
      if (sk_ASN1_UTF8STRING_push(text, arena.String(V_ASN1_UTF8STRING, response.statusText)) <= 0) {
        throw std::bad_alloc();
      }
    }
    ZMSES_TS_STATUS status{arena.Integer(response.status), text, nullptr};
    ZMSES_TS_RESPONSE resp{&status, response.token ? arena.AnyOf(*response.token) : nullptr};
    return Encode(i2d_ZMSES_TS_RESPONSE, &resp, &der);
  });
  return der;
}

std::optional<TimeStampResponse> ParseTimeStampResponse(const Bytes& der, std::string* why) {
  ResponsePtr parsed = Decode<ResponsePtr>(d2i_ZMSES_TS_RESPONSE, der);
  TimeStampResponse response;
  if (!parsed || !LongOf(parsed->status->status, &response.status)) {
    Fail(why, "not a time-stamp response");
    return std::nullopt;
  }
  // An absent text is a null stack, for which OpenSSL counts -1, so the loop is skipped. Several
  // texts are joined with spaces: "a" and "b" give "a b".
  for (int i = 0; i < sk_ASN1_UTF8STRING_num(parsed->status->text); ++i) {
    const Bytes part = BytesOf(sk_ASN1_UTF8STRING_value(parsed->status->text, i));
    if (!response.statusText.empty()) response.statusText += " ";
    response.statusText.append(part.begin(), part.end());
  }
  if (parsed->token != nullptr) {
    if (parsed->token->type != V_ASN1_SEQUENCE) {
      Fail(why, "the response's token is not a SEQUENCE");
      return std::nullopt;
    }
    // For a SEQUENCE held as ANY, OpenSSL keeps the full encoding with tag and length, so these
    // bytes can go to ParseSignedData as they are.
    response.token = BytesOf(parsed->token->value.sequence);
  }
  return response;
}

// Matches the response to the request that was sent. It does not check the TSA's signature or
// certificate, so the returned token still needs CheckTimeStampToken.
std::optional<Bytes> TokenOfResponse(const Bytes& responseDer, const TimeStampRequest& request, std::string* why) {
  const std::optional<TimeStampResponse> response = ParseTimeStampResponse(responseDer, why);
  if (!response) return std::nullopt;
  // In RFC 3161 status 0 is granted and 1 is granted with modifications; any other status counts
  // as a refusal and is reported with its text, if there is one.
  if (response->status != 0 && response->status != 1) {
    Fail(why, "the TSA refused (status " + std::to_string(response->status) +
                  (response->statusText.empty() ? "" : ": " + response->statusText) + ")");
    return std::nullopt;
  }
  if (!response->token) {
    Fail(why, "the TSA granted but sent no token");
    return std::nullopt;
  }
  std::string tokenWhy;
  const std::optional<SignedData> token = ParseSignedData(*response->token, &tokenWhy);
  const std::optional<TstInfo> info = token && token->content ? ParseTstInfo(*token->content, &tokenWhy) : std::nullopt;
  if (!info) {
    Fail(why, "the TSA's token does not read: " + tokenWhy);
    return std::nullopt;
  }
  if (info->hashAlgorithm != request.hashAlgorithm || info->hashedMessage != request.hashedMessage) {
    Fail(why, "the TSA's token is over other data than asked");
    return std::nullopt;
  }
  // A nonce is compared only when the request had one. A token without a nonce then holds nullopt,
  // which is unequal to any value, so it is refused as well.
  if (request.nonce && info->nonce != request.nonce) {
    Fail(why, "the TSA's token does not carry the request's nonce");
    return std::nullopt;
  }
  return response->token;
}

}  // namespace zmses
