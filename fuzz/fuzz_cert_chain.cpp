// VerifyCertChains through the device object, with a provider that answers
// the input as its chain: whatever the bytes, the result is the provider's
// code, only a failing code is reported, the host's list only grows by
// entries cut from the input (the same ones whether the provider succeeded or
// failed), and each call's own session is closed exactly once.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "support/fake_provider.h"
#include "zmofdapi/zm_context.h"

namespace {

class ChainProvider : public FakeProvider {
 public:
  static constexpr int kStatus = 7;

  explicit ChainProvider(std::string chain) : FakeProvider("ChainOES"), m_chain(std::move(chain)) {}

  int VerifyCertChains(OESSESSION_HANDLE session, const std::string&, const std::string&, const std::string&, int,
                       std::string& chain, int& status) override {
    ++m_calls;
    m_inOpenSession = m_inOpenSession && IsOpen(session);
    chain = m_chain;
    status = kStatus;
    return m_code;
  }

  void Answer(int code) { m_code = code; }
  int calls() const { return m_calls; }
  bool inOpenSession() const { return m_inOpenSession; }

 private:
  const std::string m_chain;
  int m_code = 0;
  int m_calls = 0;
  bool m_inOpenSession = true;
};

// The entries after the first (which the host put there) of a checked list.
std::vector<std::string> Appended(const CCA_StringArray& chain, std::size_t size) {
  FUZZ_CHECK(chain.GetSize() >= 1 && chain[0] == "earlier");
  std::vector<std::string> entries;
  std::size_t total = 0;
  for (int i = 1; i < chain.GetSize(); ++i) {
    entries.push_back(chain[i].Bytes());
    total += entries.back().size();
  }
  // Every element takes at least two bytes of the input, and no entry holds
  // more than its element's encoding.
  FUZZ_CHECK(entries.size() <= size / 2);
  FUZZ_CHECK(total <= size);
  return entries;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto provider = std::make_shared<ChainProvider>(std::string(reinterpret_cast<const char*>(data), size));
  oesfuzz::Rig rig({provider});

  // The name resolves without regard to case.
  ZMCallContext context;
  CCA_StringArray chain;
  chain.Add("earlier");
  int status = -5;
  FUZZ_CHECK(rig.device().VerifyCertChains(&context, "chainoes", "CERT", "second", "third", 3, &chain, &status) == 0);
  FUZZ_CHECK(status == ChainProvider::kStatus);
  FUZZ_CHECK(!context.HasError());
  const std::vector<std::string> entries = Appended(chain, size);
  // Only a SEQUENCE gives entries. The decoder also takes the primitive form
  // of the tag (0x10) and the long form of a tag number.
  const bool sequenceTag = size > 0 && ((data[0] & 0xDF) == 0x10 || (data[0] & 0x1F) == 0x1F);
  if (!sequenceTag) FUZZ_CHECK(entries.empty());

  // A failing provider still hands over its chain, and the failure is reported.
  provider->Answer(10);
  ZMCallContext failing;
  CCA_StringArray failedChain;
  failedChain.Add("earlier");
  FUZZ_CHECK(rig.device().VerifyCertChains(&failing, "ChainOES", "CERT", "", "", 0, &failedChain, &status) == 10);
  FUZZ_CHECK(failing.ErrorCode() == 0x2000028 && failing.OESErrorCode() == 10);
  FUZZ_CHECK(Appended(failedChain, size) == entries);

  FUZZ_CHECK(provider->calls() == 2 && provider->inOpenSession());
  FUZZ_CHECK(provider->OpenCount() == 2 && provider->OpenSessions() == 0);
  FUZZ_CHECK(provider->DoubleCloses() == 0 && provider->UnknownCloses() == 0);
  return 0;
}
