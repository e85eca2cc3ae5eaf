// The one time a document carries, so that the same pictures and options
// give the same bytes: the caller's (XpsContext::time), else none, and then
// every ZIP entry is dated 1980-01-01 00:00, the first time a ZIP entry can
// hold. The writer reads no environment: each front end takes
// SOURCE_DATE_EPOCH (the convention of reproducible builds) when its caller
// named no time.
#ifndef TOXPS_XPS_DOCUMENT_TIME_H
#define TOXPS_XPS_DOCUMENT_TIME_H

#include <cstdint>
#include <string>

struct DocumentTime {
  bool set = false;
  int64_t seconds = 0;  // since 1970-01-01 00:00 UTC
};

// A time as seconds since 1970: decimal digits, at most 2^63 - 1; null is no
// time. Anything else is refused, with a reason that names where it came
// from (`origin`: the variable, or the option "time").
bool ParseDocumentTime(const char *text, DocumentTime *time, std::string *why,
                       const char *origin = "SOURCE_DATE_EPOCH");
// SOURCE_DATE_EPOCH as the environment holds it now: for the front ends.
bool DocumentTimeFromEnvironment(DocumentTime *time, std::string *why);

// The MS-DOS time and date of a ZIP entry, in UTC; 1980-01-01 00:00 for an
// unset time or one before 1980, 2107-12-31 23:59:58 for one after 2107.
void DosTimeAndDate(const DocumentTime &time, uint16_t *dosTime, uint16_t *dosDate);

// "2026-12-24T03:43:18Z", the W3C date-time form of core properties; a time
// past 9999 as 9999-12-31T23:59:59Z.
std::string W3cDateTime(int64_t seconds);

#endif
