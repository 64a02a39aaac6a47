// A loadable library that is no plug-in: it lacks both entry points.
#include "base/ca_export.h"

CA_MODULE_ENTRY int HostTestNotAPlugin() { return 1; }
