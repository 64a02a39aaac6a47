// The reports: plain text in the manner of PDF signature tools, and one JSON
// object per run with a stable member order (documented in the README).
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "ofd/ses_details.h"
#include "ofd/signer.h"
#include "ofd/verifier.h"

namespace oeshost {

using Json = nlohmann::ordered_json;

// One document of `ofd verify` or `ofd list`; `listOnly` leaves the checks
// and verdicts out.
Json DocumentJson(const DocumentReport& document, bool listOnly);
// A document that could not be read at all.
Json UnreadableDocumentJson(const std::string& file, const std::string& error);
// With `trust`, its line follows the document's first.
void PrintDocument(std::ostream& out, const DocumentReport& document, bool listOnly, int verbosity,
                   const TrustSummary* trust = nullptr);

// The trust a verification used: { "source", "anchors", "files" }, and its
// line ("Trust:       2 anchors from root.pem").
Json TrustJson(const TrustSummary& trust);
std::string TrustText(const TrustSummary& trust);

Json SignResultJson(const SignResult& result, const std::string& outPath);
void PrintSignResult(std::ostream& out, const SignResult& result, const std::string& outPath);

// One signed value on its own (`sign`, `verify`): what it holds and, after
// Verify, the component's checks and the verdict over them.
struct ValueReport {
  std::string file;
  std::size_t length = 0;
  ValueKind kind = ValueKind::kUnknown;
  SignatureDetails details;
  Checks checks;
  ValidityTime validity;
  ComponentAnswer component;
  Verdict verdict = Verdict::kIndeterminate;
  std::string verdictReason;
  // After Verify: the trust it used, first in the report.
  std::optional<TrustSummary> trust;
};
Json ValueReportJson(const ValueReport& report);
void PrintValueReport(std::ostream& out, const ValueReport& report, bool withChecks);

// The items separated by ", ", or `none` when there are none.
std::string ListOr(const std::vector<std::string>& items, const char* none);

// A component as the reports show it, at the top of `ofd verify` and in each
// signature: whether it was there to answer (connected; asked for this
// signature), its code when it answered, its message.
Json ComponentJson(bool available, std::optional<int> code, const std::string& message);

// "type" as every report has it, a name, with "typeNumber" beside it where
// the name stands for a number. Answers `object`.
Json TypeJson(Json& object, long number, const std::string& name);
// The same from a component's text of it; "typeNumber" null when the text
// is no number.
void SealTypeJson(Json& object, const std::string& field);

// A certificate: subject, issuer, serial, validity.
Json CertificateJson(const SignerDetails& certificate);

// A decoded seal (`seal show`); `source` is the file or "ID in the provider".
Json SealDescriptionJson(const SealDescription& seal, const std::string& source);
void PrintSealDescription(std::ostream& out, const SealDescription& seal, const std::string& source);

}  // namespace oeshost
