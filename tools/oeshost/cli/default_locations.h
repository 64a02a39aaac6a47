// Where the program finds the plug-in and, with no component path given, the
// software component: relative to its own folder, so that an installed tree
// works wherever it is put. Each program built on oeshost's command line
// compiles default_locations.cpp with its own paths (CMake's
// oeshost_default_locations()).
#pragma once

namespace oeshost {

struct DefaultLocations {
  // Where installing puts the files, from the program's folder.
  const char* pluginInstalled;
  const char* componentInstalled;  // empty when the build has no softoes
  // In a build tree: its root from the program's folder (the root is known
  // by its CMakeCache.txt), and the built files from the root.
  const char* buildRoot;
  const char* pluginBuilt;
  const char* componentBuilt;
};

const DefaultLocations& TheDefaultLocations();

}  // namespace oeshost
