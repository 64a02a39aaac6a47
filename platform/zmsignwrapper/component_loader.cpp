#include "component_loader.h"

#include <filesystem>

#include "ca_widetext.h"
#include "component_adapter.h"
#include "component_library.h"
#include "component_text.h"

namespace oescomp {

namespace {

constexpr unsigned int kLevelWarning = 1;
constexpr unsigned int kLevelInfo = 2;

// Log lines stay one line each: control characters in paths, names or
// loader texts are shown as '?'.
std::string OneLine(std::string text) {
  for (char& ch : text) {
    if (static_cast<unsigned char>(ch) < 0x20 || ch == 0x7F) ch = '?';
  }
  return text;
}

bool IsProtocol4(const std::string& version) { return version == "4" || version.rfind("4.", 0) == 0; }

// What OESV4_GetProtocolVersion answers, as text; false with `reason` set
// when the call fails.
bool ReadProtocolVersion(ComponentCaller& caller, const V4Functions& functions, std::string& version,
                         std::string& reason) {
  std::string raw;
  const int result = caller.QueryOne("OESV4_GetProtocolVersion", {}, "version", raw, functions.OESV4_GetProtocolVersion);
  if (result != 0) {
    reason = "OESV4_GetProtocolVersion failed with code " + std::to_string(result);
    return false;
  }
  version = ComponentText(std::move(raw));
  return true;
}

}  // namespace

ComponentLoader::ComponentLoader(LoaderHost host) : m_host(std::move(host)) {
  std::string path;
  if (!CA_GetEnv("OES_TRACE", &path) || path.empty()) return;
  std::string error;
  m_trace = CallTrace::Open(path, &error);
  if (!m_trace) m_host.log(kLevelWarning, OneLine("OES call trace not written: " + path + ": " + error));
}

void ComponentLoader::LoadSearchPath(const std::string& value) {
  for (const std::string& entry : SplitSearchPath(value)) LoadPath(entry);
}

bool ComponentLoader::LoadPath(const std::string& path) {
#if defined(_WIN32)
  // Paths are UTF-8; Windows names files in UTF-16, which other bytes have
  // no form in.
  if (!IsValidUtf8(path)) {
    Skipped(path, "the path is not valid UTF-8");
    return false;
  }
#endif
  bool directory = false;
  std::string problem;
  if (!IsDirectory(path, directory, problem)) {
    Skipped(path, problem);
    return false;
  }
  if (!directory) {
    const SearchEntry entry = EntryForFile(path);
    LoadEntry(entry);
    return entry.problem.empty();
  }
  std::vector<SearchEntry> entries;
  if (!ScanDirectory(path, entries, problem)) {
    Skipped(path, problem);
    return false;
  }
  for (const SearchEntry& entry : entries) LoadEntry(entry);
  return true;
}

void ComponentLoader::Skipped(const std::string& path, const std::string& reason) {
  m_host.log(kLevelWarning, OneLine("OES component skipped: " + path + ": " + reason));
}

void ComponentLoader::LoadEntry(const SearchEntry& entry) {
  if (!m_seen.insert(AbsolutePath(entry.path)).second) return;
  if (!entry.problem.empty()) return Skipped(entry.path, entry.problem);
  if (entry.module && !entry.settings.enable) return Skipped(entry.path, "disabled by its module file");

  const std::string library = LibraryKey(entry.library);
  if (!entry.module) {
    auto loaded = m_libraries.find(library);
    if (loaded != m_libraries.end()) return Skipped(entry.path, "already loaded from " + loaded->second);
  }
  std::string reason;
  std::string summary;
  std::shared_ptr<CRF_OESPlugin> provider = Load(entry, reason, summary);
  if (!provider) return Skipped(entry.path, reason);
  m_libraries.emplace(library, entry.path);
  m_host.add(provider);
  m_host.log(kLevelInfo, OneLine("OES component loaded: " + entry.path + ": " + summary));
}

std::shared_ptr<CRF_OESPlugin> ComponentLoader::Load(const SearchEntry& entry, std::string& reason,
                                                     std::string& summary) {
  std::string error;
  std::shared_ptr<ComponentLibrary> library = ComponentLibrary::Open(entry.library, error);
  if (!library) {
    reason = error;
    return nullptr;
  }
  V4Functions v4;
  V2Functions v2;
  const std::string missingV4 = library->Resolve(v4);
  const std::string missingV2 = library->Resolve(v2);
  const InterfaceChoice choice = entry.module ? entry.settings.interfaceSet : InterfaceChoice::kAuto;
  const AdapterSetup setup{library, entry.module ? &entry.settings : nullptr, m_trace};
  ComponentCaller caller(library->FileName(), m_trace);

  // V4 when its set is complete and it says it speaks protocol 4, else V2;
  // a module file may choose.
  std::shared_ptr<ComponentAdapter> adapter;
  std::string protocol;
  if (choice == InterfaceChoice::kV4) {
    if (!missingV4.empty()) {
      reason = "the V4 set is incomplete: no " + missingV4;
      return nullptr;
    }
    if (!ReadProtocolVersion(caller, v4, protocol, reason)) return nullptr;
    adapter = MakeV4Adapter(setup, v4, protocol);
  } else if (choice == InterfaceChoice::kV2) {
    if (!missingV2.empty()) {
      reason = "the V2 set is incomplete: no " + missingV2;
      return nullptr;
    }
    adapter = MakeV2Adapter(setup, v2);
  } else {
    std::string v4Problem = "no " + missingV4;
    if (missingV4.empty() && ReadProtocolVersion(caller, v4, protocol, v4Problem)) {
      if (IsProtocol4(protocol)) {
        adapter = MakeV4Adapter(setup, v4, protocol);
      } else {
        v4Problem = "OESV4_GetProtocolVersion answers \"" + protocol + "\"";
      }
    }
    if (!adapter && missingV2.empty()) adapter = MakeV2Adapter(setup, v2);
    if (!adapter) {
      reason = "exports no complete OES interface set (V4: " + v4Problem + "; V2: no " + missingV2 + ")";
      return nullptr;
    }
  }

  const int started = adapter->Start(entry.module ? &entry.settings : nullptr);
  if (started != 0) {
    reason = "OES_Init failed with code " + std::to_string(started);
    return nullptr;
  }
  std::string name = entry.module ? entry.settings.name : std::string();
  if (name.empty()) name = adapter->ComponentName();
  if (name.empty()) name = std::filesystem::u8path(entry.library).stem().u8string();
  if (m_host.nameTaken(name)) {
    reason = "the provider name \"" + name + "\" is already taken";
    return nullptr;
  }
  adapter->SetName(name);
  summary = name + " (" + adapter->InterfaceName() + " interface, protocol " + adapter->ProtocolVersion() + ")";
  return adapter;
}

}  // namespace oescomp
