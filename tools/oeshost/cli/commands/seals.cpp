// oeshost seals: the provider's seals, with --info their type, vendor,
// version and validity.
#include "ca_text.h"
#include "cli/commands/command.h"
#include "cli/report.h"
#include "cli/usage.h"
#include "zmcli/error_json.h"

namespace oeshost {
namespace {

class SealsCommand : public Command {
 public:
  using Command::Command;

  void Define(CLI::App& command) override {
    command.description("List the provider's seals");
    command.add_flag("--info", info, "Type, vendor, validity and layout of each seal");
  }

  int Run() override {
    std::unique_ptr<OesComponent> component = m_factory(globals);
    const std::vector<SealListEntry> seals = component->ListSeals();
    Json list = Json::array();
    if (!globals.json) m_out << CA_CountText(seals.size(), "seal", "seals") << "\n";
    for (const SealListEntry& seal : seals) {
      Json item{{"id", seal.id}, {"name", seal.name}};
      std::string line = seal.id + "  " + seal.name;
      if (info) {
        // Entries 0..12 of the host's seal information: esID, version,
        // vendor, type, name, certificates, created, valid from, valid to, ...
        const std::vector<std::string> fields = component->GetSealInfo(seal.id);
        auto field = [&](std::size_t i) { return i < fields.size() ? fields[i] : std::string(); };
        SealTypeJson(item, field(3));
        item["vendor"] = field(2);
        item["version"] = field(1);
        item["validStart"] = DateText(field(7));
        item["validEnd"] = DateText(field(8));
        line += "\n    type " + item["type"].get<std::string>() + ", vendor " + field(2) + ", version " + field(1) +
                ", valid " + DateText(field(7)) + " - " + DateText(field(8));
      }
      list.push_back(item);
      if (!globals.json) m_out << "  " << line << "\n";
    }
    if (globals.json) zmcli::PrintJson(m_out, Json{{"seals", list}, {"exitStatus", kExitValid}});
    return kExitValid;
  }

 private:
  bool info = false;
};

}  // namespace

std::unique_ptr<Command> MakeSeals(const CommandContext& context) { return std::make_unique<SealsCommand>(context); }

}  // namespace oeshost
