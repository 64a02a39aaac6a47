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

  // Prepares the collection. `remote` and `service` are reserved for
  // providers reached through a local service on `port`; `logDirectory` is
  // where providers may write their own logs. Loading provider components
  // from disk is not built yet: Init loads none and answers true.
  bool Init(bool remote, const std::string& port, const std::string& service, const std::string& logDirectory);
  // Where provider components are looked for. 0 on success.
  int SetOESPluginPath(const std::string& path);

  // Provider names in the collection's order.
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

  // What Init received, for inspection.
  struct InitArgs {
    bool called = false;
    bool remote = false;
    std::string port;
    std::string service;
    std::string logDirectory;
  };
  InitArgs GetInitArgs() const;
  std::string GetOESPluginPath() const;

 private:
  mutable std::mutex m_lock;  // guards every member below
  std::vector<std::shared_ptr<CRF_OESPlugin>> m_plugins;
  InitArgs m_initArgs;
  std::string m_pluginPath;
};
