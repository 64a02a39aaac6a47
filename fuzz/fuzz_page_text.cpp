// The page text reader and what stands on it: a page's content read into
// positioned characters (delta lists, CTMs, nested PageBlocks, templates),
// a text looked for on it, and stamps laid out at that text and across the
// page's edge. Bad input may only ever end in an InputError; any other
// exception, a crash, a hang or a leak is a finding.
//
// The input's first line is the text to look for (and a delta list); the
// rest is the content of the document's one page, which is also its
// template page.
#include <cstddef>
#include <cstdint>
#include <string>

#include "ofd/errors.h"
#include "ofd/page_text.h"
#include "ofd/stamp_layout.h"

namespace {

const char kNs[] = "xmlns:ofd=\"http://www.ofdspec.org/2016\"";

oeshost::Package PackageOf(const std::string& content) {
  oeshost::ReadLimits limits;
  limits.maxEntrySize = 1u << 20;
  const std::string ofd = std::string("<ofd:OFD ") + kNs +
                          "><ofd:DocBody><ofd:DocRoot>Doc_0/Document.xml</ofd:DocRoot></ofd:DocBody></ofd:OFD>";
  const std::string document = std::string("<ofd:Document ") + kNs +
                               "><ofd:CommonData><ofd:PageArea><ofd:PhysicalBox>0 0 210 297</ofd:PhysicalBox>"
                               "</ofd:PageArea><ofd:TemplatePage ID=\"1\" BaseLoc=\"Tpl.xml\"/></ofd:CommonData>"
                               "<ofd:Pages><ofd:Page ID=\"2\" BaseLoc=\"Page.xml\"/></ofd:Pages></ofd:Document>";
  return oeshost::Package::FromEntries(
      "fuzz.ofd",
      {{"OFD.xml", ofd}, {"Doc_0/Document.xml", document}, {"Doc_0/Page.xml", content}, {"Doc_0/Tpl.xml", content}},
      limits);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::size_t newline = input.find('\n');
  const std::string needle = input.substr(0, newline);
  const std::string content = newline == std::string::npos ? std::string() : input.substr(newline + 1);
  oeshost::ExpandDeltas(needle, 64);
  try {
    const oeshost::XmlFile file("fuzz", content);
    std::vector<oeshost::Glyph> glyphs;
    oeshost::ReadContentText(file, glyphs);
    const std::optional<std::u32string> codes = oeshost::DecodeUtf8Text(needle);
    if (codes) oeshost::FindInGlyphs(glyphs, *codes);
  } catch (const oeshost::InputError&) {
  }
  try {
    const oeshost::Package package = PackageOf(content);
    const oeshost::DocumentInfo document = oeshost::ReadDocument(package, "Doc_0/Document.xml");
    oeshost::StampRequest request;
    request.keyword = oeshost::KeywordStamp{needle, 1, true, 1, -1};
    request.riding = oeshost::RidingStamp{};
    const oeshost::StampPlan plan = oeshost::PlanStamps(package, document, request);
    oeshost::PlaceStamps(package, plan, 42, 38);
  } catch (const oeshost::InputError&) {
  }
  return 0;
}
