// A mistake in how the program was called (exit status 3), and the exit
// statuses: zmcli's one table, under the names that read best for oeshost.
#pragma once

#include <stdexcept>
#include <string>

#include "zmcli/exit_status.h"

namespace oeshost {

class UsageError : public std::runtime_error {
 public:
  explicit UsageError(const std::string& message) : std::runtime_error(message) {}
};

// Every signature valid (or the command did what it was asked).
constexpr int kExitValid = zmcli::kExitOk;
constexpr int kExitInvalid = zmcli::kExitInvalid;
constexpr int kExitIndeterminate = zmcli::kExitIndeterminate;
constexpr int kExitUsage = zmcli::kExitUsage;
constexpr int kExitInput = zmcli::kExitInput;
// The component (or the plug-in that loads it) failed or refused.
constexpr int kExitComponent = zmcli::kExitRefused;

}  // namespace oeshost
