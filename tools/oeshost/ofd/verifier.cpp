#include "ofd/verifier.h"

#include <ctime>
#include <map>

#include "ofd/digest.h"
#include "ofd/ofd_xml.h"
#include "ofd/ses_details.h"
#include "ofd/time_stamp_check.h"
#include "ofd/trust.h"
#include "zmses/signed_data.h"

namespace oeshost {
namespace {

// Each file is digested once per algorithm, however many signatures cover it.
class DigestCache {
 public:
  const std::string& Get(DigestAlgorithm algorithm, const PackageEntry& entry) {
    auto& slot = m_digests[{static_cast<int>(algorithm), &entry}];
    if (slot.empty()) slot = DigestBytes(algorithm, entry.bytes);
    return slot;
  }

 private:
  std::map<std::pair<int, const PackageEntry*>, std::string> m_digests;
};

// The signature's files as mapped, or the InputError that says why they
// cannot be read.
const std::string& SignatureBytesOf(const Package& package, const MappedSignature& mapped) {
  if (!mapped.error.empty()) throw InputError(mapped.errorKind, mapped.error);
  return package.Bytes(mapped.signatureXml->name, "signature " + mapped.entry.id);
}

void CheckReferences(const Package& package, const SignatureXml& xml, SignatureReport& report,
                     const std::string& signatureListEntry, DigestCache& cache) {
  ReferencesReport& refs = report.references;
  Check& check = report.checks[CheckId::kReferences];
  refs.count = xml.references.size();

  std::optional<DigestAlgorithm> algorithm;
  if (xml.checkMethod) {
    algorithm = LookupCheckMethod(*xml.checkMethod);
    refs.method = algorithm ? DigestAlgorithmName(*algorithm) : *xml.checkMethod;
  } else {
    algorithm = DigestAlgorithm::kMd5;
    refs.method = DigestAlgorithmName(*algorithm);
    refs.defaultMethod = true;
  }

  auto fail = [&](const std::string& file, const std::string& reason) {
    ++refs.failedCount;
    if (refs.failed.size() < kMaxListedFiles) refs.failed.push_back({file, reason});
  };
  for (const Reference& reference : xml.references) {
    const std::optional<ResolvedLocation> found = ResolveLocation(package, "", reference.fileRef);
    if (!found) {
      fail(reference.fileRef, "missing");
      continue;
    }
    if (found->name == signatureListEntry) report.protectsSignatureList = true;
    if (!algorithm) continue;
    const std::optional<std::string> expected = Base64Decode(reference.checkValue);
    if (!expected) {
      fail(reference.fileRef, "CheckValue is not base64");
    } else if (*expected != cache.Get(*algorithm, *package.Find(found->name))) {
      fail(reference.fileRef, "digest differs");
    }
  }

  if (!algorithm) {
    check = Check{CheckState::kUnsupported, "CheckMethod " + *xml.checkMethod + " is not supported", true};
  } else if (refs.failedCount > 0) {
    check = Check{CheckState::kFail, std::to_string(refs.failedCount) + " of " + std::to_string(refs.count) +
                                         " files fail (" + refs.method + ")", true};
  } else if (refs.count == 0) {
    check = Check{CheckState::kFail, "no References", true};
  } else {
    check = Check{CheckState::kOk, CountOfFiles(refs.count) + ", " + refs.method, true};
  }
}

void CheckSealFile(const SignatureXml& xml, const std::optional<std::string>& sealBytes, const ValueShape& shape,
                   Check& check) {
  if (!xml.sealBaseLoc) {
    check = Check{CheckState::kNotChecked, "no Seal/BaseLoc", false};
  } else if (!sealBytes) {
    check = Check{CheckState::kFail, "the seal file " + *xml.sealBaseLoc + " is not in the package", true};
  } else if (shape.embeddedSeal.empty()) {
    check = Check{CheckState::kNotChecked, "the signed value embeds no seal to compare with", true};
  } else if (*sealBytes == shape.embeddedSeal) {
    check = Check{CheckState::kOk, "", true};
  } else {
    check = Check{CheckState::kFail, "the seal file differs from the seal in the signed value", true};
  }
}

void AskComponent(const std::string& signatureBytes, const std::string& signedValue,
                  const std::optional<std::string>& sealBytes, const ValueShape& shape, const SignatureXml& xml,
                  OesComponent& component, const VerifyOptions& options, SignatureReport& report,
                  DocumentReport& document) {
  VerifyRequest request;
  request.sealData = sealBytes ? *sealBytes : shape.embeddedSeal;
  request.docProperty = AbsoluteName(report.signatureEntry);
  request.signMethod = xml.signatureMethod;
  request.signTime = xml.signatureDateTime;
  request.signedValue = signedValue;
  try {
    request.digest = component.Digest(signatureBytes);
    const ComponentVerdict verdict = component.Verify(request);
    report.component = ComponentAnswer{true, verdict.code, verdict.message};
    ApplyComponentVerdict(verdict, report.checks);
    ApplyComponentTimeStamp(verdict, report.checks[CheckId::kTimeStamp]);
  } catch (const ComponentError& error) {
    report.component = ComponentAnswer{true, error.Code(), error.ComponentMessage()};
    LeaveComponentChecks(report.checks, CheckState::kNotChecked, std::string("the component refused ") +
                                                                     error.Operation() + ": " +
                                                                     CodeName(error.Code()));
    document.componentFailed = true;
    return;
  }

  // The chain is ours to check; the component answered for validity only.
  ApplyTrust(options.trust, report.details.signer.certificate, report.validity, report.checks[CheckId::kCertificate]);
}

CheckState StateOf(zmses::CheckState state) {
  switch (state) {
    case zmses::CheckState::kOk:
      return CheckState::kOk;
    case zmses::CheckState::kFail:
      return CheckState::kFail;
    case zmses::CheckState::kUnsupported:
      return CheckState::kUnsupported;
    case zmses::CheckState::kNotChecked:
      break;
  }
  return CheckState::kNotChecked;
}

}  // namespace

void CheckBareSm2(const std::string& data, const std::string& value, const std::optional<std::string>& signerCert,
                  const TrustStore* trust, const std::string& signTime, Checks& checks, SignatureDetails& details,
                  ValidityTime& validity) {
  checks[CheckId::kDataHash] = Check{CheckState::kNotChecked, "the signature covers the signed data itself", false};
  if (!signerCert) {
    checks[CheckId::kSignature] =
        Check{CheckState::kNotChecked, "no signer certificate (--signer-cert)", true, "no signer certificate"};
    checks[CheckId::kCertificate] = Check{CheckState::kNotChecked, "no signer certificate", true};
    return;
  }
  details.signer = DescribeCertificate(*signerCert);
  validity = ChooseValidityTime(std::nullopt, details, true, signTime);
  const std::int64_t now = static_cast<std::int64_t>(std::time(nullptr));
  const zmses::VerifyReport bare =
      zmses::VerifyBareSm2(zmses::Bytes(data.begin(), data.end()), zmses::Bytes(value.begin(), value.end()),
                           zmses::Bytes(signerCert->begin(), signerCert->end()),
                           trust ? trust->AnchorsDer() : std::vector<zmses::Bytes>(), validity.epoch, now);
  const zmses::CheckOutcome& signature = bare.checks[zmses::VerifyReport::kSignature];
  checks[CheckId::kSignature] = Check{StateOf(signature.state), signature.reason, true};
  const zmses::CheckOutcome& valid = bare.checks[zmses::VerifyReport::kCertValidity];
  const zmses::CheckOutcome& chain = bare.checks[zmses::VerifyReport::kChain];
  if (valid.state != zmses::CheckState::kOk) {
    checks[CheckId::kCertificate] = Check{StateOf(valid.state), valid.reason, true};
  } else if (!trust) {
    checks[CheckId::kCertificate] = Check{CheckState::kNotChecked, "no trust store; valid at the sign time", true};
  } else if (chain.state == zmses::CheckState::kOk) {
    checks[CheckId::kCertificate] = Check{CheckState::kOk, "chains to a trust anchor at the sign time", true};
  } else {
    checks[CheckId::kCertificate] = Check{CheckState::kFail, "chain: " + chain.reason, true};
  }
}

namespace {

void VerifyOne(const Package& package, const SignatureMap& map, std::size_t i, OesComponent* component,
               const VerifyOptions& options, DigestCache& cache, std::size_t& uncoveredBudget, SignatureReport& report,
               DocumentReport& document) {
  const MappedSignature& listed = map.signatures[i];
  report.id = listed.entry.id;
  report.type = listed.entry.type;
  report.baseLoc = listed.entry.baseLoc;
  report.notes = listed.notes;
  if (listed.signatureXml) report.signatureEntry = listed.signatureXml->name;
  const std::string& signatureBytes = SignatureBytesOf(package, listed);
  const SignatureXml& xml = *listed.xml;
  report.provider = xml.provider;
  report.signatureMethod = xml.signatureMethod;
  report.signatureDateTime = xml.signatureDateTime;
  for (const StampAnnot& stamp : xml.stamps) {
    report.stamps.push_back({stamp.id, stamp.pageRef, stamp.boundary, stamp.clip, 0});
  }

  if (!listed.signedValue) {
    throw package.Error(ErrorKind::kMissingFile, AbsoluteName(report.signatureEntry),
                        "SignedValue \"" + xml.signedValueLoc + "\" is not in the package");
  }
  report.signedValueEntry = listed.signedValue->name;
  const std::string& signedValue = package.Find(report.signedValueEntry)->bytes;
  std::optional<std::string> sealBytes;
  if (listed.sealFile) {
    report.sealEntry = listed.sealFile->name;
    sealBytes = package.Find(report.sealEntry)->bytes;
  }
  if (options.dump) {
    options.dump(report.index, "Signature.xml", signatureBytes);
    options.dump(report.index, "SignedValue.dat", signedValue);
    if (sealBytes) options.dump(report.index, "Seal.esl", *sealBytes);
  }

  CheckReferences(package, xml, report, listed.listEntry, cache);
  report.coverage = UncoveredBy(package, map, i, uncoveredBudget);
  report.checks[CheckId::kCoverage] = CoverageCheck(report.coverage);
  const ValueShape shape = ClassifySignedValue(signedValue);
  report.valueKind = shape.kind;
  const bool ses = shape.kind == ValueKind::kSesV1 || shape.kind == ValueKind::kSesV4;
  // A SignedData or a bare SM2 value: a digital signature, over its
  // Signature.xml, with no seal.
  const bool digital = shape.kind == ValueKind::kSignedData || shape.kind == ValueKind::kRawSm2;
  if (ses) report.details = DescribeSignedValue(signedValue);
  if (shape.kind == ValueKind::kSignedData) report.details = DescribeSignedData(signedValue);
  CheckSealFile(xml, sealBytes, shape, report.checks[CheckId::kSealFile]);
  std::optional<std::int64_t> stamped;
  report.checks[CheckId::kTimeStamp] = CheckTimeStamp(report.details, options.trust, &stamped);
  report.validity = ChooseValidityTime(stamped, report.details, digital, xml.signatureDateTime);

  if (signedValue.empty()) {
    FailEmptySignedValue(report.checks);
  } else if (shape.kind == ValueKind::kRawSm2) {
    CheckBareSm2(signatureBytes, signedValue, options.signerCert, options.trust, xml.signatureDateTime, report.checks,
                 report.details, report.validity);
  } else if (report.type != "Seal" && !ses && !digital) {
    LeaveComponentChecks(report.checks, CheckState::kUnsupported,
                         std::string("format not supported (") + ValueKindName(shape.kind) + ")");
  } else if (!component) {
    LeaveComponentChecks(report.checks, CheckState::kNotChecked, "no component connected");
  } else {
    AskComponent(signatureBytes, signedValue, sealBytes, shape, xml, *component, options, report, document);
  }
  if (digital) LeaveOutSealChecks(report.checks);
}

}  // namespace

DocumentReport VerifyDocument(const Package& package, OesComponent* component, const VerifyOptions& options) {
  DocumentReport document;
  document.file = package.DisplayName();
  document.fileCount = package.Entries().size();
  const SignatureMap map = MapSignatures(package);
  document.notes = map.notes;
  const std::size_t count = map.signatures.size();
  if (options.index && (*options.index == 0 || *options.index > count)) {
    throw package.Error(
        ErrorKind::kBadValue, "signatures",
        "no signature " + std::to_string(*options.index) + " (the document has " + std::to_string(count) + ")");
  }
  DigestCache cache;
  std::size_t uncoveredBudget = kMaxListedUncovered;
  Verdict verdict = Verdict::kValid;
  for (std::size_t i = 0; i < count; ++i) {
    if (options.index && *options.index != i + 1) continue;
    SignatureReport& report = document.signatures.emplace_back();
    report.index = i + 1;
    try {
      VerifyOne(package, map, i, component, options, cache, uncoveredBudget, report, document);
      report.verdict = VerdictOf(report.checks, &report.verdictReason);
    } catch (const InputError& error) {
      report.error = error.what();
      report.verdict = Verdict::kInvalid;
      report.verdictReason = "signature unreadable";
      document.unreadable = true;
    }
    if (report.verdict != Verdict::kValid && document.verdictReason.empty()) {
      document.verdictReason = report.verdictReason;
    }
    if (report.verdict == Verdict::kInvalid && verdict != Verdict::kInvalid) {
      document.verdictReason = report.verdictReason;
    }
    verdict = WorseVerdict(verdict, report.verdict);
  }
  if (count == 0) {
    verdict = Verdict::kIndeterminate;
    document.verdictReason = "the document has no signatures";
  }
  document.verdict = verdict;
  return document;
}

DocumentReport ListSignatures(const Package& package) {
  DocumentReport document;
  document.file = package.DisplayName();
  document.fileCount = package.Entries().size();
  const SignatureMap map = MapSignatures(package);
  document.notes = map.notes;
  for (std::size_t i = 0; i < map.signatures.size(); ++i) {
    const MappedSignature& listed = map.signatures[i];
    SignatureReport& report = document.signatures.emplace_back();
    report.index = i + 1;
    report.id = listed.entry.id;
    report.type = listed.entry.type;
    report.baseLoc = listed.entry.baseLoc;
    report.notes = listed.notes;
    if (listed.signatureXml) report.signatureEntry = listed.signatureXml->name;
    if (!listed.error.empty()) {
      report.error = listed.error;
      document.unreadable = true;
      continue;
    }
    report.provider = listed.xml->provider;
    report.signatureMethod = listed.xml->signatureMethod;
    report.signatureDateTime = listed.xml->signatureDateTime;
    for (const StampAnnot& stamp : listed.xml->stamps) {
      report.stamps.push_back({stamp.id, stamp.pageRef, stamp.boundary, stamp.clip, 0});
    }
    if (listed.signedValue) {
      report.signedValueEntry = listed.signedValue->name;
      const std::string& bytes = package.Find(report.signedValueEntry)->bytes;
      report.valueKind = ClassifySignedValue(bytes).kind;
      if (report.valueKind == ValueKind::kSesV1 || report.valueKind == ValueKind::kSesV4) {
        report.details = DescribeSignedValue(bytes);
      } else if (report.valueKind == ValueKind::kSignedData) {
        report.details = DescribeSignedData(bytes);
      }
    }
    if (listed.sealFile) report.sealEntry = listed.sealFile->name;
  }
  return document;
}

}  // namespace oeshost
