// oeshost seal image: a seal's picture rendered as a PNG at its size in
// millimetres, from a seal file or from the provider.
#include "ofd/seal_image.h"

#include "cli/commands/command.h"
#include "cli/commands/common.h"
#include "cli/report.h"
#include "ofd/errors.h"
#include "ofd/file_io.h"
#include "ofd/ses_details.h"
#include "zmcli/error_json.h"
#include "zmcli/output.h"
#include "zmcli/validators.h"

namespace oeshost {
namespace {

// Gets a seal's picture with its size in millimetres, either from a local seal file or from the
// component, and renders it at the chosen dpi. Both sources fill the same SealPicture, so
// rendering, writing and reporting are shared from there on. The PNG is written before the report,
// which goes out as JSON or as a one-line note. Errors leave Run as exceptions, so its only return
// value is kExitValid.
class SealImageCommand : public Command {
 public:
  using Command::Command;

  void Define(CLI::App& command) override {
    command.description("Render the seal picture as PNG at its size in millimetres");
    AddSealSource(command, sealId, sealFile);
    zmcli::AddOutputOptions(command, &out, "The PNG to write; '-': standard output")->required();
    command.add_option("--dpi", dpi, "Pixels per inch (default 300)")
        ->check(zmcli::Between(1, kMaxDpi, "a resolution in dots per inch"));
    // Run relies on this check: it compares against "print" and "preview" only and treats any
    // other text as display.
    command.add_option("--flag", flag, "display, print or preview")
        ->check(zmcli::OneOf({"display", "print", "preview"}, "a rendering"));
  }

  int Run() override {
    // Comes before a file is read or a component created, so a refused combination costs nothing.
    // The PNG and the JSON report can both be headed for m_out; an empty string means there is no
    // clash.
    const std::string clash = zmcli::CheckOutputWithJson(out, globals.json, false);
    if (!clash.empty()) throw UsageError(clash);
    SealPicture picture;
    std::string source;
    // A seal file takes precedence, and on this path m_factory is not called, so a picture can be
    // rendered from a file with no component present.
    if (!sealFile.empty()) {
      const SealDescription seal = DescribeSeal(ReadLocalFile(sealFile, kMaxValueFile), sealFile);
      picture = SealPicture{seal.picture, static_cast<double>(seal.widthMm), static_cast<double>(seal.heightMm)};
      source = sealFile;
    } else {
      std::unique_ptr<OesComponent> component = m_factory(globals);
      const RenderFlag flags[] = {RenderFlag::kDisplay, RenderFlag::kPrint, RenderFlag::kPreview};
      // Indexes flags above, so the order of that array matters: "preview" gives 2 and picks
      // kPreview, "display" gives 0 and picks kDisplay.
      const std::size_t which = flag == "print" ? 1 : flag == "preview" ? 2 : 0;
      picture = component->GetSealPicture(sealId, flags[which]);
      source = sealId + " (provider)";
    }
    const RenderedImage image = RenderSealPicture(picture.image, picture.widthMm, picture.heightMm, dpi);
    std::string why;
    // Throwing here keeps the report below from announcing a PNG that was not written; why carries
    // the reason into the error message.
    if (!zmcli::WriteOutput(out, image.png, m_out, &why)) throw InputError(ErrorKind::kFileAccess, why);
    if (globals.json) {
      zmcli::PrintJson(m_out, Json{{"source", source},
                                   {"out", out.path},
                                   {"width", image.width},
                                   {"height", image.height},
                                   {"dpi", dpi},
                                   {"widthMm", picture.widthMm},
                                   {"heightMm", picture.heightMm},
                                   {"sourceFormat", image.sourceFormat},
                                   {"sourceWidth", image.sourceWidth},
                                   {"sourceHeight", image.sourceHeight},
                                   {"exitStatus", kExitValid}});
    } else {
      // The picture may be on standard output: the note goes beside it.
      (zmcli::IsStandardOutput(out.path) ? m_err : m_out)
          << "Wrote " << out.path << ": " << image.width << " x " << image.height << " px at " << dpi << " dpi ("
          << picture.widthMm << " x " << picture.heightMm << " mm), from a " << image.sourceFormat << " of "
          << image.sourceWidth << " x " << image.sourceHeight << " px\n";
    }
    return kExitValid;
  }

 private:
  std::string sealId;
  std::string sealFile;
  zmcli::OutputChoice out;
  // The help text of --dpi spells out the default as a number, so a change of kDefaultDpi needs
  // the same change there.
  int dpi = kDefaultDpi;
  // Used when --flag is not given; it should remain one of the names that option accepts.
  std::string flag = "display";
};

}  // namespace

std::unique_ptr<Command> MakeSealImage(const CommandContext& context) {
  return std::make_unique<SealImageCommand>(context);
}

}  // namespace oeshost
