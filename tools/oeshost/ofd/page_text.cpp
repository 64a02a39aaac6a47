/*
 * Turns a page's text objects into glyphs with page positions and searches them for a string.
 * FindText reads the document's template pages once; then, for each page, PageText appends the
 * glyphs of the background templates, the page's own content and the foreground templates to one
 * vector. ReadBlock walks the nested blocks, and ReadTextObject moves a pen in the object's own
 * coordinates and maps each glyph to the page. FindInGlyphs cuts that vector into lines and
 * matches inside them, so the order in which glyphs are appended decides what can be found.
 */
#include "ofd/page_text.h"

#include <cmath>
#include <map>

#include "ofd/stamp_geometry.h"
#include "ofd/xml_writer.h"

namespace oeshost {
namespace {

// The em box about the baseline.
constexpr double kAscent = 0.8;

// Takes the shortest form that holds the value, six bits to each byte after the first. U+4E2D
// takes the three-byte branch: 0xE0 | 4, 0x80 | 0x38, 0x80 | 0x2D, which is E4 B8 AD.
void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Text from a page: a byte that is not UTF-8 stands for one character
// (U+FFFD), so that positions after it still count right; `valid` tells
// whether there was none.
std::u32string CodePoints(std::string_view text, bool* valid = nullptr) {
  std::u32string out;
  if (valid) *valid = true;
  for (std::size_t i = 0; i < text.size();) {
    char32_t code = 0;
    const std::size_t length = DecodeUtf8(text, i, &code);
    if (length == 0 && valid) *valid = false;
    out += length ? code : U'\uFFFD';
    i += length ? length : 1;
  }
  return out;
}

// The tokens are views into `text`, which must outlive them. A run of separators counts as one, so
// "1, 2" gives two tokens and a text of separators gives none.
std::vector<std::string_view> Tokens(std::string_view text) {
  std::vector<std::string_view> tokens;
  std::size_t i = 0;
  auto separator = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == ','; };
  while (i < text.size()) {
    while (i < text.size() && separator(text[i])) ++i;
    const std::size_t start = i;
    while (i < text.size() && !separator(text[i])) ++i;
    if (i > start) tokens.push_back(text.substr(start, i - start));
  }
  return tokens;
}

std::optional<double> Number(std::string_view text) {
  const std::optional<std::vector<double>> values = ParseNumbers(text, 1);
  if (!values) return std::nullopt;
  return values->front();
}

// What a text object's numbers mean on the page: its CTM followed by the
// move to its Boundary's origin.
struct TextSpace {
  Matrix toPage;
  double size = 0;
  // The baseline's direction on the page, as a unit vector.
  double dirX = 1;
  double dirY = 0;
  // The em's height on the page, measured across the baseline. It stays 0 when the matrix shrinks
  // the baseline to a point, and SameLine then joins such a glyph to no other.
  double em = 0;
};

// An absent attribute gives nullopt, so that the caller can choose a default; one that is present
// but malformed throws.
std::optional<double> NumberAttribute(const XmlFile& file, pugi::xml_node node, const char* name,
                                      const std::string& place) {
  const std::optional<std::string> text = file.Attribute(node, name);
  if (!text) return std::nullopt;
  const std::optional<double> value = Number(*text);
  if (!value) throw file.Error(ErrorKind::kBadValue, place + ": " + name + " \"" + *text + "\" is not a number");
  return value;
}

TextSpace ReadTextSpace(const XmlFile& file, pugi::xml_node object, const std::string& place) {
  const std::optional<std::string> boundaryText = file.Attribute(object, "Boundary");
  if (!boundaryText) throw file.Error(ErrorKind::kBadXml, place + " has no Boundary");
  const std::optional<Box> boundary = ParseBox(*boundaryText);
  if (!boundary) throw file.Error(ErrorKind::kBadValue, place + ": Boundary \"" + *boundaryText + "\" is not a box");
  TextSpace space;
  if (const std::optional<std::string> ctm = file.Attribute(object, "CTM")) {
    const std::optional<Matrix> matrix = ParseMatrix(*ctm);
    if (!matrix) throw file.Error(ErrorKind::kBadValue, place + ": CTM \"" + *ctm + "\" is not six numbers");
    space.toPage = *matrix;
  }
  // Added to the finished matrix, so the Boundary's offset is in page units and the CTM does not
  // scale it.
  space.toPage.e += boundary->x;
  space.toPage.f += boundary->y;
  const std::optional<double> size = NumberAttribute(file, object, "Size", place);
  if (!size) throw file.Error(ErrorKind::kBadXml, place + " has no Size");
  // Written as a negation so that a NaN would be refused as well.
  if (!(*size > 0)) {
    throw file.Error(ErrorKind::kBadValue, place + ": Size " + FormatNumber(*size) + " is not positive");
  }
  space.size = *size;
  const Matrix& m = space.toPage;
  const double length = std::hypot(m.a, m.b);
  if (length > 0) {
    space.dirX = m.a / length;
    space.dirY = m.b / length;
    // The determinant is the area scale; divided by the scale along the baseline it leaves the
    // scale across it. With a=2, d=3, b=c=0 and Size 4: 4 * 6 / 2 = 12, the size times the
    // vertical scale, even if the text is also rotated or slanted.
    space.em = space.size * std::fabs(m.a * m.d - m.b * m.c) / length;
  }
  return space;
}

// An absent attribute gives an empty list, and the caller then falls back on its own advances. At
// most `limit` values come back, possibly fewer.
std::vector<double> DeltaAttribute(const XmlFile& file, pugi::xml_node code, const char* name, std::size_t limit,
                                   const std::string& place) {
  const pugi::xml_attribute attribute = code.attribute(name);
  if (!attribute) return {};
  std::optional<std::vector<double>> deltas = ExpandDeltas(attribute.value(), limit);
  if (!deltas) {
    std::string shown = attribute.value();
    if (shown.size() > 60) shown = shown.substr(0, 60) + "...";
    throw file.Error(ErrorKind::kBadValue, place + ": " + name + " \"" + shown + "\" is not a list of numbers");
  }
  return std::move(*deltas);
}

// The TextCode's characters: every text and CDATA part of the element.
std::string CodeText(pugi::xml_node code) {
  std::string text;
  for (pugi::xml_node part = code.first_child(); part; part = part.next_sibling()) {
    if (part.type() == pugi::node_pcdata || part.type() == pugi::node_cdata) text += part.value();
  }
  return text;
}

// Appends one glyph for each character, blanks included. The pen moves in the object's
// coordinates; just the results are mapped to the page.
void ReadTextObject(const XmlFile& file, pugi::xml_node object, std::vector<Glyph>& glyphs) {
  const std::string place = "TextObject " + file.Attribute(object, "ID").value_or("(no ID)");
  const TextSpace space = ReadTextSpace(file, object, place);
  // A TextCode without X or Y goes on from where the one before ended.
  double penX = 0;
  double penY = 0;
  for (pugi::xml_node code : Children(object, "TextCode")) {
    penX = NumberAttribute(file, code, "X", place + " TextCode").value_or(penX);
    penY = NumberAttribute(file, code, "Y", place + " TextCode").value_or(penY);
    const std::u32string text = CodePoints(CodeText(code));
    if (text.empty()) continue;
    // `glyphs` already holds what the page's templates and earlier objects gave, so the bound is
    // on the page as a whole. It is tested before the deltas are expanded, which keeps their lists
    // bounded too.
    if (glyphs.size() + text.size() > kMaxPageGlyphs) {
      throw file.Error(ErrorKind::kValueTooLong,
                       "the page holds more than " + std::to_string(kMaxPageGlyphs) + " characters of text");
    }
    // Deltas lie between characters, so five characters use four. The empty text was skipped
    // above; without that, size() - 1 would wrap round to a huge limit.
    const std::vector<double> deltaX = DeltaAttribute(file, code, "DeltaX", text.size() - 1, place);
    const std::vector<double> deltaY = DeltaAttribute(file, code, "DeltaY", text.size() - 1, place);
    for (std::size_t k = 0; k < text.size(); ++k) {
      const double estimate = EstimatedAdvance(text[k]) * space.size;
      // Where DeltaX runs out the estimate takes over. For "abc" at Size 10 with DeltaX "6", the
      // pen stands at 0, 6 and 11, and ends at 16.
      const double advance = k < deltaX.size() ? deltaX[k] : estimate;
      Glyph glyph;
      glyph.code = text[k];
      // The box starts above the baseline: with penY 20 and size 10 it spans 12 to 22. A zero or
      // negative advance still moves the pen as given, but the box takes the estimated width so
      // that it is not empty or inverted.
      const Box inText{penX, penY - kAscent * space.size, advance > 0 ? advance : estimate, space.size};
      glyph.box = MapBox(space.toPage, inText);
      Apply(space.toPage, penX, penY, glyph.x, glyph.y);
      glyph.dirX = space.dirX;
      glyph.dirY = space.dirY;
      glyph.em = space.em;
      glyphs.push_back(glyph);
      // The pen moves after the last character too, which is where a following TextCode without X
      // begins.
      penX += advance;
      if (k < deltaY.size()) penY += deltaY[k];
    }
  }
}

// A Layer or PageBlock: its text objects, and the blocks inside it.
void ReadBlock(const XmlFile& file, pugi::xml_node block, std::size_t depth, std::vector<Glyph>& glyphs) {
  // The caller passes 0 for the Content element, so a Layer directly in it is at depth 1. The
  // limit keeps a deeply nested file from exhausting the stack.
  if (depth > kMaxBlockDepth) {
    throw file.Error(ErrorKind::kBadXml, "PageBlocks nested deeper than " + std::to_string(kMaxBlockDepth));
  }
  // Children are taken in document order, mixing text objects and blocks as they come; line
  // detection compares neighbours in that order.
  for (pugi::xml_node child = block.first_child(); child; child = child.next_sibling()) {
    if (child.type() != pugi::node_element) continue;
    const std::string_view name = LocalName(child);
    if (name == "TextObject") {
      ReadTextObject(file, child, glyphs);
    } else if (name == "Layer" || name == "PageBlock") {
      ReadBlock(file, child, depth + 1, glyphs);
    }
  }
}

struct TemplatePage {
  std::string entry;  // "" when its BaseLoc names no file
  std::string baseLoc;
  std::string zOrder;
};

// A BaseLoc that resolves to nothing is no error here: the entry stays empty, and PageText throws
// only if a page refers to that template.
std::map<std::string, TemplatePage> ReadTemplatePages(const Package& package, const DocumentInfo& document) {
  const XmlFile file(package, document.entry);
  std::map<std::string, TemplatePage> templates;
  for (pugi::xml_node node : Children(Child(file.Root(), "CommonData"), "TemplatePage")) {
    TemplatePage page;
    page.baseLoc = file.Attribute(node, "BaseLoc").value_or("");
    page.zOrder = file.Attribute(node, "ZOrder").value_or("Background");
    if (std::optional<ResolvedLocation> found = ResolveLocation(package, DirectoryOf(document.entry), page.baseLoc)) {
      page.entry = found->name;
    }
    // emplace keeps the first template when an ID is repeated.
    templates.emplace(file.Attribute(node, "ID").value_or(""), std::move(page));
  }
  return templates;
}

std::vector<Glyph> PageText(const Package& package, const DocumentInfo& document,
                            const std::map<std::string, TemplatePage>& templates, std::size_t pageIndex) {
  // at() throws std::out_of_range for an index past the last page.
  const PageInfo& page = document.pages.at(pageIndex);
  if (page.entry.empty()) {
    throw package.Error(ErrorKind::kMissingFile, AbsoluteName(document.entry),
                        "page " + page.id + ": its content \"" + page.baseLoc + "\" is not in the package");
  }
  const XmlFile content(package, page.entry);
  const pugi::xml_node root = content.RequireRoot("Page");
  std::vector<std::string> background;
  std::vector<std::string> foreground;
  for (pugi::xml_node reference : Children(root, "Template")) {
    const std::string id = content.Attribute(reference, "TemplateID").value_or("");
    const auto found = templates.find(id);
    if (found == templates.end()) {
      throw content.Error(ErrorKind::kBadXml, "Template \"" + id + "\" is no TemplatePage of the document");
    }
    if (found->second.entry.empty()) {
      throw package.Error(ErrorKind::kMissingFile, AbsoluteName(document.entry),
                          "TemplatePage " + id + ": \"" + found->second.baseLoc + "\" is not in the package");
    }
    // The page's own ZOrder wins over the template's. Any value other than "Foreground" puts the
    // template behind the content.
    const std::string zOrder = content.Attribute(reference, "ZOrder").value_or(found->second.zOrder);
    (zOrder == "Foreground" ? foreground : background).push_back(found->second.entry);
  }
  std::vector<Glyph> glyphs;
  auto read = [&](const XmlFile& file) { ReadBlock(file, Child(file.Root(), "Content"), 0, glyphs); };
  for (const std::string& entry : background) read(XmlFile(package, entry));
  read(content);
  for (const std::string& entry : foreground) read(XmlFile(package, entry));
  return glyphs;
}

}  // namespace

