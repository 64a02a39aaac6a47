#include "cli/default_locations.h"

namespace oeshost {

// The paths come from CMake, relative, so that no build path is compiled in.
const DefaultLocations& TheDefaultLocations() {
  static const DefaultLocations locations{OESHOST_PLUGIN_INSTALLED, OESHOST_COMPONENT_INSTALLED, OESHOST_BUILD_ROOT,
                                          OESHOST_PLUGIN_BUILT, OESHOST_COMPONENT_BUILT};
  return locations;
}

}  // namespace oeshost
