// The plug-in object, the process-wide state and the start-up and shut-down
// of the library.
#pragma once

#include <atomic>
#include <string>

#include "base/ca_array.h"
#include "base/ca_context.h"
#include "base/ca_string.h"
#include "base/ca_sync.h"
#include "host/zmapi_plugin.h"
#include "signwrapper/rf_oesplugins.h"

// Process-wide state: the provider collection and the cached provider-name
// list.
//
// LOCKING: m_namesLock guards the filling of m_names, which happens once; the
// loaded flag is an atomic set (release) after the list is complete, so a
// reader that sees it set may copy the list without the lock.
class OESPluginGlobalData {
 public:
  OESPluginGlobalData();
  virtual ~OESPluginGlobalData();
  OESPluginGlobalData(const OESPluginGlobalData&) = delete;
  OESPluginGlobalData& operator=(const OESPluginGlobalData&) = delete;

  // Sets where provider components are looked for, when both texts are
  // non-empty; the name is only tested.
  virtual void SetPluginPath(const char* path, const char* name);

  bool InitPlugins(bool remote, const std::string& port, const std::string& service, const std::string& logDirectory);
  // Fills the name list from the collection, once per process.
  void LoadPluginNames();
  // The provider the collection has under that name (the name list is loaded
  // first but not consulted).
  CRF_OESPlugin* GetPlugin(const char* name);
  // A copy of the name list, loaded first when needed.
  CCA_ObjArrayTemplate<CCA_String> PluginNames();
  bool IsLoaded() const { return m_loaded.load(std::memory_order_acquire); }

  CRF_OESPlugins& Plugins() { return *m_plugins; }

 private:
  std::atomic<bool> m_loaded{false};
  CRF_OESPlugins* m_plugins;  // owned
  CCA_ObjArrayTemplate<CCA_String> m_names;
  CCA_MutexObject m_namesLock;
};

class OESPlugin : public IZMApiPluginCommon {
 public:
  explicit OESPlugin(IZMApi_Dev* hostDevice);
  ~OESPlugin() override;
  virtual ZMErrorCode RegisterInterfaces();
};

namespace oesplugin {

// The process-wide state; null before start-up and after shut-down.
OESPluginGlobalData* GlobalData();

// The work of the exported entry points.
int InitPlugin(IZMApi_Dev* hostDevice, IZMApiPlugin** plugin) noexcept;
void UninitPlugin(IZMApiPlugin* plugin) noexcept;

// The context the plug-in created itself at start-up, or null.
CCA_Context* CreatedContext();

// Callbacks installed into the provider collection.
void WrapperLogCallback(unsigned int level, const std::string& message);
bool ImageCheckCallback(const unsigned char* data, unsigned int length);

}  // namespace oesplugin
