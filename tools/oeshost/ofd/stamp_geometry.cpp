/*
 * Computes stamp positions, page lists and mapped boxes from its arguments alone, with no state
 * kept between calls. For a riding seal, DefaultRidingGroup gives a group limit, RidingGroups
 * splits the pages by such a limit, and RidingSlice yields one page's Boundary and Clip, rounded
 * as they will be written. For page ranges, ParsePageRange checks the syntax and PagesOf then
 * checks the spans against the document's length. Text that does not parse comes back as nullopt,
 * with `why` filled in for page ranges.
 */
#include "ofd/stamp_geometry.h"

#include <algorithm>
#include <cmath>

namespace oeshost {

std::optional<Edge> ParseEdge(std::string_view text) {
  if (text == "right") return Edge::kRight;
  if (text == "left") return Edge::kLeft;
  if (text == "top") return Edge::kTop;
  if (text == "bottom") return Edge::kBottom;
  return std::nullopt;
}

const char* EdgeName(Edge edge) {
  switch (edge) {
    case Edge::kRight:
      return "right";
    case Edge::kLeft:
      return "left";
    case Edge::kTop:
      return "top";
    case Edge::kBottom:
      return "bottom";
  }
  return "?";
}

Box VisibleBox(const ClippedBox& stamp) {
  if (!stamp.clip) return stamp.boundary;
  return Box{stamp.boundary.x + stamp.clip->x, stamp.boundary.y + stamp.clip->y, stamp.clip->w, stamp.clip->h};
}

double RoundToMicron(double value) {
  const double rounded = std::round(value * 1000) / 1000;
  // std::round keeps the sign, so -0.0004 turns into -0.0, which compares equal to 0 and is
  // replaced by plain 0.
  return rounded == 0 ? 0 : rounded;  // no "-0"
}

Box RoundBox(const Box& box) {
  return Box{RoundToMicron(box.x), RoundToMicron(box.y), RoundToMicron(box.w), RoundToMicron(box.h)};
}

namespace {

bool Across(Edge edge) { return edge == Edge::kRight || edge == Edge::kLeft; }

// Down to 0.001 mm, with a margin for a quotient such as 40 / 5 that lands
// a hair below its exact value.
double FloorToMicron(double value) { return std::floor(value * 1000 + 1e-6) / 1000; }

}  // namespace

std::size_t DefaultRidingGroup(Edge edge, double sealWidth, double sealHeight) {
  const double extent = Across(edge) ? sealWidth : sealHeight;
  // Below 8 mm two slices would each be narrower than 4 mm, so the group is a single page. The
  // negated test also catches NaN before the cast to an integer.
  if (!(extent >= 2 * kMinRidingSlice)) return 1;
  // The margin keeps a quotient a hair under a whole number from losing a page; a 40 mm seal gives
  // 10.
  return static_cast<std::size_t>(std::floor(extent / kMinRidingSlice + 1e-9));
}

std::vector<std::size_t> RidingGroups(std::size_t pages, std::size_t maxGroup) {
  std::vector<std::size_t> groups;
  if (pages == 0) return groups;
  if (maxGroup == 0) maxGroup = 1;
  // Rounds up: 23 pages in groups of at most 10 need (23 + 9) / 10 = 3 groups. 23 / 3 is 7 with 2
  // left over, so the sizes are 8, 8 and 7.
  const std::size_t count = (pages + maxGroup - 1) / maxGroup;
  for (std::size_t g = 0; g < count; ++g) groups.push_back(pages / count + (g < pages % count ? 1 : 0));
  return groups;
}

// Needs `count` of at least 1 and `index` below it. For a 40 mm wide seal over 5 pages 210 mm
// wide, at the right edge, s is 8: slice 1 gets Boundary x = 210 - 16 = 194 and Clip x = 8, so it
// shows from 202 to 210, flush with the edge.
ClippedBox RidingSlice(Edge edge, const Box& page, double sealWidth, double sealHeight, std::optional<double> offset,
                       std::size_t index, std::size_t count) {
  const double i = static_cast<double>(index);
  const double n = static_cast<double>(count);
  ClippedBox stamp;
  stamp.boundary.w = sealWidth;
  stamp.boundary.h = sealHeight;
  if (Across(edge)) {
    // Rounding down can leave a sliver unshown: 40 mm over 7 pages gives 5.714, and seven slices
    // cover 39.998 mm.
    const double s = FloorToMicron(sealWidth / n);
    stamp.boundary.y = page.y + offset.value_or((page.h - sealHeight) / 2);
    const double first = edge == Edge::kRight ? i : n - 1 - i;  // the slice shown, from the seal's left
    stamp.boundary.x = edge == Edge::kRight ? page.x + page.w - (i + 1) * s : page.x - first * s;
    stamp.clip = Box{first * s, 0, s, sealHeight};
  } else {
    const double s = FloorToMicron(sealHeight / n);
    stamp.boundary.x = page.x + offset.value_or((page.w - sealWidth) / 2);
    const double first = edge == Edge::kBottom ? i : n - 1 - i;  // the slice shown, from the seal's top
    stamp.boundary.y = edge == Edge::kBottom ? page.y + page.h - (i + 1) * s : page.y - first * s;
    stamp.clip = Box{0, first * s, sealWidth, s};
  }
  stamp.boundary = RoundBox(stamp.boundary);
  stamp.clip = RoundBox(*stamp.clip);
  return stamp;
}

Box CentredOn(const Box& target, double width, double height, double dx, double dy) {
  return Box{target.x + (target.w - width) / 2 + dx, target.y + (target.h - height) / 2 + dy, width, height};
}

Box Union(const Box& a, const Box& b) {
  const double left = std::min(a.x, b.x);
  const double top = std::min(a.y, b.y);
  const double right = std::max(a.x + a.w, b.x + b.w);
  const double bottom = std::max(a.y + a.h, b.y + b.h);
  return Box{left, top, right - left, bottom - top};
}

namespace {

std::string_view TrimSpaces(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

// A page number of at most nine digits; 0 for anything else.
std::size_t PageNumber(std::string_view text) {
  // Nine digits fit std::size_t even at 32 bits, so the value cannot overflow. 0 can stand for
  // failure because pages count from 1.
  if (text.empty() || text.size() > 9) return 0;
  std::size_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return 0;
    value = value * 10 + static_cast<std::size_t>(c - '0');
  }
  return value;
}

}  // namespace

std::optional<PageRange> ParsePageRange(std::string_view text, std::string* why) {
  PageRange range;
  if (TrimSpaces(text) == "all") {
    range.all = true;
    return range;
  }
  std::size_t start = 0;
  // With <= the empty piece after a trailing comma, or an empty text, is still looked at and
  // refused; "1," would otherwise pass.
  while (start <= text.size()) {
    std::size_t comma = text.find(',', start);
    if (comma == std::string_view::npos) comma = text.size();
    const std::string_view part = TrimSpaces(text.substr(start, comma - start));
    const std::size_t dash = part.find('-');
    const std::size_t first = PageNumber(TrimSpaces(part.substr(0, dash)));
    // Only the first dash splits, so "2-3-4" leaves "3-4" as the last page, which is no number and
    // is refused.
    const std::size_t last = dash == std::string_view::npos ? first : PageNumber(TrimSpaces(part.substr(dash + 1)));
    if (first == 0 || last == 0 || last < first) {
      *why = "\"" + std::string(part) + "\" is not a page or a range of pages such as 2 or 1-5";
      return std::nullopt;
    }
    range.spans.emplace_back(first, last);
    start = comma + 1;
  }
  return range;
}

std::optional<std::vector<std::size_t>> PagesOf(const PageRange& range, std::size_t pageCount, std::string* why) {
  std::vector<std::size_t> pages;
  if (range.all) {
    for (std::size_t p = 1; p <= pageCount; ++p) pages.push_back(p);
    return pages;
  }
  std::vector<bool> seen(pageCount + 1, false);
  for (const auto& [first, last] : range.spans) {
    // Checked before the loop, as it keeps the index within `seen`, whose slot 0 stays unused.
    if (last > pageCount) {
      *why = "no page " + std::to_string(last) + " (the document has " + std::to_string(pageCount) + ")";
      return std::nullopt;
    }
    for (std::size_t p = first; p <= last; ++p) {
      if (seen[p]) {
        *why = "page " + std::to_string(p) + " is named twice";
        return std::nullopt;
      }
      seen[p] = true;
      pages.push_back(p);
    }
  }
  return pages;
}

std::string FormatPageList(std::vector<std::size_t> pages) {
  std::sort(pages.begin(), pages.end());
  // std::unique drops only neighbouring duplicates, hence the sort first: {9, 2, 1, 2, 10} comes
  // out as "1-2, 9-10".
  pages.erase(std::unique(pages.begin(), pages.end()), pages.end());
  std::string text;
  for (std::size_t k = 0; k < pages.size();) {
    std::size_t end = k;
    while (end + 1 < pages.size() && pages[end + 1] == pages[end] + 1) ++end;
    if (!text.empty()) text += ", ";
    text += std::to_string(pages[k]);
    if (end > k) text += "-" + std::to_string(pages[end]);
    k = end + 1;
  }
  return text;
}

std::optional<Matrix> ParseMatrix(std::string_view text) {
  const std::optional<std::vector<double>> v = ParseNumbers(text, 6);
  if (!v) return std::nullopt;
  return Matrix{(*v)[0], (*v)[1], (*v)[2], (*v)[3], (*v)[4], (*v)[5]};
}

// x and y are taken by value, so a caller may pass the same variables as outX and outY.
void Apply(const Matrix& m, double x, double y, double& outX, double& outY) {
  outX = m.a * x + m.c * y + m.e;
  outY = m.b * x + m.d * y + m.f;
}

// Turning or mirroring can make any corner the outermost, so all four are mapped: the quarter turn
// "0 1 -1 0 0 0" takes the box (10, 20, 30, 5) to (-25, 10, 5, 30).
Box MapBox(const Matrix& m, const Box& box) {
  const double xs[] = {box.x, box.x + box.w};
  const double ys[] = {box.y, box.y + box.h};
  double left = 0, top = 0, right = 0, bottom = 0;
  bool first = true;
  for (double x : xs) {
    for (double y : ys) {
      double px = 0, py = 0;
      Apply(m, x, y, px, py);
      // The limits start from the first mapped corner; starting from 0 would pull the origin into
      // the box.
      if (first) {
        left = right = px;
        top = bottom = py;
        first = false;
      }
      left = std::min(left, px);
      right = std::max(right, px);
      top = std::min(top, py);
      bottom = std::max(bottom, py);
    }
  }
  return Box{left, top, right - left, bottom - top};
}

}  // namespace oeshost
