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

enum class CheckId { kReferences, kDataHash, kSignature, kSignerInSeal, kSeal, kCertificate, kSealFile };
constexpr std::size_t kCheckCount = 7;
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
// for the first two ("data hash failed", "trust not checked", ...).
Verdict VerdictOf(const Checks& checks, std::string* reason);
// The worse of two verdicts: invalid, then indeterminate, then valid.
Verdict WorseVerdict(Verdict a, Verdict b);

// A component code that names the check it failed.
struct VerifyCodeRule {
  int code;
  CheckId failing;
};
// The codes of the components we know; empty until their code headers are
// connected.
const std::vector<VerifyCodeRule>& KnownVerifyCodes();

// The code a component adapter answers for an operation the component does
// not have.
constexpr int kComponentUnsupportedCode = 0xEEEEEEE;

// Sets the checks a component answers for (data hash, signature, signer in
// seal, seal, certificate) from its Verify answer:
// - 0: all of them ok (the certificate's validity at sign time; its chain is
//   the host's part, see ApplyTrust);
// - the not-supported code: all unsupported;
// - a code of `rules`: that check fails with the code and message; the
//   checks before it in the order above passed, since a component checks in
//   that order and stops at the first failure, and those after it are
//   not-checked;
// - any other code: the signature check fails with the code and message,
//   and the rest are not-checked.
void ApplyComponentVerdict(const ComponentVerdict& verdict, Checks& checks,
                           const std::vector<VerifyCodeRule>& rules = KnownVerifyCodes());

// Marks every component check not-checked (or unsupported) with `detail`.
void LeaveComponentChecks(Checks& checks, CheckState state, const std::string& detail);

}  // namespace oeshost
