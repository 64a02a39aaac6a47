// Where stamps go on a page, as plain arithmetic in millimetres: the slices
// of a riding seal and their groups, a stamp centred on a box, the pages a
// range names, and the affine maps of page content. Nothing here reads a
// document; stamp_layout.h applies it to one.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ofd/ofd_xml.h"

namespace oeshost {

// The page edge a riding seal runs across.
enum class Edge { kRight, kLeft, kTop, kBottom };
std::optional<Edge> ParseEdge(std::string_view text);
const char* EdgeName(Edge edge);

// A stamp as a StampAnnot holds it: the whole seal's Boundary on the page
// and, when only part of it shows, the Clip relative to that Boundary.
struct ClippedBox {
  Box boundary;
  std::optional<Box> clip;
};
// The part of the page the stamp covers: the Clip placed in the Boundary,
// or the Boundary itself.
Box VisibleBox(const ClippedBox& stamp);

// Numbers as a StampAnnot stores them: to 0.001 mm, so that what is checked
// is what is written.
double RoundToMicron(double value);
Box RoundBox(const Box& box);

// The narrowest slice a riding seal shows by default, in mm.
constexpr double kMinRidingSlice = 4;

// The most pages one riding seal spans by default: as many as keep every
// slice at least kMinRidingSlice wide (the seal's width across a left or
// right edge, its height across a top or bottom one), and at least 1.
std::size_t DefaultRidingGroup(Edge edge, double sealWidth, double sealHeight);

// `pages` pages split into consecutive groups of at most `maxGroup` pages:
// as few groups as that allows, their sizes as even as possible (the first
// ones one page larger when they cannot all be equal). Each group carries a
// whole seal.
std::vector<std::size_t> RidingGroups(std::size_t pages, std::size_t maxGroup);

// Slice `index` of `count` of a seal of `sealWidth` x `sealHeight` mm riding
// across `edge` of the page area `page`. `offset` places the seal along the
// edge: the distance from the page's top (left and right edges) or left (top
// and bottom edges) to the seal's; nullopt centres it.
//
// With the page area (X, Y, W, H), s the slice width (the seal's extent
// across the edge divided by `count`, rounded down to 0.001 mm so that the
// written numbers add up exactly), i = `index` and n = `count`:
//   right:   Boundary = (X + W - (i+1)s,   Y + offset, w, h)   Clip = (i s, 0, s, h)
//   left:    Boundary = (X - (n-1-i)s,     Y + offset, w, h)   Clip = ((n-1-i) s, 0, s, h)
//   bottom:  Boundary = (X + offset, Y + H - (i+1)s,   w, h)   Clip = (0, i s, w, s)
//   top:     Boundary = (X + offset, Y - (n-1-i)s,     w, h)   Clip = (0, (n-1-i) s, w, s)
// At the right (bottom) edge page i shows slice i counted from the seal's
// left (top) side; at the left (top) edge, the mirror image, slice i counted
// from its right (bottom) side. Either way the visible part lies on the page
// against the edge, the rest of the Boundary reaches past it, and the pages
// fanned out towards that edge show the whole seal.
ClippedBox RidingSlice(Edge edge, const Box& page, double sealWidth, double sealHeight, std::optional<double> offset,
                       std::size_t index, std::size_t count);

// A box of `width` x `height` centred on `target`, then moved by (dx, dy).
Box CentredOn(const Box& target, double width, double height, double dx, double dy);

// The smallest box holding both.
Box Union(const Box& a, const Box& b);

// Pages as written on the command line: "all", "N", "N-M" or a
// comma-separated list of these ("1-3,7").
struct PageRange {
  bool all = false;
  std::vector<std::pair<std::size_t, std::size_t>> spans;  // first, last; 1-based
};
// nullopt with `why` set for anything else, page 0 and a range that runs
// backwards.
std::optional<PageRange> ParsePageRange(std::string_view text, std::string* why);
// The pages of a document of `pageCount` pages, in the order written, each
// at most once; nullopt with `why` set for a page past the last and for a
// page named twice.
std::optional<std::vector<std::size_t>> PagesOf(const PageRange& range, std::size_t pageCount, std::string* why);
// The pages as ranges: "1-5, 7, 9-10".
std::string FormatPageList(std::vector<std::size_t> pages);

// An affine map as OFD writes a CTM, "a b c d e f":
//   x' = a x + c y + e,   y' = b x + d y + f.
struct Matrix {
  double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;
};
// Six finite numbers separated by spaces (or commas); nullopt otherwise.
std::optional<Matrix> ParseMatrix(std::string_view text);
void Apply(const Matrix& m, double x, double y, double& outX, double& outY);
// The smallest axis-aligned box holding the image of `box` under `m`.
Box MapBox(const Matrix& m, const Box& box);

}  // namespace oeshost
