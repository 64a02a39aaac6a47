// The verify detail parser on arbitrary bytes: it answers a detail or
// nothing; a detail it answers writes a text that reads back to the same
// detail, and that text never holds a byte the grammar keeps out of it.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_support.h"
#include "zmses/verify_detail.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::optional<zmses::VerifyDetail> detail = zmses::ParseVerifyDetail(text);
  if (!detail) return 0;
  FUZZ_CHECK(!detail->Checks().empty() || !detail->Extras().empty());
  const std::string written = detail->Format();
  for (char c : written) FUZZ_CHECK(static_cast<unsigned char>(c) >= 0x20 && c != 0x7F);
  const std::optional<zmses::VerifyDetail> again = zmses::ParseVerifyDetail(written);
  FUZZ_CHECK(again && again->Format() == written);
  FUZZ_CHECK(again->Checks().size() == detail->Checks().size() && again->Extras().size() == detail->Extras().size());
  FUZZ_CHECK(again->DecidesAnyCheck() == detail->DecidesAnyCheck());
  return 0;
}
