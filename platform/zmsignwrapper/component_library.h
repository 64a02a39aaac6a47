// One component library, opened once per process however many providers sit
// on it, and the function tables of the two interface sets.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/ca_dynlib.h"
#include "oes/oes_api.h"

namespace oescomp {

// The functions of each set; null where the library does not export one.
struct V2Functions {
#define OES_TABLE_MEMBER(name, need, arguments) PFN_##name name = nullptr;
  OES_V2_FUNCTIONS(OES_TABLE_MEMBER)
};
struct V4Functions {
  OES_V4_FUNCTIONS(OES_TABLE_MEMBER)
#undef OES_TABLE_MEMBER
};

// What a library exports of one set, against the set's minimum
// (OES_NEEDED and OES_ONE_OF in oes_api.h).
struct SetExports {
  std::vector<std::string> lacking;        // every function of the set it does not export, in the set's order
  std::vector<std::string> neededMissing;  // the needed ones among them
  std::vector<std::string> oneOf;          // the functions of which the minimum needs one
  bool hasOneOf = false;                   // whether it exports one of them

  bool Usable() const { return neededMissing.empty() && hasOneOf; }
  // What the minimum misses: "no A, B and none of C, D or E"; "" when usable.
  std::string Problem() const;
};

class ComponentLibrary {
 public:
  // Opens the library at `path` (absolute), or hands out the one already
  // open there. Null with `error` set to the loader's text when it cannot be
  // opened.
  static std::shared_ptr<ComponentLibrary> Open(const std::string& path, std::string& error);
  ~ComponentLibrary();
  ComponentLibrary(const ComponentLibrary&) = delete;
  ComponentLibrary& operator=(const ComponentLibrary&) = delete;

  const std::string& Path() const { return m_path; }
  // The file name, which names the component in the call trace.
  const std::string& FileName() const { return m_fileName; }

  // Resolves every function of the set; null for each it does not export.
  SetExports Resolve(V2Functions& functions) const;
  SetExports Resolve(V4Functions& functions) const;

  // V2 components keep global state: every call into the library goes
  // through this lock, whichever provider makes it.
  std::recursive_mutex& V2Lock() { return m_v2Lock; }

 private:
  ComponentLibrary() = default;
  // The one place that looks an exported function up: by its name, and on
  // 32-bit Windows also by the two decorated names of a stdcall export.
  void* Find(const char* name, int arguments) const;

  CCA_DynamicLibrary m_library;
  std::string m_path;
  std::string m_fileName;
  std::recursive_mutex m_v2Lock;
};

}  // namespace oescomp
