// Loading OES components into a provider collection: each search-path entry,
// directory and file in turn, one log line per file.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "call_trace.h"
#include "component_search.h"
#include "signwrapper/rf_oesplugin.h"

namespace oescomp {

// What the loader needs of its collection.
struct LoaderHost {
  // Level 1 warning, 2 info (the collection's log callback).
  std::function<void(unsigned int level, const std::string& message)> log;
  // Whether a provider of that name (ASCII case ignored) is in the collection.
  std::function<bool(const std::string& name)> nameTaken;
  std::function<void(std::shared_ptr<CRF_OESPlugin> provider)> add;
};

class ComponentLoader {
 public:
  // Opens the call trace when OES_TRACE names a file.
  explicit ComponentLoader(LoaderHost host);

  // Every entry of a search path value (OES_HOME), in order.
  void LoadSearchPath(const std::string& value);
  // A directory, or one module file or library. False when the path itself
  // cannot be used (its line is logged).
  bool LoadPath(const std::string& path);

 private:
  void LoadEntry(const SearchEntry& entry);
  std::shared_ptr<CRF_OESPlugin> Load(const SearchEntry& entry, std::string& reason, std::string& summary);
  void Skipped(const std::string& path, const std::string& reason);

  LoaderHost m_host;
  std::shared_ptr<CallTrace> m_trace;
  // Files loaded or reported already, as found: passed over when seen again,
  // so that loading a path again loads only what is new there.
  std::set<std::string> m_seen;
  // Libraries loaded, by LibraryKey, with the entry that loaded each.
  std::map<std::string, std::string> m_libraries;
};

}  // namespace oescomp
