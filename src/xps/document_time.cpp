// Civil dates from seconds, in UTC, without the C library's time zone.
#include "xps/document_time.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace {

struct Civil {
  int64_t year;
  int month, day, hour, minute, second;
};

// Days since 1970-01-01 to a proleptic Gregorian date (H. Hinnant's algorithm).
Civil ToCivil(int64_t seconds) {
  int64_t days = seconds / 86400, rest = seconds % 86400;
  if (rest < 0) rest += 86400, days--;
  days += 719468;
  int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  int64_t doe = days - era * 146097;
  int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  int64_t mp = (5 * doy + 2) / 153;
  Civil c;
  c.day = int(doy - (153 * mp + 2) / 5 + 1);
  c.month = int(mp < 10 ? mp + 3 : mp - 9);
  c.year = yoe + era * 400 + (c.month <= 2);
  c.hour = int(rest / 3600);
  c.minute = int(rest / 60 % 60);
  c.second = int(rest % 60);
  return c;
}

}  // namespace

DocumentTime DocumentTimeFromEnvironment() {
  DocumentTime t;
  const char *text = std::getenv("SOURCE_DATE_EPOCH");
  if (text == nullptr || *text < '0' || *text > '9') return t;
  char *end = nullptr;
  errno = 0;
  long long seconds = std::strtoll(text, &end, 10);
  if (errno != 0 || *end != '\0') return t;
  t.set = true;
  t.seconds = seconds;
  return t;
}

void DosTimeAndDate(const DocumentTime &time, uint16_t *dosTime, uint16_t *dosDate) {
  Civil c = ToCivil(time.set ? time.seconds : 315532800);  // 1980-01-01
  if (c.year < 1980) c = Civil{1980, 1, 1, 0, 0, 0};
  if (c.year > 2107) c = Civil{2107, 12, 31, 23, 59, 58};
  *dosTime = uint16_t(c.hour << 11 | c.minute << 5 | c.second / 2);
  *dosDate = uint16_t((c.year - 1980) << 9 | c.month << 5 | c.day);
}

std::string W3cDateTime(int64_t seconds) {
  Civil c = ToCivil(seconds);
  char text[64];
  int n = std::snprintf(text, sizeof text, "%04lld-%02d-%02dT%02d:%02d:%02dZ", (long long)c.year,
                        c.month, c.day, c.hour, c.minute, c.second);
  return std::string(text, size_t(n));
}

time_t ZipEntryTime(const DocumentTime &time) {
  uint16_t dosTime, dosDate;
  DosTimeAndDate(time, &dosTime, &dosDate);
  struct tm fields = {};
  fields.tm_year = (dosDate >> 9) + 80;
  fields.tm_mon = (dosDate >> 5 & 15) - 1;
  fields.tm_mday = dosDate & 31;
  fields.tm_hour = dosTime >> 11;
  fields.tm_min = dosTime >> 5 & 63;
  fields.tm_sec = (dosTime & 31) * 2;
  fields.tm_isdst = -1;
  return mktime(&fields);
}
