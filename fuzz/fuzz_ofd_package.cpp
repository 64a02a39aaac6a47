// The OFD package reader and everything that reads a document: listing,
// verifying (with the signed values decoded for display), decoding seal
// files, and preparing a signature, over a stub component. Bad input may
// only ever end in an InputError (or the stub's ComponentError); any other
// exception, a crash or a leak is a finding.
//
// An input starting with "PK" is a ZIP archive. Any other input is the
// package's entries as text, "name\ncontent" parts separated by "\n--\n":
// deflated XML is out of a mutator's reach, so this form lets it work on the
// XML itself.
#include <cstddef>
#include <cstdint>
#include <string>

#include "ofd/digest.h"
#include "ofd/errors.h"
#include "ofd/ses_details.h"
#include "ofd/signer.h"
#include "ofd/verifier.h"

namespace {

class FuzzComponent : public oeshost::OesComponent {
 public:
  oeshost::ProviderInfo GetProviderInfo() override { return {"fuzz", "fuzz", "1", ""}; }
  std::string GetSignMethod() override { return "1.2.156.10197.1.501"; }
  std::string GetSignDateTime() override { return "20260101000000Z"; }
  oeshost::SealMaterial GetSeal(const std::string&) override { return {"seal", 20, 20}; }
  std::string Digest(const std::string& data) override {
    return oeshost::DigestBytes(oeshost::DigestAlgorithm::kSm3, data);
  }
  std::string Sign(const oeshost::SignInputs& inputs) override { return "signed:" + inputs.digest; }
  // The signed value's bytes stand as its verify detail too, so that the
  // detail's reading sees what the fuzzer writes.
  oeshost::ComponentVerdict Verify(const oeshost::VerifyRequest& request) override {
    return {request.signedValue.size() % 2 == 0 ? 0 : 0x5001, "odd", request.signedValue};
  }
};

// Small limits keep each run quick; the limits themselves are exercised all
// the same.
oeshost::ReadLimits FuzzLimits() {
  oeshost::ReadLimits limits;
  limits.maxEntries = 256;
  limits.maxEntrySize = 1u << 20;
  limits.maxTotalSize = 4u << 20;
  return limits;
}

oeshost::Package PackageFromText(const std::string& text) {
  std::vector<std::pair<std::string, std::string>> entries;
  const std::string separator = "\n--\n";
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find(separator, start);
    if (end == std::string::npos) end = text.size();
    const std::string part = text.substr(start, end - start);
    const std::size_t newline = part.find('\n');
    entries.emplace_back(part.substr(0, newline),
                         newline == std::string::npos ? std::string() : part.substr(newline + 1));
    start = end + separator.size();
  }
  return oeshost::Package::FromEntries("fuzz.ofd", std::move(entries), FuzzLimits());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    const bool zip = size >= 2 && data[0] == 'P' && data[1] == 'K';
    const oeshost::Package package =
        zip ? oeshost::Package::ReadMemory("fuzz.ofd", data, size, FuzzLimits())
            : PackageFromText(std::string(reinterpret_cast<const char*>(data), size));
    FuzzComponent component;
    try {
      oeshost::ListSignatures(package);
    } catch (const oeshost::InputError&) {
    }
    try {
      oeshost::VerifyDocument(package, &component, {});
    } catch (const oeshost::InputError&) {
    }
    // Seal files as `seal show --file` and `seal image --file` decode them;
    // every other entry is read through, as the verifier's pass reads it.
    oeshost::Package::Reader reader = package.OpenReader();
    for (const oeshost::PackageEntry& entry : package.Entries()) {
      try {
        if (entry.name.size() < 4 || entry.name.compare(entry.name.size() - 4, 4, ".esl") != 0) {
          reader.Stream(entry, [](const char*, std::size_t) {});
        } else {
          oeshost::DescribeSeal(package.Bytes(entry.name, "fuzz"), entry.name);
        }
      } catch (const oeshost::InputError&) {
      }
    }
    oeshost::SignRequest request;
    request.sealId = "seal";
    request.x = 1;
    request.y = 1;
    request.protectAll = size % 2 == 0;
    oeshost::PrepareSignature(package, component, request);
  } catch (const oeshost::InputError&) {
  } catch (const oeshost::ComponentError&) {
  }
  return 0;
}
