// The verify detail of include/oes/oes_verify_detail.h: a component writes
// it with Format(), a host reads it with ParseVerifyDetail(). The parser is
// total: any bytes give a detail or nothing, never more than one pass over
// the text.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zmses {

enum class DetailCheck { kDataHash, kSignature, kSignerInSeal, kSeal, kCertificate, kTimeStamp };
inline constexpr int kDetailCheckCount = 6;
// "dataHash", "signature", "signerInSeal", "seal", "certificate", "timeStamp".
const char* DetailCheckName(DetailCheck check);

enum class DetailState { kOk, kFail, kNotChecked, kUnsupported, kNotPresent };
// "ok", "fail", "not-checked", "unsupported", "not-present".
const char* DetailStateName(DetailState state);

struct DetailOutcome {
  DetailCheck check = DetailCheck::kDataHash;
  DetailState state = DetailState::kNotChecked;
  std::string reason;  // may be empty
};

// An entry of the component's own (any name that is not a check's).
struct DetailExtra {
  std::string name;
  std::string state;
  std::string reason;
};

class VerifyDetail {
 public:
  // Sets a check's outcome (replacing an earlier one); the reason is made
  // fit for the text (FitReason).
  void Set(DetailCheck check, DetailState state, std::string_view reason = {});
  // Sets the five checks a host reports (all but the reserved time-stamp) to
  // one state, as a component does that stops before it checks anything.
  void SetReported(DetailState state, std::string_view reason = {});
  // Adds an entry of the component's own. Its name and state must follow the
  // grammar (false, and nothing added, otherwise).
  bool AddExtra(std::string_view name, std::string_view state, std::string_view reason = {});

  // The check's outcome, or null when the detail does not name it.
  const DetailOutcome* Find(DetailCheck check) const;
  const std::vector<DetailOutcome>& Checks() const { return m_checks; }
  const std::vector<DetailExtra>& Extras() const { return m_extras; }
  // True when some check has a state other than not-checked.
  bool DecidesAnyCheck() const;

  // The text: the checks in the order they were set, then the own entries,
  // "name: state (reason)" separated by "; ". Empty when there is no entry.
  std::string Format() const;

 private:
  std::vector<DetailOutcome> m_checks;
  std::vector<DetailExtra> m_extras;
};

// The detail a text holds; nothing when the text does not follow the grammar.
std::optional<VerifyDetail> ParseVerifyDetail(std::string_view text);

// A reason as the grammar takes it: ";" becomes ",", "(" and ")" become "["
// and "]", each control byte a space; leading and trailing spaces go.
std::string FitReason(std::string_view text);

}  // namespace zmses
