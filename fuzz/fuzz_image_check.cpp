// The image check the provider collection calls, on arbitrary bytes: nothing
// crashes, leaks or asks for unbounded memory, and only bytes with a PNG,
// JPEG, BMP or GIF signature can pass.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fuzz_support.h"

namespace {

bool HasImageSignature(const std::uint8_t* data, std::size_t size) {
  if (size >= 2 && data[0] == 'B' && data[1] == 'M') return true;
  if (size >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF) return true;
  if (size >= 4 && std::memcmp(data, "\x89PNG", 4) == 0) return true;
  return size >= 6 && (std::memcmp(data, "GIF87a", 6) == 0 || std::memcmp(data, "GIF89a", 6) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  oesfuzz::Host();
  if (oesplugin::ImageCheckCallback(data, static_cast<unsigned int>(size))) FUZZ_CHECK(HasImageSignature(data, size));
  return 0;
}
