// The format library's SignedData and time-stamp readers on arbitrary
// bytes: BER reads as DER that reads back unchanged, a SignedData that reads
// writes back to bytes that read the same and write the same again, its
// checks run without a crash and never pass a data hash they were not
// given, and the time-stamp structures read, write and read again alike.
#include <cstddef>
#include <cstdint>

#include "fuzz_support.h"
#include "zmses/der.h"
#include "zmses/signed_data.h"

namespace {

using namespace zmses;

void CheckSignedData(const SignedData& value) {
  const Bytes digest(kSm3Length, 0x5A);
  const VerifyReport report = VerifySignedData(digest, value, {}, 1767225600);
  FUZZ_CHECK(report.checks[VerifyReport::kChain].state == CheckState::kNotChecked);
  // A content that passes carries the digest (as it is, or as Base64, which
  // the check says).
  if (report.checks[VerifyReport::kDataHash].state == CheckState::kOk && value.content &&
      !value.signers.front().hasAuthenticated) {
    FUZZ_CHECK(*value.content == digest || !report.checks[VerifyReport::kDataHash].reason.empty());
  }
  const std::string detail = report.Detail().Format();
  const std::optional<VerifyDetail> again = ParseVerifyDetail(detail);
  FUZZ_CHECK(again && again->Format() == detail);

  SignedData copy = value;
  if (!EncodeSignedData(copy)) return;
  std::optional<SignedData> read = ParseSignedData(copy.der);
  FUZZ_CHECK(read);
  FUZZ_CHECK(!read->ber && read->outerType == value.outerType && read->contentType == value.contentType);
  FUZZ_CHECK(read->content == value.content && read->certificates.size() == value.certificates.size());
  FUZZ_CHECK(read->signers.size() == value.signers.size());
  FUZZ_CHECK(read->signers.front().signature == value.signers.front().signature);
  SignedData twice = *read;
  FUZZ_CHECK(EncodeSignedData(twice) && twice.der == copy.der);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::string der;
  std::size_t used = 0;
  if (BerToDer(bytes, &der, &used)) {
    FUZZ_CHECK(used <= size);
    std::string again;
    FUZZ_CHECK(BerToDer(der, &again, &used) && again == der && used == der.size());
  }
  const Bytes input(data, data + size);
  if (std::optional<SignedData> value = ParseSignedData(input)) {
    FUZZ_CHECK(value->der.size() <= size && std::equal(value->der.begin(), value->der.end(), data));
    CheckSignedData(*value);
    CheckTimeStampToken(input, Bytes(1, 0x01), {});
  }
  if (std::optional<TstInfo> info = ParseTstInfo(input)) {
    TstInfo copy = *info;
    if (EncodeTstInfo(copy)) {
      std::optional<TstInfo> read = ParseTstInfo(copy.der);
      FUZZ_CHECK(read && read->hashedMessage == info->hashedMessage && read->genTime == info->genTime);
    }
  }
  if (std::optional<TimeStampRequest> request = ParseTimeStampRequest(input)) {
    std::optional<TimeStampRequest> read = ParseTimeStampRequest(EncodeTimeStampRequest(*request));
    FUZZ_CHECK(read && read->hashedMessage == request->hashedMessage && read->nonce == request->nonce);
    TokenOfResponse(input, *request);
  }
  if (std::optional<TimeStampResponse> response = ParseTimeStampResponse(input)) {
    std::optional<TimeStampResponse> read = ParseTimeStampResponse(EncodeTimeStampResponse(*response));
    FUZZ_CHECK(read && read->status == response->status && read->token == response->token);
  }
  return 0;
}
