// The decoding libraries' loader (pictures/codec_library.h): the table of a
// library it opens holds that library's own functions, and a library that
// cannot be opened, or lacks a function, gives one line naming it, the
// same for every later picture. Built twice: with the variant that opens
// libraries and with the one that takes them linked (TOXPS_CODECS_LINKED,
// the Windows build's), which no codec of the Linux build uses otherwise.
#include <gtest/gtest.h>
#include <zlib.h>

#include <string>

#include "pictures/codec_library.h"

extern "C" int toxps_codec_absent_function(void);  // declared for its type, defined nowhere

namespace {

#define ZLIB_FUNCTIONS(X) X(zlibVersion) X(crc32)
TOXPS_CODEC_TABLE(ZlibFunctions, ZLIB_FUNCTIONS)

TEST(CodecLibrary, TheTableHoldsTheOpenedLibrarysFunctions) {
  const CodecLibrary<ZlibFunctions> library(TOXPS_TEST_ZLIB_SONAME, "Test");
  std::string reason;
  const ZlibFunctions *z = library.Open(&reason);
  ASSERT_NE(z, nullptr) << reason;
  EXPECT_STREQ(z->zlibVersion(), zlibVersion());
  const unsigned char digits[] = "123456789";
  EXPECT_EQ(z->crc32(0, digits, 9), 0xCBF43926u);
  EXPECT_EQ(library.Open(&reason), z);
}

#ifndef TOXPS_CODECS_LINKED
#define ABSENT_FUNCTIONS(X) X(zlibVersion) X(toxps_codec_absent_function)
TOXPS_CODEC_TABLE(AbsentFunctions, ABSENT_FUNCTIONS)

template <class Table>
void ExpectRefused(const char *soname, const std::string &because) {
  const CodecLibrary<Table> library(soname, "Test");
  const std::string line = std::string("Test pictures need ") + soname + ": ";
  for (int call = 0; call < 2; call++) {
    std::string reason;
    EXPECT_EQ(library.Open(&reason), nullptr) << soname;
    EXPECT_EQ(reason.compare(0, line.size(), line), 0) << reason;
    EXPECT_NE(reason.find(because, line.size()), std::string::npos) << reason;
    EXPECT_EQ(reason.find('\n'), std::string::npos) << reason;
  }
}

TEST(CodecLibrary, ALibraryThatCannotServeIsRefusedByOneLineNamingIt) {
  ExpectRefused<ZlibFunctions>("libtoxps-absent.so.0", "libtoxps-absent.so.0");
  ExpectRefused<AbsentFunctions>(TOXPS_TEST_ZLIB_SONAME, "toxps_codec_absent_function");
}
#endif

}  // namespace
