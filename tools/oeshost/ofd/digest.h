// Digests of package files by CheckMethod, and base64.
#pragma once

#include <openssl/types.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace oeshost {

enum class DigestAlgorithm { kSm3, kMd5, kSha1, kSha256 };

// The algorithm a CheckMethod names, by name (any case) or object
// identifier; nullopt for every other method, which the verifier reports as
// unsupported. 1.2.156.10197.1.401.2 is not SM3: its CheckValues match no
// known digest of the file.
std::optional<DigestAlgorithm> LookupCheckMethod(std::string_view method);
// "SM3", "MD5", "SHA1", "SHA256".
const char* DigestAlgorithmName(DigestAlgorithm algorithm);
// The object identifier written as CheckMethod when we sign.
const char* DigestAlgorithmOid(DigestAlgorithm algorithm);

// The raw digest of `data`.
std::string DigestBytes(DigestAlgorithm algorithm, std::string_view data);

// A digest made piece by piece, as an entry inflates.
class Hasher {
 public:
  explicit Hasher(DigestAlgorithm algorithm);
  void Update(const char* data, std::size_t size);
  // The raw digest of everything given; the hasher is then spent.
  std::string Finish();

 private:
  struct ContextFree {
    void operator()(EVP_MD_CTX* context) const;
  };
  DigestAlgorithm m_algorithm;
  std::unique_ptr<EVP_MD_CTX, ContextFree> m_context;
};

std::string Base64Encode(std::string_view data);
// Whitespace between the characters is skipped; nullopt for anything that
// is not base64 with correct padding.
std::optional<std::string> Base64Decode(std::string_view text);

std::string HexEncode(std::string_view data);
// Upper or lower case, an even number of digits; nullopt otherwise.
std::optional<std::string> HexDecode(std::string_view text);

}  // namespace oeshost
