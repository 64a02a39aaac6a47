#include "zmcli/time_text.h"

#include <memory>

#include "zmses/ses.h"

namespace zmcli {
namespace {

struct Asn1TimeFree {
  void operator()(ASN1_TIME* time) const { ASN1_TIME_free(time); }
};

}  // namespace

std::string IsoUtc(std::int64_t epochSeconds) { return zmses::FormatIsoTime(epochSeconds); }

std::optional<std::string> IsoUtc(const ASN1_TIME* time) {
  if (time == nullptr || ASN1_TIME_check(time) != 1) return std::nullopt;
  // The seconds from 1970 to the time, which the one formatter takes.
  std::unique_ptr<ASN1_TIME, Asn1TimeFree> epoch(ASN1_TIME_set(nullptr, 0));
  int days = 0;
  int seconds = 0;
  if (!epoch || ASN1_TIME_diff(&days, &seconds, epoch.get(), time) != 1) return std::nullopt;
  return IsoUtc(static_cast<std::int64_t>(days) * 86400 + seconds);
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
