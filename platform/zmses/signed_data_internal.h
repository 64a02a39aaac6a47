// What the SignedData reader, the time-stamps and the checks share.
#pragma once

#include <cstdint>
#include <optional>

#include "zmses/signed_data.h"

namespace zmses {
namespace signed_data {

// A time attribute's value (the DER of a UTCTime or GeneralizedTime) in
// seconds since 1970.
std::optional<std::int64_t> TimeOfValue(const Bytes& der);
// An OCTET STRING value's content.
std::optional<Bytes> OctetsOfValue(const Bytes& der);

// The first signer's signature with `certDer`: over its authenticated
// attributes (whose messageDigest must be the digest of `content` under the
// signer's digest algorithm, when `content` is given), else over `message`.
// SM2 keys sign SM3 with the user ID; other keys (a TSA's RSA or ECDSA) as
// their digest algorithm says.
CheckOutcome CheckSignerSignature(const SignerInfo& signer, const Bytes& certDer, const Bytes* content,
                                  const Bytes& message);

}  // namespace signed_data
}  // namespace zmses
