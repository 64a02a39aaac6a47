// Where a command writes the one file it makes (--out), the same rules in
// both programs: "-" is standard output; a file is written whole through
// the atomic writer (ca_atomic_file.h), an existing one keeping its mode;
// a target that is a symbolic link, a device or a FIFO is refused unless
// --out-special asks for it (then the link's file is written, a device or
// a FIFO in place). With --json, standard output carries the report, so an
// output there is a usage error (CheckOutputWithJson).
#pragma once

#include <CLI/CLI.hpp>
#include <ostream>
#include <string>
#include <string_view>

#include "ca_atomic_file.h"

namespace zmcli {

struct OutputChoice {
  std::string path;      // as given to --out; "-" is standard output
  bool special = false;  // --out-special
};

// --out FILE (with `help`) and --out-special on `command`; the --out option.
CLI::Option* AddOutputOptions(CLI::App& command, OutputChoice* choice, const std::string& help);

// "-": standard output.
bool IsStandardOutput(std::string_view path);

// What a refused target's message adds: " (--out-special writes it all the
// same)" when `path` is a symbolic link, a device or a FIFO; else "".
// Asked only to word a refusal, after the writer refused.
std::string OutSpecialHint(const std::string& path);

// The writer's options for the choice (`privateFile` as the writer takes it).
CA_AtomicWriteOptions AtomicOptions(const OutputChoice& choice, bool privateFile = false);

// Empty, or the usage error when the output would go to standard output
// (`path` "-", or empty where standard output is the default) beside the
// JSON report.
std::string CheckOutputWithJson(const OutputChoice& choice, bool json, bool standardOutputByDefault);

// Writes the bytes whole: to `standardOutput` for "-" (or an empty path),
// else through the atomic writer, after removing the temporary files that
// earlier runs of dead processes left beside the target. False, with the
// reason, when it cannot; a refused link or special file says that
// --out-special would write it.
bool WriteOutput(const OutputChoice& choice, std::string_view bytes, std::ostream& standardOutput, std::string* why);
// The bytes on `out`, flushed; false, with the reason, when the write fails
// (a full disk, a closed pipe). std::cout is switched to binary for them on
// Windows (no "\r" before each "\n").
bool WriteStandardOutput(std::string_view bytes, std::ostream& out, std::string* why);

}  // namespace zmcli
