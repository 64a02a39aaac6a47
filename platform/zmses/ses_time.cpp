/*
 * Converts between seconds since 1970 in UTC and the time texts found in seals and signatures.
 * Parsing picks a form by the length of the leading digit run, checks the fields and hands them to
 * day-count arithmetic; formatting runs the reverse arithmetic and prints the fields. Both
 * directions use the proleptic Gregorian calendar with years counted from March, so that a leap
 * day falls at the end of a year. There is no shared state, and neither locale nor time zone
 * settings of the system play a part.
 */
#include <cctype>
#include <cstdio>
#include <string>

#include "zmses/ses.h"

namespace zmses {

namespace {

bool IsLeap(long long year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// The month indexes the table, so it must be 1 to 12 before this is called.
int DaysInMonth(long long year, int month) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeap(year) ? 29 : kDays[month - 1];
}

// Civil date of a day count since 1970-01-01.
void CivilFromDays(long long days, long long* year, int* month, int* day) {
  // Moves the origin from 1970-01-01 to 0000-03-01. Day 0 becomes 719468: era 4, day 135080 of the
  // era, year 369 of it and day 306 from March, which is 1 January 1970.
  days += 719468;
  // Rounds down for negative counts as well, where plain division would round toward zero: -1
  // gives era -1, so the day within the era stays from 0 to 146096.
  const long long era = (days >= 0 ? days : days - 146096) / 146097;
  const long long doe = days - era * 146097;
  // Takes out the leap days before dividing by 365. The last term matters on the last day of an
  // era: 146096 gives 145999 / 365 = 399, not 400.
  const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const long long mp = (5 * doy + 2) / 153;
  *day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  *month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  *year = yoe + era * 400 + (*month <= 2 ? 1 : 0);
}

// A cursor over the time text.
struct Reader {
  const std::string& text;
  std::size_t pos = 0;

  // Moves on and writes value just when all count characters are digits, so a failed read leaves
  // the cursor in place.
  bool Digits(std::size_t count, int* value) {
    if (pos + count > text.size()) return false;
    int v = 0;
    for (std::size_t i = 0; i < count; ++i) {
      const char c = text[pos + i];
      if (c < '0' || c > '9') return false;
      v = v * 10 + (c - '0');
    }
    pos += count;
    *value = v;
    return true;
  }
  bool Accept(char c) {
    if (pos < text.size() && text[pos] == c) {
      ++pos;
      return true;
    }
    return false;
  }
  std::size_t DigitRun() const {
    std::size_t n = 0;
    while (pos + n < text.size() && std::isdigit(static_cast<unsigned char>(text[pos + n]))) ++n;
    return n;
  }
};

}  // namespace

// The inverse of CivilFromDays, without any range check. A second of 60 runs over into the next
// minute.
std::int64_t EpochFromCivil(long long year, int month, int day, int hour, int minute, int second) {
  year -= month <= 2 ? 1 : 0;
  const long long era = (year >= 0 ? year : year - 399) / 400;
  const long long yoe = year - era * 400;
  const long long doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  const long long days = era * 146097 + doe - 719468;
  return days * 86400 + hour * 3600 + minute * 60 + second;
}

std::optional<std::int64_t> ParseTimeText(const std::string& text) {
  Reader r{text};
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  const std::size_t run = r.DigitRun();
  if (run == 12 || run == 10) {  // UTCTime, with or without seconds
    if (!r.Digits(2, &year)) return std::nullopt;
    // Two-digit years follow the UTCTime window: 49 is 2049 and 50 is 1950.
    year += year < 50 ? 2000 : 1900;
    if (!r.Digits(2, &month) || !r.Digits(2, &day) || !r.Digits(2, &hour) || !r.Digits(2, &minute)) {
      return std::nullopt;
    }
    if (run == 12 && !r.Digits(2, &second)) return std::nullopt;
  } else if (run == 14) {
    if (!r.Digits(4, &year) || !r.Digits(2, &month) || !r.Digits(2, &day) || !r.Digits(2, &hour) ||
        !r.Digits(2, &minute) || !r.Digits(2, &second)) {
      return std::nullopt;
    }
  } else if (run == 4) {
    if (!r.Digits(4, &year) || !r.Accept('-') || !r.Digits(2, &month) || !r.Accept('-') || !r.Digits(2, &day)) {
      return std::nullopt;
    }
    if (!r.Accept(' ') && !r.Accept('T')) return std::nullopt;
    if (!r.Digits(2, &hour) || !r.Accept(':') || !r.Digits(2, &minute) || !r.Accept(':') || !r.Digits(2, &second)) {
      return std::nullopt;
    }
  } else {
    return std::nullopt;
  }
  // A fraction needs at least one digit and is then dropped, so the result is cut to whole
  // seconds.
  if (r.Accept('.') || r.Accept(',')) {
    if (r.DigitRun() == 0) return std::nullopt;
    r.pos += r.DigitRun();
  }
  int offset = 0;
  if (r.Accept('Z')) {
  } else if (r.pos < text.size() && (text[r.pos] == '+' || text[r.pos] == '-')) {
    const int sign = text[r.pos] == '-' ? -1 : 1;
    ++r.pos;
    int oh = 0, om = 0;
    if (!r.Digits(2, &oh)) return std::nullopt;
    r.Accept(':');
    if (!r.Digits(2, &om) || oh > 23 || om > 59) return std::nullopt;
    // Local time is ahead of UTC for a plus sign, so the offset is subtracted at the end: 08:00
    // with +0800 gives 00:00 UTC. Text without a zone is read as UTC.
    offset = sign * (oh * 3600 + om * 60);
  }
  if (r.pos != text.size()) return std::nullopt;
  // The month is tested first because DaysInMonth indexes with it. Second 60 is let through for
  // leap seconds.
  if (month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month) || hour > 23 || minute > 59 || second > 60) {
    return std::nullopt;
  }
  return EpochFromCivil(year, month, day, hour, minute, second) - offset;
}

