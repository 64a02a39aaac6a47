#include "zmcli/program.h"

#include <openssl/crypto.h>

#include "zmcli_build_info.h"

namespace zmcli {
namespace {

// The command the parse reached: the top level, or the subcommand (of a
// subcommand) the line named.
const CLI::App* Reached(const CLI::App& app) {
  const CLI::App* reached = &app;
  for (;;) {
    const std::vector<CLI::App*> parsed = reached->get_subcommands();
    if (parsed.empty()) return reached;
    reached = parsed.front();
  }
}

// "softoes-util trust add": the program and the commands the parse reached.
std::string CommandLineName(const CLI::App& app, const Program& program) {
  std::string path;
  for (const CLI::App* at = Reached(app); at != nullptr && at->get_parent() != nullptr; at = at->get_parent()) {
    path = " " + at->get_name() + path;
  }
  return program.name + path;
}

std::string Join(const std::vector<std::string>& items) {
  std::string text;
  for (const std::string& item : items) text += (text.empty() ? "" : ", ") + item;
  return text;
}

// CLI11's texts that do not read as sentences, reworded.
std::string Reworded(const CLI::ParseError& error) {
  const std::string text = error.what();
  const std::string atMostOne = ": At Most 1 required but received ";
  const std::size_t at = text.find(atMostOne);
  if (dynamic_cast<const CLI::ArgumentMismatch*>(&error) != nullptr && at != std::string::npos) {
    return text.substr(0, at) + " is given " + text.substr(at + atMostOne.size()) + " times; give it once";
  }
  const std::size_t excludes = text.find(" excludes ");
  if (dynamic_cast<const CLI::ExcludesError*>(&error) != nullptr && excludes != std::string::npos) {
    return text.substr(0, excludes) + " and " + text.substr(excludes + 10) + " cannot be given together; give one";
  }
  return text;
}

// What the line lacks or has too much of, said as a sentence. CLI11's
// "A subcommand is required" becomes the commands there are, and says so
// when the word given is not one of them.
std::string UsageMessage(CLI::App& app, const Program& program, const CLI::ParseError& error) {
  CLI::App* reached = const_cast<CLI::App*>(Reached(app));
  const bool needsCommand = dynamic_cast<const CLI::RequiredError*>(&error) != nullptr &&
                            reached->get_require_subcommand_min() > 0 && reached->get_subcommands().empty();
  if (!needsCommand) return Reworded(error);
  std::vector<std::string> names;
  for (const CLI::App* sub : reached->get_subcommands([](CLI::App*) { return true; })) names.push_back(sub->get_name());
  const std::string where = CommandLineName(app, program);
  // A word that is no command of a group falls through to the top level,
  // which keeps it among what it did not expect.
  const std::vector<std::string> rest = app.remaining(true);
  if (!rest.empty() && !rest.front().empty() && rest.front()[0] != '-') {
    return "\"" + rest.front() + "\" is not a command of " + where + "; the commands are " + Join(names);
  }
  return where + " needs a command: " + Join(names);
}

}  // namespace

const char* ProjectVersion() { return ZMCLI_PROJECT_VERSION; }
const char* BuildCommit() { return ZMCLI_BUILD_COMMIT; }
std::string OpenSslVersion() { return OpenSSL_version(OPENSSL_VERSION); }

std::string VersionText(const Program& program) {
  return program.name + " " + ProjectVersion() + " (commit " + BuildCommit() + ")\n" + OpenSslVersion() +
         "\nOES interface sets: " + Join(program.interfaces) + "\n";
}

Json VersionJson(const Program& program) {
  Json version = Json::object();
  version["program"] = program.name;
  version["version"] = ProjectVersion();
  version["commit"] = BuildCommit();
  version["openssl"] = OpenSslVersion();
  version["interfaces"] = program.interfaces;
  version["exitStatus"] = kExitOk;
  return version;
}

void Prepare(CLI::App& app) {
  // Options are "--name" on every system: CLI11 would otherwise take an
  // argument such as "/work/doc.ofd" for a "/work" option on Windows. Both
  // settings pass to the commands added after.
  app.allow_windows_style_options(false);
  app.fallthrough();
  app.set_version_flag("--version", std::string(),
                       "Print the program's version and commit, its OpenSSL and the OES interface sets, and exit");
}

bool JsonRequested(int argc, const char* const* argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i] != nullptr ? argv[i] : "";
    if (argument == "--") return false;
    if (argument == "--json") return true;
  }
  return false;
}

std::optional<int> Parse(CLI::App& app, const Program& program, int argc, const char* const* argv, std::ostream& out,
                         std::ostream& err) {
  const bool json = JsonRequested(argc, argv);
  try {
    app.parse(argc, argv);
    return std::nullopt;
  } catch (const CLI::CallForVersion&) {
    if (json) {
      PrintJson(out, VersionJson(program));
    } else {
      out << VersionText(program);
    }
    return kExitOk;
  } catch (const CLI::Success& help) {
    app.exit(help, out, err);
    return kExitOk;
  } catch (const CLI::ParseError& error) {
    return ReportUsageError(app, program, json, UsageMessage(app, program, error), out, err);
  }
}

std::optional<int> Parse(CLI::App& app, const Program& program, const std::vector<std::string>& arguments,
                         std::ostream& out, std::ostream& err) {
  std::vector<const char*> pointers;
  for (const std::string& argument : arguments) pointers.push_back(argument.c_str());
  pointers.push_back(nullptr);
  return Parse(app, program, static_cast<int>(arguments.size()), pointers.data(), out, err);
}

int ReportUsageError(const CLI::App& app, const Program& program, bool json, const std::string& message,
                     std::ostream& out, std::ostream& err) {
  ErrorInfo error;
  error.message = message;
  ReportError(program.name, json, error, out, err);
  err << "Try \"" << CommandLineName(app, program) << " --help\".\n";
  return error.exitStatus;
}

}  // namespace zmcli
