// The one time a document carries, so that the same pictures and options
// give the same bytes: SOURCE_DATE_EPOCH when it is set (the convention of
// reproducible builds), else none, and then every ZIP entry is dated
// 1980-01-01 00:00, the first time a ZIP entry can hold.
#ifndef TOXPS_XPS_DOCUMENT_TIME_H
#define TOXPS_XPS_DOCUMENT_TIME_H

#include <cstdint>
#include <ctime>
#include <string>

struct DocumentTime {
  bool set = false;
  int64_t seconds = 0;  // since 1970-01-01 00:00 UTC
};

// From SOURCE_DATE_EPOCH: decimal seconds; anything else counts as unset.
DocumentTime DocumentTimeFromEnvironment();

// The MS-DOS time and date of a ZIP entry, in UTC; 1980-01-01 00:00 for an
// unset time or one before 1980, 2107-12-31 23:59:58 for one after 2107.
void DosTimeAndDate(const DocumentTime &time, uint16_t *dosTime, uint16_t *dosDate);

// The time libzip is to be given for those fields: libzip turns a time into
// DOS fields in local time, so this is the local time with those fields.
// Computed once per document: each conversion costs the C library a look at
// the time-zone file.
time_t ZipEntryTime(const DocumentTime &time);

// "2026-12-24T03:43:18Z", the W3C date-time form of core properties.
std::string W3cDateTime(int64_t seconds);

#endif
