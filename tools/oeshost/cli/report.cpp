/*
 * Turns verification, signing and seal-reading results into two forms: a Json value for programs
 * and aligned text for people. DocumentJson and PrintDocument walk a document's signatures, and
 * each signature passes through SignatureJson or PrintSignature, which hand its parts to smaller
 * helpers, several of them shared with the signed-value reports. Signing results reuse the stamp
 * helpers through StampReports. Nothing here judges a signature: check states and verdicts arrive
 * decided and are only named and laid out. No state is kept between calls, and the text functions
 * just append to the stream they are given.
 */
#include "cli/report.h"

#include <algorithm>
#include <charconv>
#include <optional>

#include "ca_text.h"
#include "ofd/digest.h"
#include "ofd/errors.h"
#include "ofd/stamp_geometry.h"
#include "zmses/ses.h"

namespace oeshost {
namespace {

Json CheckJson(const Check& check) {
  Json json;
  json["result"] = CheckStateName(check.state);
  json["detail"] = check.detail;
  json["applies"] = check.applies;
  return json;
}

}  // namespace

// A missing code becomes null rather than 0, so a reader can tell "no code" from a component that
// returned 0. The three keys are present in either case.
Json ComponentJson(bool available, std::optional<int> code, const std::string& message) {
  return {{"available", available}, {"code", code ? Json(*code) : Json(nullptr)}, {"message", message}};
}

// Writes both keys into the caller's object, so the result can be ignored, as the callers here do;
// what is returned is a copy.
Json TypeJson(Json& object, long number, const std::string& name) {
  object["type"] = name;
  object["typeNumber"] = number;
  return object;
}

void SealTypeJson(Json& object, const std::string& field) {
  long number = 0;
  const char* end = field.data() + field.size();
  const std::from_chars_result read = std::from_chars(field.data(), end, number);
  // The number counts only if from_chars consumed the whole field. "12" gives typeNumber 12, while
  // "12a" stops at the 'a' with ptr short of the end and is kept as text with a null typeNumber.
  // Text that does not start with a number, and a number too large for long, set read.ec and take
  // the same path.
  if (!field.empty() && read.ec == std::errc() && read.ptr == end) {
    TypeJson(object, number, zmses::SealTypeName(number));
  } else {
    object["type"] = field;
    object["typeNumber"] = nullptr;
  }
}

Json CertificateJson(const SignerDetails& signer) {
  return {{"subject", signer.subject}, {"issuer", signer.issuer}, {"serial", signer.serial},
          {"notBefore", signer.notBefore}, {"notAfter", signer.notAfter}};
}

namespace {

Json SealJson(const SealDetails& seal) {
  return {{"name", seal.name}, {"esId", seal.esId}, {"vendor", seal.vendor}, {"layout", seal.layout},
          {"version", seal.version}};
}

// The time validity was judged at, and where it came from; null without one.
Json ValidityJson(const ValidityTime& validity) {
  // Tests whether a time is present, not its value; without one the source is dropped too.
  if (!validity.epoch) return Json(nullptr);
  return {{"time", FormatEpoch(*validity.epoch)}, {"source", validity.source}};
}

std::string ValidityText(const ValidityTime& validity) {
  return validity.epoch ? FormatEpoch(*validity.epoch) + " (" + validity.source + ")" : "";
}

Json AnswerJson(const ComponentAnswer& component) {
  // The stored code is passed on only when the component answered; otherwise it is replaced by
  // null, whatever the field holds. The message goes through in both cases.
  return ComponentJson(component.answered, component.answered ? std::optional<int>(component.code) : std::nullopt,
                       component.message);
}

Json ChecksJson(const SignatureReport& signature) {
  Json checks = Json::object();
  // The cast relies on the CheckId values running from 0 to kCheckCount - 1 without gaps. A check
  // added to the enumeration then appears here by itself, but it needs its own branch below if it
  // has more to tell than result, detail and applies.
  for (std::size_t i = 0; i < kCheckCount; ++i) {
    const CheckId id = static_cast<CheckId>(i);
    Json check = CheckJson(signature.checks[id]);
    if (id == CheckId::kReferences) {
      const ReferencesReport& refs = signature.references;
      check["method"] = refs.method;
      check["defaultMethod"] = refs.defaultMethod;
      check["count"] = refs.count;
      Json failed = Json::array();
      for (const ReferenceFailure& failure : refs.failed) failed.push_back({{"file", failure.file}, {"reason", failure.reason}});
      check["failed"] = failed;
      // Kept beside the list because the total can be larger than the number of failures listed; a
      // reader should take the count from here and not from the length of "failed".
      check["failedCount"] = refs.failedCount;
    } else if (id == CheckId::kCoverage) {
      check["uncovered"] = signature.coverage.uncovered;
      check["uncoveredCount"] = signature.coverage.uncoveredCount;
    }
    checks[CheckKey(id)] = check;
  }
  return checks;
}

Json StampsJson(const std::vector<StampReport>& stamps) {
  Json list = Json::array();
  for (const StampReport& stamp : stamps) {
    list.push_back({{"id", stamp.id},
                    {"pageRef", stamp.pageRef},
                    {"page", stamp.page ? Json(stamp.page) : Json(nullptr)},
                    {"boundary", stamp.boundary},
                    {"clip", stamp.clip.empty() ? Json(nullptr) : Json(stamp.clip)}});
  }
  return list;
}

Json SignatureJson(const SignatureReport& signature, bool listOnly) {
  Json json;
  json["index"] = signature.index;
  json["id"] = signature.id;
  json["type"] = signature.type;
  json["baseLoc"] = signature.baseLoc;
  // An absent entry stays an empty string and is not passed to AbsoluteName. The same holds for
  // the signed value and the seal file below.
  json["signatureXml"] = signature.signatureEntry.empty() ? "" : AbsoluteName(signature.signatureEntry);
  json["signedValue"] = signature.signedValueEntry.empty() ? "" : AbsoluteName(signature.signedValueEntry);
  json["sealFile"] = signature.sealEntry.empty() ? "" : AbsoluteName(signature.sealEntry);
  json["provider"] = {{"name", signature.provider.name},
                      {"company", signature.provider.company},
                      {"version", signature.provider.version},
                      {"protocolVersion", signature.provider.protocolVersion}};
  json["signatureMethod"] = signature.signatureMethod;
  json["valueFormat"] = ValueKindName(signature.valueKind);
  json["seal"] = SealJson(signature.details.seal);
  json["signer"] = CertificateJson(signature.details.signer);
  json["signTime"] = DateText(signature.signatureDateTime);
  json["sesSignTime"] = signature.details.signTime;
  json["stamps"] = StampsJson(signature.stamps);
  json["notes"] = signature.notes;
  json["error"] = signature.error.empty() ? Json(nullptr) : Json(signature.error);
  // A listing ends here, so the keys below are missing from it altogether, not null. Any new field
  // that depends on verification belongs after this line, and one that describes the signature
  // belongs before it.
  if (listOnly) return json;
  json["checks"] = ChecksJson(signature);
  json["validityTime"] = ValidityJson(signature.validity);
  json["protectsSignatureList"] = signature.protectsSignatureList;
  json["component"] = AnswerJson(signature.component);
  json["verdict"] = VerdictName(signature.verdict);
  json["verdictReason"] = signature.verdictReason;
  return json;
}

std::string Upper(std::string text) {
  for (char& c : text) {
    // Only ASCII letters change, independent of the locale, so the bytes of multi-byte UTF-8
    // characters pass through untouched.
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

std::string CheckText(const Check& check) {
  // The state kNotChecked is worded here for people; the other states use the same names as the
  // JSON. A detail follows in parentheses, and an empty one leaves no empty pair behind.
  std::string text = check.state == CheckState::kNotChecked ? "not checked" : CheckStateName(check.state);
  if (!check.detail.empty()) text += " (" + check.detail + ")";
  return text;
}

// Returns a new string, so the result may outlive both arguments. The fallback must not be null,
// since a string is built from it.
std::string Or(const std::string& text, const char* fallback) { return text.empty() ? fallback : text; }

void PrintSealAndSigner(std::ostream& out, const SignatureDetails& details, ValueKind kind) {
  const SealDetails& seal = details.seal;
  // These two kinds are values without a seal, so the seal's fields are not looked at and the line
  // says so. For the other kinds an empty name is reported as not decoded, and an empty esID drops
  // the layout and vendor along with it.
  if (kind == ValueKind::kSignedData || kind == ValueKind::kRawSm2) {
    out << "  Seal:        none (a digital signature)   value: " << ValueKindName(kind) << "\n";
  } else {
    out << "  Seal:        " << Or(seal.name, "(not decoded)");
    if (!seal.esId.empty()) out << " (esID " << seal.esId << ", " << seal.layout << ", vendor " << seal.vendor << ")";
    out << "   value: " << ValueKindName(kind) << "\n";
  }
  const SignerDetails& signer = details.signer;
  if (!signer.subject.empty()) {
    out << "  Signer:      " << signer.subject << ", issuer " << signer.issuer << ", valid " << signer.notBefore
        << " - " << signer.notAfter << "\n";
  }
}

// Two or three checks a line, as signature tools print them; a detail only
// where a check is not ok. `withSealFile` adds the seal file's row.
void PrintCheckRows(std::ostream& out, const Checks& checks, bool withSealFile) {
  // Each inner list is one printed line, and its first check supplies the label in the left
  // column. The time-stamp is added last so that it stays below the optional seal file row.
  std::vector<std::vector<CheckId>> rows = {{CheckId::kDataHash, CheckId::kSignature, CheckId::kSignerInSeal},
                                            {CheckId::kSeal, CheckId::kCertificate}};
  if (withSealFile) rows.push_back({CheckId::kSealFile});
  rows.push_back({CheckId::kTimeStamp});
  for (const std::vector<CheckId>& row : rows) {
    std::string line;
    for (std::size_t k = 0; k < row.size(); ++k) {
      const Check& check = checks[row[k]];
      std::string label = std::string(CheckLabel(row[k])) + ":";
      // Pads the first label to 13 characters, which with the two-space indent puts the value in
      // column 15, in line with the other rows of the report. resize also cuts, so a first label
      // must fit in 13 characters including its colon.
      if (k == 0) label.resize(13, ' ');
      // A time-stamp that verified says when and by whom.
      const bool plainOk = check.state == CheckState::kOk && row[k] != CheckId::kTimeStamp;
      std::string cell = label + (k == 0 ? "" : " ") + (plainOk ? "ok" : CheckText(check));
      // Each cell but the last is padded to at least 20 characters and always gets two spaces
      // after it. A first cell reading "ok" has 13 + 2 = 15 characters and grows to 20; one of 30
      // grows to 32, so a long detail shifts the next cell instead of touching it.
      if (k + 1 < row.size()) cell.resize(std::max<std::size_t>(cell.size() + 2, 20), ' ');
      line += cell;
    }
    out << "  " << line << "\n";
  }
}

void PrintComponent(std::ostream& out, const ComponentAnswer& component) {
  // Without an answer the row is left out of the text, while the JSON form still carries the
  // component with "available" false.
  if (!component.answered) return;
  out << "  Component:   " << CodeName(component.code) << (component.message.empty() ? "" : ": ")
      << component.message << "\n";
}

void PrintVerdict(std::ostream& out, Verdict verdict, const std::string& reason) {
  out << "  Verdict:     " << Upper(VerdictName(verdict));
  if (!reason.empty()) out << " (" << reason << ")";
  out << "\n";
}

// "page id 5, box 10 10 40 30 mm"; with `numbered` the page's number
// first, where it is known. The Clip follows when there is one.
std::string StampText(const StampReport& stamp, bool numbered) {
  // The number is used only when asked for and known. Page 3 with id 5 gives "page 3 (id 5)" when
  // numbered and "page id 5" otherwise; a page of 0 gives the id form in both cases.
  std::string text = numbered && stamp.page ? "page " + std::to_string(stamp.page) + " (id " + stamp.pageRef + ")"
                                            : "page id " + stamp.pageRef;
  text += ", box " + stamp.boundary + " mm";
  if (!stamp.clip.empty()) text += ", clip " + stamp.clip;
  return text;
}

// Several stamps of one signature: how many and on which pages, and with
// `each` a line per stamp. Clipped stamps on several pages are a riding
// seal.
void PrintStamps(std::ostream& out, const std::vector<StampReport>& stamps, bool each, const char* more) {
  std::vector<std::size_t> pages;
  std::vector<std::string> distinct;
  std::string ids;
  bool clipped = true;
  for (const StampReport& stamp : stamps) {
    if (stamp.page) {
      pages.push_back(stamp.page);
    } else {
      ids += (ids.empty() ? "" : ", ") + stamp.pageRef;
    }
    // The "id " prefix keeps an unresolved page with id 5 apart from the page numbered 5 when
    // distinct pages are counted.
    distinct.push_back(stamp.page ? std::to_string(stamp.page) : "id " + stamp.pageRef);
    // One stamp without a clip is enough to clear this for the whole signature.
    clipped = clipped && !stamp.clip.empty();
  }
  // std::unique removes only neighbouring duplicates, so the sort has to come first. Stamps on
  // pages 1, 2, 1 sort to 1, 1, 2 and leave two distinct pages. The order is that of text, with
  // "10" before "2", which does not matter because only the count is used.
  std::sort(distinct.begin(), distinct.end());
  const bool severalPages = std::unique(distinct.begin(), distinct.end()) - distinct.begin() > 1;
  std::string where = pages.empty() ? "" : (severalPages ? "pages " : "page ") + FormatPageList(pages);
  // Pages without a number are listed by id after the numbered ones, joined by a semicolon when
  // both kinds occur.
  if (!ids.empty()) where += (where.empty() ? "page ids " : "; page ids ") + ids;
  // The hint in `more` appears only when the single stamps are not listed below, so a caller that
  // passes `each` as true can leave it empty.
  out << "  Stamps:      " << stamps.size() << " on " << where << (clipped && severalPages ? " (a riding seal)" : "")
      << (each ? "" : more) << "\n";
  if (!each) return;
  for (const StampReport& stamp : stamps) out << "               " << StampText(stamp, true) << "\n";
}

void PrintSignature(std::ostream& out, const SignatureReport& s, bool listOnly, int verbosity) {
  out << "Signature " << s.index << "  [" << s.type << ", ID " << s.id << "]";
  if (!s.provider.name.empty()) {
    out << "  provider: " << s.provider.name;
    if (!s.provider.version.empty()) out << " " << s.provider.version;
    if (!s.provider.company.empty()) out << " (" << s.provider.company << ")";
  }
  out << "\n";
  // A signature with an error shows only its heading, the error and, outside a listing, the
  // verdict; the fields printed further down are not reached. The JSON form differs here: it
  // writes all its keys and adds the error.
  if (!s.error.empty()) {
    out << "  Error:       " << s.error << "\n";
    if (!listOnly) out << "  Verdict:     " << Upper(VerdictName(s.verdict)) << " (" << s.verdictReason << ")\n";
    return;
  }
  out << "  Files:       " << AbsoluteName(s.signatureEntry);
  if (!s.signedValueEntry.empty()) out << ", " << AbsoluteName(s.signedValueEntry);
  if (!s.sealEntry.empty()) out << ", " << AbsoluteName(s.sealEntry);
  out << "\n";
  PrintSealAndSigner(out, s.details, s.valueKind);
  out << "  Signed at:   " << Or(DateText(s.signatureDateTime), "(no time)");
  if (!s.details.signTime.empty()) {
    // The time inside the value is labelled by where it comes from: a SignedData has a signing
    // time, the other kinds are labelled SES. It stands beside the time from the signature's own
    // description, so a difference between the two is visible.
    out << (s.valueKind == ValueKind::kSignedData ? " (signing time: " : " (SES: ") << s.details.signTime << ")";
  }
  // A single stamp fits on this line; several get their own block after the line is closed, and
  // none prints nothing.
  if (s.stamps.size() == 1) out << "   Stamp: " << StampText(s.stamps.front(), false);
  out << "\n";
  if (s.stamps.size() > 1) PrintStamps(out, s.stamps, verbosity > 0, " (-v lists them)");
  for (const std::string& note : s.notes) out << "  Note:        " << note << "\n";
  if (listOnly) return;

  const ReferencesReport& refs = s.references;
  out << "  References:  " << CheckText(s.checks[CheckId::kReferences]) << "\n";
  for (const ReferenceFailure& failure : refs.failed) out << "               " << failure.file << ": " << failure.reason << "\n";
  // The report may hold fewer failures than were counted: with 10 listed and a count of 14 this
  // prints "... and 4 more". The comparison also keeps the unsigned subtraction from wrapping.
  if (refs.failedCount > refs.failed.size()) {
    out << "               ... and " << (refs.failedCount - refs.failed.size()) << " more\n";
  }
  // The first few files left uncovered; -v lists them all.
  const Check& coverage = s.checks[CheckId::kCoverage];
  out << "  Coverage:    " << (coverage.state == CheckState::kOk ? "ok" : Or(coverage.detail, "not checked")) << "\n";
  const std::vector<std::string>& uncovered = s.coverage.uncovered;
  // Two limits meet here: how many names are printed and how many the report holds. With 8 names
  // held and a count of 12, a plain run prints 5 and "7 more" with the -v hint; with -v it prints
  // 8 and "4 more" without the hint, as no held name is left to show.
  const std::size_t shown = verbosity > 0 ? uncovered.size() : std::min<std::size_t>(uncovered.size(), 5);
  for (std::size_t i = 0; i < shown; ++i) out << "               " << uncovered[i] << "\n";
  if (s.coverage.uncoveredCount > shown) {
    out << "               ... and " << (s.coverage.uncoveredCount - shown) << " more"
        << (shown < uncovered.size() ? " (-v lists them)" : "") << "\n";
  }
  PrintCheckRows(out, s.checks, true);
  if (s.validity.epoch) out << "  Judged at:   " << ValidityText(s.validity) << "\n";
  PrintComponent(out, s.component);
  if (s.protectsSignatureList) out << "  Protects:    the signature list (a later signature breaks this one)\n";
  PrintVerdict(out, s.verdict, s.verdictReason);
}

}  // namespace

// The "error" key is null here and holds the text in UnreadableDocumentJson, so a reader can test
// one key for both kinds of entry. In a listing the two verdict keys are absent.
Json DocumentJson(const DocumentReport& document, bool listOnly) {
  Json json;
  json["file"] = document.file;
  json["files"] = document.fileCount;
  Json signatures = Json::array();
  for (const SignatureReport& signature : document.signatures) signatures.push_back(SignatureJson(signature, listOnly));
  json["signatures"] = signatures;
  json["notes"] = document.notes;
  json["error"] = nullptr;
  if (!listOnly) {
    json["verdict"] = VerdictName(document.verdict);
    json["verdictReason"] = document.verdictReason;
  }
  return json;
}

// Mirrors the keys of DocumentJson, with empty arrays in place of the signatures and notes, so
// that code walking several documents needs no special case. The verdict is null because nothing
// could be judged.
Json UnreadableDocumentJson(const std::string& file, const std::string& error) {
  Json json;
  json["file"] = file;
  json["files"] = 0;
  json["signatures"] = Json::array();
  json["notes"] = Json::array();
  json["error"] = error;
  json["verdict"] = nullptr;
  json["verdictReason"] = "unreadable";
  return json;
}

Json TrustJson(const TrustSummary& trust) {
  return {{"source", trust.source}, {"anchors", trust.anchors}, {"files", trust.files}};
}

std::string TrustText(const TrustSummary& trust) {
  // The source is matched by its exact text. A value other than these two is printed as "none", so
  // a new kind of source needs its own line here.
  if (trust.source == "component") return "Trust:       the component's roots";
  if (trust.source != "anchors") return "Trust:       none";
  return "Trust:       " + CA_CountText(trust.anchors, "anchor", "anchors") + " from " + ListOr(trust.files, "");
}

void PrintDocument(std::ostream& out, const DocumentReport& document, bool listOnly, int verbosity,
                   const TrustSummary* trust) {
  out << "Document: " << document.file << "  (" << CA_CountText(document.signatures.size(), "signature", "signatures")
      << ", " << CA_CountText(document.fileCount, "file", "files") << ")\n";
  // Callers that have no trust to report pass null, and the line is left out.
  if (trust) out << TrustText(*trust) << "\n";
  for (const std::string& note : document.notes) out << "Note:        " << note << "\n";
  for (const SignatureReport& signature : document.signatures) PrintSignature(out, signature, listOnly, verbosity);
  if (!listOnly) {
    out << "Document verdict: " << Upper(VerdictName(document.verdict));
    if (!document.verdictReason.empty()) out << " (" << document.verdictReason << ")";
    out << "\n";
  }
}

namespace {

std::vector<StampReport> StampReports(const std::vector<PlacedStamp>& stamps) {
  std::vector<StampReport> reports;
  for (const PlacedStamp& stamp : stamps) {
    // The id is the position counted from 1, since size() is read before the new entry is added:
    // the first stamp gets "1", the second "2". The values are positional, so their order has to
    // follow StampReport's.
    reports.push_back({std::to_string(reports.size() + 1), stamp.pageId, FormatBox(stamp.boundary),
                       stamp.clip ? FormatBox(*stamp.clip) : std::string(), stamp.page});
  }
  return reports;
}

}  // namespace

Json SignResultJson(const SignResult& result, const std::string& outPath) {
  Json json;
  json["out"] = outPath;
  json["id"] = result.signatureId;
  json["type"] = result.type;
  json["signatureXml"] = AbsoluteName(result.signatureEntry);
  // The result's own page and box stand here beside the full "stamps" list below, which carries a
  // page and box for each stamp.
  json["pageRef"] = result.pageId;
  json["boundary"] = FormatBox(result.boundary);
  json["stamps"] = StampsJson(StampReports(result.stamps));
  json["references"] = result.referenceCount;
  json["protectsSignatureList"] = result.signatureListProtected;
  json["warnings"] = result.warnings;
  return json;
}

void PrintSignResult(std::ostream& out, const SignResult& result, const std::string& outPath) {
  out << "Signed: " << outPath << "\n"
      << "  Signature:   ID " << result.signatureId << ", " << AbsoluteName(result.signatureEntry) << "\n";
  const std::vector<StampReport> stamps = StampReports(result.stamps);
  // The digital signature is tested first because it has no stamp to describe, so the stamp count
  // is looked at only for the other types.
  if (result.type == "Sign") {
    out << "  Type:        digital signature (Type=\"Sign\": a SignedData, no seal, no stamp)\n";
  } else if (stamps.size() == 1) {
    out << "  Stamp:       " << StampText(stamps.front(), false) << "\n";
  } else {
    // The stamps are listed whatever the verbosity, as this report takes none.
    PrintStamps(out, stamps, true, "");
  }
  out << "  References:  " << result.referenceCount << " files, SM3"
      << (result.signatureListProtected ? ", the signature list included (a later signature breaks this one)"
                                        : " (continue signing: the signature list is not covered)")
      << "\n";
  for (const std::string& warning : result.warnings) out << "  Warning:     " << warning << "\n";
}

Json ValueReportJson(const ValueReport& report) {
  Json json;
  // Left out, not null, when the report carries no trust summary.
  if (report.trust) json["trust"] = TrustJson(*report.trust);
  json["file"] = report.file;
  json["length"] = report.length;
  json["valueFormat"] = ValueKindName(report.kind);
  json["seal"] = SealJson(report.details.seal);
  json["signer"] = CertificateJson(report.details.signer);
  json["sesSignTime"] = report.details.signTime;
  json["propertyInfo"] = report.details.propertyInfo;
  Json checks = Json::object();
  // A lone value has no document around it, so the checks on references, coverage and the seal
  // file are not reported. PrintValueReport shows the same six through PrintCheckRows; a change to
  // one list needs the other changed too.
  for (CheckId id : {CheckId::kDataHash, CheckId::kSignature, CheckId::kSignerInSeal, CheckId::kSeal,
                     CheckId::kCertificate, CheckId::kTimeStamp}) {
    checks[CheckKey(id)] = CheckJson(report.checks[id]);
  }
  json["checks"] = checks;
  json["validityTime"] = ValidityJson(report.validity);
  json["component"] = AnswerJson(report.component);
  json["verdict"] = VerdictName(report.verdict);
  json["verdictReason"] = report.verdictReason;
  return json;
}

void PrintValueReport(std::ostream& out, const ValueReport& report, bool withChecks) {
  out << "Signed value: " << report.file << "  (" << report.length << " bytes)\n";
  PrintSealAndSigner(out, report.details, report.kind);
  if (!report.details.signTime.empty()) out << "  Signed at:   " << report.details.signTime << "\n";
  if (!report.details.propertyInfo.empty()) out << "  Property:    " << report.details.propertyInfo << "\n";
  // Without checks only what was read from the value is printed; trust, judging time, component
  // answer and verdict all belong to a verification.
  if (!withChecks) return;
  if (report.trust) out << "  " << TrustText(*report.trust) << "\n";
  PrintCheckRows(out, report.checks, false);
  if (report.validity.epoch) out << "  Judged at:   " << ValidityText(report.validity) << "\n";
  PrintComponent(out, report.component);
  PrintVerdict(out, report.verdict, report.verdictReason);
}

namespace {

Json CertificatesJson(const std::vector<SignerDetails>& certificates) {
  Json list = Json::array();
  for (const SignerDetails& certificate : certificates) list.push_back(CertificateJson(certificate));
  return list;
}

void PrintCertificate(std::ostream& out, const char* label, const SignerDetails& certificate) {
  // An empty subject is taken as a certificate that did not decode, and its issuer, serial and
  // dates are then not printed.
  out << label << Or(certificate.subject, "(does not decode)");
  if (!certificate.subject.empty()) {
    out << "\n               issuer " << certificate.issuer << ", serial " << certificate.serial << ", valid "
        << certificate.notBefore << " - " << certificate.notAfter;
  }
  out << "\n";
}

}  // namespace

Json SealDescriptionJson(const SealDescription& seal, const std::string& source) {
  Json json;
  json["source"] = source;
  json["layout"] = seal.layout;
  json["header"] = {{"id", seal.headerId}, {"version", seal.version}, {"vendor", seal.vendor}};
  json["esId"] = seal.esId;
  TypeJson(json, seal.type, zmses::SealTypeName(seal.type));
  json["name"] = seal.name;
  json["certListType"] = seal.certListType ? Json(*seal.certListType) : Json(nullptr);
  json["signers"] = CertificatesJson(seal.signers);
  // A count, not a list: signers named only by digest have no certificate details to show in
  // "signers".
  json["signerDigests"] = seal.certDigests;
  json["createDate"] = seal.createDate;
  json["validStart"] = seal.validStart;
  json["validEnd"] = seal.validEnd;
  // Describes the picture by type and size only; the image bytes themselves are not put into the
  // JSON.
  json["picture"] = {{"type", seal.pictureType}, {"bytes", seal.picture.size()}, {"widthMm", seal.widthMm},
                     {"heightMm", seal.heightMm}};
  json["extensions"] = seal.extensions;
  json["maker"] = CertificateJson(seal.maker);
  json["makerAlgorithm"] = seal.makerAlgorithm;
  return json;
}

void PrintSealDescription(std::ostream& out, const SealDescription& seal, const std::string& source) {
  out << "Seal: " << source << "\n"
      << "  Name:        " << seal.name << "  (type " << zmses::SealTypeName(seal.type) << ")\n"
      << "  esID:        " << seal.esId << "\n"
      << "  Header:      " << seal.headerId << ", version " << seal.version << ", vendor " << seal.vendor << "  ("
      << seal.layout << " layout)\n"
      << "  Dates:       created " << seal.createDate << ", valid " << seal.validStart << " - " << seal.validEnd
      << "\n";
  for (const SignerDetails& signer : seal.signers) PrintCertificate(out, "  Signer:      ", signer);
  // A seal can name its signers by certificate, printed above, or by digest, where only their
  // number is given.
  if (seal.certDigests > 0) out << "  Signers:     " << seal.certDigests << " listed by digest\n";
  PrintCertificate(out, "  Maker:       ", seal.maker);
  out << "  Picture:     " << seal.pictureType << ", " << seal.picture.size() << " bytes, " << seal.widthMm << " x "
      << seal.heightMm << " mm\n";
  for (const std::string& oid : seal.extensions) out << "  Extension:   " << oid << "\n";
}

// Joins with ", ", so "a" and "b" give "a, b". The fallback is used when the joined text is empty,
// which covers an empty list and one holding a single empty string; it must not be null.
std::string ListOr(const std::vector<std::string>& items, const char* none) {
  std::string text;
  for (const std::string& item : items) text += (text.empty() ? "" : ", ") + item;
  return text.empty() ? none : text;
}

}  // namespace oeshost