// Reads plain numbers and groups "g count value", which repeat the value. "g 3 2.5 4" with limit 5
// gives 2.5, 2.5, 2.5, 4; with limit 2 it gives 2.5, 2.5. Reading stops once the limit is reached,
// so a bad token after that point goes unreported.
std::optional<std::vector<double>> ExpandDeltas(std::string_view text, std::size_t limit) {
  const std::vector<std::string_view> tokens = Tokens(text);
  std::vector<double> deltas;
  for (std::size_t t = 0; t < tokens.size() && deltas.size() < limit; ++t) {
    if (tokens[t] != "g") {
      const std::optional<double> value = Number(tokens[t]);
      if (!value) return std::nullopt;
      deltas.push_back(*value);
      continue;
    }
    if (t + 2 >= tokens.size()) return std::nullopt;
    const std::optional<double> count = Number(tokens[t + 1]);
    const std::optional<double> value = Number(tokens[t + 2]);
    // The count is cast to an unsigned size below, so a negative or fractional one is refused
    // first.
    if (!count || !value || *count < 0 || *count != std::floor(*count)) return std::nullopt;
    // The count is cut to the room left while still a double, so a huge one neither overflows the
    // cast nor allocates beyond `limit`.
    const double room = static_cast<double>(limit - deltas.size());
    deltas.insert(deltas.end(), static_cast<std::size_t>(std::min(*count, room)), *value);
    t += 2;
  }
  return deltas;
}

