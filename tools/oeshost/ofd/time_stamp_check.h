// The time-stamp check of a signed value, done here with the format library
// (the token over the value's signature, the TSA's signature and
// certificate, its chain against the trust anchors at the token's time),
// and the time the signature's validity is judged at.
#pragma once

#include <cstdint>
#include <optional>

#include "ofd/checks.h"
#include "ofd/component.h"
#include "ofd/trust.h"

namespace oeshost {

// not-present without a token; ok, fail or unsupported with one, and, for a
// token that holds but whose TSA does not chain to the anchors, open (failed
// with --require-trust). `stamped` receives the token's time when the check
// passed.
Check CheckTimeStamp(const SignatureDetails& details, const TrustPolicy& trust, std::optional<std::int64_t>* stamped);

// A time-stamp's time when it verified, else the value's own claim, else,
// for a digital signature (`digital`), `signatureDateTime` (it signs its
// Signature.xml, which holds it) and then now, as the component judges a
// value that names no time.
ValidityTime ChooseValidityTime(const std::optional<std::int64_t>& stamped, const SignatureDetails& details,
                                bool digital, const std::string& signatureDateTime = std::string());

}  // namespace oeshost
