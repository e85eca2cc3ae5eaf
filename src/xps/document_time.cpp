// Civil dates from seconds, in UTC, without the C library's time zone.
#include "xps/document_time.h"

#include <cstdio>
#include <cstdlib>

#include "xps/xps_internal.h"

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

const char kEpochName[] = "SOURCE_DATE_EPOCH";

}  // namespace

// Digits only, as `date +%s` prints them: a sign, a blank, an exponent or a
// suffix is a slip the caller is told of, not a time to guess at.
bool ParseDocumentTime(const char *text, DocumentTime *time, std::string *why,
                       const char *origin) {
  *time = DocumentTime();
  if (text == nullptr) return true;
  const std::string shown = std::string(origin) + " " + ShownName(text);
  uint64_t seconds = 0;
  const char *p = text;
  for (; *p >= '0' && *p <= '9'; p++) {
    unsigned digit = unsigned(*p - '0');
    if (seconds > (uint64_t(INT64_MAX) - digit) / 10)
      return *why = shown + " is too large: at most " + std::to_string(INT64_MAX) + " seconds",
             false;
    seconds = seconds * 10 + digit;
  }
  if (p == text || *p != '\0')
    return *why = shown + " is not a number of seconds since 1970: use digits only", false;
  time->set = true;
  time->seconds = int64_t(seconds);
  return true;
}

bool DocumentTimeFromEnvironment(DocumentTime *time, std::string *why) {
  return ParseDocumentTime(std::getenv(kEpochName), time, why);
}

void DosTimeAndDate(const DocumentTime &time, uint16_t *dosTime, uint16_t *dosDate) {
  Civil c = ToCivil(time.set ? time.seconds : 315532800);  // 1980-01-01
  if (c.year < 1980) c = Civil{1980, 1, 1, 0, 0, 0};
  if (c.year > 2107) c = Civil{2107, 12, 31, 23, 59, 58};
  *dosTime = uint16_t(c.hour << 11 | c.minute << 5 | c.second / 2);
  *dosDate = uint16_t((c.year - 1980) << 9 | c.month << 5 | c.day);
}

// A W3CDTF year has four digits: a later time is the last one it can hold,
// as a ZIP entry's is.
std::string W3cDateTime(int64_t seconds) {
  Civil c = ToCivil(seconds);
  if (c.year > 9999) c = Civil{9999, 12, 31, 23, 59, 59};
  char text[64];
  int n = std::snprintf(text, sizeof text, "%04lld-%02d-%02dT%02d:%02d:%02dZ", (long long)c.year,
                        c.month, c.day, c.hour, c.minute, c.second);
  return std::string(text, size_t(n));
}
