// Reading page text: delta lists, where each character stands (deltas,
// "g" repetitions, CTMs, TextCodes that go on from the one before, nested
// PageBlocks), which characters make a line, the search over them, the
// text of a document made by another producer, and bad input.
#include "ofd/page_text.h"

#include <gtest/gtest.h>

#include "ofd/errors.h"
#include "test_support.h"

namespace oeshosttest {
namespace {

using oeshost::Glyph;

// Bound to the prefix ofd, which the Page and Text helpers use on their elements, so every
// fragment they wrap parses as one well-formed page.
const std::string kNs = "xmlns:ofd=\"http://www.ofdspec.org/2016\"";

// Wraps a layer's content in the smallest page the reader takes, so that a case need only spell
// out the objects it is about.
std::string Page(const std::string& layer) {
  return "<ofd:Page " + kNs + "><ofd:Content><ofd:Layer ID=\"1\">" + layer + "</ofd:Layer></ofd:Content></ofd:Page>";
}

// One TextObject at 10,20 with size 4 (so half an em is 2 mm).
std::string Text(const std::string& codes, const std::string& attributes = "") {
  // The size of 4 fixes the numbers the cases below expect: a Latin letter advances 2 mm, a CJK
  // character 4 mm, and a box is 4 mm high. The attributes are pasted in after Size, so they must
  // begin with a blank.
  return "<ofd:TextObject ID=\"2\" Boundary=\"10 20 100 10\" Size=\"4\"" + attributes + ">" + codes +
         "</ofd:TextObject>";
}

// Runs the reader over one layer and returns its characters in reading order. Bad input leaves as
// the reader's exception, which the error test relies on.
std::vector<Glyph> Glyphs(const std::string& layer) {
  // The name given here is what error messages begin with; the bad-input test looks for "page: "
  // at the very start.
  const oeshost::XmlFile file("page", Page(layer));
  std::vector<Glyph> glyphs;
  oeshost::ReadContentText(file, glyphs);
  return glyphs;
}

TEST(PageText, DeltaListsAndTheirRepetitions) {
  struct Case {
    const char* text;
    std::size_t limit;
    // An empty optional stands for a malformed list, which is a different answer from an empty
    // list of deltas.
    std::optional<std::vector<double>> deltas;
  };
  // In "g 3 2.5" the count comes first and the value second, giving 2.5 three times. In "1 g 2 3
  // 4" the repetition covers only the 3, so the result is 1, 3, 3, 4. A count of 0 adds nothing,
  // and the limit of 2 ends the reading before "bad" is reached.
  const Case cases[] = {
      {"", 5, std::vector<double>{}},
      {"1 2.5 -3", 5, std::vector<double>{1, 2.5, -3}},
      {"g 3 2.5", 5, std::vector<double>{2.5, 2.5, 2.5}},
      {"1 g 2 3 4", 9, std::vector<double>{1, 3, 3, 4}},
      {"g 0 5 1", 5, std::vector<double>{1}},
      {"1,2", 5, std::vector<double>{1, 2}},
      {"1 2 3", 2, std::vector<double>{1, 2}},                 // no more than the characters need
      {"g 1000000000000 1", 3, std::vector<double>{1, 1, 1}},  // a huge count expands to the limit only
      {"1 2 bad", 2, std::vector<double>{1, 2}},               // what is never needed is not read
      {"g 2", 5, std::nullopt},
      {"g -1 2", 5, std::nullopt},
      {"g 1.5 2", 5, std::nullopt},
      {"g x 2", 5, std::nullopt},
      {"G 2 2", 5, std::nullopt},
      {"1 nan", 5, std::nullopt},
      {"1 2x", 5, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(oeshost::ExpandDeltas(c.text, c.limit), c.deltas);
  }
}

// Each case checks one character's box, written as x, y, width and height in page millimetres, so
// a mistake in the advance, the baseline or the matrix shows up as a wrong number.
TEST(PageText, CharactersStandWhereTheirNumbersPutThem) {
  struct Case {
    const char* what;
    std::string layer;
    std::size_t count;  // characters read
    // Which of the characters read has its box compared; it must be below count unless count is 0.
    std::size_t index;
    const char* box;
  };
  // For "ab" at X 1, Y 4 the second letter stands at 10 + 1 + 2 = 13, and its top is 20 + 4 - 0.8
  // * 4 = 20.8. With the deltas 1, 3, 3 the fourth letter starts at 11 + 7 = 18. The quarter turn
  // sends x 0 to 2 and y 0.8 to 4.8 to x -4.8 to -0.8 and y 0 to 2, which the Boundary moves to
  // 45.2 and 50.
  const Case cases[] = {
      {"half an em for Latin letters", Text("<ofd:TextCode X=\"1\" Y=\"4\">ab</ofd:TextCode>"), 2, 1, "13 20.8 2 4"},
      {"one em for CJK", Text("<ofd:TextCode X=\"1\" Y=\"4\">盖章</ofd:TextCode>"), 2, 1, "15 20.8 4 4"},
      {"a delta is the advance and the width",
       Text("<ofd:TextCode X=\"1\" Y=\"4\" DeltaX=\"1 g 2 3\">abcd</ofd:TextCode>"), 4, 1, "12 20.8 3 4"},
      {"g repetitions", Text("<ofd:TextCode X=\"1\" Y=\"4\" DeltaX=\"1 g 2 3\">abcd</ofd:TextCode>"), 4, 3,
       "18 20.8 2 4"},
      {"DeltaY", Text("<ofd:TextCode X=\"1\" Y=\"4\" DeltaY=\"2\">ab</ofd:TextCode>"), 2, 1, "13 22.8 2 4"},
      {"a negative delta keeps the estimated width",
       Text("<ofd:TextCode X=\"1\" Y=\"4\" DeltaX=\"-1\">ab</ofd:TextCode>"), 2, 0, "11 20.8 2 4"},
      {"a TextCode without X and Y goes on",
       Text("<ofd:TextCode X=\"1\" Y=\"4\">ab</ofd:TextCode><ofd:TextCode>c</ofd:TextCode>"), 3, 2, "15 20.8 2 4"},
      {"a TextCode with X only keeps Y",
       Text("<ofd:TextCode X=\"1\" Y=\"4\">a</ofd:TextCode><ofd:TextCode X=\"50\">b</ofd:TextCode>"), 2, 1,
       "60 20.8 2 4"},
      {"a quarter turn",
       "<ofd:TextObject ID=\"3\" Boundary=\"50 50 10 10\" CTM=\"0 1 -1 0 0 0\" Size=\"4\">"
       "<ofd:TextCode X=\"0\" Y=\"4\">a</ofd:TextCode></ofd:TextObject>",
       1, 0, "45.2 50 4 2"},
      {"scaled by two", Text("<ofd:TextCode X=\"0\" Y=\"4\">a</ofd:TextCode>", " CTM=\"2 0 0 2 0 0\""), 1, 0,
       "10 21.6 4 8"},
      {"nested PageBlocks",
       "<ofd:PageBlock ID=\"4\"><ofd:PathObject ID=\"5\" Boundary=\"0 0 1 1\"/><ofd:PageBlock ID=\"6\">" +
           Text("<ofd:TextCode X=\"1\" Y=\"4\">ab</ofd:TextCode>") + "</ofd:PageBlock></ofd:PageBlock>",
       2, 0, "11 20.8 2 4"},
      {"a byte that is not UTF-8 is one character",
       Text("<ofd:TextCode X=\"1\" Y=\"4\">a\xFF"
            "b</ofd:TextCode>"),
       3, 2, "15 20.8 2 4"},
      {"CDATA", Text("<ofd:TextCode X=\"1\" Y=\"4\"><![CDATA[a<b]]></ofd:TextCode>"), 3, 1, "13 20.8 2 4"},
      {"an empty TextCode", Text("<ofd:TextCode X=\"1\" Y=\"4\"/>"), 0, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<Glyph> glyphs = Glyphs(c.layer);
    // The count has to hold before the index is used, or the access below would run past the end
    // of the vector.
    ASSERT_EQ(glyphs.size(), c.count);
    // The empty TextCode yields no characters, so there is no box to compare.
    if (c.count) {
      EXPECT_EQ(oeshost::FormatBox(glyphs[c.index].box), c.box);
    }
  }
}

// A needle can only be found within one line, so the number of matches shows whether the reader
// joined two pieces or kept them apart.
TEST(PageText, ALineRunsAcrossTextCodesAndObjectsButNotAcrossLines) {
  // Builds a TextObject with its own Boundary and, where given, a CTM, since these cases depend on
  // how two objects stand to each other, which the fixed Text helper cannot express.
  auto object = [](const std::string& id, const std::string& boundary, const std::string& codes,
                   const std::string& ctm = "") {
    return "<ofd:TextObject ID=\"" + id + "\" Boundary=\"" + boundary + "\" Size=\"4\"" +
           (ctm.empty() ? "" : " CTM=\"" + ctm + "\"") + ">" + codes + "</ofd:TextObject>";
  };
  struct Case {
    const char* what;
    std::string layer;
    std::u32string needle;
    std::size_t found;
  };
  // At size 4 a baseline 1 mm lower still belongs to the line, while 2 mm lower starts another. In
  // the case of another direction the second object begins at 4,4, just where "ab" ends, so only
  // its turned matrix keeps the two apart. Five letters "a" hold "aa" twice, the fifth being left
  // over.
  const Case cases[] = {
      {"across two TextCodes",
       object("1", "0 0 100 10",
              "<ofd:TextCode X=\"0\" Y=\"4\">ab</ofd:TextCode><ofd:TextCode X=\"4\" Y=\"4\">cd</ofd:TextCode>"),
       U"bc", 1},
      {"across two TextObjects",
       object("1", "0 0 10 10", "<ofd:TextCode X=\"0\" Y=\"4\">ab</ofd:TextCode>") +
           object("2", "4 0 10 10", "<ofd:TextCode X=\"0\" Y=\"4\">cd</ofd:TextCode>"),
       U"abcd", 1},
      {"the baseline a little off",
       object("1", "0 0 100 10",
              "<ofd:TextCode X=\"0\" Y=\"4\">ab</ofd:TextCode><ofd:TextCode X=\"4\" Y=\"5\">cd</ofd:TextCode>"),
       U"bc", 1},
      {"the next line",
       object("1", "0 0 100 10",
              "<ofd:TextCode X=\"0\" Y=\"4\">ab</ofd:TextCode><ofd:TextCode X=\"4\" Y=\"6\">cd</ofd:TextCode>"),
       U"bc", 0},
      {"going back to the left",
       object("1", "50 0 10 10", "<ofd:TextCode X=\"0\" Y=\"4\">ab</ofd:TextCode>") +
           object("2", "0 0 10 10", "<ofd:TextCode X=\"0\" Y=\"4\">cd</ofd:TextCode>"),
       U"bc", 0},
      {"another direction",
       object("1", "0 0 10 10", "<ofd:TextCode X=\"0\" Y=\"4\">ab</ofd:TextCode>") +
           object("2", "4 4 10 10", "<ofd:TextCode X=\"0\" Y=\"0\">cd</ofd:TextCode>", "0 1 -1 0 0 0"),
       U"bc", 0},
      {"white space in the text", object("1", "0 0 100 10", "<ofd:TextCode X=\"0\" Y=\"4\">a b</ofd:TextCode>"), U"ab",
       1},
      {"white space in both", object("1", "0 0 100 10", "<ofd:TextCode X=\"0\" Y=\"4\">a b</ofd:TextCode>"),
       U"a\u3000b", 1},
      {"white space in the needle", object("1", "0 0 100 10", "<ofd:TextCode X=\"0\" Y=\"4\">ab</ofd:TextCode>"),
       U"a  b", 1},
      {"not overlapping", object("1", "0 0 100 10", "<ofd:TextCode X=\"0\" Y=\"4\">aaaaa</ofd:TextCode>"), U"aa", 2},
      {"case matters", object("1", "0 0 100 10", "<ofd:TextCode X=\"0\" Y=\"4\">ab</ofd:TextCode>"), U"AB", 0},
      {"a blank needle", object("1", "0 0 100 10", "<ofd:TextCode X=\"0\" Y=\"4\">a b</ofd:TextCode>"), U" ", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(oeshost::FindInGlyphs(Glyphs(c.layer), c.needle).size(), c.found);
  }
}

// The committed document laid out as other producers do (templates, nested
// PageBlocks, "g" deltas, a keyword over two TextCodes, a line over two
// TextObjects, a turned and a scaled CTM): every text box as
// examples/make_other_producer.py lists it.
TEST(PageText, FindsTheTextOfAnotherProducersDocument) {
  const oeshost::Package package = oeshost::Package::ReadFile(std::string(OESHOST_EXAMPLE_DIR) + "/other-producer.ofd");
  const oeshost::DocumentInfo document = oeshost::ReadDocument(package, "Doc_0/Document.xml");
  struct Case {
    const char* text;
    std::vector<std::pair<std::size_t, std::string>> boxes;
    // The text as the page holds it, not as it was asked for: "Total: 1,000" matches a page text
    // without the blank.
    const char* matched;
  };
  // Boxes are listed in the order of the pages. "Approved by" stands at the same place on both
  // pages, so it must be reported once for each.
  const Case cases[] = {
      {"盖章处", {{1, "40 51 15 5"}, {2, "100 152 30 10"}}, "盖章处"},
      {"ACME", {{1, "185.2 100 4 9.5"}}, "ACME"},
      {"Total: 1,000", {{1, "30 80.8 40 4"}}, "Total:1,000"},
      {"Approved by", {{1, "20 190.8 22 4"}, {2, "20 190.8 22 4"}}, "Approved by"},
      {"盖章处签字", {{1, "40 51 25 5"}}, "盖章处签字"},
      {"nowhere", {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::vector<oeshost::TextOccurrence> found = oeshost::FindText(package, document, c.text);
    // The numbers must agree before the loop indexes the expected boxes with the position in the
    // results.
    ASSERT_EQ(found.size(), c.boxes.size());
    for (std::size_t k = 0; k < found.size(); ++k) {
      EXPECT_EQ(found[k].page, c.boxes[k].first);
      // The document's two pages carry the IDs 7 and 9, so the page number and the page ID are
      // checked against each other.
      EXPECT_EQ(found[k].pageId, c.boxes[k].first == 1 ? "7" : "9");
      EXPECT_EQ(oeshost::FormatBox(found[k].box), c.boxes[k].second);
      EXPECT_EQ(found[k].text, c.matched);
    }
  }
}

TEST(PageText, BadInputIsAnErrorNamingTheObject) {
  const std::string code = "<ofd:TextCode X=\"0\" Y=\"4\">ab</ofd:TextCode>";
  std::string deep = Text(code);
  // Seventy nested blocks go past the limit of 64 that the message names.
  for (int i = 0; i < 70; ++i) deep = "<ofd:PageBlock>" + deep + "</ofd:PageBlock>";
  struct Case {
    const char* what;
    std::string layer;
    const char* says;
  };
  // Each text is only a part of the message, so a case fixes the object and the attribute blamed
  // without fixing the whole wording. The last case goes over the character limit by exactly one.
  const Case cases[] = {
      {"no Boundary", "<ofd:TextObject ID=\"7\" Size=\"4\">" + code + "</ofd:TextObject>",
       "TextObject 7 has no Boundary"},
      {"a Boundary of three numbers", "<ofd:TextObject ID=\"7\" Boundary=\"1 2 3\" Size=\"4\"/>",
       "TextObject 7: Boundary \"1 2 3\" is not a box"},
      {"a CTM of four numbers", Text(code, " CTM=\"1 0 0 1\""), "CTM \"1 0 0 1\" is not six numbers"},
      {"no Size", "<ofd:TextObject Boundary=\"0 0 1 1\">" + code + "</ofd:TextObject>",
       "TextObject (no ID) has no Size"},
      {"a Size of 0", "<ofd:TextObject ID=\"7\" Boundary=\"0 0 1 1\" Size=\"0\"/>", "Size 0 is not positive"},
      {"a Size that is no number", "<ofd:TextObject ID=\"7\" Boundary=\"0 0 1 1\" Size=\"big\"/>",
       "Size \"big\" is not a number"},
      {"an X that is no number", Text("<ofd:TextCode X=\"x\" Y=\"4\">a</ofd:TextCode>"), "X \"x\" is not a number"},
      {"a broken repetition", Text("<ofd:TextCode X=\"0\" Y=\"4\" DeltaX=\"g 2\">abc</ofd:TextCode>"),
       "DeltaX \"g 2\" is not a list of numbers"},
      {"PageBlocks too deep", deep, "PageBlocks nested deeper than 64"},
      {"too much text",
       Text("<ofd:TextCode X=\"0\" Y=\"4\">" + std::string(oeshost::kMaxPageGlyphs + 1, 'a') + "</ofd:TextCode>"),
       "more than 262144 characters"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      Glyphs(c.layer);
      // Reached only when the reader accepted the bad layer. An exception of another type is not
      // caught below, and fails the test as well.
      ADD_FAILURE() << "read";
    } catch (const oeshost::InputError& error) {
      EXPECT_NE(std::string(error.what()).find(c.says), std::string::npos) << error.what();
      EXPECT_EQ(std::string(error.what()).rfind("page: ", 0), 0u) << error.what();  // the file first
    }
  }

  // A page that names a template the document lacks, and a template whose
  // file is missing.
  Entries entries = SmallDocument(1);
  const std::string withTemplate = "<ofd:Page " + kNs + "><ofd:Template TemplateID=\"99\"/><ofd:Content/></ofd:Page>";
  // The entries are addressed by position: index 1 is the document file and index 2 the first
  // page. A change in the order SmallDocument uses would make this test alter the wrong file.
  entries[2].second = withTemplate;
  const oeshost::Package unknown = PackageOf(entries);
  const oeshost::DocumentInfo document = oeshost::ReadDocument(unknown, "Doc_0/Document.xml");
  EXPECT_THROW(oeshost::ReadPageText(unknown, document, 0), oeshost::InputError);
  // Replacing zero characters at the closing tag inserts the template's declaration before it.
  // Template 99 is now known, so the next reading gets as far as its file, which the package does
  // not hold.
  entries[1].second.replace(entries[1].second.find("</ofd:CommonData>"), 0,
                            "<ofd:TemplatePage ID=\"99\" BaseLoc=\"Tpls/none.xml\"/>");
  try {
    const oeshost::Package missing = PackageOf(entries);
    oeshost::ReadPageText(missing, oeshost::ReadDocument(missing, "Doc_0/Document.xml"), 0);
    ADD_FAILURE() << "read";
  } catch (const oeshost::InputError& error) {
    EXPECT_NE(std::string(error.what()).find("TemplatePage 99: \"Tpls/none.xml\" is not in the package"),
              std::string::npos)
        << error.what();
  }
}

}  // namespace
}  // namespace oeshosttest
