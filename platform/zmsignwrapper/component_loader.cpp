/*
 * Turns search-path entries into providers in the host's collection. LoadPath makes entries from a
 * directory or a single file, and LoadEntry passes each through Load, which opens the library,
 * picks an interface set, starts an adapter and settles its name. The host gets a record and then
 * a log line for each file loaded or skipped. The sets of seen files and loaded libraries last as
 * long as the loader, so loading a path a second time passes over known files without a new
 * record.
 */
#include "component_loader.h"

#include <filesystem>

#include "ca_widetext.h"
#include "component_access.h"
#include "component_adapter.h"
#include "component_library.h"
#include "component_text.h"

namespace oescomp {

namespace {

constexpr unsigned int kLevelWarning = 1;
constexpr unsigned int kLevelInfo = 2;

// Searching backwards from position 0 tests only the start of the text: "4" and "4.1" pass, "40"
// and "14" do not.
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
  // The answer may end in zero bytes; they have to go before IsProtocol4 compares it, or "4" with
  // a zero after it would not equal "4".
  version = ComponentText(std::move(raw));
  return true;
}

}  // namespace

std::string ComponentLogLine(const RF_ComponentRecord& record) {
  if (record.result == RF_ComponentRecord::kLoaded) {
    return OneLine("OES component loaded: " + record.path + ": " + record.name + " (" + record.interfaceSet +
                   " interface, protocol " + record.protocol + ")");
  }
  return OneLine("OES component skipped: " + record.path + ": " + record.reason);
}

// An empty OES_TRACE counts as unset. When the trace cannot be opened, m_trace stays null and
// loading goes on without it, after one warning.
ComponentLoader::ComponentLoader(LoaderHost host) : m_host(std::move(host)) {
  if (!CA_GetEnv("OES_TRACE", &m_traceFile) || m_traceFile.empty()) return;
  m_trace = CallTrace::Open(m_traceFile, &m_traceProblem);
  if (!m_trace) {
    m_host.log(kLevelWarning, OneLine("OES call trace not written: " + m_traceFile + ": " + m_traceProblem));
  }
}

void ComponentLoader::LoadSearchPath(const std::string& value) {
  for (const std::string& entry : SplitSearchPath(value)) LoadPath(entry);
}

// The result speaks of the path, not of the load: a file whose entry has no problem gives true
// even if LoadEntry then skips it, and so does a directory that was read but holds no component.
bool ComponentLoader::LoadPath(const std::string& path) {
#if defined(_WIN32)
  // Paths are UTF-8; Windows names files in UTF-16, which other bytes have
  // no form in.
  if (!IsValidUtf8(path)) {
    Skipped(path, "the path is not valid UTF-8");
    return false;
  }
#endif
  const bool checkAccess = !AccessChecksOff();
  bool directory = false;
  std::string problem;
  if (!IsDirectory(path, directory, problem)) {
    Skipped(path, problem);
    return false;
  }
  if (!directory) {
    const SearchEntry entry = EntryForFile(path, checkAccess);
    LoadEntry(entry);
    return entry.problem.empty();
  }
  // The scan is finished before the first load, so a directory that fails halfway through reading
  // loads nothing.
  std::vector<SearchEntry> entries;
  if (!ScanDirectory(path, checkAccess, entries, problem)) {
    Skipped(path, problem);
    return false;
  }
  for (const SearchEntry& entry : entries) LoadEntry(entry);
  return true;
}

void ComponentLoader::Report(const RF_ComponentRecord& record) {
  m_host.record(record);
  m_host.log(record.result == RF_ComponentRecord::kLoaded ? kLevelInfo : kLevelWarning, ComponentLogLine(record));
}

// Relies on a new record's result being something other than kLoaded, since Report picks the level
// and the wording by it.
void ComponentLoader::Skipped(const std::string& path, const std::string& reason) {
  RF_ComponentRecord record;
  record.path = path;
  record.reason = reason;
  Report(record);
}

void ComponentLoader::LoadEntry(const SearchEntry& entry) {
  // Remembered before any check, so a file that fails is not tried again by this loader either.
  // The path is made absolute but links are not resolved; a second name of the same library gets
  // past here and is caught by LibraryKey below.
  if (!m_seen.insert(AbsolutePath(entry.path)).second) return;
  if (!entry.problem.empty()) return Skipped(entry.path, entry.problem);
  if (entry.module && !entry.settings.enable) return Skipped(entry.path, "disabled by its module file");

  const std::string library = LibraryKey(entry.library);
  // Only a bare library is turned down as a duplicate. Two module files may name the same library
  // and each get a provider, as long as their provider names differ.
  if (!entry.module) {
    auto loaded = m_libraries.find(library);
    if (loaded != m_libraries.end()) return Skipped(entry.path, "already loaded from " + loaded->second);
  }
  RF_ComponentRecord record;
  record.path = entry.path;
  std::shared_ptr<CRF_OESPlugin> provider = Load(entry, record);
  if (!provider) return Skipped(entry.path, record.reason);
  // Noted only after success, so a failed attempt does not bar a later entry for the same library.
  // emplace keeps the first entry, which is the one "already loaded from" names.
  m_libraries.emplace(library, entry.path);
  m_host.add(provider);
  record.result = RF_ComponentRecord::kLoaded;
  Report(record);
}

