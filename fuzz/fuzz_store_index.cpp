// The softoes store's index and change record on arbitrary bytes, without a
// store: parsing never crashes, and a change record yields only names of
// the store's own folders, whatever it holds (the files it names are
// removed when a change was cut short).
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "softoes/store.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const softoes::Bytes bytes(data, data + size);
  softoes::Store::ParsesAsIndex(bytes);
  for (const std::string& name : softoes::Store::ChangeRecordFiles(bytes)) {
    const std::size_t slash = name.find('/');
    FUZZ_CHECK(slash != std::string::npos && name.find('/', slash + 1) == std::string::npos);
    const std::string folder = name.substr(0, slash);
    FUZZ_CHECK(folder == "seals" || folder == "identities" || folder == "trust");
    FUZZ_CHECK(slash + 1 < name.size() && name[slash + 1] != '.');
    FUZZ_CHECK(name.find_first_of("\\:") == std::string::npos);
  }
  return 0;
}
