/*
 * Verifies the signatures of a package in two phases, and can also list them unchecked.
 * PrepareVerification maps the signatures, digests the files they reference in one pass and makes
 * the checks that need the package, keeping the bytes the rest will need. FinishVerification
 * consumes that result: it puts each value to the component, or checks a bare SM2 value itself,
 * and folds the verdicts into the document's. Each signature has its own SignatureReport, so an
 * InputError in one marks that one unreadable and the others go on.
 */
#include "ofd/verifier.h"

#include <ctime>

#include "ofd/digest.h"
#include "ofd/entry_digests.h"
#include "ofd/ofd_xml.h"
#include "ofd/ses_details.h"
#include "ofd/time_stamp_check.h"
#include "ofd/trust.h"
#include "zmses/signed_data.h"

namespace oeshost {
namespace {

// The algorithm a signature's References are checked with: CheckMethod's,
// MD5 when it is absent, nullopt for a method not supported.
std::optional<DigestAlgorithm> ReferenceAlgorithm(const SignatureXml& xml) {
  return xml.checkMethod ? LookupCheckMethod(*xml.checkMethod) : DigestAlgorithm::kMd5;
}

// Every file a signature's References name, with its algorithm, so that one
// pass over the archive digests them all (each file once per algorithm,
// however many signatures cover it).
void WantReferences(const Package& package, const SignatureMap& map, EntryDigests& digests) {
  for (const MappedSignature& signature : map.signatures) {
    // Signatures without a parsed Signature.xml, and below those with an unsupported method, ask
    // for no digests. They are not reported here: SignatureBytesOf and CheckReferences do that
    // later.
    if (!signature.xml) continue;
    const std::optional<DigestAlgorithm> algorithm = ReferenceAlgorithm(*signature.xml);
    if (!algorithm) continue;
    for (const Reference& reference : signature.xml->references) {
      if (const std::optional<ResolvedLocation> found = ResolveLocation(package, "", reference.fileRef)) {
        // CheckReferences later asks for digests by the same resolved entry and algorithm, so the
        // two must resolve a FileRef in the same way; otherwise it would ask for a digest that was
        // not requested here.
        digests.Want(package.IndexOf(*package.Find(found->name)), *algorithm);
      }
    }
  }
}

// The signature's files as mapped, or the InputError that says why they
// cannot be read.
std::string SignatureBytesOf(const Package& package, const MappedSignature& mapped) {
  // The mapping error is raised only now, inside the handling of one signature, so that it does
  // not stop the rest of the document.
  if (!mapped.error.empty()) throw InputError(mapped.errorKind, mapped.error);
  return package.Bytes(mapped.signatureXml->name, "signature " + mapped.entry.id);
}

// Compares each Reference with the digest computed beforehand and fills both the detailed list and
// the kReferences check. EntryDigests::Compute must have run by then.
void CheckReferences(const Package& package, const SignatureXml& xml, SignatureReport& report,
                     const std::string& signatureListEntry, const EntryDigests& digests) {
  ReferencesReport& refs = report.references;
  Check& check = report.checks[CheckId::kReferences];
  refs.count = xml.references.size();

  const std::optional<DigestAlgorithm> algorithm = ReferenceAlgorithm(xml);
  // The algorithm is missing only when a CheckMethod is given and not supported, since an absent
  // one means MD5, so checkMethod has a value wherever it is dereferenced here.
  refs.method = algorithm ? DigestAlgorithmName(*algorithm) : *xml.checkMethod;
  refs.defaultMethod = !xml.checkMethod;

  auto fail = [&](const std::string& file, const std::string& reason) {
    ++refs.failedCount;
    // The count goes on past the limit while the list stops at kMaxListedFiles, so failedCount can
    // be larger than the list.
    if (refs.failed.size() < kMaxListedFiles) refs.failed.push_back({file, reason});
  };
  for (const Reference& reference : xml.references) {
    const std::optional<ResolvedLocation> found = ResolveLocation(package, "", reference.fileRef);
    if (!found) {
      fail(reference.fileRef, "missing");
      continue;
    }
    // Noted before any digest is compared: the flag tells that the signature covers the list, not
    // that the list is unchanged.
    if (found->name == signatureListEntry) report.protectsSignatureList = true;
    // Even with an unsupported method the loop runs on, to find missing files and a covered
    // signature list; only the digest comparison is left out.
    if (!algorithm) continue;
    const std::optional<std::string> expected = Base64Decode(reference.checkValue);
    if (!expected) {
      fail(reference.fileRef, "CheckValue is not base64");
    } else if (*expected != digests.Get(package.IndexOf(*package.Find(found->name)), *algorithm)) {
      fail(reference.fileRef, "digest differs");
    }
  }

  // The order decides the result. An unsupported method wins over missing files, and a signature
  // without References fails because it protects nothing. With 5 References, one missing and one
  // altered, the detail starts "2 of 5 files fail".
  if (!algorithm) {
    check = Check{CheckState::kUnsupported, "CheckMethod " + *xml.checkMethod + " is not supported", true};
  } else if (refs.failedCount > 0) {
    check = Check{
        CheckState::kFail,
        std::to_string(refs.failedCount) + " of " + std::to_string(refs.count) + " files fail (" + refs.method + ")",
        true};
  } else if (refs.count == 0) {
    check = Check{CheckState::kFail, "no References", true};
  } else {
    check = Check{CheckState::kOk, CountOfFiles(refs.count) + ", " + refs.method, true};
  }
}

// Each case rules out what the next one relies on: a location must be named, the file must be
// present and the value must embed a seal before the two can be compared, and then byte for byte.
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

void AskComponent(const PreparedSignature& prepared, OesComponent& component, const VerifyOptions& options,
                  SignatureReport& report, DocumentReport& document) {
  VerifyRequest request;
  // The seal file of the package goes first; the seal embedded in the signed value stands in when
  // there is none.
  request.sealData = prepared.sealBytes ? *prepared.sealBytes : prepared.shape.embeddedSeal;
  request.docProperty = AbsoluteName(report.signatureEntry);
  request.signMethod = report.signatureMethod;
  request.signTime = report.signatureDateTime;
  request.signedValue = prepared.signedValue;
  try {
    // Digest and Verify share one handler, so a refusal of either ends the same way, and the
    // error's Operation says which it was.
    request.digest = component.Digest(prepared.signatureBytes);
    const ComponentVerdict verdict = component.Verify(request);
    report.component = ComponentAnswer{true, verdict.code, verdict.message};
    report.componentRoots =
        ApplyComponentAnswer(verdict, options.trust, report.details.signer.certificate, report.validity, report.checks);
    // Once set by one signature it stays set, as the trust summary speaks for the whole document.
    document.componentRoots = document.componentRoots || report.componentRoots;
  } catch (const ComponentError& error) {
    report.component = ComponentAnswer{true, error.Code(), error.ComponentMessage()};
    // A refusal says nothing about the signature, so the component's checks are left open, not
    // failed.
    LeaveComponentChecks(report.checks, CheckState::kNotChecked,
                         std::string("the component refused ") + error.Operation() + ": " + CodeName(error.Code()));
    document.componentFailed = true;
  }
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

// A bare SM2 value carries no certificate, so the signer's has to come from the caller. Without it
// the signature and certificate checks stay open and `details` and `validity` are not touched.
void CheckBareSm2(const std::string& data, const std::string& value, const std::optional<std::string>& signerCert,
                  const TrustPolicy& trust, const std::string& signTime, Checks& checks, SignatureDetails& details,
                  ValidityTime& validity) {
  checks[CheckId::kDataHash] = Check{CheckState::kNotChecked, "the signature covers the signed data itself", false};
  if (!signerCert) {
    checks[CheckId::kSignature] =
        Check{CheckState::kNotChecked, "no signer certificate (--signer-cert)", true, "no signer certificate"};
    checks[CheckId::kCertificate] = Check{CheckState::kNotChecked, "no signer certificate", true};
    return;
  }
  details.signer = DescribeCertificate(*signerCert);
  // There is no time-stamp to pass on, and `digital` is true, so a time is always found: signTime
  // when it parses, otherwise now.
  validity = ChooseValidityTime(std::nullopt, details, true, signTime);
  const std::int64_t now = static_cast<std::int64_t>(std::time(nullptr));
  // The format library checks the signature and the validity; the chain is
  // judged as the component's is, against the anchors.
  const zmses::VerifyReport bare = zmses::VerifyBareSm2(
      zmses::Bytes(data.begin(), data.end()), zmses::Bytes(value.begin(), value.end()),
      zmses::Bytes(signerCert->begin(), signerCert->end()), std::vector<zmses::Bytes>(), validity.epoch, now);
  const zmses::CheckOutcome& signature = bare.checks[zmses::VerifyReport::kSignature];
  checks[CheckId::kSignature] = Check{StateOf(signature.state), signature.reason, true};
  const zmses::CheckOutcome& valid = bare.checks[zmses::VerifyReport::kCertValidity];
  checks[CheckId::kCertificate] = Check{StateOf(valid.state), valid.reason, true};
  // kNotTold because no component took part. Without anchors a valid certificate therefore ends as
  // not checked, and with them the chain decides.
  ApplyTrust(trust, ComponentChain::kNotTold, *signerCert, validity, checks[CheckId::kCertificate]);
}

// The order matters: the component's verdict fills the checks first, and ApplyTrust comes last
// because it reads the certificate check and may overrule it. Returns whether the component
// checked a chain against its own roots, whatever the outcome.
bool ApplyComponentAnswer(const ComponentVerdict& verdict, const TrustPolicy& trust, const std::string& certificateDer,
                          const ValidityTime& at, Checks& checks) {
  ApplyComponentVerdict(verdict, checks);
  ApplyComponentTimeStamp(verdict, checks[CheckId::kTimeStamp]);
  const ComponentChain chain = ComponentChainOf(verdict);
  ApplyTrust(trust, chain, certificateDer, at, checks[CheckId::kCertificate]);
  return chain == ComponentChain::kOk || chain == ComponentChain::kMissed || chain == ComponentChain::kFailed;
}

namespace {

// A SignedData or a bare SM2 value: a digital signature, over its
// Signature.xml, with no seal.
bool IsDigital(ValueKind kind) { return kind == ValueKind::kSignedData || kind == ValueKind::kRawSm2; }

// Everything of signature `i` that the package holds: its files, its
// References and coverage, its value's outline and its seal file.
void PrepareOne(const Package& package, const SignatureMap& map, std::size_t i, const EntryDigests& digests,
                const VerifyOptions& options, std::size_t& uncoveredBudget, PreparedSignature& prepared) {
  SignatureReport& report = prepared.report;
  const MappedSignature& listed = map.signatures[i];
  report.id = listed.entry.id;
  report.type = listed.entry.type;
  report.baseLoc = listed.entry.baseLoc;
  report.notes = listed.notes;
  if (listed.signatureXml) report.signatureEntry = listed.signatureXml->name;
  // The first step that can throw. The identifying fields are filled before it, so a signature
  // that cannot be read is still reported with its ID, type and location.
  prepared.signatureBytes = SignatureBytesOf(package, listed);
  // Relies on the call above, which throws when the mapping recorded an error, so the parsed XML
  // is taken to be there from here on.
  const SignatureXml& xml = *listed.xml;
  report.provider = xml.provider;
  report.signatureMethod = xml.signatureMethod;
  report.signatureDateTime = xml.signatureDateTime;
  for (const StampAnnot& stamp : xml.stamps) {
    // The page number stays 0 here; NumberStampPages fills it in from pageRef.
    report.stamps.push_back({stamp.id, stamp.pageRef, stamp.boundary, stamp.clip, 0});
  }

  if (!listed.signedValue) {
    throw package.Error(ErrorKind::kMissingFile, AbsoluteName(report.signatureEntry),
                        "SignedValue \"" + xml.signedValueLoc + "\" is not in the package");
  }
  report.signedValueEntry = listed.signedValue->name;
  prepared.signedValue = package.Bytes(report.signedValueEntry, AbsoluteName(report.signatureEntry));
  if (listed.sealFile) {
    report.sealEntry = listed.sealFile->name;
    prepared.sealBytes = package.Bytes(report.sealEntry, AbsoluteName(report.signatureEntry));
  }

  CheckReferences(package, xml, report, listed.listEntry, digests);
  report.coverage = UncoveredBy(package, map, i, uncoveredBudget);
  report.checks[CheckId::kCoverage] = CoverageCheck(report.coverage);
  prepared.shape = ClassifySignedValue(prepared.signedValue);
  report.valueKind = prepared.shape.kind;
  if (report.valueKind == ValueKind::kSesV1 || report.valueKind == ValueKind::kSesV4) {
    report.details = DescribeSignedValue(prepared.signedValue);
  }
  if (report.valueKind == ValueKind::kSignedData) report.details = DescribeSignedData(prepared.signedValue);
  CheckSealFile(xml, prepared.sealBytes, prepared.shape, report.checks[CheckId::kSealFile]);
  // The time-stamp is ours to check (no component needed), as is the time
  // validity is judged at.
  std::optional<std::int64_t> stamped;
  // Needs the details described above, as the token comes from them, and must come before
  // ChooseValidityTime, which reads `stamped`.
  report.checks[CheckId::kTimeStamp] = CheckTimeStamp(report.details, options.trust, &stamped);
  report.validity = ChooseValidityTime(stamped, report.details, IsDigital(report.valueKind), xml.signatureDateTime);
  // Set last, so that any exception on the way leaves it false and FinishVerification does not try
  // to finish a half-prepared signature.
  prepared.readable = true;
}

// The checks only a component can make, and the dump.
void FinishOne(const PreparedSignature& prepared, OesComponent* component, const VerifyOptions& options,
               SignatureReport& report, DocumentReport& document) {
  // Done before any check, so the files are handed out even when a check below throws.
  if (options.dump) {
    options.dump(report.index, "Signature.xml", prepared.signatureBytes);
    options.dump(report.index, "SignedValue.dat", prepared.signedValue);
    if (prepared.sealBytes) options.dump(report.index, "Seal.esl", *prepared.sealBytes);
  }
  const bool ses = report.valueKind == ValueKind::kSesV1 || report.valueKind == ValueKind::kSesV4;
  const bool digital = IsDigital(report.valueKind);
  // The branches go from what needs no component to what does. An empty value fails at once, a
  // bare SM2 value is checked here, and only what is left depends on a component being connected.
  if (prepared.signedValue.empty()) {
    FailEmptySignedValue(report.checks);
  } else if (report.valueKind == ValueKind::kRawSm2) {
    // What the value signs is the bytes of Signature.xml, hence signatureBytes as the data.
    CheckBareSm2(prepared.signatureBytes, prepared.signedValue, options.signerCert, options.trust,
                 report.signatureDateTime, report.checks, report.details, report.validity);
  } else if (report.type != "Seal" && !ses && !digital) {
    // Reached only when the type is not "Seal": a signature of that type goes on to the component
    // even if its format was not recognised.
    LeaveComponentChecks(report.checks, CheckState::kUnsupported,
                         std::string("format not supported (") + ValueKindName(report.valueKind) + ")");
  } else if (!component) {
    LeaveComponentChecks(report.checks, CheckState::kNotChecked, "no component connected");
  } else {
    AskComponent(prepared, *component, options, report, document);
  }
  // Comes after all the branches, so that none of them writes a check once the seal checks are
  // left out.
  if (digital) LeaveOutSealChecks(report.checks);
}

// A signature whose files could not be read.
void MarkUnreadable(SignatureReport& report, DocumentReport& document, const InputError& error) {
  // Sets the verdict directly, since VerdictOf is not run for a signature that ends here.
  report.error = error.what();
  report.verdict = Verdict::kInvalid;
  report.verdictReason = "signature unreadable";
  document.unreadable = true;
}

}  // namespace

PreparedDocument PrepareVerification(const Package& package, const VerifyOptions& options) {
  PreparedDocument prepared;
  DocumentReport& document = prepared.document;
  document.file = package.DisplayName();
  document.fileCount = package.Entries().size();
  const SignatureMap map = MapSignatures(package);
  document.notes = map.notes;
  const std::size_t count = map.signatures.size();
  // The index counts from 1 and is tested before any digest is computed. In a document with 2
  // signatures, 0 and 3 are both refused.
  if (options.index && (*options.index == 0 || *options.index > count)) {
    throw package.Error(
        ErrorKind::kBadValue, "signatures",
        "no signature " + std::to_string(*options.index) + " (the document has " + std::to_string(count) + ")");
  }
  EntryDigests own(package);
  // A caller may pass its own EntryDigests, so that files it wants for other purposes are digested
  // in the same pass.
  EntryDigests& digests = options.digests ? *options.digests : own;
  // All requests must be made before Compute, and results are read only after it, in
  // CheckReferences.
  WantReferences(package, map, digests);
  digests.Compute(options.pool);

  // One budget for the whole document, handed by reference to each PrepareOne in turn, not a fresh
  // one for each signature.
  std::size_t uncoveredBudget = kMaxListedUncovered;
  for (std::size_t i = 0; i < count; ++i) {
    if (options.index && *options.index != i + 1) continue;
    // Added before the try block, so that a signature that fails still has its entry. The index is
    // its place in the document: with options.index 2, the only entry has index 2.
    PreparedSignature& signature = prepared.signatures.emplace_back();
    signature.report.index = i + 1;
    try {
      PrepareOne(package, map, i, digests, options, uncoveredBudget, signature);
    } catch (const InputError& error) {
      MarkUnreadable(signature.report, document, error);
    }
  }
  return prepared;
}

// Takes the prepared document by value and moves the reports out of it. After the move
// signature.report must not be read, so FinishOne gets the new `report` beside the prepared bytes.
DocumentReport FinishVerification(PreparedDocument prepared, OesComponent* component, const VerifyOptions& options) {
  DocumentReport document = std::move(prepared.document);
  Verdict verdict = Verdict::kValid;
  for (PreparedSignature& signature : prepared.signatures) {
    SignatureReport& report = document.signatures.emplace_back(std::move(signature.report));
    // Signatures that could not be prepared skip this and keep the invalid verdict MarkUnreadable
    // gave them.
    if (signature.readable) {
      try {
        FinishOne(signature, component, options, report, document);
        report.verdict = VerdictOf(report.checks, &report.verdictReason);
      } catch (const InputError& error) {
        MarkUnreadable(report, document, error);
      }
    }
    if (report.verdict != Verdict::kValid && document.verdictReason.empty()) {
      document.verdictReason = report.verdictReason;
    }
    // The first reason found is kept until the first invalid signature, whose reason replaces it;
    // later ones change nothing. For an indeterminate signature followed by two invalid ones, the
    // document shows the reason of the second signature. This has to run before `verdict` is
    // updated, as it compares with the verdict so far.
    if (report.verdict == Verdict::kInvalid && verdict != Verdict::kInvalid) {
      document.verdictReason = report.verdictReason;
    }
    verdict = WorseVerdict(verdict, report.verdict);
  }
  if (document.signatures.empty()) {  // with --index there is one, or an error
    verdict = Verdict::kIndeterminate;
    document.verdictReason = "the document has no signatures";
  }
  document.verdict = verdict;
  return document;
}

// Runs both phases back to back, for callers that have no use for the prepared state in between.
DocumentReport VerifyDocument(const Package& package, OesComponent* component, const VerifyOptions& options) {
  return FinishVerification(PrepareVerification(package, options), component, options);
}

// Fills the reports from the same mapping as the verification but computes no digests, asks no
// component and sets no verdicts, so the checks in the result carry no answer.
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
    // With a mapping error the parsed XML may be absent, so the rest of the loop, which
    // dereferences it, is skipped.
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
      // A signed value that cannot be read or described costs only its own fields: what was filled
      // before stays, and the seal entry is still set below.
      try {
        const std::string bytes = package.Bytes(report.signedValueEntry, AbsoluteName(report.signatureEntry));
        report.valueKind = ClassifySignedValue(bytes).kind;
        if (report.valueKind == ValueKind::kSesV1 || report.valueKind == ValueKind::kSesV4) {
          report.details = DescribeSignedValue(bytes);
        } else if (report.valueKind == ValueKind::kSignedData) {
          report.details = DescribeSignedData(bytes);
        }
      } catch (const InputError& error) {
        report.error = error.what();
        document.unreadable = true;
      }
    }
    if (listed.sealFile) report.sealEntry = listed.sealFile->name;
  }
  return document;
}

}  // namespace oeshost
