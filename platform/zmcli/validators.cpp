/*
 * Builds the CLI11 checks whose refusals read as sentences. The number and word checks each supply
 * a test, a hint and a short description to Accepting, which makes the validator: an empty answer
 * accepts the value, other text is the refusal. RequireOneOf works on a whole command instead,
 * tying two options together.
 */
#include "zmcli/validators.h"

#include <charconv>

#include "ca_text.h"

namespace zmcli {
namespace {

// Decimal digits with an optional sign, nothing else, within long long.
bool ParseWhole(const std::string& text, long long* value) {
  // std::from_chars takes a leading '-' but not a '+', so the plus is stepped over.
  const char* begin = text.data();
  const char* end = begin + text.size();
  if (begin != end && *begin == '+') ++begin;
  const std::from_chars_result read = std::from_chars(begin, end, *value);
  // Reading must reach the end: "1.5" stops at the dot. A number too large for long long sets ec
  // and is refused too.
  return begin != end && read.ec == std::errc() && read.ptr == end;
}

// The value as the message shows it: as typed when it can be shown, quoted
// when it is empty or holds a space.
std::string Shown(const std::string& value) {
  // Tested first, so control sequences are not echoed to the terminal.
  if (!CA_IsDisplayableUtf8(value)) return "the value given";
  if (value.empty() || value.find_first_of(" \t") != std::string::npos) return "\"" + value + "\"";
  return value;
}

CLI::Validator WholeNumber(long long min, bool bounded, long long max, const std::string& what) {
  const std::string hint = bounded ? "give " + std::to_string(min) + " to " + std::to_string(max)
                                   : "give " + std::to_string(min) + " or more";
  const std::string description = std::to_string(min) + ".." + (bounded ? std::to_string(max) : std::string());
  return Accepting(
      [min, bounded, max](const std::string& text) {
        long long value = 0;
        return ParseWhole(text, &value) && value >= min && (!bounded || value <= max);
      },
      what, hint, description);
}

}  // namespace

CLI::Validator Accepting(std::function<bool(const std::string&)> accepts, const std::string& what,
                         const std::string& hint, const std::string& description) {
  // The captures are copies, since the validator outlives this call's arguments.
  return CLI::Validator(
      [accepts, what, hint](std::string& value) {
        return accepts(value) ? std::string() : Shown(value) + " is not " + what + " (" + hint + ")";
      },
      description);
}

CLI::Validator AtLeast(long long min, const std::string& what) { return WholeNumber(min, false, 0, what); }

CLI::Validator Between(long long min, long long max, const std::string& what) {
  return WholeNumber(min, true, max, what);
}

CLI::Validator OneOf(const std::vector<std::string>& words, const std::string& what) {
  std::string list;
  for (std::size_t i = 0; i < words.size(); ++i) {
    // Three words give "a, b or c", two give "a or b".
    list += (i == 0 ? "" : i + 1 == words.size() ? " or " : ", ") + words[i];
  }
  std::string description;
  for (const std::string& word : words) description += (description.empty() ? "" : "|") + word;
  return Accepting(
      [words](const std::string& value) {
        for (const std::string& word : words) {
          if (value == word) return true;
        }
        return false;
      },
      what, "give " + list, description);
}

void RequireOneOf(CLI::App& command, CLI::Option* first, CLI::Option* second, const std::string& missing) {
  first->excludes(second);
  // Runs once the command's options are parsed, so the counts are final. CLI11 keeps one such
  // callback per command; setting another would replace this check.
  command.callback([first, second, missing] {
    if (first->count() + second->count() == 0) throw CLI::ValidationError(missing);
  });
}

}  // namespace zmcli
