// The verdict over the checks, and how a component's answer to Verify fills
// them.
#include "ofd/checks.h"

#include <gtest/gtest.h>

#include "ofd/verifier.h"
#include "test_support.h"

namespace oeshosttest {
namespace {

using oeshost::Check;
using oeshost::CheckId;
using oeshost::Checks;
using oeshost::CheckState;
using oeshost::Verdict;

// Gives a start from which VerdictOf says kValid with an empty reason, so a case that overwrites
// one entry shows the effect of that entry alone. The time-stamp is set to kOk here too, although
// a default Checks has it as kNotPresent.
Checks AllOk() {
  Checks checks;
  // The loop variable has to be a reference: a copy would leave the array in its default states,
  // and the cases would start from open checks instead of passed ones.
  for (Check& check : checks.items) check = Check{CheckState::kOk, "", true};
  return checks;
}

TEST(Verdict, FollowsTheThreeStateTable) {
  struct Case {
    const char* what;
    CheckId id;
    // Its values are the state, the detail, whether the check counts at all, and an optional short
    // reason. With the third value false even kFail leaves the verdict valid; the fourth, where
    // given, is reported in place of a reason made from the check and its state.
    Check check;
    Verdict verdict;
    const char* reason;
  };
  // A failure gives kInvalid, a check left open or unsupported gives kIndeterminate, and an absent
  // time-stamp costs nothing. The reason mostly joins the check's name and its state, as in
  // "References failed", but an open certificate reads "trust not checked" and open coverage
  // passes on its own detail, so that the number of files is told.
  const Case cases[] = {
      {"all ok", CheckId::kSealFile, Check{CheckState::kOk, "", true}, Verdict::kValid, ""},
      {"a failed reference", CheckId::kReferences, Check{CheckState::kFail, "", true}, Verdict::kInvalid,
       "References failed"},
      {"a failed signature", CheckId::kSignature, Check{CheckState::kFail, "", true}, Verdict::kInvalid,
       "Signature failed"},
      {"trust left open", CheckId::kCertificate, Check{CheckState::kNotChecked, "", true}, Verdict::kIndeterminate,
       "trust not checked"},
      {"unknown method", CheckId::kReferences, Check{CheckState::kUnsupported, "", true}, Verdict::kIndeterminate,
       "References unsupported"},
      {"no seal file to compare", CheckId::kSealFile, Check{CheckState::kNotChecked, "", false}, Verdict::kValid, ""},
      {"a failure that does not apply", CheckId::kSealFile, Check{CheckState::kFail, "", false}, Verdict::kValid, ""},
      {"files left uncovered", CheckId::kCoverage, Check{CheckState::kNotChecked, "does not cover 2 files", true},
       Verdict::kIndeterminate, "does not cover 2 files"},
      {"no time-stamp", CheckId::kTimeStamp, Check{CheckState::kNotPresent, "", true}, Verdict::kValid, ""},
      {"a failed time-stamp", CheckId::kTimeStamp, Check{CheckState::kFail, "over other data", true}, Verdict::kInvalid,
       "Time-stamp failed"},
      {"a check that names its own reason", CheckId::kSignature,
       Check{CheckState::kNotChecked, "no signer certificate (--signer-cert)", true, "no signer certificate"},
       Verdict::kIndeterminate, "no signer certificate"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Checks checks = AllOk();
    checks[c.id] = c.check;
    // Declared inside the loop, so text left by an earlier case cannot satisfy a later one; the
    // valid cases need it to be empty.
    std::string reason;
    EXPECT_EQ(oeshost::VerdictOf(checks, &reason), c.verdict);
    EXPECT_EQ(reason, c.reason);
  }
  // A failure outweighs anything left open.
  Checks mixed = AllOk();
  // Changing the state alone keeps the flag from AllOk that makes the check count, so both the
  // open certificate and the failed seal weigh on the verdict.
  mixed[CheckId::kCertificate].state = CheckState::kNotChecked;
  mixed[CheckId::kSeal].state = CheckState::kFail;
  // A caller that wants only the verdict passes null for the reason.
  EXPECT_EQ(oeshost::VerdictOf(mixed, nullptr), Verdict::kInvalid);
  // Of what is left open, files left uncovered are said first.
  Checks open = AllOk();
  // Alone, this entry would give "trust not checked", as in the table above; the coverage detail
  // has to win over it.
  open[CheckId::kCertificate].state = CheckState::kNotChecked;
  open[CheckId::kCoverage] = Check{CheckState::kNotChecked, "does not cover 1 file", true};
  std::string reason;
  EXPECT_EQ(oeshost::VerdictOf(open, &reason), Verdict::kIndeterminate);
  EXPECT_EQ(reason, "does not cover 1 file");
  // The worse verdict stands second here and first in the next line, so a function that just
  // returned one fixed argument would fail one of the two.
  EXPECT_EQ(oeshost::WorseVerdict(Verdict::kValid, Verdict::kIndeterminate), Verdict::kIndeterminate);
  EXPECT_EQ(oeshost::WorseVerdict(Verdict::kInvalid, Verdict::kIndeterminate), Verdict::kInvalid);
}

// What a component answers to Verify fills its checks: the verify detail
// where it gives one that names our checks, else the code alone.
TEST(ComponentAnswers, FillTheChecksFromTheDetailOrTheCodeAlone) {
  using S = CheckState;
  // Also the state these five checks have in a default Checks, so n in the table covers both "left
  // untouched" and "told as not checked".
  const S n = S::kNotChecked;
  struct Case {
    const char* what;
    int code;
    const char* detail;
    // The five checks a component can decide, in the order of the table's last five columns.
    S dataHash, signature, signerInSeal, seal, certificate;
  };
  const int kFailed = 0x7777;  // a code no rule knows
  // An entry the detail leaves out takes its state from the code. "signature: ok" with code 0
  // gives five times kOk, while "seal: unsupported" with a failing code leaves the other four
  // open. A detail that cannot be used, such as "dataHash: passed" with its unknown word, is
  // dropped as a whole, and the failing code then fails the signature alone. The not-supported
  // code outranks even a readable "dataHash: ok".
  const Case cases[] = {
      {"code 0 alone", 0, "", S::kOk, S::kOk, S::kOk, S::kOk, S::kOk},
      {"a code alone fails the signature", kFailed, "", n, S::kFail, n, n, n},
      {"a message is no detail", kFailed, "no verification in this session", n, S::kFail, n, n, n},
      {"a detail naming none of our checks", kFailed, "layout: v4; chain: ok", n, S::kFail, n, n, n},
      {"every check told", kFailed,
       "dataHash: fail (differs); signature: ok; signerInSeal: ok; seal: ok; certificate: ok; layout: v4", S::kFail,
       S::kOk, S::kOk, S::kOk, S::kOk},
      {"a failure after passes", kFailed,
       "dataHash: ok; signature: ok; signerInSeal: fail; seal: ok; certificate: fail", S::kOk, S::kOk, S::kFail, S::kOk,
       S::kFail},
      {"what a failing detail leaves out is open", kFailed, "seal: unsupported (maker: ECDSA)", n, n, n,
       S::kUnsupported, n},
      {"what a passing detail leaves out passed", 0, "signature: ok", S::kOk, S::kOk, S::kOk, S::kOk, S::kOk},
      {"nothing present is not checked", kFailed, "signature: fail; certificate: not-present; timeStamp: not-present",
       n, S::kFail, n, n, n},
      {"a detail the grammar refuses", kFailed, "dataHash: passed", n, S::kFail, n, n, n},
      {"the adapters' not-supported code", oeshost::kComponentUnsupportedCode, "dataHash: ok", S::kUnsupported,
       S::kUnsupported, S::kUnsupported, S::kUnsupported, S::kUnsupported},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Starts from default checks and not from AllOk, because an untouched entry must show up as
    // kNotChecked.
    Checks checks;
    oeshost::ApplyComponentVerdict({c.code, "the text", c.detail}, checks);
    EXPECT_EQ(checks[CheckId::kDataHash].state, c.dataHash);
    EXPECT_EQ(checks[CheckId::kSignature].state, c.signature);
    EXPECT_EQ(checks[CheckId::kSignerInSeal].state, c.signerInSeal);
    EXPECT_EQ(checks[CheckId::kSeal].state, c.seal);
    EXPECT_EQ(checks[CheckId::kCertificate].state, c.certificate);
    EXPECT_EQ(checks[CheckId::kReferences].state, CheckState::kNotChecked);  // not the component's
    // Each row either has code 0 or the not-supported code, or ends with some check decided, so
    // none counts as the component failing to work.
    EXPECT_FALSE(oeshost::IsComponentFailure({c.code, "the text", c.detail}));
  }
  // A check's detail is the component's reason, else its code and message.
  Checks checks;
  // The three sources of a detail in one answer: dataHash brings a reason in parentheses,
  // signature fails without one and falls back to the code's name and the message, and seal is not
  // mentioned.
  oeshost::ApplyComponentVerdict({kFailed, "bad value", "dataHash: fail (the digest differs); signature: fail"},
                                 checks);
  EXPECT_EQ(checks[CheckId::kDataHash].detail, "the digest differs");
  EXPECT_EQ(checks[CheckId::kSignature].detail, oeshost::CodeName(kFailed) + ": bad value");
  EXPECT_EQ(checks[CheckId::kSeal].detail, "not told by the component");
  oeshost::ApplyComponentVerdict({kFailed, "bad value", ""}, checks);
  EXPECT_EQ(checks[CheckId::kSignature].detail, oeshost::CodeName(kFailed) + ": bad value");
}

// The component's own chain check, from its detail's "chain" entry: a
// certificate that failed for its chain alone leaves the signature open
// (failed with --require-trust), one that failed otherwise stays failed.
TEST(ComponentAnswers, AChainThatMissesTheComponentsRootsLeavesTheSignatureOpen) {
  // Passes the other four checks, so the reason can only come from the certificate and chain
  // entries. The closing "; " lets each case append its entries directly.
  const std::string passed = "dataHash: ok; signature: ok; signerInSeal: ok; seal: ok; ";
  const std::string untrusted = oeshost::kSignerUntrusted;
  struct Case {
    const char* what;
    int code;
    std::string detail;
    bool required;
    CheckState certificate;
    std::string reason;
    // What ApplyComponentAnswer returns: true when the chain entry is ok or fail, so the component
    // did judge against roots, and false when the entry is missing or not-checked.
    bool componentRoots;
  };
  // In the two "roots missed" rows certificate and chain fail with the same words, "signer: no
  // issuer", and the policy decides between open and failed. In the last row the certificate has a
  // reason of its own, "signed after the end", so it fails even though trust is not required.
  const Case cases[] = {
      {"no roots", 0, passed + "certificate: ok (valid); chain: not-checked", false, CheckState::kNotChecked,
       "trust not checked", false},
      {"no chain entry", 0, passed + "certificate: ok (valid)", false, CheckState::kNotChecked, "trust not checked",
       false},
      {"its roots hold", 0, passed + "certificate: ok (valid); chain: ok", false, CheckState::kOk, "", true},
      {"its roots missed", 0x7777, passed + "certificate: fail (signer: no issuer); chain: fail (signer: no issuer)",
       false, CheckState::kNotChecked, untrusted, true},
      {"its roots missed, required", 0x7777,
       passed + "certificate: fail (signer: no issuer); chain: fail (signer: no issuer)", true, CheckState::kFail,
       untrusted, true},
      {"not valid, and its roots missed", 0x7777,
       passed + "certificate: fail (signed after the end); chain: fail (signer: no issuer)", false, CheckState::kFail,
       "Certificate failed", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The references and the coverage must already be ok here, or VerdictOf would give their
    // reason instead of the certificate's.
    Checks checks = AllOk();
    // The policy holds a null pointer, so the certificate reaches kOk only where the component's
    // own chain entry is ok, as in the third row.
    const bool roots = oeshost::ApplyComponentAnswer({c.code, "", c.detail}, oeshost::TrustPolicy{nullptr, c.required},
                                                     "", oeshost::ValidityTime{}, checks);
    EXPECT_EQ(roots, c.componentRoots);
    EXPECT_EQ(checks[CheckId::kCertificate].state, c.certificate) << checks[CheckId::kCertificate].detail;
    std::string reason;
    oeshost::VerdictOf(checks, &reason);
    EXPECT_EQ(reason, c.reason);
  }
}

// A failed Verify whose detail decides no check: the component could not
// work, whatever its code.
TEST(ComponentAnswers, ADetailThatDecidesNothingIsTheComponentsFailure) {
  // Names all five checks but decides none. The text in parentheses explains the first entry
  // without making it a result.
  const char* const undecided =
      "dataHash: not-checked (the store cannot be read); signature: not-checked; signerInSeal: not-checked; seal: "
      "not-checked; certificate: not-checked";
  EXPECT_TRUE(oeshost::IsComponentFailure({0x2101, "store", undecided}));
  EXPECT_TRUE(oeshost::IsComponentFailure({0x6001, "", "signature: not-checked; layout: v4"}));
  // Code 0 and the not-supported code are answers in themselves, so the same undecided detail does
  // not turn them into a component failure. In the last line a single decided entry, the failed
  // signature, is enough to make the answer a verdict.
  EXPECT_FALSE(oeshost::IsComponentFailure({0, "", undecided}));
  EXPECT_FALSE(oeshost::IsComponentFailure({oeshost::kComponentUnsupportedCode, "", undecided}));
  EXPECT_FALSE(oeshost::IsComponentFailure({0x2101, "", "dataHash: not-checked; signature: fail"}));
}

// A time-stamp is ours to check; the component's detail can only fail it.
TEST(ComponentAnswers, ATimeStampTheComponentFailsFailsOursToo) {
  struct Case {
    const char* what;
    const char* detail;
    CheckState ours;
    CheckState result;
  };
  // The code is 0 in each row, so a failed time-stamp entry counts even when Verify itself
  // succeeded. The second row shows the one-way rule: the component's ok does not lift our own
  // kFail.
  const Case cases[] = {
      {"failed by the component", "signature: ok; timeStamp: fail (expired TSA)", CheckState::kOk, CheckState::kFail},
      {"passed by the component", "signature: ok; timeStamp: ok", CheckState::kFail, CheckState::kFail},
      {"not present for the component", "signature: ok; timeStamp: not-present", CheckState::kOk, CheckState::kOk},
      {"no detail", "", CheckState::kNotPresent, CheckState::kNotPresent},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Check check{c.ours, "ours", true};
    oeshost::ApplyComponentTimeStamp({0, "", c.detail}, check);
    EXPECT_EQ(check.state, c.result);
  }
  Check check{CheckState::kOk, "", true};
  // The words in parentheses become the check's detail, so the report can say why a time-stamp
  // that passed our own check is now failed.
  oeshost::ApplyComponentTimeStamp({0, "", "timeStamp: fail (expired TSA)"}, check);
  EXPECT_EQ(check.detail, "expired TSA");
  // The checks start with no time-stamp, which leaves a valid signature valid.
  EXPECT_EQ(Checks()[CheckId::kTimeStamp].state, CheckState::kNotPresent);
}

// No component answer is needed to fail an empty signed value. The other component checks stay
// open rather than failed, and the verdict is still kInvalid because one failure outweighs them.
TEST(ComponentAnswers, AnEmptySignedValueFailsTheSignature) {
  Checks checks;
  oeshost::FailEmptySignedValue(checks);
  EXPECT_EQ(checks[CheckId::kSignature].state, CheckState::kFail);
  EXPECT_EQ(checks[CheckId::kSignature].detail, "the signed value is empty");
  for (CheckId id : {CheckId::kDataHash, CheckId::kSignerInSeal, CheckId::kSeal, CheckId::kCertificate}) {
    EXPECT_EQ(checks[id].state, CheckState::kNotChecked) << oeshost::CheckKey(id);
  }
  EXPECT_EQ(oeshost::VerdictOf(checks, nullptr), Verdict::kInvalid);
}

}  // namespace
}  // namespace oeshosttest
