// What a signed value holds, told by the shape of its outer DER structure
// only: the SES layouts by their element count and types (never by version
// numbers), CMS SignedData (bare or in a ContentInfo, BER included), a raw
// SM2 signature, or something unknown. Decoding the fields is the SES
// reader's work (ses.h); this only looks at the outline, and finds the seal a
// SES signature embeds so that a seal file can be compared with it byte for
// byte.
#pragma once

#include <string>
#include <string_view>

namespace zmses {

enum class ValueKind { kSesV1, kSesV4, kSignedData, kRawSm2, kUnknown };

// "SES v1", "SES v4", "SignedData", "SM2", "unknown".
const char* ValueKindName(ValueKind kind);

struct ValueShape {
  ValueKind kind = ValueKind::kUnknown;
  // For the SES layouts: the DER bytes of TBS_Sign's eseal element.
  std::string embeddedSeal;
};

ValueShape ClassifySignedValue(std::string_view bytes);

}  // namespace zmses
