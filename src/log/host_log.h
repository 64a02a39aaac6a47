// The host's logger as the rest of the plug-in reaches it, and the bridge
// from the sign-wrapper's log callback into it. Until the host has handed a
// logger over (ZMInitPlugin), lines go to a logger that drops them.
//
// It lies below everything else in the plug-in (the seal-data reader, the
// session layer and the device all log), so it knows only the host's logger
// interface.
#pragma once

#include <string>

#include "host/zmapi_logger.h"

namespace oesplugin {

IZMApiLogger& Log();
// Installs the logger (null restores the dropping one). Set at start-up.
void SetLogger(IZMApiLogger* logger);
// True once the host has handed over a logger.
bool HasLogger();

// The provider collection's log callback: level 0 is an error, 1 a warning,
// 3 a debug line, anything else an info line. Dropped until the host has
// handed over a logger.
void WrapperLogCallback(unsigned int level, const std::string& message);

}  // namespace oesplugin
