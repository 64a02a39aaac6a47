// Module files: any bytes either give a module whose fields keep the rules
// the loader relies on (a library path without zero characters, an "init"
// text that is JSON again), or a reason. Never a crash or a hang.
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

#include "fuzz_support.h"
#include "module_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  oescomp::ModuleFile module;
  std::string error;
  if (!oescomp::ParseModuleFile(text, module, error)) {
    FUZZ_CHECK(!error.empty());
    FUZZ_CHECK(module.library.empty() && module.enable && !module.hasInit);  // left as it was
    return 0;
  }
  FUZZ_CHECK(error.empty());
  FUZZ_CHECK(text.size() <= oescomp::kMaxModuleFileSize);
  FUZZ_CHECK(!module.library.empty() && module.library.find('\0') == std::string::npos);
  FUZZ_CHECK(module.name.find('\0') == std::string::npos);
  if (module.hasInit) {
    const nlohmann::json init = nlohmann::json::parse(module.init, nullptr, false);
    FUZZ_CHECK(init.is_object());
  }
  return 0;
}
