#include "base/ca_map.h"

#include <cstdint>

unsigned HashKey(const CCA_String& key) {
  // Every byte counts, zero bytes included.
  unsigned hash = 5381u;
  for (char byte : key.Bytes()) hash = hash * 33u + static_cast<unsigned char>(byte);
  return hash;
}

namespace {

bool IsPrime(std::uint64_t n) {
  if (n < 2) return false;
  if (n % 2 == 0) return n == 2;
  for (std::uint64_t d = 3; d * d <= n; d += 2) {
    if (n % d == 0) return false;
  }
  return true;
}

}  // namespace

unsigned CalcHashTableSize(unsigned count) {
  // The largest prime an unsigned can hold; nothing above it can be returned.
  constexpr unsigned kLargestPrime = 4294967291u;
  if (count > kLargestPrime) return kLargestPrime;
  std::uint64_t n = count < 2 ? 2 : count;
  while (!IsPrime(n)) ++n;
  return static_cast<unsigned>(n);
}
