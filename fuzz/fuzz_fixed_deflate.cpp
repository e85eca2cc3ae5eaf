// The fixed-code encoder of the package's small texts on arbitrary bytes:
// zlib's raw inflate must give back exactly the input, ending where the
// output ends, and the output must fit the size the encoder reserves. One
// encoder serves every input, as it serves every text of a package, so
// tables left from an earlier input are exercised too.
#include <zlib.h>

#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "package/fixed_deflate.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static FixedDeflater deflater;
  std::string text(reinterpret_cast<const char *>(data), size), deflated;
  deflater.Deflate(text, &deflated);
  Require(deflated.size() <= size + size / 8 + 3);

  z_stream z = {};
  Require(inflateInit2(&z, -15) == Z_OK);
  std::string back(size + 1, '\0');  // one spare byte shows output past the input
  z.next_in = reinterpret_cast<Bytef *>(&deflated[0]);
  z.avail_in = uInt(deflated.size());
  z.next_out = reinterpret_cast<Bytef *>(&back[0]);
  z.avail_out = uInt(back.size());
  int status = inflate(&z, Z_FINISH);
  Require(status == Z_STREAM_END && z.avail_in == 0 && z.avail_out == 1);
  inflateEnd(&z);
  back.resize(size);
  Require(back == text);
  return 0;
}