bool IsBlank(char32_t c) { return c == 0x20 || c == 0x09 || c == 0x0A || c == 0x0D || c == 0xA0 || c == 0x3000; }

// The advance in ems, to be multiplied by the text size: a full em for the East Asian ranges
// listed, half an em for everything else.
double EstimatedAdvance(char32_t c) {
  const bool wide = (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0x303E) || (c >= 0x3041 && c <= 0x33FF) ||
                    (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xA000 && c <= 0xA4CF) ||
                    (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) ||
                    (c >= 0xFF00 && c <= 0xFF60) || (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x20000 && c <= 0x3FFFD);
  return wide ? 1.0 : 0.5;
}

// Reads one content file without its templates and appends to what `glyphs` holds; glyphs already
// there count towards the page limit.
void ReadContentText(const XmlFile& content, std::vector<Glyph>& glyphs) {
  ReadBlock(content, Child(content.Root(), "Content"), 0, glyphs);
}

bool SameLine(const Glyph& previous, const Glyph& next) {
  if (!(previous.em > 0) || !(next.em > 0)) return false;
  // The dot product of two unit vectors is the cosine of their angle; 0.995 allows about 5.7
  // degrees between the baselines.
  if (previous.dirX * next.dirX + previous.dirY * next.dirY < 0.995) return false;
  const double dx = next.x - previous.x;
  const double dy = next.y - previous.y;
  // The step between the two origins, split into its parts across and along the first glyph's
  // baseline. With an em of 10, the next glyph may lie 3 to either side and 0.5 backwards; the gap
  // forwards has no limit.
  const double across = previous.dirX * dy - previous.dirY * dx;
  const double along = previous.dirX * dx + previous.dirY * dy;
  const double em = std::max(previous.em, next.em);
  return std::fabs(across) <= 0.3 * em && along >= -0.05 * em;
}

