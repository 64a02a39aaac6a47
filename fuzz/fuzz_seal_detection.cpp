// Seal-data and signed-value detection on arbitrary bytes: the version is one
// of the four known values, the extension map only gains object-identifier
// keys, both functions agree on whether the outer element decodes, and the
// header walk reads exactly what OpenSSL decodes, for the value and for its
// first element.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "sealdata/der_elements.h"
#include "sealdata/seal_version.h"

namespace {

using ExtensionMap = CCA_ObjMap<CCA_String, CCA_String>;

// An entry the caller had before: it must come out untouched.
const char kKeptKey[] = "kept";
const char kKeptValue[] = "value";

// Longest key: what a 128-byte buffer holds.
constexpr std::size_t kMaxKey = 127;

// Dotted decimal digits with no empty arc. A key cut at the full length may
// end in a dot: the cut falls where it falls.
bool IsDottedIdentifier(const std::string& key) {
  if (key.empty() || key.size() > kMaxKey) return false;
  bool arcStart = true;
  for (char c : key) {
    if (c == '.') {
      if (arcStart) return false;
      arcStart = true;
    } else if (c >= '0' && c <= '9') {
      arcStart = false;
    } else {
      return false;
    }
  }
  return !arcStart || key.size() == kMaxKey;
}

// Runs the extension walk on a map holding only the kept entry, checks every
// key, and answers the walk's result; `count` receives the number of keys.
bool CheckedWalk(const unsigned char* data, long length, int& count) {
  ExtensionMap extensions;
  extensions.SetAt(kKeptKey, kKeptValue);
  const bool decoded = GetBMInfoForValue(data, length, extensions);
  CCA_String kept;
  FUZZ_CHECK(extensions.Lookup(kKeptKey, kept) && kept == kKeptValue);
  for (CA_POSITION pos = extensions.GetStartPosition(); pos != nullptr;) {
    CCA_String key;
    CCA_String value;
    extensions.GetNextAssoc(pos, key, value);
    if (key == kKeptKey) continue;
    FUZZ_CHECK(IsDottedIdentifier(key.Bytes()));
  }
  if (!decoded) FUZZ_CHECK(extensions.GetCount() == 1);
  count = extensions.GetCount();
  return decoded;
}

// The walk and OpenSSL agree on the bytes, and on the SEQUENCEs among the
// kept elements down to `depth` levels.
void CheckAgainstOpenSSL(const unsigned char* data, long length, int depth) {
  oesplugin::der::Elements walked;
  oesplugin::der::Elements decoded;
  const bool read = walked.Read(data, length);
  FUZZ_CHECK(read == decoded.ReadWithOpenSSL(data, length));
  FUZZ_CHECK(walked.SameAs(decoded));
  if (!read || depth == 0) return;
  for (int i = 0; i < oesplugin::der::Elements::kKept; ++i) {
    const oesplugin::der::Element* element = walked.At(i);
    if (element != nullptr && element->type == V_ASN1_SEQUENCE) {
      CheckAgainstOpenSSL(element->der, element->derLength, depth - 1);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  oesfuzz::Host();
  const long length = static_cast<long>(size);

  CheckAgainstOpenSSL(data, length, 2);

  const int version = GetOESVersionForValue(data, length);
  FUZZ_CHECK(version == 0 || version == 2 || version == 3 || version == 4);

  int count = 0;
  const bool decoded = CheckedWalk(data, length, count);
  // A version needs a decodable, non-empty outer SEQUENCE, and extensions
  // come only from a version-4 shape.
  if (version != 0) FUZZ_CHECK(decoded);
  if (count > 1) FUZZ_CHECK(version == 4);

  // Only the first element is read: a byte after it changes nothing.
  if (decoded) {
    std::vector<unsigned char> longer(data, data + size);
    longer.push_back(0x30);
    int longerCount = 0;
    FUZZ_CHECK(GetOESVersionForValue(longer.data(), length + 1) == version);
    FUZZ_CHECK(CheckedWalk(longer.data(), length + 1, longerCount));
    FUZZ_CHECK(longerCount == count);
  }
  return 0;
}
