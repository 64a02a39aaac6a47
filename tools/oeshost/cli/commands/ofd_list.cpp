// oeshost ofd list: the signatures and stamps of documents, unchecked.
#include "cli/commands/command.h"
#include "cli/commands/common.h"
#include "cli/report.h"
#include "ofd/errors.h"
#include "ofd/package.h"
#include "ofd/stamp_layout.h"
#include "ofd/verifier.h"
#include "zmcli/error_json.h"

namespace oeshost {
namespace {

class OfdListCommand : public Command {
 public:
  using Command::Command;

  void Define(CLI::App& command) override {
    command.description("Signatures and stamps of documents, unchecked");
    command.add_option("documents", documents, "OFD documents")->required();
  }

  int Run() override {
    Outcome outcome;
    Json documentsJson = Json::array();
    for (const std::string& path : documents) {
      try {
        const Package package = Package::ReadFile(path);
        DocumentReport report = ListSignatures(package);
        NumberStampPages(package, report);
        outcome.unreadable |= report.unreadable;
        outcome.indeterminate |= report.signatures.empty();
        if (globals.json) {
          documentsJson.push_back(DocumentJson(report, true));
        } else {
          PrintDocument(m_out, report, true, globals.verbose);
        }
      } catch (const InputError& error) {
        outcome.unreadable = true;
        ReportUnreadable(globals, m_err, documentsJson, path, error.what());
      }
    }
    if (globals.json) zmcli::PrintJson(m_out, Json{{"documents", documentsJson}, {"exitStatus", outcome.Status()}});
    return outcome.Status();
  }

 private:
  std::vector<std::string> documents;
};

}  // namespace

std::unique_ptr<Command> MakeOfdList(const CommandContext& context) {
  return std::make_unique<OfdListCommand>(context);
}

}  // namespace oeshost
