#include "ofd/checks.h"

#include "softoes/softoes_codes.h"

namespace oeshost {
namespace {

constexpr CheckId kComponentOrder[] = {CheckId::kDataHash, CheckId::kSignature, CheckId::kSignerInSeal,
                                       CheckId::kSeal, CheckId::kCertificate};

std::string CodeText(const ComponentVerdict& verdict) {
  std::string text = CodeName(verdict.code);
  if (!verdict.message.empty()) text += ": " + verdict.message;
  return text;
}

}  // namespace

const char* CheckStateName(CheckState state) {
  switch (state) {
    case CheckState::kOk: return "ok";
    case CheckState::kFail: return "fail";
    case CheckState::kNotChecked: return "not-checked";
    case CheckState::kUnsupported: return "unsupported";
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

Verdict VerdictOf(const Checks& checks, std::string* reason) {
  const Check* open = nullptr;
  CheckId openId = CheckId::kReferences;
  for (std::size_t i = 0; i < kCheckCount; ++i) {
    const Check& check = checks.items[i];
    const CheckId id = static_cast<CheckId>(i);
    if (!check.applies) continue;
    if (check.state == CheckState::kFail) {
      if (reason) *reason = std::string(CheckLabel(id)) + " failed";
      return Verdict::kInvalid;
    }
    if (check.state != CheckState::kOk && !open) {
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
  if (coverage.applies && coverage.state != CheckState::kOk) {
    open = &coverage;
    openId = CheckId::kCoverage;
  }
  if (reason) {
    if (openId == CheckId::kCoverage && !open->detail.empty()) {
      *reason = open->detail;
    } else if (openId == CheckId::kCertificate && open->state == CheckState::kNotChecked) {
      *reason = "trust not checked";
    } else {
      *reason = std::string(CheckLabel(openId)) + " " +
                (open->state == CheckState::kUnsupported ? "unsupported" : "not checked");
    }
  }
  return Verdict::kIndeterminate;
}

Verdict WorseVerdict(Verdict a, Verdict b) {
  if (a == Verdict::kInvalid || b == Verdict::kInvalid) return Verdict::kInvalid;
  if (a == Verdict::kIndeterminate || b == Verdict::kIndeterminate) return Verdict::kIndeterminate;
  return Verdict::kValid;
}

const std::vector<VerifyCodeRule>& KnownVerifyCodes() {
  // softoes runs its checks in our order and answers the first that failed.
  // Its data codes are placed where they can first arise: a foreign
  // algorithm or a certificate that does not decode can come from the
  // signer's or the maker's part, so they claim nothing about the other
  // checks; an unreadable sign time first stops the seal's validity check,
  // after the signatures and the signer were checked.
  static const std::vector<VerifyCodeRule> rules = {
      {SOFTOES_VERIFY_DATA_HASH, CheckId::kDataHash},
      {SOFTOES_VERIFY_SIGNATURE, CheckId::kSignature},
      {SOFTOES_VERIFY_SIGNER_NOT_IN_SEAL, CheckId::kSignerInSeal},
      {SOFTOES_VERIFY_SEAL_SIGNATURE, CheckId::kSeal},
      {SOFTOES_VERIFY_SEAL_VALIDITY, CheckId::kSeal},
      {SOFTOES_VERIFY_CERT_VALIDITY, CheckId::kCertificate},
      {SOFTOES_VERIFY_CHAIN, CheckId::kCertificate},
      {SOFTOES_ERR_SIGNATURE_DAMAGED, CheckId::kSignature, CheckState::kFail, false},
      {SOFTOES_ERR_FOREIGN_ALGORITHM, CheckId::kSignature, CheckState::kUnsupported, false},
      {SOFTOES_ERR_CERT_DAMAGED, CheckId::kCertificate, CheckState::kFail, false},
      {SOFTOES_ERR_CERT_NOT_SM2, CheckId::kCertificate, CheckState::kFail, false},
      {SOFTOES_ERR_SIGN_TIME, CheckId::kSeal},
  };
  return rules;
}

bool IsComponentRefusal(int code) {
  // softoes: calls and arguments 0x20xx, the store 0x21xx, keys and PINs
  // 0x22xx. Its data codes (0x23xx) and verification codes (0x30xx) are
  // answers about the signature.
  if (code < SOFTOES_ERR_ARGUMENT || code > 0x22FF) return false;
  return SoftoesCodeMessage(static_cast<unsigned long>(code)) != nullptr;
}

void LeaveComponentChecks(Checks& checks, CheckState state, const std::string& detail) {
  for (CheckId id : kComponentOrder) checks[id] = Check{state, detail, true};
}

void ApplyComponentVerdict(const ComponentVerdict& verdict, Checks& checks, const std::vector<VerifyCodeRule>& rules) {
  if (verdict.code == 0) {
    LeaveComponentChecks(checks, CheckState::kOk, "");
    checks[CheckId::kCertificate].detail = "valid at sign time";
    return;
  }
  if (verdict.code == kComponentUnsupportedCode) {
    LeaveComponentChecks(checks, CheckState::kUnsupported, "the component does not verify: " + CodeText(verdict));
    return;
  }
  CheckId failing = CheckId::kSignature;
  CheckState state = CheckState::kFail;
  bool before = false;
  for (const VerifyCodeRule& rule : rules) {
    if (rule.code == verdict.code) {
      failing = rule.failing;
      state = rule.state;
      before = rule.earlierPassed;
      break;
    }
  }
  const std::string failed = CodeText(verdict);
  bool reached = false;
  for (CheckId id : kComponentOrder) {
    if (id == failing) {
      checks[id] = Check{state, failed, true};
      before = false;
      reached = true;
    } else if (before) {
      checks[id] = Check{CheckState::kOk, "", true};
    } else {
      // After the failure the component stopped; before it, its one code
      // does not say.
      checks[id] = Check{CheckState::kNotChecked, reached ? "not reached" : "not told by the component's code", true};
    }
  }
}

}  // namespace oeshost
