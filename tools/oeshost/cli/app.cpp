// The program's command line: the global options, the command table, the
// dispatch to the one command given, and the mapping of its errors to exit
// statuses. Each command is a file in commands/.
#include "cli/app.h"

#include <CLI/CLI.hpp>
#include <exception>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cli/commands/command.h"
#include "cli/commands/common.h"
#include "cli/device_component.h"
#include "cli/host.h"
#include "cli/pin.h"
#include "cli/report.h"
#include "cli/usage.h"
#include "ofd/errors.h"
#include "zmcli/error_json.h"
#include "zmcli/program.h"

namespace oeshost {
namespace {

// Every command, as it is typed and in the order --help lists them. A row
// without a Make function is a group: its help, and one of its commands is
// needed.
struct CommandRow {
  const char* name;
  MakeCommand make;
  const char* groupHelp;
};
const CommandRow kCommands[] = {
    {"providers", MakeProviders, nullptr},
    {"seals", MakeSeals, nullptr},
    {"seal", nullptr, "Show one seal, or render its picture"},
    {"seal show", MakeSealShow, nullptr},
    {"seal image", MakeSealImage, nullptr},
    {"digest", MakeDigest, nullptr},
    {"sign", MakeSign, nullptr},
    {"verify", MakeVerify, nullptr},
    {"ofd", nullptr, "OFD documents: list, verify and sign their signatures, find their text"},
    {"ofd list", MakeOfdList, nullptr},
    {"ofd find", MakeOfdFind, nullptr},
    {"ofd verify", MakeOfdVerify, nullptr},
    {"ofd sign", MakeOfdSign, nullptr},
};

// Adds the row's subcommand: "ofd sign" is "sign" under the group "ofd"
// (groups are one level deep).
CLI::App* AddSubcommand(CLI::App& app, const CommandRow& row) {
  const std::string name = row.name;
  const std::size_t space = name.rfind(' ');
  const bool inGroup = space != std::string::npos;
  CLI::App* parent = inGroup ? app.get_subcommand(name.substr(0, space)) : &app;
  CLI::App* sub = parent->add_subcommand(inGroup ? name.substr(space + 1) : name);
  if (row.make == nullptr) {
    sub->description(row.groupHelp);
    sub->require_subcommand(1);
  }
  return sub;
}

// The PIN never comes from the command line: a --pin option is refused
// before parsing, without repeating what followed it.
bool PinOnCommandLine(int argc, const char* const* argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--") return false;
    if (arg == "--pin" || arg.rfind("--pin=", 0) == 0 || arg == "--password" || arg.rfind("--password=", 0) == 0) {
      return true;
    }
  }
  return false;
}

// The options every command takes, before or after its name.
void AddGlobalOptions(CLI::App& app, GlobalOptions& g) {
  // As the loader splits OES_HOME: on Windows a ':' belongs to a drive letter.
#if defined(_WIN32)
  const char* const oesPathHelp =
      "Component directories, separated by ';'; default OES_HOME, else the software component beside oeshost";
#else
  const char* const oesPathHelp =
      "Component directories, separated by ';' (or ':'); default OES_HOME, else the software component beside "
      "oeshost";
#endif
  app.add_option("--oes-path", g.oesPath, oesPathHelp);
  app.add_option("--provider", g.provider, "The component to use; default the only one loaded");
  app.add_flag("--json", g.json, "One JSON object on standard output");
  app.add_flag("-v,--verbose", g.verbose, "More detail; twice for the host's debug log");
  app.add_option("--trace", g.trace, "Write every component call to FILE (secrets masked)");
  auto* pinEnv = app.add_option("--pin-env", g.pinEnv, "Read the PIN from this environment variable");
  auto* pinFile = app.add_option("--pin-file", g.pinFile, "Read the PIN from the first line of FILE");
  pinEnv->excludes(pinFile);
  app.add_option("--plugin", g.plugin, "The plug-in library to load; default the one beside oeshost");
  app.add_flag("--online", g.online, "Let the component verify online");
}

// The program as --version and the usage errors name it.
const zmcli::Program kProgram{"oeshost"};

// A failed run as the error object says it: a stable kind (README) and,
// where the component answered one, its code.
zmcli::ErrorInfo ErrorOf(std::exception_ptr failure) {
  zmcli::ErrorInfo error;
  try {
    std::rethrow_exception(failure);
  } catch (const InputError& input) {
    error = {input.what(), ErrorKindName(input.Kind()), "", kExitInput};
  } catch (const ComponentError& component) {
    const bool explained = component.Kind() != "component";
    error = {explained ? component.what() : std::string("the component: ") + component.what(), component.Kind(),
             component.Code() != 0 ? zmcli::HexCode(static_cast<unsigned>(component.Code())) : "", kExitComponent};
  } catch (const HostError& host) {
    error = {std::string(host.what()) + (host.Code() != 0 ? " (" + CodeName(host.Code()) + ")" : ""),
             "component-unavailable", host.Code() != 0 ? zmcli::HexCode(static_cast<unsigned>(host.Code())) : "",
             kExitComponent};
  } catch (const std::bad_alloc&) {
    error = {"out of memory", "out-of-memory", "", kExitInput};
  } catch (const std::exception& other) {
    error = {other.what(), "input", "", kExitInput};
  } catch (...) {
    error = {"an unexpected failure", "input", "", kExitInput};
  }
  return error;
}

// Runs the command. A run that fails says why on standard error; with
// --json it also prints the error object. A usage error found only now
// (options that do not go together) reads as one of the parse.
int RunCommand(const CLI::App& app, Command& command, bool json, std::ostream& out, std::ostream& err) {
  try {
    return command.Run();
  } catch (const UsageError& usage) {
    return zmcli::ReportUsageError(app, kProgram, json, usage.what(), out, err);
  } catch (...) {
    return zmcli::ReportError(kProgram.name, json, ErrorOf(std::current_exception()), out, err);
  }
}

}  // namespace

