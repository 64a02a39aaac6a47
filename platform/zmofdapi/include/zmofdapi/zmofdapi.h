// The reference host runtime, all of it.
#pragma once

#include "zmofdapi/zm_config.h"
#include "zmofdapi/zm_context.h"
#include "zmofdapi/zm_host_device.h"
#include "zmofdapi/zm_logger.h"
#include "zmofdapi/zm_plugin_loader.h"
