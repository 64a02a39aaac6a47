// Module files: small JSON files beside the component libraries that say how
// one component is loaded.
//
//   {
//     "library": "libvendor_oes.so",   // required; relative to the module file's directory
//     "name": "Vendor_OES",            // the provider's name (default: the component's own)
//     "enable": false,                 // leave the component out (default true)
//     "interface": "v4",               // "v2" or "v4": which set of a library exporting both
//     "offline": 0,                    // Verify's online flag when verifying offline
//     "init": { ... }                  // handed to the component's OES_Init when it is loaded
//   }
//
// Other keys are ignored.
#pragma once

#include <cstddef>
#include <string>

namespace oescomp {

// Larger module files are refused unread.
constexpr size_t kMaxModuleFileSize = 64 * 1024;

enum class InterfaceChoice { kAuto, kV2, kV4 };

struct ModuleFile {
  std::string library;
  std::string name;  // empty: the component's own
  bool enable = true;
  InterfaceChoice interfaceSet = InterfaceChoice::kAuto;
  bool hasOffline = false;
  int offline = 0;
  bool hasInit = false;
  std::string init;  // the "init" object as JSON text
};

// Reads a module file's text. False, with `error` saying what is wrong, when
// it is not a module file.
bool ParseModuleFile(const std::string& text, ModuleFile& module, std::string& error);

}  // namespace oescomp
