// The format library's SES reader on arbitrary bytes: a seal or a signed
// value that reads keeps its outer element as a prefix of the input, its
// embedded seal reads on its own, every check runs without a crash and never
// passes a data hash it was not given, its verify detail reads back as
// written, and writing the fields back gives bytes that read again and write
// back the same.
#include <cstddef>
#include <cstdint>

#include "fuzz_support.h"
#include "zmses/ses.h"

namespace {

using namespace zmses;

bool IsPrefix(const Bytes& der, const std::uint8_t* data, std::size_t size) {
  return !der.empty() && der.size() <= size && std::equal(der.begin(), der.end(), data);
}

void CheckSeal(const SesSeal& seal) {
  CheckMaker(seal);
  SesSeal copy = seal;
  if (!EncodeSeal(copy)) return;
  std::optional<SesSeal> again = ParseSeal(copy.der);
  FUZZ_CHECK(again);
  FUZZ_CHECK(again->layout == seal.layout && again->esId == seal.esId && again->name == seal.name);
  FUZZ_CHECK(again->certs == seal.certs && again->picture.data == seal.picture.data);
  SesSeal twice = *again;
  FUZZ_CHECK(EncodeSeal(twice) && twice.der == copy.der);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (std::optional<SesSeal> seal = ParseSeal(data, size)) {
    FUZZ_CHECK(IsPrefix(seal->der, data, size));
    CheckSeal(*seal);
  }
  if (std::optional<SesSignature> signature = ParseSignature(data, size)) {
    FUZZ_CHECK(IsPrefix(signature->der, data, size));
    FUZZ_CHECK(ParseSeal(signature->seal.der));
    const Bytes digest(kSm3Length, 0x5A);
    const VerifyReport report = VerifySignedValue(digest, *signature, {});
    FUZZ_CHECK(report.checks[VerifyReport::kChain].state == CheckState::kNotChecked);
    if (report.FirstStopped() < 0) FUZZ_CHECK(signature->dataHash.bytes == digest);
    const std::string detail = report.Detail().Format();
    const std::optional<VerifyDetail> again = ParseVerifyDetail(detail);
    FUZZ_CHECK(again && again->Format() == detail && again->DecidesAnyCheck());

    SesSignature copy = *signature;
    if (EncodeSignature(copy)) {
      std::optional<SesSignature> again = ParseSignature(copy.der);
      FUZZ_CHECK(again);
      FUZZ_CHECK(again->layout == signature->layout && again->seal.der == signature->seal.der);
      FUZZ_CHECK(again->dataHash.bytes == signature->dataHash.bytes && again->signature == signature->signature);
      SesSignature twice = *again;
      FUZZ_CHECK(EncodeSignature(twice) && twice.der == copy.der);
    }
  }
  return 0;
}
