// The two-call length protocol against a component whose every answer comes
// from the input: result codes, lengths (negative, beyond the buffer, huge),
// a different answer on each call. The component writes only within the
// buffers it is given, as a real one must; the sanitizers then catch any
// read or copy of ours past them. Outputs are written only on success and
// are never longer than the room handed out.
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "component_call.h"
#include "fuzz_support.h"
#include "signwrapper/rf_oesplugin.h"

namespace {

class Script {
 public:
  Script(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}
  std::uint8_t Byte() { return m_at < m_size ? m_data[m_at++] : 0; }
  int Length() {
    switch (const std::uint8_t kind = Byte()) {
      case 0xFF:
        return INT_MAX;
      case 0xFE:
        return -1 - Byte();
      case 0xFD:
        return oescomp::kMaxOutputBytes + Byte();
      case 0xFC:
        return (Byte() << 8) | Byte();
      default:
        return kind;
    }
  }
  int Result() {
    const std::uint8_t kind = Byte();
    return kind < 0x80 ? 0 : kind < 0xC0 ? 0x2010 : kind;
  }

 private:
  const std::uint8_t* m_data;
  std::size_t m_size;
  std::size_t m_at = 0;
};

// One call of the scripted component: for each output, a length; bytes are
// written only into a buffer it was given, never past its capacity.
int Component(Script& script, int outputs, unsigned char* const* buffers, int* lengths, int& calls) {
  ++calls;
  for (int i = 0; i < outputs; ++i) {
    const int capacity = lengths[i];
    const int length = script.Length();
    if (buffers[i] != nullptr && capacity > 0) {
      std::memset(buffers[i], 'a' + i, static_cast<size_t>(length < 0 ? 0 : length < capacity ? length : capacity));
    }
    lengths[i] = length;
  }
  return script.Result();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Script script(data, size);
  const int outputs = 1 + script.Byte() % 3;
  const bool generous = script.Byte() & 1;
  const int capacity = 1 + script.Byte();

  oescomp::ComponentCaller caller("fuzz", nullptr);
  std::string values[3] = {"old-0", "old-1", "old-2"};
  std::vector<oescomp::Output> list;
  const char* names[3] = {"first", "second", "third"};
  for (int i = 0; i < outputs; ++i) list.push_back(oescomp::BufferOut(names[i], values[i]));
  int calls = 0;
  const auto call = [&](unsigned char* const* buffers, int* lengths) {
    return Component(script, outputs, buffers, lengths, calls);
  };
  const oescomp::OutputList listed(list.data(), list.size());
  const int result =
      generous ? caller.Generous("Fuzz", {}, listed, capacity, call) : caller.Query("Fuzz", {}, listed, call);

  FUZZ_CHECK(calls >= 1 && calls <= 3);
  long long total = 0;
  for (int i = 0; i < outputs; ++i) total += static_cast<long long>(values[i].size());
  if (result == 0) {
    FUZZ_CHECK(total <= oescomp::kMaxOutputBytes);
    for (int i = 0; i < outputs; ++i) {
      FUZZ_CHECK(values[i].find_first_not_of(static_cast<char>('a' + i)) == std::string::npos);
    }
  } else {
    for (int i = 0; i < outputs; ++i) FUZZ_CHECK(values[i] == "old-" + std::to_string(i));
  }
  return 0;
}
