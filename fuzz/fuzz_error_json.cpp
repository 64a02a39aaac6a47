// The JSON error text on an arbitrary code, function name and message. Input:
// four bytes of code (little-endian, missing bytes zero), then the function
// name up to the first zero byte, then the message. The text always parses
// back as an object of exactly "Func", "ErrCode" and "Msg", in that order,
// with the code; names and messages that are valid UTF-8 come back unchanged
// (both cross as text, so up to their first zero byte).
#include <cstddef>
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "fuzz_support.h"

namespace {

// Well-formed UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool IsUtf8(const std::string& text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t extra = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead < 0x80) {
      ++i;
      continue;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      extra = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      extra = 2;
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      extra = 3;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    } else {
      return false;
    }
    if (text.size() - i <= extra) return false;
    for (std::size_t k = 1; k <= extra; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      const unsigned char min = k == 1 ? low : 0x80;
      const unsigned char max = k == 1 ? high : 0xBF;
      if (next < min || next > max) return false;
    }
    i += extra + 1;
  }
  return true;
}

std::string UpToZero(const std::string& bytes) { return bytes.substr(0, bytes.find('\0')); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  oesfuzz::Host();
  std::uint32_t bits = 0;
  for (std::size_t i = 0; i < 4 && i < size; ++i) bits |= static_cast<std::uint32_t>(data[i]) << (8 * i);
  const auto code = static_cast<std::int32_t>(bits);
  const std::string rest = size > 4 ? std::string(reinterpret_cast<const char*>(data) + 4, size - 4) : std::string();
  const std::size_t zero = rest.find('\0');
  const std::string function = rest.substr(0, zero);
  const std::string message = zero == std::string::npos ? std::string() : rest.substr(zero + 1);

  const CCA_String text = OESPlugin_OES::BuildErrorJson(
      code, CCA_String(message.data(), static_cast<int>(message.size())),
      CCA_String(function.data(), static_cast<int>(function.size())));

  const auto json = nlohmann::ordered_json::parse(text.Bytes(), nullptr, /*allow_exceptions=*/false);
  FUZZ_CHECK(json.is_object() && json.size() == 3);
  auto it = json.begin();
  FUZZ_CHECK(it.key() == "Func" && it.value().is_string());
  const std::string func = it.value().get<std::string>();
  ++it;
  FUZZ_CHECK(it.key() == "ErrCode" && it.value().is_number_integer());
  FUZZ_CHECK(it.value().get<long long>() == code);
  ++it;
  FUZZ_CHECK(it.key() == "Msg" && it.value().is_string());
  const std::string msg = it.value().get<std::string>();

  const std::string expectedFunc = UpToZero(function);
  const std::string expectedMsg = UpToZero(message);
  if (IsUtf8(expectedFunc)) FUZZ_CHECK(func == expectedFunc);
  if (IsUtf8(expectedMsg)) FUZZ_CHECK(msg == expectedMsg);
  return 0;
}