// Blanks are dropped from both the needle and the glyphs, so "a b" finds "ab" and the reverse.
// Runs hold indexes into `glyphs`, so one may span blanks that the match passed over. A blank
// needle finds nothing.
std::vector<GlyphRun> FindInGlyphs(const std::vector<Glyph>& glyphs, const std::u32string& needle) {
  std::u32string wanted;
  for (char32_t c : needle) {
    if (!IsBlank(c)) wanted += c;
  }
  std::vector<GlyphRun> runs;
  if (wanted.empty()) return runs;
  std::vector<std::size_t> kept;  // the glyphs that are not white space
  for (std::size_t i = 0; i < glyphs.size(); ++i) {
    if (!IsBlank(glyphs[i].code)) kept.push_back(i);
  }
  std::size_t lineStart = 0;
  // `end` goes one past the last kept glyph so that the final line is searched as well.
  for (std::size_t end = 1; end <= kept.size(); ++end) {
    if (end < kept.size() && SameLine(glyphs[kept[end - 1]], glyphs[kept[end]])) continue;
    // One line: kept[lineStart, end).
    for (std::size_t j = lineStart; j + wanted.size() <= end;) {
      std::size_t k = 0;
      while (k < wanted.size() && glyphs[kept[j + k]].code == wanted[k]) ++k;
      if (k == wanted.size()) {
        runs.push_back({kept[j], kept[j + k - 1]});
        // Continues after the match, so runs do not overlap: "aa" is found once in "aaa".
        j += k;
      } else {
        ++j;
      }
    }
    lineStart = end;
  }
  return runs;
}

