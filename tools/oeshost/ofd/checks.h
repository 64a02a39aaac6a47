// The per-signature checks, their results, the verdict over them, and how a
// component's answer to Verify (its code, message and verify detail) fills
// them. The rule lives here and nowhere else; it knows no component's codes.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <vector>

#include "ofd/component.h"

namespace oeshost {

enum class CheckState { kOk, kFail, kNotChecked, kUnsupported };
// "ok", "fail", "not-checked", "unsupported".
const char* CheckStateName(CheckState state);

// kCoverage: every file of the package is covered by the References, but
// the signature list and what later signatures added. Files left uncovered
// leave it open (not-checked), never failed: the signature is indeterminate.
enum class CheckId { kReferences, kDataHash, kSignature, kSignerInSeal, kSeal, kCertificate, kSealFile, kCoverage };
constexpr std::size_t kCheckCount = 8;
// The JSON key: "references", "dataHash", ...
const char* CheckKey(CheckId id);
// The report label: "References", "Data hash", ...
const char* CheckLabel(CheckId id);

struct Check {
  CheckState state = CheckState::kNotChecked;
  std::string detail;
  // False for a check that has nothing to look at (no Seal/BaseLoc, so no
  // seal file): reported as not-checked, but it leaves the verdict alone.
  bool applies = true;
};

struct Checks {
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

}  // namespace oeshost
