// zlib's raw deflate and inflate, as the tests and fuzz targets use them; see
// raw_deflate.h.
#include "raw_deflate.h"

#include <zlib.h>

std::string RawInflated(const std::string &data) {
  z_stream z = {};
  if (inflateInit2(&z, -15) != Z_OK) return "<error>";
  std::string out, chunk(65536, '\0');
  z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.data()));
  z.avail_in = uInt(data.size());
  int status = Z_OK;
  // Truncated or empty input ends the loop too: once inflate can make no progress it returns
  // Z_BUF_ERROR, not Z_OK.
  while (status == Z_OK) {
    z.next_out = reinterpret_cast<Bytef *>(&chunk[0]);
    z.avail_out = uInt(chunk.size());
    status = inflate(&z, Z_NO_FLUSH);
    out.append(chunk, 0, chunk.size() - z.avail_out);
  }
  // Bytes left over after the final block count as an error, as does a stream that never reached
  // its end.
  bool whole = status == Z_STREAM_END && z.avail_in == 0;
  inflateEnd(&z);
  return whole ? out : "<error>";
}

std::string RawDeflated(const std::string &text) {
  z_stream z = {};
  if (deflateInit2(&z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return "<error>";
  // deflateBound gives the worst-case size, so a single deflate call with Z_FINISH can complete
  // the stream; the unused tail is cut off below.
  std::string out(deflateBound(&z, uLong(text.size())), '\0');
  z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(text.data()));
  z.avail_in = uInt(text.size());
  z.next_out = reinterpret_cast<Bytef *>(&out[0]);
  z.avail_out = uInt(out.size());
  bool done = deflate(&z, Z_FINISH) == Z_STREAM_END;
  out.resize(out.size() - z.avail_out);
  deflateEnd(&z);
  return done ? out : "<error>";
}
