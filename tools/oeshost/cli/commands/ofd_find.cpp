// oeshost ofd find: where a text stands on the pages of documents, as page
// and box in millimetres: the places `ofd sign --keyword` stamps at.
#include "ca_text.h"
#include "cli/commands/command.h"
#include "cli/commands/common.h"
#include "cli/report.h"
#include "ofd/errors.h"
#include "ofd/ofd_xml.h"
#include "ofd/package.h"
#include "ofd/page_text.h"
#include "zmcli/error_json.h"

namespace oeshost {
namespace {

class OfdFindCommand : public Command {
 public:
  using Command::Command;

  void Define(CLI::App& command) override {
    command.description("Find a text on the pages of documents: page, box in millimetres, the text matched");
    command.add_option("text", text, "The text; white space is ignored in matching")->required();
    command.add_option("documents", documents, "OFD documents")->required();
  }

  int Run() override {
    CheckKeyword(text, "the text to find");
    Outcome outcome;
    Json documentsJson = Json::array();
    for (const std::string& path : documents) {
      try {
        const Package package = Package::ReadFile(path);
        const DocumentInfo document = ReadDocument(package, ReadOfdRoot(package).front().docRoot);
        const std::vector<TextOccurrence> found = FindText(package, document, text);
        if (found.empty()) {
          outcome.unreadable = true;
          const std::string message = package.DisplayName() + ": no occurrence of \"" + text + "\"";
          if (globals.json) {
            documentsJson.push_back({{"file", path}, {"occurrences", Json::array()}, {"error", message}});
          } else {
            m_err << "oeshost: " << message << "\n";
          }
          continue;
        }
        if (globals.json) {
          Json occurrences = Json::array();
          for (const TextOccurrence& occurrence : found) {
            occurrences.push_back({{"page", occurrence.page},
                                   {"pageRef", occurrence.pageId},
                                   {"box", FormatBox(occurrence.box)},
                                   {"text", occurrence.text}});
          }
          documentsJson.push_back({{"file", path}, {"occurrences", occurrences}, {"error", nullptr}});
        } else {
          m_out << "Document: " << path << "  (" << CA_CountText(found.size(), "occurrence", "occurrences") << ")\n";
          for (const TextOccurrence& occurrence : found) {
            m_out << "  page " << occurrence.page << " (id " << occurrence.pageId << ")  box "
                  << FormatBox(occurrence.box) << " mm  \"" << occurrence.text << "\"\n";
          }
        }
      } catch (const InputError& error) {
        outcome.unreadable = true;
        if (globals.json) {
          documentsJson.push_back({{"file", path}, {"occurrences", Json::array()}, {"error", error.what()}});
        } else {
          m_err << "oeshost: " << error.what() << "\n";
        }
      }
    }
    if (globals.json) {
      zmcli::PrintJson(m_out, Json{{"text", text}, {"documents", documentsJson}, {"exitStatus", outcome.Status()}});
    }
    return outcome.Status();
  }

 private:
  std::string text;
  std::vector<std::string> documents;
};

}  // namespace

std::unique_ptr<Command> MakeOfdFind(const CommandContext& context) {
  return std::make_unique<OfdFindCommand>(context);
}

}  // namespace oeshost
