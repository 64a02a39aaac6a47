// The per-signature checks, their results, the verdict over them, and how a
// component's answer to Verify (its code, message and verify detail) fills
// them. The rule lives here and nowhere else; it knows no component's codes.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "ofd/component.h"

namespace oeshost {

// kNotPresent: nothing to check (no time-stamp in the value); like a check
// that passed, it leaves the verdict alone.
enum class CheckState { kOk, kFail, kNotChecked, kUnsupported, kNotPresent };
// "ok", "fail", "not-checked", "unsupported", "not-present".
const char* CheckStateName(CheckState state);

// kCoverage: every file of the package is covered by the References, but
// the signature list and what later signatures added. Files left uncovered
// leave it open (not-checked), never failed: the signature is indeterminate.
// kTimeStamp: a time-stamp token over the signature (a SES v4 value's
// timeStamp, a SignedData's time-stamp attribute).
enum class CheckId {
  kReferences,
  kDataHash,
  kSignature,
  kSignerInSeal,
  kSeal,
  kCertificate,
  kSealFile,
  kCoverage,
  kTimeStamp
};
constexpr std::size_t kCheckCount = 9;
// The JSON key: "references", "dataHash", ...
const char* CheckKey(CheckId id);
// The report label: "References", "Data hash", ...
const char* CheckLabel(CheckId id);

struct Check {
  Check() = default;
  Check(CheckState state_, std::string detail_, bool applies_ = true, std::string verdictReason_ = std::string())
      : state(state_), detail(std::move(detail_)), applies(applies_), verdictReason(std::move(verdictReason_)) {}

  CheckState state = CheckState::kNotChecked;
  std::string detail;
  // False for a check that has nothing to look at (no Seal/BaseLoc, so no
  // seal file): reported as not-checked, but it leaves the verdict alone.
  bool applies = true;
  // The verdict's reason when this check is what decides it ("no signer
  // certificate", "signer does not chain to the given anchors"); empty: the
  // check's label says it.
  std::string verdictReason;
};

struct Checks {
  // Every check not-checked, but the time-stamp: not-present until a token
  // is found.
  Checks() { items[static_cast<std::size_t>(CheckId::kTimeStamp)].state = CheckState::kNotPresent; }
  std::array<Check, kCheckCount> items;
  Check& operator[](CheckId id) { return items[static_cast<std::size_t>(id)]; }
  const Check& operator[](CheckId id) const { return items[static_cast<std::size_t>(id)]; }
};

enum class Verdict { kValid, kInvalid, kIndeterminate };
// "valid", "invalid", "indeterminate".
const char* VerdictName(Verdict verdict);

// invalid when a check that applies failed; indeterminate when one is left
// open (not-checked or unsupported); valid otherwise. `reason` says why
// for the first two ("Data hash failed", "trust not checked", ...); of the
// checks left open, files left uncovered come first, in the coverage
// check's own words ("does not cover 3 files").
Verdict VerdictOf(const Checks& checks, std::string* reason);
// The worse of two verdicts: invalid, then indeterminate, then valid.
Verdict WorseVerdict(Verdict a, Verdict b);

// Sets the checks a component answers for (data hash, signature, signer in
// seal, seal, certificate) from its answer to Verify:
// - the adapters' not-supported code: all unsupported;
// - a verify detail (include/oes/oes_verify_detail.h) that names one of
//   these checks: each named check as the detail says, its reason as the
//   check's detail (a failure without a reason shows the code and message);
//   a check it leaves out is ok when the code is 0, else not-checked;
// - otherwise the code alone: 0, all of them ok; any other code, the
//   signature check fails with the code and message, the rest not-checked.
void ApplyComponentVerdict(const ComponentVerdict& verdict, Checks& checks);

// True when the answer says the component could not work (its store, its
// keys, a bad call) rather than anything about the signature: a code other
// than 0 and the not-supported code whose detail names checks but decides
// none of them. The checks are then left open and the run fails as the
// component's.
bool IsComponentFailure(const ComponentVerdict& verdict);

// The checks of a signed value that is empty, which no component is asked
// about: the signature fails, the others are not reached.
void FailEmptySignedValue(Checks& checks);

// Marks every component check not-checked (or unsupported) with `detail`.
void LeaveComponentChecks(Checks& checks, CheckState state, const std::string& detail);

// A digital signature (Type="Sign": a SignedData or a bare SM2 value) has
// no seal: the seal's checks do not apply.
void LeaveOutSealChecks(Checks& checks);

// A time-stamp check failed by the component's verify detail fails ours too,
// with its reason.
void ApplyComponentTimeStamp(const ComponentVerdict& verdict, Check& timeStamp);

// What the component's detail says of its own chain check, by its entry
// "chain": not told (no such entry), not checked (it has no roots), ok,
// missed (the certificate check failed for the chain alone: it carries the
// chain's reason), or failed with the certificate failing otherwise too.
enum class ComponentChain { kNotTold, kNotChecked, kOk, kMissed, kFailed };
ComponentChain ComponentChainOf(const ComponentVerdict& verdict);

}  // namespace oeshost
