// The host's logger as the rest of the plug-in reaches it. Until the host has
// handed one over (ZMInitPlugin), lines go to a logger that drops them.
#pragma once

#include "host/zmapi_logger.h"

namespace oesplugin {

IZMApiLogger& Log();
// Installs the logger (null restores the dropping one). Set at start-up.
void SetLogger(IZMApiLogger* logger);
// True once the host has handed over a logger.
bool HasLogger();

}  // namespace oesplugin
