/*
 * Keeps the outcomes of a fixed set of checks plus free-form extra entries, writes them as one
 * text and reads such a text back. Format joins the entries through Append. ParseVerifyDetail cuts
 * the text at ';', has EntryReader split each piece into name, state and reason, and stores it
 * with Set or AddExtra. Both of these pass the reason through FitReason, so a stored reason cannot
 * hold a character that would break the entry it is written into. The writer takes its punctuation
 * from the OES_DETAIL macros while the reader compares with literal characters, so the two have to
 * be kept in step.
 */
#include "zmses/verify_detail.h"

#include "oes/oes_verify_detail.h"

namespace zmses {
namespace {

// CheckNamed and SetReported both walk this table. A check left out of it would not be known by
// its name, and ParseVerifyDetail would file it as an extra.
constexpr DetailCheck kAllChecks[] = {DetailCheck::kDataHash, DetailCheck::kSignature,   DetailCheck::kSignerInSeal,
                                      DetailCheck::kSeal,     DetailCheck::kCertificate, DetailCheck::kTimeStamp};
// A state left out here makes ParseVerifyDetail refuse a text that gives it to one of the known
// checks.
constexpr DetailState kAllStates[] = {DetailState::kOk, DetailState::kFail, DetailState::kNotChecked,
                                      DetailState::kUnsupported, DetailState::kNotPresent};

bool IsSpace(char c) { return c == ' ' || c == '\t'; }
bool IsAlpha(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsNameChar(char c) { return IsAlpha(c) || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.'; }
// Printable ASCII without the space. A colon is allowed, so "a:b:c" reads as name "a" and state
// "b:c".
bool IsStateChar(char c) { return c >= 0x21 && c <= 0x7E && c != ';' && c != '(' && c != ')'; }
// The cast matters where char is signed: a UTF-8 byte such as 0xE4 would be negative there and
// count as a control character.
bool IsControl(char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }
bool IsReasonChar(char c) { return !IsControl(c) && c != ';' && c != '(' && c != ')'; }

bool IsName(std::string_view text) {
  if (text.empty() || !IsAlpha(text[0])) return false;
  for (char c : text) {
    if (!IsNameChar(c)) return false;
  }
  return true;
}

bool IsState(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (!IsStateChar(c)) return false;
  }
  return true;
}

// The comparison is exact, case included; a name that differs in any way counts as unknown.
std::optional<DetailCheck> CheckNamed(std::string_view name) {
  for (DetailCheck check : kAllChecks) {
    if (name == DetailCheckName(check)) return check;
  }
  return std::nullopt;
}

std::optional<DetailState> StateNamed(std::string_view name) {
  for (DetailState state : kAllStates) {
    if (name == DetailStateName(state)) return state;
  }
  return std::nullopt;
}

// Reads one entry (the text between two separators) whole.
class EntryReader {
 public:
  // Keeps a view, not a copy: the text must outlive the reader and the views that Read hands out.
  explicit EntryReader(std::string_view text) : m_text(text) {}

  // For "a : b (c d)" the outputs are "a", "b" and "c d". On false they may be partly filled and
  // must not be used.
  bool Read(std::string_view* name, std::string_view* state, std::string_view* reason) {
    SkipSpace();
    // Token also accepts a run that starts with a digit; IsName then turns it down.
    if (!Token(IsNameChar, name) || !IsName(*name)) return false;
    SkipSpace();
    if (!Expect(':')) return false;
    SkipSpace();
    if (!Token(IsStateChar, state)) return false;
    SkipSpace();
    *reason = std::string_view();
    // A failed Expect does not move the position, so an entry without a reason goes straight to
    // the end test.
    if (Expect('(')) {
      // The result is ignored on purpose of the grammar: "()" is accepted and reads like no
      // reason.
      Token(IsReasonChar, reason);
      if (!Expect(')')) return false;
      SkipSpace();
    }
    // Anything left over refuses the entry: "a:b c" stops at the "c".
    return m_pos == m_text.size();
  }

 private:
  void SkipSpace() {
    while (m_pos < m_text.size() && IsSpace(m_text[m_pos])) ++m_pos;
  }
  bool Expect(char c) {
    if (m_pos >= m_text.size() || m_text[m_pos] != c) return false;
    ++m_pos;
    return true;
  }
  // The longest run of `accepts` characters; false when it is empty.
  template <typename Accepts>
  bool Token(Accepts accepts, std::string_view* out) {
    const std::size_t start = m_pos;
    while (m_pos < m_text.size() && accepts(m_text[m_pos])) ++m_pos;
    *out = m_text.substr(start, m_pos - start);
    return m_pos > start;
  }

  std::string_view m_text;
  std::size_t m_pos = 0;
};

void Append(std::string& text, std::string_view name, std::string_view state, std::string_view reason) {
  // An empty text means this is the first entry, so separators stand only between entries.
  if (!text.empty()) text += OES_DETAIL_SEPARATOR;
  text.append(name);
  text += OES_DETAIL_NAME_END;
  text.append(state);
  if (!reason.empty()) {
    text += " (";
    text.append(reason);
    text += ')';
  }
}

}  // namespace

const char* DetailCheckName(DetailCheck check) {
  switch (check) {
    case DetailCheck::kDataHash:
      return OES_DETAIL_DATA_HASH;
    case DetailCheck::kSignature:
      return OES_DETAIL_SIGNATURE;
    case DetailCheck::kSignerInSeal:
      return OES_DETAIL_SIGNER_IN_SEAL;
    case DetailCheck::kSeal:
      return OES_DETAIL_SEAL;
    case DetailCheck::kCertificate:
      return OES_DETAIL_CERTIFICATE;
    case DetailCheck::kTimeStamp:
      return OES_DETAIL_TIME_STAMP;
  }
  // Reached just for a value outside the enum; with no default label, compilers can warn about an
  // enumerator that has no case.
  return "";
}

const char* DetailStateName(DetailState state) {
  switch (state) {
    case DetailState::kOk:
      return OES_DETAIL_OK;
    case DetailState::kFail:
      return OES_DETAIL_FAIL;
    case DetailState::kNotChecked:
      return OES_DETAIL_NOT_CHECKED;
    case DetailState::kUnsupported:
      return OES_DETAIL_UNSUPPORTED;
    case DetailState::kNotPresent:
      return OES_DETAIL_NOT_PRESENT;
  }
  return "";
}

// Replaces byte for byte, then trims spaces at both ends: " a;b(c)" followed by a line end becomes
// "a,b[c]". UTF-8 bytes pass unchanged.
std::string FitReason(std::string_view text) {
  std::string fit;
  fit.reserve(text.size());
  for (char c : text) {
    if (c == ';') {
      fit += ',';
    } else if (c == '(') {
      fit += '[';
    } else if (c == ')') {
      fit += ']';
    } else if (IsControl(c)) {
      fit += ' ';
    } else {
      fit += c;
    }
  }
  const std::size_t first = fit.find_first_not_of(' ');
  // Empty or all blank; substr would throw if it were given npos as its start.
  if (first == std::string::npos) return std::string();
  return fit.substr(first, fit.find_last_not_of(' ') - first + 1);
}

// Keeps one entry per check. Setting a check again overwrites it in place, so Format shows checks
// in the order they were first set.
void VerifyDetail::Set(DetailCheck check, DetailState state, std::string_view reason) {
  for (DetailOutcome& outcome : m_checks) {
    if (outcome.check == check) {
      outcome.state = state;
      outcome.reason = FitReason(reason);
      return;
    }
  }
  m_checks.push_back(DetailOutcome{check, state, FitReason(reason)});
}

// Gives the same outcome to every check but the time stamp, whose entry, if there is one, stays as
// it was.
void VerifyDetail::SetReported(DetailState state, std::string_view reason) {
  for (DetailCheck check : kAllChecks) {
    if (check != DetailCheck::kTimeStamp) Set(check, state, reason);
  }
}

bool VerifyDetail::AddExtra(std::string_view name, std::string_view state, std::string_view reason) {
  // A known check's name is refused here, otherwise one text could carry two entries for it.
  // Repeated extra names are accepted and all kept.
  if (!IsName(name) || !IsState(state) || CheckNamed(name)) return false;
  m_extras.push_back(DetailExtra{std::string(name), std::string(state), FitReason(reason)});
  return true;
}

// Points into this object, so a later Set of the same check changes what the caller sees.
const DetailOutcome* VerifyDetail::Find(DetailCheck check) const {
  for (const DetailOutcome& outcome : m_checks) {
    if (outcome.check == check) return &outcome;
  }
  return nullptr;
}

// A failed, unsupported or absent check counts as decided too. Extras are not looked at, and no
// checks at all gives false.
bool VerifyDetail::DecidesAnyCheck() const {
  for (const DetailOutcome& outcome : m_checks) {
    if (outcome.state != DetailState::kNotChecked) return true;
  }
  return false;
}

// Checks come before extras whatever order they were added in. With no entries the result is
// empty, which ParseVerifyDetail answers with nullopt.
std::string VerifyDetail::Format() const {
  std::string text;
  for (const DetailOutcome& outcome : m_checks) {
    Append(text, DetailCheckName(outcome.check), DetailStateName(outcome.state), outcome.reason);
  }
  for (const DetailExtra& extra : m_extras) Append(text, extra.name, extra.state, extra.reason);
  return text;
}

// All or nothing: one bad entry refuses the whole text. An empty entry is bad too, so "a:b;" fails
// on the nothing after its separator.
std::optional<VerifyDetail> ParseVerifyDetail(std::string_view text) {
  // What a C writer leaves after the text: its terminator, a line end.
  while (!text.empty() && (text.back() == '\0' || text.back() == '\n' || text.back() == '\r' || IsSpace(text.back()))) {
    text.remove_suffix(1);
  }
  if (text.empty()) return std::nullopt;
  VerifyDetail detail;
  while (true) {
    // Cutting first is sound because no part of an entry may contain ';'. Without one, end is npos
    // and substr takes the rest.
    const std::size_t end = text.find(';');
    std::string_view name, stateText, reason;
    if (!EntryReader(text.substr(0, end)).Read(&name, &stateText, &reason)) return std::nullopt;
    if (const std::optional<DetailCheck> check = CheckNamed(name)) {
      const std::optional<DetailState> state = StateNamed(stateText);
      // A known check needs a known state and may appear once; a repeat is refused rather than
      // letting the last one win.
      if (!state || detail.Find(*check)) return std::nullopt;
      detail.Set(*check, *state, reason);
    } else {
      // Cannot fail here: Read has vetted the name and state, and CheckNamed has just ruled out a
      // known check.
      detail.AddExtra(name, stateText, reason);
    }
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return detail;
}

}  // namespace zmses