// The set is chosen by the module file, else V4 when the library exports
// its minimum and says it speaks protocol 4, else V2 when it exports that
// set's minimum. What the chosen set lacks answers "not supported".
std::shared_ptr<CRF_OESPlugin> ComponentLoader::Load(const SearchEntry& entry, RF_ComponentRecord& record) {
  // An alias into the caller's record: each return of null below leaves its cause here for
  // LoadEntry to report.
  std::string& reason = record.reason;
  std::shared_ptr<ComponentLibrary> library = ComponentLibrary::Open(entry.library, reason);
  if (!library) return nullptr;
  V4Functions v4;
  V2Functions v2;
  const SetExports v4Exports = library->Resolve(v4);
  const SetExports v2Exports = library->Resolve(v2);
  const InterfaceChoice choice = entry.module ? entry.settings.interfaceSet : InterfaceChoice::kAuto;
  const AdapterSetup setup{library, entry.module ? &entry.settings : nullptr, m_trace};
  ComponentCaller caller(library->FileName(), m_trace);

  std::shared_ptr<ComponentAdapter> adapter;
  const SetExports* used = nullptr;
  std::string protocol;
  // A module file that asks for V4 settles the matter: the version call must succeed, but its
  // answer is not compared with 4, and there is no fall back to V2.
  if (choice == InterfaceChoice::kV4) {
    if (!v4Exports.Usable()) {
      reason = "the V4 set is incomplete: " + v4Exports.Problem();
      return nullptr;
    }
    if (!ReadProtocolVersion(caller, v4, protocol, reason)) return nullptr;
    adapter = MakeV4Adapter(setup, v4, protocol);
    used = &v4Exports;
  } else if (choice == InterfaceChoice::kV2) {
    if (!v2Exports.Usable()) {
      reason = "the V2 set is incomplete: " + v2Exports.Problem();
      return nullptr;
    }
    adapter = MakeV2Adapter(setup, v2);
    used = &v2Exports;
  } else {
    // Holds text whenever V4 is turned down: the missing functions, the failed call, or the
    // answer. A complete V4 set answering "3.1" ends in the last case and V2 is tried next; the
    // text is reported only if V2 is unusable too.
    std::string v4Problem = v4Exports.Problem();
    if (v4Exports.Usable() && ReadProtocolVersion(caller, v4, protocol, v4Problem)) {
      if (IsProtocol4(protocol)) {
        adapter = MakeV4Adapter(setup, v4, protocol);
        used = &v4Exports;
      } else {
        v4Problem = "OESV4_GetProtocolVersion answers \"" + protocol + "\"";
      }
    }
    if (!adapter && v2Exports.Usable()) {
      adapter = MakeV2Adapter(setup, v2);
      used = &v2Exports;
    }
    if (!adapter) {
      reason = "exports no usable OES interface set (V4: " + v4Problem + "; V2: " + v2Exports.Problem() + ")";
      return nullptr;
    }
  }

  const int started = adapter->Start(entry.module ? &entry.settings : nullptr);
  if (started != 0) {
    reason = "OES_Init failed with code " + std::to_string(started);
    return nullptr;
  }
  // The module file's name wins, then the component's own, then the file name without its last
  // extension: "/opt/oes/libseal.so" gives "libseal". The component has already been started when
  // a taken name turns it away.
  std::string name = entry.module ? entry.settings.name : std::string();
  if (name.empty()) name = adapter->ComponentName();
  if (name.empty()) name = std::filesystem::u8path(entry.library).stem().u8string();
  if (m_host.nameTaken(name)) {
    reason = "the provider name \"" + name + "\" is already taken";
    return nullptr;
  }
  adapter->SetName(name);
  record.name = name;
  record.interfaceSet = adapter->InterfaceName();
  record.protocol = adapter->ProtocolVersion();
  // Every way here has set `used`. A usable set may still lack optional functions, and the record
  // lists those of the chosen set only.
  record.lacking = used->lacking;
  return adapter;
}

}  // namespace oescomp
