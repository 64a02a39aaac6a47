#include "signwrapper/rf_oesplugins.h"

#include <algorithm>
#include <iterator>

#include "ca_text.h"
#include "ca_widetext.h"
#include "component_loader.h"

namespace {

// Providers built in-process, handed to every collection created later.
struct InProcessList {
  std::mutex lock;
  std::vector<std::shared_ptr<CRF_OESPlugin>> plugins;
};

InProcessList& InProcess() {
  static InProcessList list;
  return list;
}

// The collections alive in this process, in the order they were made, for
// GetProcessLoadReport. Never destroyed: a collection in static storage may
// leave it after every other static object of this library is gone.
struct LiveCollections {
  std::mutex lock;  // taken before any collection's own lock
  std::vector<const CRF_OESPlugins*> collections;
};

LiveCollections& Live() {
  static LiveCollections* live = new LiveCollections();
  return *live;
}

}  // namespace

CRF_OESPlugins::CRF_OESPlugins() {
  {
    InProcessList& list = InProcess();
    std::lock_guard<std::mutex> guard(list.lock);
    m_plugins = list.plugins;
  }
  LiveCollections& live = Live();
  std::lock_guard<std::mutex> guard(live.lock);
  live.collections.push_back(this);
}

CRF_OESPlugins::~CRF_OESPlugins() {
  LiveCollections& live = Live();
  std::lock_guard<std::mutex> guard(live.lock);
  live.collections.erase(std::find(live.collections.begin(), live.collections.end(), this));
}

bool CRF_OESPlugins::Init(bool remote, const std::string& port, const std::string& service,
                          const std::string& logDirectory) {
  {
    std::lock_guard<std::mutex> guard(m_lock);
    m_initArgs.called = true;
    m_initArgs.remote = remote;
    m_initArgs.port = port;
    m_initArgs.service = service;
    m_initArgs.logDirectory = logDirectory;
  }
  std::lock_guard<std::mutex> loading(m_loadLock);
  if (!m_loader) {
    oescomp::LoaderHost host;
    host.log = [this](unsigned int level, const std::string& message) {
      if (m_logCallback != nullptr) m_logCallback(level, message);
    };
    host.record = [this](const RF_ComponentRecord& record) {
      std::lock_guard<std::mutex> guard(m_lock);
      m_report.components.push_back(record);
    };
    host.nameTaken = [this](const std::string& name) { return HasName(name); };
    host.add = [this](std::shared_ptr<CRF_OESPlugin> plugin) { AddOESPlugin(std::move(plugin)); };
    m_loader.reset(new oescomp::ComponentLoader(std::move(host)));
    std::lock_guard<std::mutex> guard(m_lock);
    m_report.traceFile = m_loader->TraceFile();
    m_report.traceProblem = m_loader->TraceProblem();
  }
  std::string home;
  if (CA_GetEnv("OES_HOME", &home)) m_loader->LoadSearchPath(home);
  for (const std::string& path : m_pluginPaths) m_loader->LoadPath(path);
  return true;
}

int CRF_OESPlugins::SetOESPluginPath(const std::string& path) {
  if (path.empty()) return -1;
  std::lock_guard<std::mutex> loading(m_loadLock);
  {
    std::lock_guard<std::mutex> guard(m_lock);
    m_pluginPath = path;
  }
  m_pluginPaths.push_back(path);
  if (!m_loader) return 0;  // Init loads it
  return m_loader->LoadPath(path) ? 0 : -1;
}

bool CRF_OESPlugins::HasName(const std::string& name) {
  std::vector<std::shared_ptr<CRF_OESPlugin>> plugins;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    plugins = m_plugins;
  }
  for (const auto& plugin : plugins) {
    if (CA_EqualsNoCase(plugin->GetName(), name)) return true;
  }
  return false;
}

std::vector<std::string> CRF_OESPlugins::GetOESPlugins() {
  std::vector<std::shared_ptr<CRF_OESPlugin>> plugins;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    plugins = m_plugins;
  }
  // Provider code runs outside the lock.
  std::vector<std::string> names;
  names.reserve(plugins.size());
  for (const auto& plugin : plugins) names.push_back(plugin->GetName());
  return names;
}

CRF_OESPlugin* CRF_OESPlugins::GetOESPlugin(const std::string& name) {
  std::vector<std::shared_ptr<CRF_OESPlugin>> plugins;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    plugins = m_plugins;
  }
  // The collection keeps its providers alive, so the raw pointer stays valid.
  for (const auto& plugin : plugins) {
    if (CA_EqualsNoCase(plugin->GetName(), name)) return plugin.get();
  }
  return nullptr;
}

void CRF_OESPlugins::AddOESPlugin(std::shared_ptr<CRF_OESPlugin> plugin) {
  if (!plugin) return;
  std::lock_guard<std::mutex> guard(m_lock);
  m_plugins.push_back(std::move(plugin));
}

void CRF_OESPlugins::AddInProcessPlugin(std::shared_ptr<CRF_OESPlugin> plugin) {
  if (!plugin) return;
  InProcessList& list = InProcess();
  std::lock_guard<std::mutex> guard(list.lock);
  list.plugins.push_back(std::move(plugin));
}

void CRF_OESPlugins::ClearInProcessPlugins() {
  InProcessList& list = InProcess();
  std::lock_guard<std::mutex> guard(list.lock);
  list.plugins.clear();
}

CRF_OESPlugins::InitArgs CRF_OESPlugins::GetInitArgs() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_initArgs;
}

std::string CRF_OESPlugins::GetOESPluginPath() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_pluginPath;
}

RF_LoadReport CRF_OESPlugins::GetLoadReport() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_report;
}

RF_LoadReport CRF_OESPlugins::GetProcessLoadReport() {
  RF_LoadReport all;
  LiveCollections& live = Live();
  std::lock_guard<std::mutex> guard(live.lock);
  for (const CRF_OESPlugins* collection : live.collections) {
    RF_LoadReport report = collection->GetLoadReport();
    all.components.insert(all.components.end(), std::make_move_iterator(report.components.begin()),
                          std::make_move_iterator(report.components.end()));
    if (all.traceFile.empty()) all.traceFile = report.traceFile;
    if (all.traceProblem.empty() && !report.traceProblem.empty()) {
      all.traceFile = report.traceFile;
      all.traceProblem = report.traceProblem;
    }
  }
  return all;
}
