/*
 * Turns a request for stamps into boxes on a document's pages, and gives stamps read back from
 * signatures their page numbers. PlanStamps resolves pages and text occurrences into a StampPlan
 * that holds no seal size; PlaceStamps later takes that plan with the width and height and returns
 * one box per stamp, or throws when one leaves its page area. The plan is all the two steps share,
 * and its order is the order of the result: anchored stamps first, then the riding slices.
 * NumberStampPages works apart from both, from the page IDs alone.
 */
#include "ofd/stamp_layout.h"

#include <map>

#include "ca_text.h"
#include "ofd/page_text.h"

namespace oeshost {
namespace {

PageTarget Target(const Package& package, const DocumentInfo& document, std::size_t page) {
  // Pages count from 1, so 0 has to be refused too, before page - 1 is used as an index.
  if (page == 0 || page > document.pages.size()) {
    throw package.Error(
        ErrorKind::kNoSuchPage, AbsoluteName(document.entry),
        "no page " + std::to_string(page) + " (the document has " + std::to_string(document.pages.size()) + ")");
  }
  const PageInfo& info = document.pages[page - 1];
  return PageTarget{page, info.id, PageArea(package, document, info)};
}

// "1st", "2nd", "3rd", "4th", "11th", "21st".
std::string Ordinal(std::size_t n) {
  const char* suffix = "th";
  // 11, 12 and 13 keep "th" in every hundred: 112 % 100 is 12, so it stays "112th", while 22
  // passes this test and 22 % 10 is 2, which gives "22nd".
  if (n % 100 < 11 || n % 100 > 13) {
    if (n % 10 == 1) suffix = "st";
    if (n % 10 == 2) suffix = "nd";
    if (n % 10 == 3) suffix = "rd";
  }
  return std::to_string(n) + suffix;
}

void PlanKeyword(const Package& package, const DocumentInfo& document, const KeywordStamp& keyword, StampPlan& plan) {
  const std::vector<TextOccurrence> found = FindText(package, document, keyword.text);
  const std::string pages = CA_CountText(document.pages.size(), "page", "pages");
  if (found.empty()) {
    throw InputError(ErrorKind::kTextNotFound,
                     package.DisplayName() + ": no occurrence of \"" + keyword.text + "\" in the text of its " + pages);
  }
  // With three occurrences an nth of 3 passes and 4 throws, saying "not a 4th time". With `all`
  // set, nth is not looked at.
  if (!keyword.all && keyword.nth > found.size()) {
    throw InputError(ErrorKind::kTextNotFound, package.DisplayName() + ": \"" + keyword.text + "\" occurs " +
                                                   CA_CountText(found.size(), "time", "times") +
                                                   " in the text of its " + pages + ", not a " + Ordinal(keyword.nth) +
                                                   " time");
  }
  // One target per page, so that the area of a page with several occurrences is worked out once.
  std::map<std::size_t, PageTarget> targets;
  for (std::size_t k = 0; k < found.size(); ++k) {
    if (!keyword.all && k + 1 != keyword.nth) continue;
    auto target = targets.find(found[k].page);
    if (target == targets.end()) {
      target = targets.emplace(found[k].page, Target(package, document, found[k].page)).first;
    }
    plan.stamps.push_back({target->second, true, found[k].box, keyword.dx, keyword.dy});
  }
}

// Returns the error instead of throwing it, so the throw stays visible at the call. Boundary and
// Clip are spelled out just for a clipped stamp, where the visible box alone would not tell what
// was placed.
InputError Outside(const Package& package, const PlacedStamp& stamp, const Box& area) {
  const ClippedBox box{stamp.boundary, stamp.clip};
  std::string what = "the stamp " + FormatBox(VisibleBox(box));
  if (stamp.clip) what += " (Boundary " + FormatBox(stamp.boundary) + ", Clip " + FormatBox(*stamp.clip) + ")";
  return package.Error(ErrorKind::kOutsidePage, "page " + std::to_string(stamp.page),
                       what + " lies outside the page area " + FormatBox(area));
}

}  // namespace

StampPlan PlanStamps(const Package& package, const DocumentInfo& document, const StampRequest& request) {
  StampPlan plan;
  for (const StampPosition& position : request.positions) {
    // The box is only a corner here; its zero width and height are replaced by the seal's size in
    // PlaceStamps.
    plan.stamps.push_back({Target(package, document, position.page), false, Box{position.x, position.y, 0, 0}, 0, 0});
  }
  if (request.riding) {
    std::string why;
    const std::optional<std::vector<std::size_t>> pages = PagesOf(request.riding->pages, document.pages.size(), &why);
    if (!pages) throw package.Error(ErrorKind::kNoSuchPage, AbsoluteName(document.entry), why);
    // An empty selection would otherwise plan no riding stamp and raise no error.
    if (pages->empty()) {
      throw package.Error(ErrorKind::kNoSuchPage, AbsoluteName(document.entry), "the document has no pages");
    }
    for (std::size_t page : *pages) plan.ridingPages.push_back(Target(package, document, page));
    plan.edge = request.riding->edge;
    plan.offset = request.riding->offset;
    plan.ridingGroup = request.riding->group;
  }
  if (request.keyword) PlanKeyword(package, document, *request.keyword, plan);
  return plan;
}

std::vector<PlacedStamp> PlaceStamps(const Package& package, const StampPlan& plan, double width, double height) {
  std::vector<PlacedStamp> placed;
  auto place = [&](const PageTarget& page, const ClippedBox& box) {
    PlacedStamp stamp{page.page, page.pageId, box.boundary, box.clip};
    // The test is on the visible box, so a clipped stamp is judged by the part that shows and not
    // by its whole boundary.
    if (!BoxContains(page.area, VisibleBox(box))) throw Outside(package, stamp, page.area);
    placed.push_back(std::move(stamp));
  };
  for (const StampPlan::Anchored& stamp : plan.stamps) {
    const Box box = stamp.centred ? CentredOn(stamp.at, width, height, stamp.dx, stamp.dy)
                                  : Box{stamp.at.x, stamp.at.y, width, height};
    // Rounded before the containment test, so that the box tested is the very box returned.
    place(stamp.page, ClippedBox{RoundBox(box), std::nullopt});
  }
  // The default group depends on the seal's size, which is why it is settled here and not in the
  // plan.
  const std::size_t group = plan.ridingGroup ? plan.ridingGroup : DefaultRidingGroup(plan.edge, width, height);
  // Index of the group's first page in ridingPages. With groups of 3 and 2 pages, the second
  // starts at index 3 and its slices are numbered 0 and 1 of 2.
  std::size_t first = 0;
  for (std::size_t count : RidingGroups(plan.ridingPages.size(), group)) {
    for (std::size_t i = 0; i < count; ++i) {
      const PageTarget& page = plan.ridingPages[first + i];
      place(page, RidingSlice(plan.edge, page.area, width, height, plan.offset, i, count));
    }
    first += count;
  }
  return placed;
}

namespace {

// Page numbers by page ID; empty when the page list cannot be read.
std::map<std::string, std::size_t> PageNumbers(const Package& package) {
  std::map<std::string, std::size_t> numbers;
  try {
    const DocumentInfo document = ReadDocument(package, ReadOfdRoot(package).front().docRoot);
    // emplace keeps the first entry, so a page ID that occurs twice stands for the earlier page.
    for (std::size_t p = 0; p < document.pages.size(); ++p) numbers.emplace(document.pages[p].id, p + 1);
  } catch (const InputError&) {
    numbers.clear();  // the report says what it can without page numbers
  }
  return numbers;
}

void NumberStamps(const std::map<std::string, std::size_t>& numbers, SignatureReport& signature) {
  for (StampReport& stamp : signature.stamps) {
    const auto found = numbers.find(stamp.pageRef);
    stamp.page = found == numbers.end() ? 0 : found->second;
  }
}

}  // namespace

void NumberStampPages(const Package& package, DocumentReport& report) {
  const std::map<std::string, std::size_t> numbers = PageNumbers(package);
  for (SignatureReport& signature : report.signatures) NumberStamps(numbers, signature);
}

void NumberStampPages(const Package& package, PreparedDocument& prepared) {
  const std::map<std::string, std::size_t> numbers = PageNumbers(package);
  for (PreparedSignature& signature : prepared.signatures) NumberStamps(numbers, signature.report);
}

}  // namespace oeshost
