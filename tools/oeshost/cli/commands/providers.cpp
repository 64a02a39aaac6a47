// oeshost providers: every component file on the path, what loaded (with
// its company and version) and why the rest did not.
#include "ca_text.h"
#include "cli/commands/command.h"
#include "cli/commands/common.h"
#include "cli/host.h"
#include "cli/pin.h"
#include "cli/report.h"
#include "zmcli/error_json.h"

namespace oeshost {
namespace {

// Loads the host once, then takes two lists from it: a line for each component file and the names
// of the available providers. Both go out either as one JSON object or as text. For a loaded line,
// AddProviderInfo goes back through the host's device for company, version and type, so the host
// has to live until the last line is written. The exit status rests on the provider names alone,
// so skipped files do not make the command fail while one provider is available.
class ProvidersCommand : public Command {
 public:
  using Command::Command;

  void Define(CLI::App& command) override {
    command.description("List every component on the path: what loaded and why the rest did not");
  }

  int Run() override {
    // The lambda captures this and builds the PinSource only when it is called, so the command
    // must outlive the host; as a local of Run, the host keeps to that.
    OesHost host(HostOptionsFor(globals), [this](const std::string& whose) { return ReadPin(Pins(), whose); });
    host.Load();
    const std::vector<ComponentLine> lines = host.ComponentLines();
    const std::vector<std::string> names = host.ProviderNames();
    if (globals.json) {
      Json components = Json::array();
      for (const ComponentLine& line : lines) {
        Json item;
        item["path"] = line.path;
        item["status"] = line.loaded ? "loaded" : "skipped";
        item["name"] = line.name;
        item["interface"] = line.interface;
        item["protocolVersion"] = line.protocol;
        item["reason"] = line.reason;
        item["lacks"] = line.lacking;
        // Skipped lines have no provider to ask, so their objects carry no company, version or
        // type, and consumers of the JSON must allow for that.
        if (line.loaded) AddProviderInfo(host, line.name, item);
        components.push_back(item);
      }
      Json json;
      json["oesPath"] = OesPathFor(globals);
      json["providers"] = names;
      json["components"] = components;
      // Must stay the same choice as the return at the end of Run: with two files skipped and no
      // provider, both give kExitComponent.
      json["exitStatus"] = names.empty() ? kExitComponent : kExitValid;
      zmcli::PrintJson(m_out, json);
    } else {
      m_out << "OES path: " << Or(OesPathFor(globals), "(none)") << "\n";
      if (lines.empty()) m_out << "No OES component files found.\n";
      for (const ComponentLine& line : lines) {
        if (line.loaded) {
          Json item;
          AddProviderInfo(host, line.name, item);
          m_out << "loaded   " << line.name << "  (" << line.interface << " interface, protocol " << line.protocol
                << ")  company: " << item.value("company", "") << "  version: " << item.value("version", "")
                << "\n         " << line.path << "\n";
          if (globals.verbose > 0) m_out << "         lacks: " << ListOr(line.lacking, "nothing") << "\n";
        } else {
          m_out << "skipped  " << line.path << "\n         " << line.reason << "\n";
        }
      }
      m_out << CA_CountText(names.size(), "provider", "providers") << " available\n";
    }
    return names.empty() ? kExitComponent : kExitValid;
  }

 private:
  static std::string Or(const std::string& text, const char* fallback) { return text.empty() ? fallback : text; }

  PinSource Pins() const { return PinSource{globals.pinEnv, globals.pinFile}; }

  // Finds the provider by name and uses one call context for the lookup and the queries. Without a
  // handle it returns before touching item, so in JSON mode the fields set by the caller remain.
  void AddProviderInfo(OesHost& host, const std::string& name, Json& item) {
    ZMCallContext context;
    OESPLUGIN_HANDLE handle = host.Device().GetOESPlugin(&context, CCA_String(name), nullptr);
    if (!handle) return;
    item["company"] = host.Device().GetCompany(&context, handle).Bytes();
    item["version"] = host.Device().GetVersion(&context, handle).Bytes();
    const int type = host.Device().GetOESType(&context, handle);
    // Type 0 is labelled "none"; another value gets a "v" in front, so 4 becomes "v4".
    TypeJson(item, type, type == 0 ? "none" : "v" + std::to_string(type));
  }
};

}  // namespace

std::unique_ptr<Command> MakeProviders(const CommandContext& context) {
  return std::make_unique<ProvidersCommand>(context);
}

}  // namespace oeshost