ComponentFactory DefaultComponentFactory() {
  return [](const GlobalOptions& globals) -> std::unique_ptr<OesComponent> {
    const PinSource pins{globals.pinEnv, globals.pinFile};
    return ConnectComponent(HostOptionsFor(globals), globals.provider, globals.online,
                            [pins](const std::string& whose) { return ReadPin(pins, whose); });
  };
}

int RunOeshost(int argc, const char* const* argv, std::ostream& out, std::ostream& err,
               const ComponentFactory& factory) {
  if (PinOnCommandLine(argc, argv)) {
    zmcli::ErrorInfo error;
    error.message = "the PIN is never taken from the command line; use --pin-env VAR, --pin-file FILE or the prompt";
    return zmcli::ReportError(kProgram.name, zmcli::JsonRequested(argc, argv), error, out, err);
  }
  GlobalOptions globals;
  const CommandContext context{globals, out, err, factory};

  CLI::App app{
      "oeshost: signs and verifies OFD documents through OES components, loaded by the plug-in as a "
      "document application loads them.",
      "oeshost"};
  zmcli::Prepare(app);
  app.require_subcommand(1);
  AddGlobalOptions(app, globals);

  std::vector<std::pair<CLI::App*, std::unique_ptr<Command>>> commands;
  for (const CommandRow& row : kCommands) {
    CLI::App* sub = AddSubcommand(app, row);
    if (row.make == nullptr) continue;
    std::unique_ptr<Command> command = row.make(context);
    command->Define(*sub);
    commands.emplace_back(sub, std::move(command));
  }

  if (const std::optional<int> status = zmcli::Parse(app, kProgram, argc, argv, out, err)) return *status;
  Command* run = nullptr;
  for (const auto& [sub, command] : commands) {
    if (sub->parsed()) run = command.get();
  }
  return run ? RunCommand(app, *run, globals.json, out, err) : kExitUsage;
}

}  // namespace oeshost
