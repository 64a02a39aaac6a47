#include "ofd/verifier.h"

#include <map>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "ofd/digest.h"
#include "ofd/ofd_xml.h"
#include "ofd/ses_details.h"
#include "ofd/trust.h"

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

// One signature as listed, with the Signatures.xml it came from.
struct Listed {
  SignatureEntry entry;
  std::string listEntry;
};

// Every signature of every DocBody, in order.
std::vector<Listed> ListAll(const Package& package) {
  std::vector<Listed> listed;
  for (const DocBodyInfo& body : ReadOfdRoot(package)) {
    if (!body.signaturesLoc) continue;
    const std::optional<ResolvedLocation> list = ResolveLocation(package, "", *body.signaturesLoc);
    if (!list) {
      throw package.Error(ErrorKind::kMissingFile, "/OFD.xml",
                          "the signature list " + *body.signaturesLoc + " is not in the package");
    }
    SignatureList signatures = ReadSignatureList(package, list->name);
    if (listed.size() + signatures.signatures.size() > kMaxSignatures) {
      throw package.Error(ErrorKind::kTooManySignatures, AbsoluteName(list->name),
                          "more than " + std::to_string(kMaxSignatures) + " signatures");
    }
    for (SignatureEntry& entry : signatures.signatures) listed.push_back({std::move(entry), list->name});
  }
  return listed;
}

// Resolves a location for `report`, noting a match found ignoring case.
std::optional<std::string> Locate(const Package& package, const std::string& baseDir, const std::string& location,
                                  const char* what, SignatureReport& report) {
  const std::optional<ResolvedLocation> found = ResolveLocation(package, baseDir, location);
  if (!found) return std::nullopt;
  if (found->rule == LocationRule::kIgnoringCase) {
    report.notes.push_back(std::string(what) + " \"" + location + "\" found ignoring case as " +
                           AbsoluteName(found->name));
  }
  return found->name;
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

  std::unordered_set<std::string> covered;
  auto fail = [&](const std::string& file, const std::string& reason) {
    ++refs.failedCount;
    if (refs.failed.size() < kMaxListedFiles) refs.failed.push_back({file, reason});
  };
  for (const Reference& reference : xml.references) {
    const std::optional<std::string> name = Locate(package, "", reference.fileRef, "FileRef", report);
    if (!name) {
      fail(reference.fileRef, "missing");
      continue;
    }
    covered.insert(*name);
    if (*name == signatureListEntry) report.protectsSignatureList = true;
    if (!algorithm) continue;
    const std::optional<std::string> expected = Base64Decode(reference.checkValue);
    if (!expected) {
      fail(reference.fileRef, "CheckValue is not base64");
    } else if (*expected != cache.Get(*algorithm, *package.Find(*name))) {
      fail(reference.fileRef, "digest differs");
    }
  }

  // The signature's own files can never be covered by it.
  covered.insert(report.signatureEntry);
  covered.insert(report.signedValueEntry);
  // Its seal file is checked against the seal the value embeds instead.
  if (!report.sealEntry.empty()) covered.insert(report.sealEntry);
  for (const PackageEntry& entry : package.Entries()) {
    if (covered.count(entry.name)) continue;
    ++refs.uncoveredCount;
    if (refs.uncovered.size() < kMaxListedFiles) refs.uncovered.push_back(AbsoluteName(entry.name));
  }

  if (!algorithm) {
    check = Check{CheckState::kUnsupported, "CheckMethod " + *xml.checkMethod + " is not supported", true};
  } else if (refs.failedCount > 0) {
    check = Check{CheckState::kFail, std::to_string(refs.failedCount) + " of " + std::to_string(refs.count) +
                                         " files fail (" + refs.method + ")", true};
  } else if (refs.count == 0) {
    check = Check{CheckState::kFail, "no References", true};
  } else {
    check = Check{CheckState::kOk, std::to_string(refs.count) + " files, " + refs.method, true};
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
    ApplyComponentVerdict(verdict, report.checks, options.codes ? *options.codes : KnownVerifyCodes());
  } catch (const ComponentError& error) {
    report.component = ComponentAnswer{true, error.Code(), error.ComponentMessage()};
    LeaveComponentChecks(report.checks, CheckState::kNotChecked, std::string("the component refused ") +
                                                                     error.Operation() + ": " +
                                                                     CodeName(error.Code()));
    document.componentFailed = true;
    return;
  }

  // The chain is ours to check; the component answered for validity only.
  ApplyTrust(options.trust, report.details, report.checks[CheckId::kCertificate]);
}

