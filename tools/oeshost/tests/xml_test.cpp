// The XML we read (structure errors, limits) and the XML we write: exact
// bytes, escaping, and the in-place edits that leave every other byte alone.
#include <gtest/gtest.h>

#include "ofd/ofd_xml.h"
#include "ofd/signer.h"
#include "ofd/xml_writer.h"
#include "test_support.h"

namespace oeshosttest {
namespace {

using oeshost::ErrorKind;
using oeshost::InputError;

// The `true` given to Open puts the namespace declaration on the root, ahead of its own
// attributes. Element names are passed without the prefix, and the writer adds `ofd:` itself.
TEST(XmlWriter, WritesExactBytes) {
  oeshost::XmlWriter writer;
  writer.Declaration();
  writer.Open("Root", {{"A", "1"}}, true);
  // Quotes stay as they are in text but become `&quot;` in the attribute below.
  writer.Leaf("Text", "a < b & c > d \"q\"");
  writer.Open("Inner");
  // Tab, newline and carriage return must be written as character references, because an XML
  // parser turns the literal characters into spaces inside an attribute. The apostrophe can stay,
  // since values are enclosed in double quotes.
  writer.Empty("Leaf", {{"Value", "x\"y<z>&\t\n\r'"}});
  // Closes take no name and end the innermost open element: first Inner, then Root.
  writer.Close();
  writer.Close();
  EXPECT_EQ(writer.Finish(),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<ofd:Root xmlns:ofd=\"http://www.ofdspec.org/2016\" A=\"1\">\n"
            "  <ofd:Text>a &lt; b &amp; c &gt; d \"q\"</ofd:Text>\n"
            "  <ofd:Inner>\n"
            "    <ofd:Leaf Value=\"x&quot;y&lt;z&gt;&amp;&#9;&#10;&#13;'\"/>\n"
            "  </ofd:Inner>\n"
            "</ofd:Root>\n");
}

// Complements the exact-byte test by passing the writer's output through the reader, so an escape
// that looks right but reads back differently is caught.
TEST(XmlWriter, EscapedValuesReadBackUnchanged) {
  // The last three bytes are one character in UTF-8; they must come through whole, next to the
  // characters that need escaping.
  const std::string tricky = "a&b<c>\"d\" 'e'\tf\ng\rh \xE4\xB8\xAD";
  oeshost::XmlWriter writer;
  writer.Open("R", {{"V", tricky}}, true);
  writer.Leaf("T", "x&<y>\t\"z\"\n");
  const oeshost::XmlFile file("test", writer.Finish());
  // A missing attribute becomes an empty string, which differs from `tricky` and so fails the
  // check instead of reading an empty optional.
  EXPECT_EQ(file.Attribute(file.Root(), "V").value_or(""), tricky);
  EXPECT_EQ(std::string(oeshost::Child(file.Root(), "T").text().get()), "x&<y>\t\"z\"\n");
}

TEST(XmlWriter, RefusesWhatXmlCannotCarry) {
  // In order: a NUL, a control character, a two-byte sequence cut short, an overlong form of "/",
  // the surrogate U+D800 and the noncharacter U+FFFF. The first needs its length given, as a
  // literal would otherwise end at the NUL.
  const std::string bad[] = {std::string("a\0b", 3), "bell\x07", "\xC3", "\xC0\xAF", "\xED\xA0\x80", "\xEF\xBF\xBF"};
  for (const std::string& text : bad) {
    SCOPED_TRACE(testing::PrintToString(text));
    // Text and attribute escaping are separate functions, so each has to refuse every sample on
    // its own.
    EXPECT_THROW(oeshost::EscapeXmlText(text), InputError);
    EXPECT_THROW(oeshost::EscapeXmlAttribute(text), InputError);
  }
}

// Pins the order of elements and attributes as well as their content: Version is written before
// Company although the input lists the company first.
TEST(SignatureXmlWriter, WritesTheSignatureFileExactly) {
  oeshost::SignatureXmlInput input;
  // The empty fourth value produces no attribute at all, rather than one with an empty value.
  input.provider = {"soft & co", "Company \"Q\"", "1.0", ""};
  input.signatureMethod = "1.2.156.10197.1.501";
  input.signatureDateTime = "2026-01-02 03:04:05";
  input.references = {{"/OFD.xml", "AAAA"}, {"/Doc_0/Document.xml", "BBBB"}};
  // The second box is 40 wide and starts at -32, so 32 of it lies left of the page. Its clip
  // therefore starts at 32 and keeps 40 - 32 = 8. The first stamp has an empty clip, and its Clip
  // attribute is left out.
  input.stamps = {{"1", "3", "50 60 40 30", ""}, {"2", "5", "-32 133.5 40 30", "32 0 8 30"}};
  input.sealLoc = "/Doc_0/Signs/Sign_0/Seal.esl";
  input.signedValueLoc = "/Doc_0/Signs/Sign_0/SignedValue.dat";
  EXPECT_EQ(oeshost::WriteSignatureXml(input),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<ofd:Signature xmlns:ofd=\"http://www.ofdspec.org/2016\">\n"
            "  <ofd:SignedInfo>\n"
            "    <ofd:Provider ProviderName=\"soft &amp; co\" Version=\"1.0\" Company=\"Company &quot;Q&quot;\"/>\n"
            "    <ofd:SignatureMethod>1.2.156.10197.1.501</ofd:SignatureMethod>\n"
            "    <ofd:SignatureDateTime>2026-01-02 03:04:05</ofd:SignatureDateTime>\n"
            "    <ofd:References CheckMethod=\"1.2.156.10197.1.401\">\n"
            "      <ofd:Reference FileRef=\"/OFD.xml\">\n"
            "        <ofd:CheckValue>AAAA</ofd:CheckValue>\n"
            "      </ofd:Reference>\n"
            "      <ofd:Reference FileRef=\"/Doc_0/Document.xml\">\n"
            "        <ofd:CheckValue>BBBB</ofd:CheckValue>\n"
            "      </ofd:Reference>\n"
            "    </ofd:References>\n"
            "    <ofd:StampAnnot ID=\"1\" PageRef=\"3\" Boundary=\"50 60 40 30\"/>\n"
            "    <ofd:StampAnnot ID=\"2\" PageRef=\"5\" Boundary=\"-32 133.5 40 30\" Clip=\"32 0 8 30\"/>\n"
            "    <ofd:Seal>\n"
            "      <ofd:BaseLoc>/Doc_0/Signs/Sign_0/Seal.esl</ofd:BaseLoc>\n"
            "    </ofd:Seal>\n"
            "  </ofd:SignedInfo>\n"
            "  <ofd:SignedValue>/Doc_0/Signs/Sign_0/SignedValue.dat</ofd:SignedValue>\n"
            "</ofd:Signature>\n");
}

// Each case checks the kind of error, the package and entry named at the start of the message, and
// a phrase telling what was wrong.
TEST(XmlRead, ReportsStructureErrorsWithFileAndPlace) {
  struct Case {
    const char* what;
    std::string signatureXml;
    ErrorKind kind;
    const char* says;
  };
  const std::string open = "<ofd:Signature xmlns:ofd=\"http://www.ofdspec.org/2016\">";
  // The smallest SignedInfo these cases use; combined with `open`, it leaves SignedValue as the
  // part that is absent or too long.
  const std::string info = "<ofd:SignedInfo><ofd:Provider ProviderName=\"p\"/><ofd:References/></ofd:SignedInfo>";
  // The first four are errors of structure, the last two are well-formed but exceed a length
  // limit, which has its own error kind. The root in the second case uses an undeclared prefix,
  // yet the expected complaint is about its name.
  const Case cases[] = {
      {"not well-formed", open + "<ofd:SignedInfo>", ErrorKind::kBadXml, "not well-formed XML at byte"},
      {"another root", "<ofd:Other/>", ErrorKind::kBadXml, "not <Signature>"},
      {"no SignedValue", open + info + "</ofd:Signature>", ErrorKind::kBadXml, "no SignedValue"},
      {"no Provider", open + "<ofd:SignedInfo><ofd:References/></ofd:SignedInfo><ofd:SignedValue>v</ofd:SignedValue></ofd:Signature>",
       ErrorKind::kBadXml, "no Provider"},
      {"huge attribute",
       open + "<ofd:SignedInfo><ofd:Provider ProviderName=\"" + std::string(100000, 'x') +
           "\"/><ofd:References/></ofd:SignedInfo><ofd:SignedValue>v</ofd:SignedValue></ofd:Signature>",
       ErrorKind::kValueTooLong, "attribute ProviderName"},
      {"huge text", open + info + "<ofd:SignedValue>" + std::string(5000, 'v') + "</ofd:SignedValue></ofd:Signature>",
       ErrorKind::kValueTooLong, "text of <ofd:SignedValue>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const oeshost::Package package = PackageOf({{"Doc_0/Signs/Sign_0/Signature.xml", c.signatureXml}});
    try {
      // Loading and parsing both belong inside the try block, since malformed XML and missing
      // elements may be reported at different stages.
      oeshost::ParseSignatureXml(oeshost::XmlFile(package, "Doc_0/Signs/Sign_0/Signature.xml"));
      ADD_FAILURE() << "parsed";
    } catch (const InputError& error) {
      EXPECT_EQ(error.Kind(), c.kind);
      const std::string message = error.what();
      // A search limited to position 0 tests for a prefix. The message shows the entry with a
      // leading slash, though the archive name has none.
      EXPECT_EQ(message.rfind("test.ofd: /Doc_0/Signs/Sign_0/Signature.xml: ", 0), 0u) << message;
      EXPECT_NE(message.find(c.says), std::string::npos) << message;
    }
  }
}

// Both spellings of Provider must give the same fields, and names without a namespace prefix are
// accepted too.
TEST(XmlRead, ProviderFromAttributesOrChildElements) {
  const std::string open = "<Signature><SignedInfo>";
  const std::string rest = "<References/></SignedInfo><SignedValue>v</SignedValue></Signature>";
  const oeshost::XmlFile attributes("a", open + "<Provider ProviderName=\"n\" Company=\"c\" Version=\"1\" ProtocolVer=\"2\"/>" + rest);
  const oeshost::XmlFile children("b", open + "<Provider><ProviderName>n</ProviderName><Company>c</Company><Version>1</Version></Provider>" + rest);
  for (const oeshost::XmlFile* file : {&attributes, &children}) {
    const oeshost::SignatureXml xml = oeshost::ParseSignatureXml(*file);
    EXPECT_EQ(xml.provider.name, "n");
    EXPECT_EQ(xml.provider.company, "c");
    EXPECT_EQ(xml.provider.version, "1");
    // Without a CheckMethod attribute the field stays unset, so a caller can tell "not stated"
    // from a stated method.
    EXPECT_FALSE(xml.checkMethod);
  }
}

TEST(XmlRead, PageAreasComeFromThePageElseTheDocument) {
  const oeshost::Package package = PackageOf(SmallDocument(2));
  const oeshost::DocumentInfo document = oeshost::ReadDocument(package, "Doc_0/Document.xml");
  // Has to be an ASSERT: the lines below index `pages[1]`, which would be out of range if reading
  // found fewer pages.
  ASSERT_EQ(document.pages.size(), 2u);
  // SmallDocument numbers pages 2 * i + 1, so index 1 has ID 3.
  EXPECT_EQ(document.pages[1].id, "3");
  // The page's BaseLoc is "Pages/Page_1/Content.xml"; it is resolved against the folder of
  // Document.xml, giving the Doc_0 prefix.
  EXPECT_EQ(document.pages[1].entry, "Doc_0/Pages/Page_1/Content.xml");
  EXPECT_EQ(oeshost::FormatBox(oeshost::PageArea(package, document, document.pages[0])), "0 0 210 297");
  EXPECT_EQ(oeshost::FormatBox(oeshost::PageArea(package, document, document.pages[1])), "0 0 100 100");
}

TEST(XmlRead, BoxesAndNumbers) {
  // A comma separates as well as a space does, and extra spaces at the ends or between numbers are
  // ignored.
  EXPECT_EQ(oeshost::FormatBox(*oeshost::ParseBox(" 1.5 2,3  4.25 ")), "1.5 2 3 4.25");
  // Refused are a wrong count of numbers, words, a negative width, and values that are not finite,
  // even though "nan" and "inf" are forms number parsers commonly accept.
  for (const char* bad : {"", "1 2 3", "1 2 3 4 5", "a b c d", "1 2 -3 4", "1 2 nan 4", "1 2 inf 4"}) {
    EXPECT_FALSE(oeshost::ParseBox(bad)) << bad;
  }
  EXPECT_EQ(oeshost::FormatNumber(50), "50");
  // Three decimals are kept and trailing zeros dropped.
  EXPECT_EQ(oeshost::FormatNumber(0.1250001), "0.125");
  // Rounding gives zero here, and the sign must go with it: "-0" would be wrong.
  EXPECT_EQ(oeshost::FormatNumber(-0.0001), "0");
}

TEST(XmlEdit, AddsTheSignatureListToOfdXmlLeavingOtherBytesAlone) {
  // The ">" inside the attribute value catches an edit that looks for the end of a tag by its
  // first ">". The comment and uneven spacing would be lost if the file were parsed and written
  // anew.
  const std::string before = "<?xml version=\"1.0\"?>\n<ofd:OFD xmlns:ofd=\"x\">\n <ofd:DocBody a=\"1>\">\n  "
                             "<ofd:DocRoot>Doc_0/Document.xml</ofd:DocRoot>\n <!-- kept --> </ofd:DocBody>\n</ofd:OFD>\n";
  const oeshost::Package package = PackageOf({{"OFD.xml", before}});
  const std::string after = oeshost::AddSignaturesToOfdXml(package, 0, "/Doc_0/Signs/Signatures.xml");
  const std::string inserted = "<ofd:Signatures>/Doc_0/Signs/Signatures.xml</ofd:Signatures>";
  // The expected text is the original with one insertion just before the closing DocBody tag, so a
  // change to any other byte fails.
  EXPECT_EQ(after, std::string(before).insert(before.find("</ofd:DocBody>"), inserted));
}

TEST(XmlEdit, ExtendsTheSignatureListLeavingOtherBytesAlone) {
  struct Case {
    const char* what;
    std::string before;
    std::string expected;
  };
  const std::string entry = "<ofd:Signature ID=\"s002\" Type=\"Seal\" BaseLoc=\"/Doc_0/Signs/Sign_1/Signature.xml\"/>";
  // MaxSignId is replaced along with the spaces around its text, or added as first child where
  // missing. New elements take the root's prefix, or none if it has none. An empty root is opened
  // into a start and end tag to hold them.
  const Case cases[] = {
      {"with MaxSignId",
       "<ofd:Signatures xmlns:ofd=\"x\">\n<ofd:MaxSignId> s001 </ofd:MaxSignId>\n<ofd:Signature ID=\"s001\" BaseLoc=\"a\"/>\n</ofd:Signatures>",
       "<ofd:Signatures xmlns:ofd=\"x\">\n<ofd:MaxSignId>s002</ofd:MaxSignId>\n<ofd:Signature ID=\"s001\" BaseLoc=\"a\"/>\n" +
           entry + "\n</ofd:Signatures>"},
      {"without MaxSignId", "<Signatures><Signature ID=\"s001\" BaseLoc=\"a\"/></Signatures>",
       "<Signatures><MaxSignId>s002</MaxSignId><Signature ID=\"s001\" BaseLoc=\"a\"/><Signature ID=\"s002\" Type=\"Seal\" "
       "BaseLoc=\"/Doc_0/Signs/Sign_1/Signature.xml\"/>\n</Signatures>"},
      {"empty element", "<ofd:Signatures xmlns:ofd=\"x\"/>",
       "<ofd:Signatures xmlns:ofd=\"x\"><ofd:MaxSignId>s002</ofd:MaxSignId>" + entry + "\n</ofd:Signatures>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const oeshost::Package package = PackageOf({{"Signatures.xml", c.before}});
    // The last argument is the new MaxSignId, passed separately from the entry's own ID.
    EXPECT_EQ(oeshost::AddSignatureToList(package, "Signatures.xml",
                                          {"s002", "Seal", "/Doc_0/Signs/Sign_1/Signature.xml", ""}, "s002"),
              c.expected);
  }
}

// The next ID is one above the highest number found in MaxSignId or the list, keeping the prefix
// and zero padding in use.
TEST(SignatureIds, FollowTheFormInUse) {
  using oeshost::SignatureEntry;
  EXPECT_EQ(oeshost::NextSignatureId("", {}), "s001");
  EXPECT_EQ(oeshost::NextSignatureId("s003", {}), "s004");
  EXPECT_EQ(oeshost::NextSignatureId("7", {}), "8");
  // The list wins when MaxSignId lags behind: 9 is above 1, so 10 follows, still padded to three
  // digits.
  EXPECT_EQ(oeshost::NextSignatureId("s001", {SignatureEntry{"s009", "", "", ""}}), "s010");
  // Padding is a minimum width, so the number may grow past it.
  EXPECT_EQ(oeshost::NextSignatureId("s999", {}), "s1000");
  // An ID without a number gives nothing to count from, and numbering begins as for an empty list.
  EXPECT_EQ(oeshost::NextSignatureId("", {SignatureEntry{"abc", "", "", ""}}), "s001");
}

}  // namespace
}  // namespace oeshosttest
