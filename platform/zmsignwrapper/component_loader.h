// Loading OES components into a provider collection: each search-path entry,
// directory and file in turn, one record and one log line per file.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "call_trace.h"
#include "component_search.h"
#include "signwrapper/rf_oesplugin.h"
#include "signwrapper/rf_oesplugins.h"

namespace oescomp {

// What the loader needs of its collection.
struct LoaderHost {
  // Level 1 warning, 2 info (the collection's log callback).
  std::function<void(unsigned int level, const std::string& message)> log;
  // Keeps the record of one file; called before the file's line is logged.
  std::function<void(const RF_ComponentRecord& record)> record;
  // Whether a provider of that name (ASCII case ignored) is in the collection.
  std::function<bool(const std::string& name)> nameTaken;
  std::function<void(std::shared_ptr<CRF_OESPlugin> provider)> add;
};

// The log line of a record: "OES component loaded: <path>: <name> (<V2|V4>
// interface, protocol <version>)" or "OES component skipped: <path>:
// <reason>", on one line.
std::string ComponentLogLine(const RF_ComponentRecord& record);

class ComponentLoader {
 public:
  // Opens the call trace when OES_TRACE names a file.
  explicit ComponentLoader(LoaderHost host);

  // OES_TRACE as read, and why it is not written ("" when it is, or is not
  // set).
  const std::string& TraceFile() const { return m_traceFile; }
  const std::string& TraceProblem() const { return m_traceProblem; }

  // Every entry of a search path value (OES_HOME), in order.
  void LoadSearchPath(const std::string& value);
  // A directory, or one module file or library. False when the path itself
  // cannot be used (its record says why).
  bool LoadPath(const std::string& path);

 private:
  void LoadEntry(const SearchEntry& entry);
  std::shared_ptr<CRF_OESPlugin> Load(const SearchEntry& entry, RF_ComponentRecord& record);
  void Skipped(const std::string& path, const std::string& reason);
  void Report(const RF_ComponentRecord& record);

  LoaderHost m_host;
  std::shared_ptr<CallTrace> m_trace;
  std::string m_traceFile;
  std::string m_traceProblem;
  // Files loaded or reported already, as found: passed over when seen again,
  // so that loading a path again loads only what is new there.
  std::set<std::string> m_seen;
  // Libraries loaded, by LibraryKey, with the entry that loaded each.
  std::map<std::string, std::string> m_libraries;
};

}  // namespace oescomp
