// Paper sizes with a Print Schema keyword: the one table the page size, the
// job ticket and the device-settings snapshot are taken from.
#ifndef TOXPS_XPS_MEDIA_H
#define TOXPS_XPS_MEDIA_H

#include <cstddef>
#include <cstdint>
#include <string>

struct Media {
  const char *name;      // as people write it: "A4", "Letter"
  const char *keyword;   // psk: keyword of the page media size
  int32_t width, height; // portrait, in micrometres
  int16_t paperCode;     // DEVMODE dmPaperSize
  const char *formName;  // DEVMODE dmFormName
};

extern const Media kMedia[];
extern const size_t kMediaCount;

// By keyword ("ISOA4") or by name ("a4"), ignoring case; null when unknown.
const Media *FindMediaByKeyword(const std::string &keyword);
const Media *FindMediaByName(const std::string &name);

// Micrometres in whole units of 1/96 inch, rounded down (210 mm: 793).
int32_t MicronsToUnits(int64_t microns);

#endif