namespace {

struct Civil {
  long long year;
  int month, day, hour, minute, second;
};

Civil ToCivil(std::int64_t epoch) {
  long long days = epoch / 86400;
  long long rest = epoch % 86400;
  // Division rounds toward zero, so times before 1970 need this step: -1 becomes day -1 with 86399
  // seconds, 1969-12-31 23:59:59.
  if (rest < 0) {
    rest += 86400;
    --days;
  }
  Civil c{};
  CivilFromDays(days, &c.year, &c.month, &c.day);
  c.hour = static_cast<int>(rest / 3600);
  c.minute = static_cast<int>(rest / 60 % 60);
  c.second = static_cast<int>(rest % 60);
  return c;
}

}  // namespace

std::string FormatGeneralizedTime(std::int64_t epoch) {
  const Civil c = ToCivil(epoch);
  char text[40];
  std::snprintf(text, sizeof text, "%04lld%02d%02d%02d%02d%02dZ", c.year, c.month, c.day, c.hour, c.minute, c.second);
  return text;
}

std::string FormatIsoTime(std::int64_t epoch) {
  const Civil c = ToCivil(epoch);
  char text[64];
  if (c.year >= 0 && c.year <= 9999) {
    std::snprintf(text, sizeof text, "%04lld-%02d-%02dT%02d:%02d:%02dZ", c.year, c.month, c.day, c.hour, c.minute,
                  c.second);
  } else {
    // ISO 8601's expanded years: a sign and at least four digits.
    std::snprintf(text, sizeof text, "%c%04lld-%02d-%02dT%02d:%02d:%02dZ", c.year < 0 ? '-' : '+',
                  c.year < 0 ? -c.year : c.year, c.month, c.day, c.hour, c.minute, c.second);
  }
  return text;
}

std::string SealTypeName(long type) {
  return type == 1 ? "organisation" : type == 2 ? "personal" : std::to_string(type);
}

// Refuses years that two digits cannot express; the window matches the one in ParseTimeText, so
// the text reads back as the same time.
std::optional<std::string> FormatUtcTime(std::int64_t epoch) {
  const Civil c = ToCivil(epoch);
  if (c.year < 1950 || c.year > 2049) return std::nullopt;
  char text[40];
  std::snprintf(text, sizeof text, "%02d%02d%02d%02d%02d%02dZ", static_cast<int>(c.year % 100), c.month, c.day, c.hour,
                c.minute, c.second);
  return std::string(text);
}

std::optional<SesTime> MakeSesTime(std::int64_t epoch, SesLayout layout) {
  SesTime time;
  time.epoch = epoch;
  if (layout == SesLayout::kV1) {
    std::optional<std::string> text = FormatUtcTime(epoch);
    if (!text) return std::nullopt;
    time.text = *text;
    time.generalized = false;
  } else {
    // Four digits are the limit of the text form, and FormatGeneralizedTime does not check it
    // itself.
    if (ToCivil(epoch).year < 0 || ToCivil(epoch).year > 9999) return std::nullopt;
    time.text = FormatGeneralizedTime(epoch);
    time.generalized = true;
  }
  return time;
}

const char* LayoutName(SesLayout layout) { return layout == SesLayout::kV1 ? "v1" : "v4"; }

}  // namespace zmses
