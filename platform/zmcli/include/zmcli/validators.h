// Checks of option values whose messages read as sentences, and of options
// that go together. CLI11 puts the
// option's name in front: "--page: 0 is not a page number (give 1 or
// more)". Each also shows its range in the help ("INT:1..").
#pragma once

#include <CLI/CLI.hpp>
#include <functional>
#include <string>
#include <vector>

namespace zmcli {

// A whole number, written in decimal, from `min` on. `what` names it with
// its article: "a page number", "a number of days".
CLI::Validator AtLeast(long long min, const std::string& what);
// A whole number from `min` to `max`.
CLI::Validator Between(long long min, long long max, const std::string& what);
// One of the words (as typed, case counts).
CLI::Validator OneOf(const std::vector<std::string>& words, const std::string& what);
// Any rule: "<value> is not <what> (<hint>)" when `accepts` refuses it.
// `description` goes into the help after the type.
CLI::Validator Accepting(std::function<bool(const std::string&)> accepts, const std::string& what,
                         const std::string& hint, const std::string& description);

// `first` and `second` exclude each other and one of them is needed;
// `missing` is the usage error when neither is given. Takes the command's
// callback.
void RequireOneOf(CLI::App& command, CLI::Option* first, CLI::Option* second, const std::string& missing);

}  // namespace zmcli
