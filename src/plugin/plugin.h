// The plug-in object and the start-up and shut-down of the library. The
// process-wide state it owns (OESPluginGlobalData, GlobalData()) is the
// session layer's: session/provider_resolution.h.
#pragma once

#include "base/ca_context.h"
#include "host/zmapi_plugin.h"
#include "session/provider_resolution.h"

class OESPlugin : public IZMApiPluginCommon {
 public:
  // Creates the process-wide state and, unless the host's configuration asks
  // for local mode, initialises its provider collection.
  explicit OESPlugin(IZMApi_Dev* hostDevice);
  ~OESPlugin() override;
  virtual ZMErrorCode RegisterInterfaces();
};

namespace oesplugin {

// The work of the exported entry points.
int InitPlugin(IZMApi_Dev* hostDevice, IZMApiPlugin** plugin) noexcept;
void UninitPlugin(IZMApiPlugin* plugin) noexcept;

// The context the plug-in created itself at start-up, or null.
CCA_Context* CreatedContext();

}  // namespace oesplugin
