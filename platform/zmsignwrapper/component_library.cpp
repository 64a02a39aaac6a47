#include "component_library.h"

#include <atomic>
#include <filesystem>
#include <map>

namespace oescomp {

namespace {

// Libraries open in this process, by path; each closes when its last
// provider is gone. The registry goes with this library (at exit, or when a
// host unloads the plug-in); a provider that outlives it, in a collection of
// static storage destroyed later, finds it gone and has nothing to remove.
struct OpenLibraries {
  std::mutex lock;  // guards libraries
  std::map<std::string, std::weak_ptr<ComponentLibrary>> libraries;
  ~OpenLibraries() { destroyed = true; }
  // Constant-initialised and trivially destroyed, so it can be read after
  // the registry itself is gone.
  static std::atomic<bool> destroyed;
};
std::atomic<bool> OpenLibraries::destroyed{false};

OpenLibraries& Libraries() {
  static OpenLibraries libraries;
  return libraries;
}

// The loader's text often starts with the path itself; the log line names
// the file already.
std::string WithoutPath(const std::string& text, const std::string& path) {
  const std::string prefix = path + ": ";
  return text.compare(0, prefix.size(), prefix) == 0 ? text.substr(prefix.size()) : text;
}

}  // namespace

std::shared_ptr<ComponentLibrary> ComponentLibrary::Open(const std::string& path, std::string& error) {
  OpenLibraries& open = Libraries();
  std::lock_guard<std::mutex> guard(open.lock);
  auto it = open.libraries.find(path);
  if (it != open.libraries.end()) {
    if (std::shared_ptr<ComponentLibrary> library = it->second.lock()) return library;
  }
  std::shared_ptr<ComponentLibrary> library(new ComponentLibrary());
  std::string text;
  if (!library->m_library.Open(path, &text)) {
    error = WithoutPath(text, path);
    return nullptr;
  }
  library->m_path = path;
  library->m_fileName = std::filesystem::u8path(path).filename().u8string();
  open.libraries[path] = library;
  return library;
}

ComponentLibrary::~ComponentLibrary() {
  if (m_path.empty()) return;  // never opened (Open drops it under the lock)
  if (OpenLibraries::destroyed) return;
  OpenLibraries& open = Libraries();
  std::lock_guard<std::mutex> guard(open.lock);
  auto it = open.libraries.find(m_path);
  if (it != open.libraries.end() && it->second.expired()) open.libraries.erase(it);
}

namespace {

// Each function's argument count in the X-macros is its prototype's, and on
// 32-bit x86, where every argument takes 4 bytes of stack, 4 times the count
// is the N of a decorated name.
template <typename Result, typename... Arguments>
constexpr int ArgumentCount(Result(OES_CALL*)(Arguments...)) {
  static_assert(sizeof(void*) != 4 || ((sizeof(Arguments) == 4) && ...), "an argument of another size than 4 bytes");
  return static_cast<int>(sizeof...(Arguments));
}

}  // namespace

#define OES_CHECK_COUNT(name, need, arguments) \
  static_assert(ArgumentCount(PFN_##name()) == (arguments), "the argument count of " #name);
OES_V2_FUNCTIONS(OES_CHECK_COUNT)
OES_V4_FUNCTIONS(OES_CHECK_COUNT)
#undef OES_CHECK_COUNT

void* ComponentLibrary::Find(const char* name, int arguments) const {
  if (void* address = m_library.Symbol(name)) return address;
#if defined(_WIN32) && !defined(_WIN64)
  // A stdcall function exported without a .def file or --kill-at keeps its
  // decorated name: "_Name@N" from Microsoft's compiler, "Name@N" from
  // MinGW's, N being the bytes of its arguments.
  const std::string bytes = "@" + std::to_string(4 * arguments);
  if (void* address = m_library.Symbol(("_" + std::string(name) + bytes).c_str())) return address;
  return m_library.Symbol((name + bytes).c_str());
#else
  (void)arguments;
  return nullptr;
#endif
}

namespace {

void Note(SetExports& exports, const char* name, int need, bool exported) {
  if (need == OES_ONE_OF) {
    exports.oneOf.push_back(name);
    exports.hasOneOf = exports.hasOneOf || exported;
  }
  if (exported) return;
  exports.lacking.push_back(name);
  if (need == OES_NEEDED) exports.neededMissing.push_back(name);
}

// "A", "A, B", ...; `last` joins the last two.
std::string Listed(const std::vector<std::string>& names, const char* last) {
  std::string text;
  for (size_t i = 0; i < names.size(); ++i) {
    if (i > 0) text += i + 1 == names.size() ? last : ", ";
    text += names[i];
  }
  return text;
}

}  // namespace

std::string SetExports::Problem() const {
  std::string text;
  if (!neededMissing.empty()) text = "no " + Listed(neededMissing, ", ");
  if (!hasOneOf) text += (text.empty() ? "" : " and ") + std::string("none of ") + Listed(oneOf, " or ");
  return text;
}

#define OES_RESOLVE(name, need, arguments)                               \
  functions.name = reinterpret_cast<PFN_##name>(Find(#name, arguments)); \
  Note(exports, #name, need, functions.name != nullptr);

SetExports ComponentLibrary::Resolve(V2Functions& functions) const {
  SetExports exports;
  OES_V2_FUNCTIONS(OES_RESOLVE)
  return exports;
}

SetExports ComponentLibrary::Resolve(V4Functions& functions) const {
  SetExports exports;
  OES_V4_FUNCTIONS(OES_RESOLVE)
  return exports;
}

#undef OES_RESOLVE

}  // namespace oescomp
