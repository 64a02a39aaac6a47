// Verifying the signatures of an OFD document: locating each one through
// OFD.xml and Signatures.xml, checking its References against the stored
// bytes, classifying its signed value, comparing Seal.esl with the embedded
// seal, and asking a component for the cryptographic checks. Each check is
// reported on its own; the verdict never says more than what was checked.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ofd/checks.h"
#include "ofd/component.h"
#include "ofd/package.h"
#include "ofd/signature_map.h"
#include "ofd/signed_value.h"
#include "ofd/trust.h"

namespace oeshost {

class EntryDigests;
class WorkPool;

// Lists of failed files in a report stop at this many names; the counts are
// always complete. (Uncovered files: kMaxListedUncovered.)
constexpr std::size_t kMaxListedFiles = 100;

struct ReferenceFailure {
  std::string file;    // the FileRef as written
  std::string reason;  // "digest differs", "missing", "CheckValue is not base64", ...
};

struct ReferencesReport {
  std::string method;          // "SM3", ..., or the CheckMethod as written when unsupported
  bool defaultMethod = false;  // CheckMethod absent: MD5, the format's default
  std::size_t count = 0;       // References listed
  std::vector<ReferenceFailure> failed;
  std::size_t failedCount = 0;
};

struct StampReport {
  std::string id;
  std::string pageRef;
  std::string boundary;
  std::string clip;      // "" when the whole Boundary shows
  std::size_t page = 0;  // 1-based, when NumberStampPages found it
};

struct ComponentAnswer {
  bool answered = false;
  int code = 0;
  std::string message;
};

struct SignatureReport {
  std::size_t index = 0;  // 1-based over the document
  std::string id;
  std::string type;
  std::string baseLoc;
  std::string signatureEntry;  // the Signature.xml found ("" when not)
  std::string signedValueEntry;
  std::string sealEntry;
  std::vector<std::string> notes;  // e.g. a location found ignoring case
  ProviderInfo provider;
  std::string signatureMethod;
  std::string signatureDateTime;  // as written in Signature.xml
  std::vector<StampReport> stamps;
  ValueKind valueKind = ValueKind::kUnknown;
  SignatureDetails details;
  ComponentAnswer component;
  ReferencesReport references;
  CoverageReport coverage;  // what the coverage check found left out
  Checks checks;
  // The time validity was judged at, and where it came from.
  ValidityTime validity;
  Verdict verdict = Verdict::kIndeterminate;
  std::string verdictReason;
  // The component said it checked the signer's chain against its own roots.
  bool componentRoots = false;
  // Set when the signature's own files could not be read; the checks are
  // then not-checked and the verdict invalid.
  std::string error;
  bool protectsSignatureList = false;  // a Reference covers Signatures.xml
};

struct DocumentReport {
  std::string file;
  std::size_t fileCount = 0;
  std::vector<SignatureReport> signatures;
  std::vector<std::string> notes;  // e.g. a signature list named but missing
  Verdict verdict = Verdict::kIndeterminate;
  std::string verdictReason;
  bool unreadable = false;       // some signature's files could not be read
  bool componentFailed = false;  // the component refused an operation
  bool componentRoots = false;   // some signature's chain was the component's to check
};

struct VerifyOptions {
  // Only the signature of this 1-based index; InputError when there is none.
  std::optional<std::size_t> index;
  TrustPolicy trust;
  // The DER certificate bare SM2 values (which carry none) are checked with.
  std::optional<std::string> signerCert;
  // Called with each signature's files as found (its index, the file's role
  // "Signature.xml", "SignedValue.dat" or "Seal.esl", and the bytes).
  std::function<void(std::size_t index, const std::string& role, const std::string& bytes)> dump;
  // The threads that read and hash the entries; null: this thread alone.
  WorkPool* pool = nullptr;
  // Digests of this package asked for already (signing asks for SM3 of
  // every entry, so that one pass over the archive serves both); null: made
  // here.
  EntryDigests* digests = nullptr;
};

// A signature with everything read from the package that its checks need.
struct PreparedSignature {
  SignatureReport report;
  bool readable = false;  // else report.error says why
  std::string signatureBytes;
  std::string signedValue;
  std::optional<std::string> sealBytes;
  ValueShape shape;
};

// What verifying takes from the package, done: the files read, the
// References checked, the values classified. Only the component's checks
// are left.
struct PreparedDocument {
  DocumentReport document;  // its signatures not yet added
  std::vector<PreparedSignature> signatures;
};

// The part of VerifyDocument that reads the package. It calls no component,
// so it may run on any thread, and needs the package no longer once done.
// Throws as VerifyDocument does; also when an entry of the package is
// damaged, since every entry is read.
PreparedDocument PrepareVerification(const Package& package, const VerifyOptions& options);
// The rest, on the thread that owns the component: the dump, the
// component's checks and the verdicts.
DocumentReport FinishVerification(PreparedDocument prepared, OesComponent* component, const VerifyOptions& options);

// Verifies every signature. `component` may be null: the component's checks
// are then not-checked. Throws InputError when the document itself (OFD.xml,
// Signatures.xml) cannot be read or lists one Signature.xml twice; a
// signature whose own files cannot be read is reported with its error. With
// `index`, the coverage of that signature is still judged against all the
// others.
DocumentReport VerifyDocument(const Package& package, OesComponent* component, const VerifyOptions& options);

// The checks of a bare SM2 value: SM2 with SM3 over `data` itself (for a
// Type="Sign" signature its Signature.xml), with the signer's certificate
// from outside (none: the signature is not checked, "no signer
// certificate"), valid at `signTime` (else now) and, with `trust`, chaining
// to its anchors then. The data hash does not apply.
void CheckBareSm2(const std::string& data, const std::string& value, const std::optional<std::string>& signerCert,
                  const TrustPolicy& trust, const std::string& signTime, Checks& checks, SignatureDetails& details,
                  ValidityTime& validity);

// The component's answer to Verify on the checks a component answers for
// and the time-stamp, with the signer's chain judged as `trust` says (see
// ApplyTrust). True when the component checked the chain against its own
// roots.
bool ApplyComponentAnswer(const ComponentVerdict& verdict, const TrustPolicy& trust, const std::string& certificateDer,
                          const ValidityTime& at, Checks& checks);

// The signatures and stamps as listed, nothing checked.
DocumentReport ListSignatures(const Package& package);

}  // namespace oeshost
