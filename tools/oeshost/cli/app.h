// The oeshost command line: parsing, dispatch, reports and exit statuses.
#pragma once

#include <functional>
#include <memory>
#include <ostream>
#include <string>

#include "ofd/component.h"

namespace oeshost {

struct GlobalOptions {
  std::string oesPath;
  std::string provider;
  bool json = false;
  int verbose = 0;
  std::string trace;
  std::string pinEnv;
  std::string pinFile;
  std::string plugin;
  bool online = false;
};

// Connects the component the commands drive. Throws HostError when none can
// be had, UsageError when several are loaded and none is named.
using ComponentFactory = std::function<std::unique_ptr<OesComponent>(const GlobalOptions&)>;

// The factory the program uses: the plug-in loaded through the reference
// host runtime, and the provider reached through its device operations.
ComponentFactory DefaultComponentFactory();

// Runs one command line; returns the exit status (0..5).
int RunOeshost(int argc, const char* const* argv, std::ostream& out, std::ostream& err,
               const ComponentFactory& factory = DefaultComponentFactory());

}  // namespace oeshost
