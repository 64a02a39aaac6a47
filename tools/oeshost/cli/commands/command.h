// One command of oeshost: a file in this folder holds its help text, its
// options and what it runs; the command table in app.cpp names it. A new
// command is a new file, a Make function below and a row in that table.
#pragma once

#include <CLI/CLI.hpp>
#include <memory>
#include <ostream>

#include "cli/app.h"

namespace oeshost {

// What every command runs with. The global options are filled in by the
// same parse that fills the command's own.
struct CommandContext {
  const GlobalOptions& globals;
  std::ostream& out;
  std::ostream& err;
  const ComponentFactory& factory;
};

class Command {
 public:
  explicit Command(const CommandContext& context)
      : globals(context.globals), m_out(context.out), m_err(context.err), m_factory(context.factory) {}
  virtual ~Command() = default;
  Command(const Command&) = delete;
  Command& operator=(const Command&) = delete;

  // Gives the command's subcommand its help text and its options, bound to
  // this object's fields, and any check across options (run while parsing,
  // a usage error).
  virtual void Define(CLI::App& command) = 0;
  // Runs once the command line is parsed: the exit status, or one of the
  // errors app.cpp maps to one.
  virtual int Run() = 0;

 protected:
  const GlobalOptions& globals;
  std::ostream& m_out;
  std::ostream& m_err;
  const ComponentFactory& m_factory;
};

using MakeCommand = std::unique_ptr<Command> (*)(const CommandContext& context);

// The commands, one file each.
std::unique_ptr<Command> MakeProviders(const CommandContext& context);
std::unique_ptr<Command> MakeSeals(const CommandContext& context);
std::unique_ptr<Command> MakeSealShow(const CommandContext& context);
std::unique_ptr<Command> MakeSealImage(const CommandContext& context);
std::unique_ptr<Command> MakeDigest(const CommandContext& context);
std::unique_ptr<Command> MakeSign(const CommandContext& context);
std::unique_ptr<Command> MakeVerify(const CommandContext& context);
std::unique_ptr<Command> MakeOfdList(const CommandContext& context);
std::unique_ptr<Command> MakeOfdFind(const CommandContext& context);
std::unique_ptr<Command> MakeOfdVerify(const CommandContext& context);
std::unique_ptr<Command> MakeOfdSign(const CommandContext& context);

}  // namespace oeshost
