// The one date form of both programs, in text and in JSON: ISO 8601 in UTC
// to the second, "2026-12-31T16:28:52Z". Years beyond 0000..9999 take
// ISO's expanded form ("+10000-01-01T00:00:00Z").
#pragma once

#include <openssl/asn1.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zmcli {

// Seconds since 1970-01-01T00:00:00Z (before it: negative).
std::string IsoUtc(std::int64_t epochSeconds);
// A certificate's or a signed value's time: UTCTime or GeneralizedTime,
// an offset applied, fractions of a second dropped. Nothing for a time that
// does not read.
std::optional<std::string> IsoUtc(const ASN1_TIME* time);
// The same from the time's text: "20261231162852Z", "261231162852Z",
// "20261231162852.25+0800".
std::optional<std::string> IsoUtcFromAsn1Text(std::string_view text);

}  // namespace zmcli
