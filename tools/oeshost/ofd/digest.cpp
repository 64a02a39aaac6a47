#include "ofd/digest.h"

#include <openssl/evp.h>

#include <array>
#include <memory>
#include <stdexcept>

#include "ca_text.h"

namespace oeshost {
namespace {

struct MethodName {
  const char* text;
  DigestAlgorithm algorithm;
};

// Names compare without regard to case; identifiers exactly.
constexpr MethodName kMethods[] = {
    {"SM3", DigestAlgorithm::kSm3},
    {"1.2.156.10197.1.401", DigestAlgorithm::kSm3},
    {"MD5", DigestAlgorithm::kMd5},
    {"1.2.840.113549.2.5", DigestAlgorithm::kMd5},
    {"SHA1", DigestAlgorithm::kSha1},
    {"SHA-1", DigestAlgorithm::kSha1},
    {"1.3.14.3.2.26", DigestAlgorithm::kSha1},
    {"SHA256", DigestAlgorithm::kSha256},
    {"SHA-256", DigestAlgorithm::kSha256},
    {"2.16.840.1.101.3.4.2.1", DigestAlgorithm::kSha256},
};

const EVP_MD* Md(DigestAlgorithm algorithm) {
  switch (algorithm) {
    case DigestAlgorithm::kSm3: return EVP_sm3();
    case DigestAlgorithm::kMd5: return EVP_md5();
    case DigestAlgorithm::kSha1: return EVP_sha1();
    case DigestAlgorithm::kSha256: return EVP_sha256();
  }
  return nullptr;
}

constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int Base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::optional<DigestAlgorithm> LookupCheckMethod(std::string_view method) {
  for (const MethodName& name : kMethods) {
    if (CA_EqualsNoCase(method, name.text)) return name.algorithm;
  }
  return std::nullopt;
}

const char* DigestAlgorithmName(DigestAlgorithm algorithm) {
  switch (algorithm) {
    case DigestAlgorithm::kSm3: return "SM3";
    case DigestAlgorithm::kMd5: return "MD5";
    case DigestAlgorithm::kSha1: return "SHA1";
    case DigestAlgorithm::kSha256: return "SHA256";
  }
  return "";
}

const char* DigestAlgorithmOid(DigestAlgorithm algorithm) {
  switch (algorithm) {
    case DigestAlgorithm::kSm3: return "1.2.156.10197.1.401";
    case DigestAlgorithm::kMd5: return "1.2.840.113549.2.5";
    case DigestAlgorithm::kSha1: return "1.3.14.3.2.26";
    case DigestAlgorithm::kSha256: return "2.16.840.1.101.3.4.2.1";
  }
  return "";
}

std::string DigestBytes(DigestAlgorithm algorithm, std::string_view data) {
  Hasher hasher(algorithm);
  hasher.Update(data.data(), data.size());
  return hasher.Finish();
}

void Hasher::ContextFree::operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }

Hasher::Hasher(DigestAlgorithm algorithm) : m_algorithm(algorithm), m_context(EVP_MD_CTX_new()) {
  if (!m_context || EVP_DigestInit_ex(m_context.get(), Md(algorithm), nullptr) != 1) {
    throw std::runtime_error(std::string("the ") + DigestAlgorithmName(algorithm) + " digest is not available");
  }
}

void Hasher::Update(const char* data, std::size_t size) {
  if (EVP_DigestUpdate(m_context.get(), data, size) != 1) {
    throw std::runtime_error(std::string("the ") + DigestAlgorithmName(m_algorithm) + " digest failed");
  }
}

std::string Hasher::Finish() {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(m_context.get(), digest.data(), &length) != 1) {
    throw std::runtime_error(std::string("the ") + DigestAlgorithmName(m_algorithm) + " digest failed");
  }
  return std::string(reinterpret_cast<const char*>(digest.data()), length);
}

std::string Base64Encode(std::string_view data) {
  std::string out;
  out.reserve((data.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= data.size(); i += 3) {
    const unsigned v = (static_cast<unsigned char>(data[i]) << 16) | (static_cast<unsigned char>(data[i + 1]) << 8) |
                       static_cast<unsigned char>(data[i + 2]);
    out += kBase64[(v >> 18) & 63];
    out += kBase64[(v >> 12) & 63];
    out += kBase64[(v >> 6) & 63];
    out += kBase64[v & 63];
  }
  if (i < data.size()) {
    unsigned v = static_cast<unsigned char>(data[i]) << 16;
    const bool two = i + 1 < data.size();
    if (two) v |= static_cast<unsigned char>(data[i + 1]) << 8;
    out += kBase64[(v >> 18) & 63];
    out += kBase64[(v >> 12) & 63];
    out += two ? kBase64[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

std::optional<std::string> Base64Decode(std::string_view text) {
  std::string compact;
  compact.reserve(text.size());
  for (char c : text) {
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') continue;
    compact += c;
  }
  if (compact.size() % 4 != 0) return std::nullopt;
  std::string out;
  out.reserve(compact.size() / 4 * 3);
  for (std::size_t i = 0; i < compact.size(); i += 4) {
    const bool last = i + 4 == compact.size();
    int values[4];
    int padding = 0;
    for (int k = 0; k < 4; ++k) {
      const char c = compact[i + k];
      if (c == '=' && last && k >= 2) {
        values[k] = 0;
        ++padding;
      } else if (padding > 0 || (values[k] = Base64Value(c)) < 0) {
        return std::nullopt;  // data after padding, or not a base64 character
      }
    }
    const unsigned v = (values[0] << 18) | (values[1] << 12) | (values[2] << 6) | values[3];
    out += static_cast<char>((v >> 16) & 0xFF);
    if (padding < 2) out += static_cast<char>((v >> 8) & 0xFF);
    if (padding < 1) out += static_cast<char>(v & 0xFF);
  }
  return out;
}

std::string HexEncode(std::string_view data) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(data.size() * 2);
  for (char c : data) {
    out += kDigits[(static_cast<unsigned char>(c) >> 4) & 15];
    out += kDigits[static_cast<unsigned char>(c) & 15];
  }
  return out;
}

std::optional<std::string> HexDecode(std::string_view text) {
  if (text.size() % 2 != 0) return std::nullopt;
  std::string out;
  out.reserve(text.size() / 2);
  for (std::size_t i = 0; i < text.size(); i += 2) {
    const int high = HexValue(text[i]);
    const int low = HexValue(text[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    out += static_cast<char>((high << 4) | low);
  }
  return out;
}

}  // namespace oeshost
