// The command line around a program's commands, the same for oeshost and
// softoes-util: --version (text, or JSON with --json), help, and every
// error of the command line as a usage error (exit status 3) that says what
// went wrong and where to look, in text on standard error and, with --json
// anywhere on the line, as the JSON error object on standard output.
#pragma once

#include <CLI/CLI.hpp>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "zmcli/error_json.h"

namespace zmcli {

struct Program {
  std::string name;  // "oeshost", "softoes-util"
  // The OES C interface sets the program speaks (through the plug-in's
  // adapters, or as the component it administers).
  std::vector<std::string> interfaces = {"V2", "V4"};
};

// The build's facts: the project's version (CMake's PROJECT_VERSION), the
// commit (git describe when the project was configured; "unknown" outside
// a git checkout), the OpenSSL the program runs with.
const char* ProjectVersion();
const char* BuildCommit();
std::string OpenSslVersion();

// "softoes-util 0.1.0 (commit f67eabd)\nOpenSSL 3.0.11 19 Sep 2023\nOES
// interface sets: V2, V4\n"
std::string VersionText(const Program& program);
// {"program", "version", "commit", "openssl", "interfaces", "exitStatus": 0}
Json VersionJson(const Program& program);

// Gives the top level of `app` --version, and its commands the rules both
// programs follow: options are "--name" on every system, and an option of
// the top level (--json, --store) may also stand after a command's name.
void Prepare(CLI::App& app);

// Whether "--json" stands among the arguments (argv[1..], before any
// "--"): a usage error is then printed as JSON too, although the parse that
// would have set the flag failed.
bool JsonRequested(int argc, const char* const* argv);

// Parses the command line into `app`. Answers nothing when the command is
// to run; else the exit status, once the help (0), the version (0) or the
// usage error (3) is printed. A missing command names the commands there
// are, an unknown one says it is unknown, and the text adds where the
// options are described ('Try "softoes-util make-ca --help".').
std::optional<int> Parse(CLI::App& app, const Program& program, int argc, const char* const* argv, std::ostream& out,
                         std::ostream& err);
std::optional<int> Parse(CLI::App& app, const Program& program, const std::vector<std::string>& arguments,
                         std::ostream& out, std::ostream& err);

// A usage error found after parsing (options that do not go together):
// printed as Parse prints one; exit status 3.
int ReportUsageError(const CLI::App& app, const Program& program, bool json, const std::string& message,
                     std::ostream& out, std::ostream& err);

}  // namespace zmcli
