// Which providers exist, and which one a name resolves to.
//
// OESPluginGlobalData is the process-wide state: the provider collection and
// the cached provider-name list. The plug-in object creates it at start-up
// and destroys it at shut-down; GlobalData() reaches it in between.
//
// LOCKING: m_namesLock guards the filling of m_names, which happens once; the
// loaded flag is an atomic set (release) after the list is complete, so a
// reader that sees it set may copy the list without the lock.
#pragma once

#include <atomic>
#include <string>

#include "base/ca_array.h"
#include "base/ca_string.h"
#include "base/ca_sync.h"
#include "signwrapper/rf_oesplugins.h"

class OESPluginGlobalData {
 public:
  // Creates the provider collection with the plug-in's log and image-check
  // callbacks installed.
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

namespace oesplugin {

// The process-wide state; null before start-up and after shut-down.
OESPluginGlobalData* GlobalData();
// Installs the process-wide state (null removes it) and returns the one it
// replaces.
OESPluginGlobalData* ExchangeGlobalData(OESPluginGlobalData* global);

// The provider a name resolves to under the default-provider rules: the name
// itself when the list holds it (ASCII case ignored), else `defaultName`
// when given, else the preferred maker's provider; null when none is found.
CRF_OESPlugin* ResolveWithDefaults(OESPluginGlobalData& global, const CCA_String& name, const CCA_String& defaultName);

// The provider collection's image check: whether the base library decodes
// the bytes as a picture (true when no process context exists to ask).
bool ImageCheckCallback(const unsigned char* data, unsigned int length);

}  // namespace oesplugin
