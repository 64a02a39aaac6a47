/*
 * Turns the raw buffers and lengths of C callers into strings and byte vectors, runs the operation
 * on Component, and writes the results back through WriteOutput or WriteOutputs, whose code
 * becomes the answer. Inputs are read before an operation starts, and a failed operation returns
 * its own Status without writing its outputs. The functions that take a Session count on its mutex
 * being held, as RunOn does. A signature or time-stamp may be asked for twice, first for its
 * length and then for its bytes, so the session keeps what was made between the two calls.
 */
#include "calls.h"

#include "outputs.h"

namespace softoes {
namespace component {

namespace {

constexpr char kName[] = "softoes";
constexpr char kCompany[] = "oesplugin";
constexpr char kVersion[] = "1.0.0";
// A fixed text, not built from the constants that SignMethod and DigestMethod answer with, so a
// change of either algorithm has to be made here as well.
constexpr char kExtend[] =
    "{\"layouts\":[\"v4\",\"v1\"],\"signMethod\":\"1.2.156.10197.1.501\",\"digestMethod\":\"1.2.156.10197.1.401\"}";

Status BadArgument() { return Failure(SOFTOES_ERR_ARGUMENT); }

}  // namespace

Status ProviderInfo(unsigned char* name, int* nameLen, unsigned char* company, int* companyLen,
                    unsigned char* version, int* versionLen, unsigned char* extend, int* extendLen) {
  return Code(WriteOutputs({Output(name, nameLen, std::string(kName)),
                            Output(company, companyLen, std::string(kCompany)),
                            Output(version, versionLen, std::string(kVersion)),
                            Output(extend, extendLen, std::string(kExtend))}));
}

// The list has zero bytes between its entries, so the text goes on as a std::string with its full
// size; treating it as a C string would cut it after the first ID.
Status SealList(unsigned char* list, int* listLen) {
  std::string text;
  Status status = Component::Get().SealList(&text);
  return status.ok() ? Code(WriteOutput(list, listLen, text)) : status;
}

Status SealData(unsigned char* id, int idLen, unsigned char* seal, int* sealLen) {
  std::string sealId;
  if (!ReadInput(id, idLen, &sealId) || sealId.empty()) return BadArgument();
  Bytes der;
  Status status = Component::Get().SealData(sealId, &der);
  return status.ok() ? Code(WriteOutput(seal, sealLen, der)) : status;
}

Status CertList(unsigned char* list, int* listLen) {
  std::string text;
  Status status = Component::Get().CertList(&text);
  return status.ok() ? Code(WriteOutput(list, listLen, text)) : status;
}

Status CertById(unsigned char* id, int idLen, unsigned char* cert, int* certLen) {
  std::string certId;
  if (!ReadInput(id, idLen, &certId) || certId.empty()) return BadArgument();
  Bytes der;
  Status status = Component::Get().CertById(certId, &der);
  return status.ok() ? Code(WriteOutput(cert, certLen, der)) : status;
}

// The input buffer means a seal ID as text for kSealId, and encoded bytes for the other two
// sources. All three paths end with a filled `seal`, whose picture is then written the same way.
Status Picture(PictureSource source, unsigned char* input, int inputLen, unsigned char* image, int* imageLen,
               unsigned char* type, int* typeLen, int* width, int* height) {
  Bytes bytes;
  if (!ReadInput(input, inputLen, &bytes) || bytes.empty() || imageLen == nullptr) return BadArgument();
  SesSeal seal;
  std::string why;
  if (source == PictureSource::kSealId) {
    Status status = Component::Get().SealById(std::string(bytes.begin(), bytes.end()), &seal);
    if (!status.ok()) return status;
  } else if (source == PictureSource::kSealData) {
    std::optional<SesSeal> parsed = ParseSeal(bytes, &why);
    if (!parsed) return Failure(SOFTOES_ERR_SEAL_DAMAGED, why);
    seal = std::move(*parsed);
  } else {
    std::optional<SesSignature> parsed = ParseSignature(bytes, &why);
    if (!parsed) return Failure(SOFTOES_ERR_SIGNATURE_DAMAGED, why);
    seal = std::move(parsed->seal);
  }
  if (seal.picture.data.empty()) return Failure(SOFTOES_ERR_NO_IMAGE, seal.esId);
  const std::string imageType = ImageType(seal.picture.type);
  // The type is left out only when both of its pointers are null. If just one is null, the pair
  // still goes to WriteOutputs as an output to be judged there.
  Status status = Code(type == nullptr && typeLen == nullptr
                           ? WriteOutputs({Output(image, imageLen, seal.picture.data)})
                           : WriteOutputs({Output(image, imageLen, seal.picture.data), Output(type, typeLen, imageType)}));
  // Set whatever code the write gave, so a caller that only asks for the image length learns the
  // dimensions too.
  if (width != nullptr) *width = static_cast<int>(seal.picture.width);
  if (height != nullptr) *height = static_cast<int>(seal.picture.height);
  return status;
}

Status SignMethod(unsigned char* method, int* methodLen) {
  return Code(WriteOutput(method, methodLen, std::string(kOidSm2WithSm3)));
}

Status DigestMethod(unsigned char* method, int* methodLen) {
  return Code(WriteOutput(method, methodLen, std::string(kOidSm3)));
}

Status DateTime(Session& session, unsigned char* time, int* timeLen) {
  if (timeLen == nullptr) return BadArgument();
  // Only a call that brings a buffer fixes the time for the next Sign. A length query gets a text
  // from the current clock but announces nothing.
  const bool query = time == nullptr || *timeLen <= 0;
  return Code(WriteOutput(time, timeLen, Component::Get().SignDateTime(session, !query)));
}

Status Digest(unsigned char* data, int dataLen, unsigned char* method, int methodLen, unsigned char* digest,
              int* digestLen) {
  Bytes input;
  std::string methodText;
  if (!ReadInput(data, dataLen, &input) || !ReadInput(method, methodLen, &methodText) || digestLen == nullptr) {
    return BadArgument();
  }
  Bytes value;
  Status status = Component::Digest(methodText, input, &value);
  return status.ok() ? Code(WriteOutput(digest, digestLen, value)) : status;
}

// A null `value` or a length of zero or less makes this a length query. The query still produces
// the complete signature, since the length is known only then, and Component keeps it in the
// session for the call that fetches it.
Status SignAny(Session& session, bool raw, unsigned char* idBytes, int idLen, unsigned char* docProperty,
               int docPropertyLen, unsigned char* digest, int digestLen, unsigned char* value, int* valueLen) {
  std::string id;
  std::string property;
  Bytes hash;
  if (!ReadInput(idBytes, idLen, &id) || !ReadInput(docProperty, docPropertyLen, &property) ||
      !ReadInput(digest, digestLen, &hash) || valueLen == nullptr) {
    return BadArgument();
  }
  const bool query = value == nullptr || *valueLen <= 0;
  const bool tooSmall = !query;  // decided after the value exists
  Bytes signedValue;
  Status status = raw ? Component::Get().RawSign(session, id, property, hash, query, &signedValue)
                      : Component::Get().Sign(session, id, property, hash, query, &signedValue);
  if (!status.ok()) return status;
  // Component saw a real request here, not a query, and so kept nothing itself. With a buffer of
  // 100 bytes and a value of 1500, the value is stored under the same arguments; the repeated call
  // then gets these bytes instead of a new signature, which could differ in length.
  if (tooSmall && static_cast<std::size_t>(*valueLen) < signedValue.size()) {
    // Keep the value for the retry with a larger buffer.
    session.cachedSign = Session::CachedSign{raw, id, property, hash, signedValue};
  }
  return Code(WriteOutput(value, valueLen, signedValue));
}

Status TimeStamp(Session& session, unsigned char* content, int contentLen, unsigned char* token, int* tokenLen) {
  Bytes data;
  if (!ReadInput(content, contentLen, &data) || tokenLen == nullptr) return BadArgument();
  Bytes made;
  // The kept token serves only the same content. It is copied out before the reset below, which
  // also drops a token made for other content.
  if (session.cachedStamp && session.cachedStamp->content == data) {
    made = session.cachedStamp->token;
  } else {
    Status status = Component::Get().TimeStamp(session, data, &made);
    if (!status.ok()) return status;
  }
  session.cachedStamp.reset();
  // A length query, or a buffer too small, keeps the token for the retry.
  if (token == nullptr || *tokenLen <= 0 || static_cast<std::size_t>(*tokenLen) < made.size()) {
    session.cachedStamp = Session::CachedStamp{data, made};
  }
  return Code(WriteOutput(token, tokenLen, made));
}

Status Verify(Session& session, unsigned char* digest, int digestLen, unsigned char* value, int valueLen) {
  Bytes hash;
  Bytes signedValue;
  if (!ReadInput(digest, digestLen, &hash) || !ReadInput(value, valueLen, &signedValue)) {
    // Replaces the detail of an earlier verification, which ErrMessage would otherwise tell as if
    // it belonged to this call.
    VerifyDetail detail;
    detail.SetReported(DetailState::kNotChecked, "the arguments of the call cannot be read");
    session.verifyDetail = detail.Format();
    return BadArgument();
  }
  return Component::Get().Verify(session, hash, signedValue);
}

Status ErrMessage(Session& session, unsigned long code, unsigned char* message, int* messageLen) {
  return Code(WriteOutput(message, messageLen, Component::Get().ErrMessage(session, code)));
}

// The sign of the length is checked before the cast to size_t, where -1 would become a huge count.
// A null PIN of length 0 goes on as an empty text, for CheckPin to judge.
Status Login(Session& session, unsigned char* pin, int pinLen) {
  // The one copy of the PIN, wiped however the login ends.
  if (pinLen < 0 || (pin == nullptr && pinLen > 0)) return BadArgument();
  const Secret copy(std::string_view(reinterpret_cast<const char*>(pin), static_cast<std::size_t>(pinLen)));
  return Component::Get().Login(session, copy);
}

}  // namespace component
}  // namespace softoes
