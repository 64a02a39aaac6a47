// oeshost digest: the component's digest of a file or of hex bytes, with
// its own method or the one named.
#include "ofd/digest.h"

#include "cli/commands/command.h"
#include "cli/commands/common.h"
#include "cli/report.h"
#include "ofd/file_io.h"
#include "zmcli/error_json.h"
#include "zmcli/validators.h"

namespace oeshost {
namespace {

class DigestCommand : public Command {
 public:
  using Command::Command;

  void Define(CLI::App& command) override {
    command.description("The component's digest of a file or of hex bytes");
    auto* file = command.add_option("--file", inputFile, "The data to digest");
    auto* hex = command.add_option("--hex", digestHex, "The data as hex");
    zmcli::RequireOneOf(command, file, hex, "give --file F or --hex H");
    command.add_option("--method", method, "The digest method (default the component's)");
  }

  int Run() override {
    const std::string data = inputFile.empty() ? DecodeHex(digestHex, "--hex") : ReadLocalFile(inputFile, kMaxDataFile);
    std::unique_ptr<OesComponent> component = m_factory(globals);
    const std::string usedMethod = method.empty() ? component->GetDigestMethod() : method;
    const std::string digest = component->DigestWith(data, method);
    if (globals.json) {
      zmcli::PrintJson(m_out, Json{{"method", usedMethod},
                                   {"length", data.size()},
                                   {"digest", HexEncode(digest)},
                                   {"exitStatus", kExitValid}});
    } else {
      m_out << HexEncode(digest) << "\n";
    }
    return kExitValid;
  }

 private:
  std::string inputFile;
  std::string digestHex;
  std::string method;
};

}  // namespace

std::unique_ptr<Command> MakeDigest(const CommandContext& context) { return std::make_unique<DigestCommand>(context); }

}  // namespace oeshost
