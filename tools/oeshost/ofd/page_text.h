// The text of a document's pages as positioned characters, and where a text
// occurs on them. A page's text is that of its TextObjects, in its Content
// (Layers and PageBlocks nested at any depth) and in its template pages.
//
// Positions follow the page's own numbers: a character stands at its
// TextCode's X/Y plus the DeltaX/DeltaY entries before it ("g N D" is N
// entries D), mapped by the TextObject's CTM and moved to its Boundary's
// origin. Where no delta is given the advance is estimated from the font
// size without the font's glyph metrics, which are not read: one em for CJK
// and other full-width characters, half an em for the rest. A character's
// box is its advance wide and one em high, 0.8 em above the baseline and
// 0.2 em below, mapped like its position; so boxes are close, not exact.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ofd/ofd_xml.h"
#include "ofd/package.h"

namespace oeshost {

// Most characters one page (with its templates) may hold.
constexpr std::size_t kMaxPageGlyphs = 1u << 18;
// Deepest nesting of PageBlocks read.
constexpr std::size_t kMaxBlockDepth = 64;

struct Glyph {
  char32_t code = 0;
  Box box;       // on the page, mm
  double x = 0;  // the baseline origin on the page
  double y = 0;
  double dirX = 1;  // the baseline's unit direction on the page
  double dirY = 0;
  double em = 0;  // the font size on the page, across the baseline
};

// A DeltaX or DeltaY list: numbers, and "g N D" for N entries D. At most
// `limit` entries are expanded (the characters there are need no more);
// nullopt for anything malformed.
std::optional<std::vector<double>> ExpandDeltas(std::string_view text, std::size_t limit);

// White space as matching leaves it out: space, tab, line ends, no-break
// space and the ideographic space.
bool IsBlank(char32_t code);
// The advance of a character without a delta, in em.
double EstimatedAdvance(char32_t code);

// The characters of the TextObjects of one page or template file, appended
// to `glyphs` in document order. InputError naming the file and the object
// for a malformed Boundary, CTM, Size, X, Y or delta list, for PageBlocks
// nested deeper than kMaxBlockDepth, and past kMaxPageGlyphs.
void ReadContentText(const XmlFile& content, std::vector<Glyph>& glyphs);

// Whether `next` continues the line of `previous`: the same direction, the
// same baseline within 0.3 em, and not behind it.
bool SameLine(const Glyph& previous, const Glyph& next);

// Inclusive indexes into a page's glyphs.
struct GlyphRun {
  std::size_t first = 0;
  std::size_t last = 0;
};
// Every occurrence of `needle` within one line, in order and not
// overlapping. White space is left out of both sides before comparing, so a
// keyword matches whether or not the producer wrote the spaces between its
// words as characters; the rest must match exactly. A needle of white space
// only matches nothing.
std::vector<GlyphRun> FindInGlyphs(const std::vector<Glyph>& glyphs, const std::u32string& needle);

// UTF-8 as code points; nullopt for anything that is not UTF-8.
std::optional<std::u32string> DecodeUtf8Text(std::string_view text);

struct TextOccurrence {
  std::size_t page = 0;  // 1-based, in document order
  std::string pageId;
  Box box;           // the matched characters' boxes together, mm
  std::string text;  // as it stands on the page, spaces included
};

// The characters of one page: its background templates, its own content,
// then its foreground templates.
std::vector<Glyph> ReadPageText(const Package& package, const DocumentInfo& document, std::size_t pageIndex);

// Every occurrence of `text` (UTF-8) on every page, in page order.
// InputError when a page's text cannot be read.
std::vector<TextOccurrence> FindText(const Package& package, const DocumentInfo& document, const std::string& text);

}  // namespace oeshost
