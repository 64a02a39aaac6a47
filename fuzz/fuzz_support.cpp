/*
 * Keeps one host for the whole process and builds each Rig's plug-in state and device on top of
 * it, so only the Rig part is renewed between runs.
 */
#include "fuzz_support.h"

#include <cstdio>
#include <cstdlib>

#include "base/ca_context.h"
#include "log/host_log.h"

namespace oesfuzz {

void Fail(const char* file, int line, const char* what) {
  std::fprintf(stderr, "%s:%d: check failed: %s\n", file, line, what);
  std::abort();
}

ZMHostDevice& Host() {
  static ZMHostDevice* host = [] {
    // Never deleted, so no destructor runs for it at exit.
    auto* created = new ZMHostDevice();  // lives as long as the process
    created->Logger().SetStderr(false);
    created->Logger().SetCapture(false);
    created->Logger().SetThreshold(ZMLOG_TRACE);
    created->Config().Set("signwrapper/localmode", "true");
    oesplugin::SetLogger(created->GetLogger());
    if (CCA_Context::Get() == nullptr) CCA_Context::Create();
    return created;
  }();
  return *host;
}

Rig::Rig(const std::vector<std::shared_ptr<CRF_OESPlugin>>& providers) {
  m_plugin = std::make_unique<OESPlugin>(&Host());
  m_device = std::make_unique<OESPlugin_OES>();
  // Needs m_plugin built first, since it holds the collection reached through GlobalData().
  for (const auto& provider : providers) oesplugin::GlobalData()->Plugins().AddOESPlugin(provider);
}

Rig::~Rig() {
  // The device goes first, while the plug-in state still exists.
  m_device.reset();
  m_plugin.reset();
}

}  // namespace oesfuzz
