#include "zmcli/time_text.h"

#include <cstdio>
#include <ctime>
#include <memory>

namespace zmcli {
namespace {

// The civil date of a day counted from 1970-01-01 (proleptic Gregorian),
// by eras of 400 years, exact for every 64-bit day.
void CivilFromDays(std::int64_t days, std::int64_t* year, int* month, int* day) {
  days += 719468;
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const std::int64_t dayOfEra = days - era * 146097;
  const std::int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const std::int64_t shiftedMonth = (5 * dayOfYear + 2) / 153;  // March is 0
  *day = static_cast<int>(dayOfYear - (153 * shiftedMonth + 2) / 5 + 1);
  *month = static_cast<int>(shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9);
  *year = yearOfEra + era * 400 + (*month <= 2 ? 1 : 0);
}

std::string Format(std::int64_t year, int month, int day, int hour, int minute, int second) {
  char text[64];
  if (year >= 0 && year <= 9999) {
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02dZ", static_cast<int>(year), month, day, hour, minute,
                  second);
  } else {
    std::snprintf(text, sizeof text, "%c%04lld-%02d-%02dT%02d:%02d:%02dZ", year < 0 ? '-' : '+',
                  static_cast<long long>(year < 0 ? -year : year), month, day, hour, minute, second);
  }
  return text;
}

struct Asn1TimeFree {
  void operator()(ASN1_TIME* time) const { ASN1_TIME_free(time); }
};

}  // namespace

std::string IsoUtc(std::int64_t epochSeconds) {
  // Floor division, so that a second before 1970 belongs to 1969-12-31.
  std::int64_t days = epochSeconds / 86400;
  std::int64_t second = epochSeconds % 86400;
  if (second < 0) {
    second += 86400;
    --days;
  }
  std::int64_t year = 0;
  int month = 0;
  int day = 0;
  CivilFromDays(days, &year, &month, &day);
  return Format(year, month, day, static_cast<int>(second / 3600), static_cast<int>(second / 60 % 60),
                static_cast<int>(second % 60));
}

std::optional<std::string> IsoUtc(const ASN1_TIME* time) {
  if (time == nullptr) return std::nullopt;
  struct tm parts {};
  if (ASN1_TIME_to_tm(time, &parts) != 1) return std::nullopt;
  return Format(static_cast<std::int64_t>(parts.tm_year) + 1900, parts.tm_mon + 1, parts.tm_mday, parts.tm_hour,
                parts.tm_min, parts.tm_sec);
}

std::optional<std::string> IsoUtcFromAsn1Text(std::string_view text) {
  // The longest GeneralizedTime a reader meets is far shorter; a NUL would
  // end the text early for OpenSSL.
  if (text.empty() || text.size() > 64 || text.find('\0') != std::string_view::npos) return std::nullopt;
  std::unique_ptr<ASN1_TIME, Asn1TimeFree> time(ASN1_TIME_new());
  const std::string copy(text);
  if (!time || ASN1_TIME_set_string(time.get(), copy.c_str()) != 1) return std::nullopt;
  return IsoUtc(time.get());
}

}  // namespace zmcli
