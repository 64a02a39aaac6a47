/*
 * Checks the time-stamp token of a signed value and picks the time its signature is judged at.
 * CheckTimeStamp runs first and hands out the token's time only when the check passed;
 * ChooseValidityTime then takes that time ahead of the other sources. A failed token is checked a
 * second time without anchors, to tell an unknown TSA from a broken token.
 */
#include "ofd/time_stamp_check.h"

#include <ctime>

#include "zmses/signed_data.h"

namespace oeshost {

Check CheckTimeStamp(const SignatureDetails& details, const TrustPolicy& trust, std::optional<std::int64_t>* stamped) {
  // Cleared up front, so that every return but the kOk one leaves the caller without a time.
  stamped->reset();
  if (details.timeStampToken.empty()) return Check{CheckState::kNotPresent, "", true};
  const zmses::Bytes token(details.timeStampToken.begin(), details.timeStampToken.end());
  const zmses::Bytes signature(details.timeStamped.begin(), details.timeStamped.end());
  const zmses::TimeStampCheck check = zmses::CheckTimeStampToken(
      token, signature, trust.anchors ? trust.anchors->AnchorsDer() : std::vector<zmses::Bytes>());
  switch (check.outcome.state) {
    case zmses::CheckState::kOk:
      *stamped = check.Time();
      return Check{CheckState::kOk, check.outcome.reason, true};
    case zmses::CheckState::kUnsupported:
      return Check{CheckState::kUnsupported, check.outcome.reason, true};
    case zmses::CheckState::kFail:
    case zmses::CheckState::kNotChecked:
      break;
  }
  if (trust.anchors) {
    // A token that holds but for its TSA's chain is one the anchors do not
    // vouch for, not a broken one.
    const zmses::TimeStampCheck alone = zmses::CheckTimeStampToken(token, signature, {});
    if (alone.outcome.state == zmses::CheckState::kOk && alone.info) {
      const ChainCheck chain = trust.anchors->Chain(std::string(alone.tsaCert.begin(), alone.tsaCert.end()),
                                                    static_cast<std::time_t>(alone.info->genTime));
      // Only a missing path counts as untrusted. A path that is there but does not hold falls
      // through to the failure below, with the first check's reason.
      if (chain.result == ChainResult::kNoPath) {
        return UntrustedCheck(trust, "the TSA does not chain to the given anchors: " + chain.reason,
                              kTimeStampUntrusted);
      }
    }
  }
  return Check{CheckState::kFail, check.outcome.reason, true};
}

ValidityTime ChooseValidityTime(const std::optional<std::int64_t>& stamped, const SignatureDetails& details,
                                bool digital, const std::string& signatureDateTime) {
  // The first source that has a time wins: a verified stamp hides a signEpoch that is also
  // present. A value that is not digital ends with no time at all and never falls back to now.
  if (stamped) return ValidityTime{stamped, "time-stamp"};
  if (details.signEpoch) return ValidityTime{details.signEpoch, "signed value"};
  if (!digital) return ValidityTime{};
  if (const std::optional<std::int64_t> epoch = zmses::ParseTimeText(signatureDateTime)) {
    return ValidityTime{epoch, "Signature.xml"};
  }
  return ValidityTime{static_cast<std::int64_t>(std::time(nullptr)), "now"};
}

}  // namespace oeshost
