// The reading side of the MPEG-4 zones in the extended settings XML.
#include "formats/mpeg4_video_format.h"

#include <string_view>

namespace formatdesk::mpeg4_zone {
namespace {

// The number n of an element name "Zone" n, with n written as "%d" writes it; -1 otherwise.
int64_t ZoneNumber(std::string_view name) {
  constexpr std::string_view kPrefix = "Zone";
  if (name.size() <= kPrefix.size() || name.substr(0, kPrefix.size()) != kPrefix) return -1;
  const std::string_view digits = name.substr(kPrefix.size());
  if (digits.size() > 10 || (digits.size() > 1 && digits[0] == '0')) return -1;
  int64_t number = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return -1;
    number = number * 10 + (c - '0');
  }
  return number;
}

}  // namespace

std::map<int32_t, qxxmldom::Node> ZoneElements(const qxxmldom::Node& zones, int32_t count) {
  std::map<int32_t, qxxmldom::Node> found;
  for (const qxxmldom::Node& element : zones.SelectNodes("*")) {
    const int64_t number = ZoneNumber(element.Name());
    if (number >= 0 && number < count) found.emplace(static_cast<int32_t>(number), element);
  }
  return found;
}

MPEG4Zone ReadZone(const qxxmldom::Node& element) {
  MPEG4Zone zone;
#define QX_MPEG4_ZONE_READ_(KIND, NAME, DEFAULT) \
  Assign(zone.NAME, ReadDecimalInt(element.SelectSingleNode("Zone" #NAME).Text()));
  QX_MPEG4_ZONE_FIELDS(QX_MPEG4_ZONE_READ_)
#undef QX_MPEG4_ZONE_READ_
  return zone;
}

}  // namespace formatdesk::mpeg4_zone
