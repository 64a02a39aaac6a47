// The library's only exported symbols.
#include "plugin/plugin.h"

#define OESPLUGIN_EXPORT extern "C" __attribute__((visibility("default")))

OESPLUGIN_EXPORT int ZMInitPlugin(IZMApi_Dev* hostDevice, IZMApiPlugin** plugin) {
  return oesplugin::InitPlugin(hostDevice, plugin);
}

OESPLUGIN_EXPORT void ZMUninitPlugin(IZMApiPlugin* plugin) { oesplugin::UninitPlugin(plugin); }
