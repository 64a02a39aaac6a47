// The time text reader of the programs' one date form on arbitrary bytes:
// it answers an ISO 8601 UTC time or nothing; a time of years 0000..9999
// has the fixed shape, and written back as a GeneralizedTime it reads as
// the same time.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "zmcli/time_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::optional<std::string> iso = zmcli::IsoUtcFromAsn1Text(text);
  if (!iso) return 0;
  FUZZ_CHECK(iso->size() >= 20 && iso->back() == 'Z');
  if ((*iso)[0] == '+' || (*iso)[0] == '-') return 0;  // an offset moved it out of 0000..9999
  FUZZ_CHECK(iso->size() == 20 && (*iso)[4] == '-' && (*iso)[7] == '-' && (*iso)[10] == 'T' && (*iso)[13] == ':' &&
             (*iso)[16] == ':');
  std::string generalized;
  for (std::size_t i = 0; i + 1 < iso->size(); ++i) {
    const char c = (*iso)[i];
    if (c >= '0' && c <= '9') {
      generalized += c;
    } else {
      FUZZ_CHECK(c == '-' || c == 'T' || c == ':');
    }
  }
  FUZZ_CHECK(zmcli::IsoUtcFromAsn1Text(generalized + "Z") == iso);
  return 0;
}