void VerifyOne(const Package& package, const Listed& listed, OesComponent* component, const VerifyOptions& options,
               DigestCache& cache, SignatureReport& report, DocumentReport& document) {
  report.id = listed.entry.id;
  report.type = listed.entry.type;
  report.baseLoc = listed.entry.baseLoc;
  const std::optional<std::string> signatureEntry =
      Locate(package, DirectoryOf(listed.listEntry), listed.entry.baseLoc, "BaseLoc", report);
  if (!signatureEntry) {
    throw package.Error(ErrorKind::kMissingFile, AbsoluteName(listed.listEntry),
                        "signature " + listed.entry.id + ": BaseLoc \"" + listed.entry.baseLoc +
                            "\" is not in the package");
  }
  report.signatureEntry = *signatureEntry;
  const XmlFile file(package, *signatureEntry);
  const SignatureXml xml = ParseSignatureXml(file);
  const std::string& signatureBytes = package.Bytes(*signatureEntry, "signature " + listed.entry.id);
  report.provider = xml.provider;
  report.signatureMethod = xml.signatureMethod;
  report.signatureDateTime = xml.signatureDateTime;
  for (const StampAnnot& stamp : xml.stamps) {
    report.stamps.push_back({stamp.id, stamp.pageRef, stamp.boundary, stamp.clip, 0});
  }

  const std::string baseDir = DirectoryOf(*signatureEntry);
  const std::optional<std::string> valueEntry = Locate(package, baseDir, xml.signedValueLoc, "SignedValue", report);
  if (!valueEntry) {
    throw file.Error(ErrorKind::kMissingFile, "SignedValue \"" + xml.signedValueLoc + "\" is not in the package");
  }
  report.signedValueEntry = *valueEntry;
  const std::string& signedValue = package.Find(*valueEntry)->bytes;
  std::optional<std::string> sealBytes;
  if (xml.sealBaseLoc) {
    if (std::optional<std::string> sealEntry = Locate(package, baseDir, *xml.sealBaseLoc, "Seal/BaseLoc", report)) {
      report.sealEntry = *sealEntry;
      sealBytes = package.Find(*sealEntry)->bytes;
    }
  }
  if (options.dump) {
    options.dump(report.index, "Signature.xml", signatureBytes);
    options.dump(report.index, "SignedValue.dat", signedValue);
    if (sealBytes) options.dump(report.index, "Seal.esl", *sealBytes);
  }

  CheckReferences(package, xml, report, listed.listEntry, cache);
  const ValueShape shape = ClassifySignedValue(signedValue);
  report.valueKind = shape.kind;
  const bool ses = shape.kind == ValueKind::kSesV1 || shape.kind == ValueKind::kSesV4;
  if (ses) report.details = DescribeSignedValue(signedValue);
  CheckSealFile(xml, sealBytes, shape, report.checks[CheckId::kSealFile]);

  if (report.type != "Seal" && !ses) {
    LeaveComponentChecks(report.checks, CheckState::kUnsupported,
                         std::string("format not supported (") + ValueKindName(shape.kind) + ")");
  } else if (!component) {
    LeaveComponentChecks(report.checks, CheckState::kNotChecked, "no component connected");
  } else {
    AskComponent(signatureBytes, signedValue, sealBytes, shape, xml, *component, options, report, document);
  }
}

}  // namespace

DocumentReport VerifyDocument(const Package& package, OesComponent* component, const VerifyOptions& options) {
  DocumentReport document;
  document.file = package.DisplayName();
  document.fileCount = package.Entries().size();
  const std::vector<Listed> listed = ListAll(package);
  if (options.index && (*options.index == 0 || *options.index > listed.size())) {
    throw package.Error(ErrorKind::kBadValue, "signatures",
                        "no signature " + std::to_string(*options.index) + " (the document has " +
                            std::to_string(listed.size()) + ")");
  }
  DigestCache cache;
  Verdict verdict = Verdict::kValid;
  for (std::size_t i = 0; i < listed.size(); ++i) {
    if (options.index && *options.index != i + 1) continue;
    SignatureReport& report = document.signatures.emplace_back();
    report.index = i + 1;
    try {
      VerifyOne(package, listed[i], component, options, cache, report, document);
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
  if (listed.empty()) {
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
  const std::vector<Listed> listed = ListAll(package);
  for (std::size_t i = 0; i < listed.size(); ++i) {
    SignatureReport& report = document.signatures.emplace_back();
    report.index = i + 1;
    report.id = listed[i].entry.id;
    report.type = listed[i].entry.type;
    report.baseLoc = listed[i].entry.baseLoc;
    try {
      const std::optional<std::string> entry =
          Locate(package, DirectoryOf(listed[i].listEntry), listed[i].entry.baseLoc, "BaseLoc", report);
      if (!entry) {
        throw package.Error(ErrorKind::kMissingFile, AbsoluteName(listed[i].listEntry),
                            "BaseLoc \"" + listed[i].entry.baseLoc + "\" is not in the package");
      }
      report.signatureEntry = *entry;
      const SignatureXml xml = ParseSignatureXml(XmlFile(package, *entry));
      report.provider = xml.provider;
      report.signatureMethod = xml.signatureMethod;
      report.signatureDateTime = xml.signatureDateTime;
      for (const StampAnnot& stamp : xml.stamps) {
        report.stamps.push_back({stamp.id, stamp.pageRef, stamp.boundary, stamp.clip, 0});
      }
      if (auto value = Locate(package, DirectoryOf(*entry), xml.signedValueLoc, "SignedValue", report)) {
        report.signedValueEntry = *value;
        const std::string& bytes = package.Find(*value)->bytes;
        report.valueKind = ClassifySignedValue(bytes).kind;
        if (report.valueKind == ValueKind::kSesV1 || report.valueKind == ValueKind::kSesV4) {
          report.details = DescribeSignedValue(bytes);
        }
      }
      if (xml.sealBaseLoc) {
        if (auto seal = Locate(package, DirectoryOf(*entry), *xml.sealBaseLoc, "Seal/BaseLoc", report)) {
          report.sealEntry = *seal;
        }
      }
    } catch (const InputError& error) {
      report.error = error.what();
      document.unreadable = true;
    }
  }
  return document;
}

}  // namespace oeshost
