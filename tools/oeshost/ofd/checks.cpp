/*
 * Turns a component's answer to Verify into per-signature checks, and those checks into one
 * verdict with a reason. The answer is read in a fixed order: the not-supported code first, then a
 * detail that names a known check, then the bare code. The functions that fill checks replace
 * whole entries, so a later call overrides an earlier one, and VerdictOf belongs after all of
 * them. Nothing is kept between calls; the caller's Checks object carries the state.
 */
#include "ofd/checks.h"

#include <algorithm>
#include <optional>

#include "oes/oes_verify_detail.h"
#include "zmses/verify_detail.h"

namespace oeshost {
namespace {

// The checks a component answers for, with the names its detail gives them.
struct ComponentCheck {
  CheckId id;
  zmses::DetailCheck detail;
};
// References, seal file, coverage and time-stamp are not in this table, so the loops over it leave
// those checks untouched.
constexpr ComponentCheck kComponentChecks[] = {{CheckId::kDataHash, zmses::DetailCheck::kDataHash},
                                               {CheckId::kSignature, zmses::DetailCheck::kSignature},
                                               {CheckId::kSignerInSeal, zmses::DetailCheck::kSignerInSeal},
                                               {CheckId::kSeal, zmses::DetailCheck::kSeal},
                                               {CheckId::kCertificate, zmses::DetailCheck::kCertificate}};

std::string CodeText(const ComponentVerdict& verdict) {
  std::string text = CodeName(verdict.code);
  if (!verdict.message.empty()) text += ": " + verdict.message;
  return text;
}

// The component's detail when it follows the grammar and names at least one
// of our checks; a text that names none says nothing we report.
std::optional<zmses::VerifyDetail> UsableDetail(const ComponentVerdict& verdict) {
  std::optional<zmses::VerifyDetail> detail = zmses::ParseVerifyDetail(verdict.detail);
  if (!detail) return std::nullopt;
  for (const ComponentCheck& check : kComponentChecks) {
    if (detail->Find(check.detail)) return detail;
  }
  return std::nullopt;
}

Check FromDetail(const zmses::DetailOutcome& outcome, const ComponentVerdict& verdict) {
  const std::string& reason = outcome.reason;
  switch (outcome.state) {
    case zmses::DetailState::kOk:
      return Check{CheckState::kOk, reason, true};
    case zmses::DetailState::kFail:
    case zmses::DetailState::kUnsupported: {
      // Without a reason of its own, the code and message say why.
      Check check{outcome.state == zmses::DetailState::kFail ? CheckState::kFail : CheckState::kUnsupported, reason,
                  true};
      // With code 0 there is no failure code to quote, so a failure without a reason keeps an
      // empty detail.
      if (check.detail.empty() && verdict.code != 0) check.detail = CodeText(verdict);
      return check;
    }
    case zmses::DetailState::kNotPresent:
      // A part the component reports as absent becomes not-checked and leaves the verdict open,
      // unlike CheckState::kNotPresent, which VerdictOf lets pass.
      return Check{CheckState::kNotChecked, reason.empty() ? "not present" : "not present: " + reason, true};
    case zmses::DetailState::kNotChecked:
      break;
  }
  return Check{CheckState::kNotChecked, reason.empty() ? "not checked by the component" : reason, true};
}

}  // namespace

const char* CheckStateName(CheckState state) {
  switch (state) {
    case CheckState::kOk: return "ok";
    case CheckState::kFail: return "fail";
    case CheckState::kNotChecked: return "not-checked";
    case CheckState::kUnsupported: return "unsupported";
    case CheckState::kNotPresent:
      return "not-present";
  }
  return "not-checked";
}

const char* CheckKey(CheckId id) {
  switch (id) {
    case CheckId::kReferences: return "references";
    case CheckId::kDataHash: return "dataHash";
    case CheckId::kSignature: return "signature";
    case CheckId::kSignerInSeal: return "signerInSeal";
    case CheckId::kSeal: return "seal";
    case CheckId::kCertificate: return "certificate";
    case CheckId::kSealFile: return "sealFile";
    case CheckId::kCoverage: return "coverage";
    case CheckId::kTimeStamp:
      return "timeStamp";
  }
  return "";
}

const char* CheckLabel(CheckId id) {
  switch (id) {
    case CheckId::kReferences: return "References";
    case CheckId::kDataHash: return "Data hash";
    case CheckId::kSignature: return "Signature";
    case CheckId::kSignerInSeal: return "Signer in seal";
    case CheckId::kSeal: return "Seal";
    case CheckId::kCertificate: return "Certificate";
    case CheckId::kSealFile: return "Seal file";
    case CheckId::kCoverage: return "Coverage";
    case CheckId::kTimeStamp:
      return "Time-stamp";
  }
  return "";
}

const char* VerdictName(Verdict verdict) {
  switch (verdict) {
    case Verdict::kValid: return "valid";
    case Verdict::kInvalid: return "invalid";
    case Verdict::kIndeterminate: return "indeterminate";
  }
  return "indeterminate";
}

// Walks the checks in CheckId order, which is why the enum, the array and kCheckCount must agree.
// The first failure returns at once, even after an open check was noted: data hash not checked and
// seal failed gives invalid, "Seal failed". `reason` may be null.
Verdict VerdictOf(const Checks& checks, std::string* reason) {
  const Check* open = nullptr;
  CheckId openId = CheckId::kReferences;
  for (std::size_t i = 0; i < kCheckCount; ++i) {
    const Check& check = checks.items[i];
    const CheckId id = static_cast<CheckId>(i);
    if (!check.applies) continue;
    if (check.state == CheckState::kFail) {
      if (reason) *reason = check.verdictReason.empty() ? std::string(CheckLabel(id)) + " failed" : check.verdictReason;
      return Verdict::kInvalid;
    }
    if (check.state != CheckState::kOk && check.state != CheckState::kNotPresent && !open) {
      open = &check;
      openId = id;
    }
  }
  if (!open) {
    if (reason) reason->clear();
    return Verdict::kValid;
  }
  // What the signature leaves out of the document matters more than what
  // could not be checked about it.
  const Check& coverage = checks[CheckId::kCoverage];
  // Coverage takes over from an open check earlier in the order: with certificate and coverage
  // both not-checked, the reason is coverage's detail, not "trust not checked". A failed coverage
  // cannot get here, as the loop has returned.
  if (coverage.applies && coverage.state != CheckState::kOk) {
    open = &coverage;
    openId = CheckId::kCoverage;
  }
  if (reason) {
    if (openId == CheckId::kCoverage && !open->detail.empty()) {
      *reason = open->detail;
    } else if (!open->verdictReason.empty()) {
      *reason = open->verdictReason;
    } else if (openId == CheckId::kCertificate && open->state == CheckState::kNotChecked) {
      *reason = "trust not checked";
    } else {
      *reason = std::string(CheckLabel(openId)) + " " +
                (open->state == CheckState::kUnsupported ? "unsupported" : "not checked");
    }
  }
  return Verdict::kIndeterminate;
}

// Symmetric, and kValid changes nothing, so a running verdict over several signatures can start
// from kValid.
Verdict WorseVerdict(Verdict a, Verdict b) {
  if (a == Verdict::kInvalid || b == Verdict::kInvalid) return Verdict::kInvalid;
  if (a == Verdict::kIndeterminate || b == Verdict::kIndeterminate) return Verdict::kIndeterminate;
  return Verdict::kValid;
}

// Replaces each entry whole: an earlier verdictReason is dropped and `applies` goes back to true.
void LeaveComponentChecks(Checks& checks, CheckState state, const std::string& detail) {
  for (const ComponentCheck& check : kComponentChecks) checks[check.id] = Check{state, detail, true};
}

// Has to run after ApplyComponentVerdict or LeaveComponentChecks: both write the signer-in-seal
// and seal entries with `applies` true, which would bring the seal back into the verdict.
void LeaveOutSealChecks(Checks& checks) {
  for (CheckId id : {CheckId::kSignerInSeal, CheckId::kSeal, CheckId::kSealFile}) {
    checks[id] = Check{CheckState::kNotChecked, "a digital signature has no seal", false};
  }
}

// Can only make the check worse: a component's ok is ignored, and a failure already found keeps
// its own reason. The detail is parsed directly because UsableDetail would reject one that names
// just the time-stamp.
void ApplyComponentTimeStamp(const ComponentVerdict& verdict, Check& timeStamp) {
  const std::optional<zmses::VerifyDetail> detail = zmses::ParseVerifyDetail(verdict.detail);
  const zmses::DetailOutcome* outcome = detail ? detail->Find(zmses::DetailCheck::kTimeStamp) : nullptr;
  if (outcome == nullptr || outcome->state != zmses::DetailState::kFail || timeStamp.state == CheckState::kFail) return;
  timeStamp = Check{CheckState::kFail, outcome->reason.empty() ? "failed for the component" : outcome->reason, true};
}

ComponentChain ComponentChainOf(const ComponentVerdict& verdict) {
  const std::optional<zmses::VerifyDetail> detail = UsableDetail(verdict);
  if (!detail) return ComponentChain::kNotTold;
  const auto chain = std::find_if(detail->Extras().begin(), detail->Extras().end(),
                                  [](const zmses::DetailExtra& extra) { return extra.name == OES_DETAIL_CHAIN; });
  if (chain == detail->Extras().end()) return ComponentChain::kNotTold;
  if (chain->state == OES_DETAIL_OK) return ComponentChain::kOk;
  if (chain->state != OES_DETAIL_FAIL) return ComponentChain::kNotChecked;
  const zmses::DetailOutcome* certificate = detail->Find(zmses::DetailCheck::kCertificate);
  // The certificate failed for the chain alone when both entries carry the same reason text, two
  // empty ones included. A differing reason, or a certificate entry that is missing or did not
  // fail, gives kFailed.
  const bool alone =
      certificate && certificate->state == zmses::DetailState::kFail && certificate->reason == chain->reason;
  return alone ? ComponentChain::kMissed : ComponentChain::kFailed;
}

// The signature entry must be set last, as the call before it marks all five component checks
// not-checked. VerdictOf then answers invalid.
void FailEmptySignedValue(Checks& checks) {
  LeaveComponentChecks(checks, CheckState::kNotChecked, "not reached");
  checks[CheckId::kSignature] = Check{CheckState::kFail, "the signed value is empty", true};
}

// A non-zero code without a usable detail answers false: ApplyComponentVerdict then counts it as a
// failed signature, not as a component that could not work.
bool IsComponentFailure(const ComponentVerdict& verdict) {
  if (verdict.code == 0 || verdict.code == kComponentUnsupportedCode) return false;
  const std::optional<zmses::VerifyDetail> detail = UsableDetail(verdict);
  return detail && !detail->DecidesAnyCheck();
}

void ApplyComponentVerdict(const ComponentVerdict& verdict, Checks& checks) {
  if (verdict.code == kComponentUnsupportedCode) {
    LeaveComponentChecks(checks, CheckState::kUnsupported, "the component does not verify: " + CodeText(verdict));
    return;
  }
  // Named checks follow the detail even against the code, so a named failure stays a failure with
  // code 0. If code 0 comes with a detail naming just the certificate, as not checked, the other
  // four become ok and the certificate stays open; with nothing else open, VerdictOf says "trust
  // not checked".
  if (const std::optional<zmses::VerifyDetail> detail = UsableDetail(verdict)) {
    for (const ComponentCheck& check : kComponentChecks) {
      if (const zmses::DetailOutcome* outcome = detail->Find(check.detail)) {
        checks[check.id] = FromDetail(*outcome, verdict);
      } else if (verdict.code == 0) {
        checks[check.id] = Check{CheckState::kOk, "", true};
      } else {
        checks[check.id] = Check{CheckState::kNotChecked, "not told by the component", true};
      }
    }
    return;
  }
  if (verdict.code == 0) {
    LeaveComponentChecks(checks, CheckState::kOk, "");
    checks[CheckId::kCertificate].detail = "valid at sign time";
    return;
  }
  // The code alone says the value did not verify, not which check failed.
  LeaveComponentChecks(checks, CheckState::kNotChecked, "not told by the component's code");
  // Written after the blanket not-checked, which would otherwise wipe it; this one failure is what
  // makes the verdict invalid.
  checks[CheckId::kSignature] = Check{CheckState::kFail, CodeText(verdict), true};
}

}  // namespace oeshost
