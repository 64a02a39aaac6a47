// What the SignedData reader, the time-stamps and the checks share.
#pragma once

#include <cstdint>
#include <optional>

#include "zmses/signed_data.h"

namespace zmses {
namespace signed_data {

// The first signer's signature with `certDer`: over its authenticated
// attributes (whose messageDigest must be the digest of `content` under the
// signer's digest algorithm, when `content` is given), else over `message`.
// SM2 keys sign SM3 with the user ID; other keys (a TSA's RSA or ECDSA) as
// their digest algorithm says. `decoded` is certDer decoded, or null to
// decode it here.
CheckOutcome CheckSignerSignature(const SignerInfo& signer, const Bytes& certDer, const Bytes* content,
                                  const Bytes& message, X509* decoded = nullptr);

}  // namespace signed_data
}  // namespace zmses
