// CRF_OESPlugins: the collection of signature providers.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/ca_export.h"
#include "signwrapper/rf_oesplugin.h"

#if defined(zmsignwrapper_EXPORTS)
#define ZMSIGNWRAPPER_API CA_DLL_EXPORT
#else
#define ZMSIGNWRAPPER_API CA_DLL_IMPORT
#endif

namespace oescomp {
class ComponentLoader;
}

// What the loader did with one file it looked at (a module file, a library,
// or a search-path entry that could not be read). The log line of the file
// is made from it; the record keeps the path and texts as they are (the log
// line shows control characters as '?').
struct RF_ComponentRecord {
  enum Result { kLoaded, kSkipped };
  std::string path;  // as found: the module file, the library, or the entry
  Result result = kSkipped;
  std::string name;          // loaded: the provider's name
  std::string interfaceSet;  // loaded: "V2" or "V4"
  std::string protocol;      // loaded: the protocol version
  std::string reason;        // skipped: why
  // Loaded: the functions of its set the component does not export, in the
  // order of include/oes/oes_api.h; the operations that need them answer
  // RF_OES_UNSUPPORTED.
  std::vector<std::string> lacking;
};

// What the loading of components did: a record per file, in the order the
// files were looked at, and the call trace.
struct RF_LoadReport {
  std::vector<RF_ComponentRecord> components;
  std::string traceFile;     // OES_TRACE as the loader read it; "" when not set
  std::string traceProblem;  // why that file is not written; "" when it is (or none is set)
};

// Log bridge: level 0 error, 1 warning, 2 info, 3 debug.
typedef void (*RF_LogCallback)(unsigned int level, const std::string& message);
// Answers whether the bytes are a picture the host can show.
typedef bool (*RF_ImageCheckCallback)(const unsigned char* data, unsigned int length);

class ZMSIGNWRAPPER_API CRF_OESPlugins {
 public:
  // A new collection holds the providers added in-process so far
  // (AddInProcessPlugin).
  CRF_OESPlugins();
  ~CRF_OESPlugins();
  CRF_OESPlugins(const CRF_OESPlugins&) = delete;
  CRF_OESPlugins& operator=(const CRF_OESPlugins&) = delete;

  // Loads the OES components found in the directories of the environment
  // variable OES_HOME (entries separated by ';', on POSIX also by ':'), then
  // in the paths given to SetOESPluginPath, in call order; a provider name
  // already in the collection is not loaded again (the first one wins).
  // Each file found gives a record (GetLoadReport) and one line through the
  // log callback: level 2
  // "OES component loaded: <path>: <name> (<V2|V4> interface, protocol <v>)"
  // or level 1 "OES component skipped: <path>: <reason>". With OES_TRACE set
  // (read at the first Init), every call into a component is traced to that
  // file. Calling Init again loads only what is new. `remote`, `port` and
  // `service` are reserved for providers reached through a local service;
  // `logDirectory` is where providers may write their own logs. Answers
  // true.
  bool Init(bool remote, const std::string& port, const std::string& service, const std::string& logDirectory);
  // A directory of components, or one component library (or module file).
  // Before Init it is only remembered; after Init its components are loaded
  // at once (again: only what is new there). 0, or -1 for an empty path or
  // one that cannot be read.
  int SetOESPluginPath(const std::string& path);

  // Provider names in the collection's order: the providers added in-process
  // (and with AddOESPlugin) in the order added, the loaded components in the
  // order they were loaded.
  std::vector<std::string> GetOESPlugins();
  // The provider of that name (ASCII letters compared without regard to
  // case), or null.
  CRF_OESPlugin* GetOESPlugin(const std::string& name);

  // Adds a provider to this collection, after those it holds.
  void AddOESPlugin(std::shared_ptr<CRF_OESPlugin> plugin);
  // Adds a provider to every collection created afterwards in this process
  // (for hosts and tests that build providers in-process).
  static void AddInProcessPlugin(std::shared_ptr<CRF_OESPlugin> plugin);
  static void ClearInProcessPlugins();

  // Set once after construction; called from any thread.
  RF_LogCallback m_logCallback = nullptr;
  RF_ImageCheckCallback m_imageCheckCallback = nullptr;

  // What this collection's loading did so far.
  RF_LoadReport GetLoadReport() const;
  // The same of every collection alive in this process, in the order they
  // were made: the records one after the other, the first trace problem. For
  // a host that reaches its collection only through a plug-in.
  static RF_LoadReport GetProcessLoadReport();

  // What Init received, for inspection.
  struct InitArgs {
    bool called = false;
    bool remote = false;
    std::string port;
    std::string service;
    std::string logDirectory;
  };
  InitArgs GetInitArgs() const;
  // The last path given to SetOESPluginPath.
  std::string GetOESPluginPath() const;

 private:
  bool HasName(const std::string& name);

  // Held while components load; taken before m_lock.
  std::mutex m_loadLock;
  std::unique_ptr<oescomp::ComponentLoader> m_loader;  // made by the first Init
  std::vector<std::string> m_pluginPaths;              // SetOESPluginPath, in call order

  mutable std::mutex m_lock;  // guards every member below
  std::vector<std::shared_ptr<CRF_OESPlugin>> m_plugins;
  InitArgs m_initArgs;
  std::string m_pluginPath;
  RF_LoadReport m_report;
};
