// The stamp arithmetic: riding slices at every edge and their groups, the
// default group, page ranges, centred boxes and affine maps.
#include "ofd/stamp_geometry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace oeshosttest {
namespace {

using oeshost::Box;
using oeshost::ClippedBox;
using oeshost::Edge;

std::string Text(const Box& box) { return oeshost::FormatBox(box); }

TEST(StampGeometry, RidingSlicesFollowTheFormulasAtEachEdge) {
  const Box a4{0, 0, 210, 297};
  const Box offsetPage{10, 20, 100, 100};
  struct Case {
    const char* what;
    Edge edge;
    Box page;
    double w, h;
    std::optional<double> offset;
    std::size_t index, count;
    const char* boundary;
    const char* clip;
  };
  const Case cases[] = {
      // 40 mm over 5 pages: 8 mm a page, the seal centred along the edge.
      {"right, first", Edge::kRight, a4, 40, 30, std::nullopt, 0, 5, "202 133.5 40 30", "0 0 8 30"},
      {"right, last", Edge::kRight, a4, 40, 30, std::nullopt, 4, 5, "170 133.5 40 30", "32 0 8 30"},
      {"left, first", Edge::kLeft, a4, 40, 30, std::nullopt, 0, 5, "-32 133.5 40 30", "32 0 8 30"},
      {"left, last", Edge::kLeft, a4, 40, 30, std::nullopt, 4, 5, "0 133.5 40 30", "0 0 8 30"},
      {"bottom, first", Edge::kBottom, a4, 40, 30, std::nullopt, 0, 5, "85 291 40 30", "0 0 40 6"},
      {"bottom, last", Edge::kBottom, a4, 40, 30, std::nullopt, 4, 5, "85 267 40 30", "0 24 40 6"},
      {"top, first", Edge::kTop, a4, 40, 30, std::nullopt, 0, 5, "85 -24 40 30", "0 24 40 6"},
      {"top, last", Edge::kTop, a4, 40, 30, std::nullopt, 4, 5, "85 0 40 30", "0 0 40 6"},
      {"one page: the whole seal", Edge::kRight, a4, 40, 30, std::nullopt, 0, 1, "170 133.5 40 30", "0 0 40 30"},
      // A page area away from the origin, an offset, and a slice of 40/3
      // rounded down to the micron.
      {"right, origin moved", Edge::kRight, offsetPage, 40, 30, 5.0, 1, 3, "83.334 25 40 30", "13.333 0 13.333 30"},
      {"top, origin moved", Edge::kTop, offsetPage, 40, 30, 5.0, 0, 3, "15 0 40 30", "0 20 40 10"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ClippedBox stamp = oeshost::RidingSlice(c.edge, c.page, c.w, c.h, c.offset, c.index, c.count);
    EXPECT_EQ(Text(stamp.boundary), c.boundary);
    ASSERT_TRUE(stamp.clip);
    EXPECT_EQ(Text(*stamp.clip), c.clip);
  }
}

// Whatever the count, each page shows its slice against the edge, inside
// the page, and the slices of a group together are the seal once, without
// overlap or gap.
TEST(StampGeometry, RidingSlicesTileTheSealAgainstTheEdge) {
  const Box page{5, 7, 200, 280};
  for (Edge edge : {Edge::kRight, Edge::kLeft, Edge::kTop, Edge::kBottom}) {
    for (std::size_t count : {1u, 2u, 3u, 5u, 7u, 10u}) {
      SCOPED_TRACE(std::string(oeshost::EdgeName(edge)) + " over " + std::to_string(count));
      const bool across = edge == Edge::kRight || edge == Edge::kLeft;
      std::vector<std::pair<double, double>> shown;  // along the seal's width (height)
      for (std::size_t i = 0; i < count; ++i) {
        const ClippedBox stamp = oeshost::RidingSlice(edge, page, 42, 38, std::nullopt, i, count);
        const Box visible = oeshost::VisibleBox(stamp);
        EXPECT_TRUE(oeshost::BoxContains(page, visible)) << Text(visible);
        const double gap = edge == Edge::kRight    ? page.x + page.w - (visible.x + visible.w)
                           : edge == Edge::kLeft   ? visible.x - page.x
                           : edge == Edge::kBottom ? page.y + page.h - (visible.y + visible.h)
                                                   : visible.y - page.y;
        EXPECT_NEAR(gap, 0, 1e-9);
        shown.emplace_back(across ? stamp.clip->x : stamp.clip->y, across ? stamp.clip->w : stamp.clip->h);
      }
      std::sort(shown.begin(), shown.end());
      EXPECT_NEAR(shown.front().first, 0, 1e-9);
      for (std::size_t k = 1; k < shown.size(); ++k) {
        EXPECT_NEAR(shown[k].first, shown[k - 1].first + shown[k - 1].second, 1e-9);
      }
      EXPECT_NEAR(shown.back().first + shown.back().second, across ? 42 : 38, 0.001 * count);
    }
  }
}

TEST(StampGeometry, GroupsKeepSlicesWideAndEven) {
  struct Case {
    std::size_t pages, most;
    std::vector<std::size_t> groups;
  };
  const Case cases[] = {
      {1, 10, {1}},       {10, 10, {10}},    {11, 10, {6, 5}},        {23, 10, {8, 8, 7}},
      {23, 9, {8, 8, 7}}, {3, 1, {1, 1, 1}}, {5, 0, {1, 1, 1, 1, 1}}, {0, 10, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.pages) + " pages, at most " + std::to_string(c.most));
    EXPECT_EQ(oeshost::RidingGroups(c.pages, c.most), c.groups);
  }
  // No slice under 4 mm by default: the seal's extent across the edge.
  EXPECT_EQ(oeshost::DefaultRidingGroup(Edge::kRight, 40, 30), 10u);
  EXPECT_EQ(oeshost::DefaultRidingGroup(Edge::kLeft, 42, 38), 10u);
  EXPECT_EQ(oeshost::DefaultRidingGroup(Edge::kTop, 40, 30), 7u);
  EXPECT_EQ(oeshost::DefaultRidingGroup(Edge::kBottom, 42, 38), 9u);
  EXPECT_EQ(oeshost::DefaultRidingGroup(Edge::kRight, 8, 8), 2u);
  EXPECT_EQ(oeshost::DefaultRidingGroup(Edge::kRight, 7.9, 8), 1u);
  EXPECT_EQ(oeshost::DefaultRidingGroup(Edge::kRight, 0, 0), 1u);
}

TEST(StampGeometry, PageRanges) {
  struct Case {
    const char* text;
    std::size_t pageCount;
    std::vector<std::size_t> pages;  // empty: refused
    const char* why;
  };
  const Case cases[] = {
      {"all", 4, {1, 2, 3, 4}, ""},
      {"3", 4, {3}, ""},
      {"1-3,5", 5, {1, 2, 3, 5}, ""},
      {" 2 - 4 ", 5, {2, 3, 4}, ""},
      {"4,1", 5, {4, 1}, ""},
      {"5-1", 5, {}, "is not a page or a range"},
      {"0", 5, {}, "is not a page or a range"},
      {"", 5, {}, "is not a page or a range"},
      {"1,", 5, {}, "is not a page or a range"},
      {"1-3-4", 5, {}, "is not a page or a range"},
      {"two", 5, {}, "is not a page or a range"},
      {"1234567890", 5, {}, "is not a page or a range"},
      {"1-9", 5, {}, "no page 9 (the document has 5)"},
      {"2,1-3", 5, {}, "page 2 is named twice"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string why;
    const std::optional<oeshost::PageRange> range = oeshost::ParsePageRange(c.text, &why);
    std::optional<std::vector<std::size_t>> pages;
    if (range) pages = oeshost::PagesOf(*range, c.pageCount, &why);
    if (c.pages.empty()) {
      EXPECT_FALSE(pages);
      EXPECT_NE(why.find(c.why), std::string::npos) << why;
    } else {
      ASSERT_TRUE(pages) << why;
      EXPECT_EQ(*pages, c.pages);
    }
  }
  EXPECT_EQ(oeshost::FormatPageList({3, 1, 2, 5, 9, 7, 8, 8}), "1-3, 5, 7-9");
  EXPECT_EQ(oeshost::FormatPageList({}), "");
}

TEST(StampGeometry, CentredBoxesAndMaps) {
  EXPECT_EQ(Text(oeshost::CentredOn({40, 51, 15, 5}, 42, 38, 0, 0)), "26.5 34.5 42 38");
  EXPECT_EQ(Text(oeshost::CentredOn({40, 51, 15, 5}, 42, 38, 10, -5)), "36.5 29.5 42 38");
  EXPECT_EQ(Text(oeshost::Union({0, 0, 1, 1}, {5, -2, 1, 1})), "0 -2 6 3");

  struct Case {
    const char* ctm;
    Box box;
    const char* mapped;
  };
  const double r = std::sqrt(0.5);
  const std::string turn45 =
      std::to_string(r) + " " + std::to_string(r) + " " + std::to_string(-r) + " " + std::to_string(r) + " 0 0";
  const Case cases[] = {
      {"1 0 0 1 0 0", {1, 2, 3, 4}, "1 2 3 4"},
      {"2 0 0 2 10 20", {1, 2, 3, 4}, "12 24 6 8"},
      {"0 1 -1 0 0 0", {0, 0, 10, 2}, "-2 0 2 10"},     // a quarter turn
      {"-1 0 0 -1 0 0", {0, 0, 10, 2}, "-10 -2 10 2"},  // a half turn
      {"1,0,0.5,1,0,0", {0, 0, 2, 2}, "0 0 3 2"},       // sheared, commas
      {turn45.c_str(), {0, 0, 1, 1}, "-0.707 0 1.414 1.414"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ctm);
    const std::optional<oeshost::Matrix> m = oeshost::ParseMatrix(c.ctm);
    ASSERT_TRUE(m);
    EXPECT_EQ(Text(oeshost::MapBox(*m, c.box)), c.mapped);
  }
  for (const char* bad : {"1 0 0 1 0", "1 0 0 1 0 0 0", "a b c d e f", "1 0 0 1 inf 0", ""}) {
    EXPECT_FALSE(oeshost::ParseMatrix(bad)) << bad;
  }
  for (const char* edge : {"right", "left", "top", "bottom"}) {
    EXPECT_STREQ(oeshost::EdgeName(*oeshost::ParseEdge(edge)), edge);
  }
  EXPECT_FALSE(oeshost::ParseEdge("Right"));
}

}  // namespace
}  // namespace oeshosttest
