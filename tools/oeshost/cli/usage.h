// A mistake in how the program was called: exit status 3.
#pragma once

#include <stdexcept>
#include <string>

namespace oeshost {

class UsageError : public std::runtime_error {
 public:
  explicit UsageError(const std::string& message) : std::runtime_error(message) {}
};

// Exit statuses of every command.
enum ExitStatus {
  kExitValid = 0,
  kExitInvalid = 1,
  kExitIndeterminate = 2,
  kExitUsage = 3,
  kExitInput = 4,
  kExitComponent = 5,
};

}  // namespace oeshost
