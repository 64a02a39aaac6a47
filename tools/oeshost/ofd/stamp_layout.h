// Where one signature's stamps go on a document: at positions given by
// page and corner, across an edge of several pages (a riding seal), or
// centred on a text the pages show. Planned in two steps: the pages and
// texts are looked up first, before any component is asked for the seal;
// the boxes follow once the seal's size is known.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "ofd/ofd_xml.h"
#include "ofd/package.h"
#include "ofd/stamp_geometry.h"
#include "ofd/verifier.h"

namespace oeshost {

struct StampPosition {
  std::size_t page = 1;  // 1-based, in document order
  double x = 0;          // the stamp's top left corner on the page, mm
  double y = 0;
};

struct RidingStamp {
  Edge edge = Edge::kRight;
  PageRange pages{true, {}};
  std::optional<double> offset;  // along the edge (RidingSlice); nullopt: the middle
  std::size_t group = 0;         // most pages per seal; 0: DefaultRidingGroup
};

struct KeywordStamp {
  std::string text;     // UTF-8
  std::size_t nth = 1;  // 1-based occurrence in document order
  bool all = false;     // every occurrence instead
  double dx = 0;        // moves the stamp off the text's centre, mm
  double dy = 0;
};

// One way of placing the stamps; with none of them, SignRequest's one stamp.
struct StampRequest {
  std::vector<StampPosition> positions;
  std::optional<RidingStamp> riding;
  std::optional<KeywordStamp> keyword;

  bool Empty() const { return positions.empty() && !riding && !keyword; }
};

struct PageTarget {
  std::size_t page = 0;  // 1-based
  std::string pageId;
  Box area;
};

// The stamps' pages and anchors, before the seal's size is known.
struct StampPlan {
  struct Anchored {
    PageTarget page;
    bool centred = false;  // centred on `at` and moved by (dx, dy); else `at`'s corner
    Box at;
    double dx = 0;
    double dy = 0;
  };
  std::vector<Anchored> stamps;
  std::vector<PageTarget> ridingPages;  // in order
  Edge edge = Edge::kRight;
  std::optional<double> offset;
  std::size_t ridingGroup = 0;
};

struct PlacedStamp {
  std::size_t page = 0;  // 1-based
  std::string pageId;
  Box boundary;
  std::optional<Box> clip;
};

// Looks the request up on the document: InputError (kNoSuchPage) for a
// page it does not have, (kTextNotFound) naming the document when the text
// does not occur (or not as often as asked), and whatever reading a page's
// area or text raises.
StampPlan PlanStamps(const Package& package, const DocumentInfo& document, const StampRequest& request);

// The stamps of a seal of `width` x `height` mm, in the plan's order, with
// numbers as they are written. InputError (kOutsidePage) naming the page,
// the stamp's visible box and the page area when a stamp does not lie
// within its page.
std::vector<PlacedStamp> PlaceStamps(const Package& package, const StampPlan& plan, double width, double height);

// Sets each stamp's page number from its PageRef, where the document's page
// list can be read and names it; leaves it 0 otherwise.
void NumberStampPages(const Package& package, DocumentReport& report);
// The same for a document prepared for verification, while its package is
// open.
void NumberStampPages(const Package& package, PreparedDocument& prepared);

}  // namespace oeshost
