// The library's only exported symbols (exports.map and exports.def list them
// for the linker as well).
#include "base/ca_export.h"
#include "plugin/plugin.h"

#define OESPLUGIN_EXPORT CA_MODULE_ENTRY

OESPLUGIN_EXPORT int ZMInitPlugin(IZMApi_Dev* hostDevice, IZMApiPlugin** plugin) {
  return oesplugin::InitPlugin(hostDevice, plugin);
}

OESPLUGIN_EXPORT void ZMUninitPlugin(IZMApiPlugin* plugin) { oesplugin::UninitPlugin(plugin); }