// Stricter than the reading of page text: a replacement character in a needle would match every
// undecodable byte on a page.
std::optional<std::u32string> DecodeUtf8Text(std::string_view text) {
  bool valid = false;
  std::u32string out = CodePoints(text, &valid);
  if (!valid) return std::nullopt;
  return out;
}

std::vector<Glyph> ReadPageText(const Package& package, const DocumentInfo& document, std::size_t pageIndex) {
  return PageText(package, document, ReadTemplatePages(package, document), pageIndex);
}

std::vector<TextOccurrence> FindText(const Package& package, const DocumentInfo& document, const std::string& text) {
  std::vector<TextOccurrence> found;
  const std::optional<std::u32string> needle = DecodeUtf8Text(text);
  // Text that is not UTF-8 gives an empty result, not an error.
  if (!needle) return found;
  const std::map<std::string, TemplatePage> templates = ReadTemplatePages(package, document);
  for (std::size_t p = 0; p < document.pages.size(); ++p) {
    const std::vector<Glyph> glyphs = PageText(package, document, templates, p);
    for (const GlyphRun& run : FindInGlyphs(glyphs, *needle)) {
      TextOccurrence occurrence;
      // Pages are counted from 1 here, whereas ReadPageText takes an index from 0.
      occurrence.page = p + 1;
      occurrence.pageId = document.pages[p].id;
      // A run starts on a glyph that is not blank, so its box is a sound start for the union.
      occurrence.box = glyphs[run.first].box;
      for (std::size_t g = run.first; g <= run.last; ++g) {
        // Blanks inside the run stay in the reported text but do not widen the box.
        if (!IsBlank(glyphs[g].code)) occurrence.box = Union(occurrence.box, glyphs[g].box);
        AppendUtf8(occurrence.text, glyphs[g].code);
      }
      found.push_back(std::move(occurrence));
    }
  }
  return found;
}

}  // namespace oeshost
