// Where softoes-util takes a PIN from, and how it keeps it: from an
// environment variable named by an option, from a file, or from a prompt
// without echo, never from the command line. Every copy the tool makes is a
// Secret or is wiped, and core dumps are off once a PIN is read.
#pragma once

#include <string>
#include <vector>

#include "softoes/store.h"

namespace softoes {
namespace admin {

struct PinSource {
  std::string env;     // the name of an environment variable
  std::string file;    // a file (or pipe, /dev/stdin) whose first line is the PIN
  std::string prefix;  // of the options that set them ("so-": --so-pin-env), for messages
};

// The first argument that would give a PIN on the command line (--pin,
// --so-pin, --new-pin=..., any option named "...-pin" or --password), as
// its name alone; empty when there is none. Arguments after "--" are not
// options.
std::string PinOptionOnCommandLine(const std::vector<std::string>& arguments);

// Keeps the process out of core dumps from now on (Linux: not dumpable,
// which also keeps debuggers of the same user out; other systems: a core
// size limit of 0).
void KeepOutOfCoreDumps();

// The PIN from the source, else from the terminal (`prompt`, asked twice
// when `confirm`). A PIN file's first line is read whatever kind of file it
// is, up to 256 bytes; a regular file that others may read is refused.
// Checks only that the PIN is not empty and not too long.
Status ReadPin(const PinSource& source, const std::string& prompt, bool confirm, Secret* pin);
Status ReadPinFile(const std::string& path, Secret* pin);

}  // namespace admin
}  // namespace softoes
