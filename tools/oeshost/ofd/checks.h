// The per-signature checks, their results, the verdict over them, and how a
// component's Verify code maps onto them. The code table and the mapping
// rule live here and nowhere else.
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

// A component code that names the check it failed.
struct VerifyCodeRule {
  int code;
  CheckId failing;
  // fail, or unsupported for a code that says the component cannot check
  // the data (an algorithm it does not know).
  CheckState state = CheckState::kFail;
  // True when the component answers the first failing check of a fixed
  // order, so the checks before this one passed; false for a code that can
  // arise in several checks, which leaves the others not-checked.
  bool earlierPassed = true;
};
// The codes of the components we know: the softoes component's
// verification codes and the data codes its Verify answers.
const std::vector<VerifyCodeRule>& KnownVerifyCodes();
// True for a code of a known component that says the component could not
// work (a bad call, its store, its keys) rather than anything about the
// signature: the checks are then left open and the run fails as the
// component's.
bool IsComponentRefusal(int code);

// Sets the checks a component answers for (data hash, signature, signer in
// seal, seal, certificate) from its Verify answer:
// - 0: all of them ok (the certificate's validity at sign time; its chain is
//   the host's part, see ApplyTrust);
// - the not-supported code: all unsupported;
// - a code of `rules`: that check fails (or is unsupported) with the code
//   and message; when the rule says so, the checks before it in the order
//   above passed, since the component checks in that order and answers the
//   first failure; every other check is not-checked;
// - any other code: the signature check fails with the code and message,
//   and the rest are not-checked.
void ApplyComponentVerdict(const ComponentVerdict& verdict, Checks& checks,
                           const std::vector<VerifyCodeRule>& rules = KnownVerifyCodes());

// Marks every component check not-checked (or unsupported) with `detail`.
void LeaveComponentChecks(Checks& checks, CheckState state, const std::string& detail);

}  // namespace oeshost
