/*
 * Guards the destination before a run and carries the finished bytes to a stream. The two checks
 * judge an existing file by its leading bytes and a name by its ending. For a stream, the package
 * writer fills a sink that gathers bytes into blocks and passes them on. The sink remembers
 * whether the stream itself failed, which lets the caller tell trouble with the output from
 * trouble with a picture.
 */
#include "cli/destination.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "cli/system.h"
#include "platform/platform.h"
#include "platform/utf.h"
#include "pictures/decoded_picture.h"
#include "pictures/image_header.h"

namespace {

// Any picture the writer takes, by the signatures its readers recognise.
bool IsPicture(const std::string &path) {
  FILE *file = platform::OpenForReading(path);
  if (!file) return false;
  unsigned char head[kSniffBytes] = {0};
  size_t n = std::fread(head, 1, sizeof head, file);
  std::fclose(file);
  return StartsAs(ImageFormat::kJpeg, head, n) || StartsAs(ImageFormat::kPng, head, n) ||
         StartsAs(ImageFormat::kTiff, head, n) || FindDecoder(head, n) != nullptr;
}

// The document as it is made, in blocks: a pipe's reader has its first bytes
// while the later pictures are read. The stream is the user's: nothing is
// ever spooled. A block is what a reader such as cat takes at a time
// (128 KiB); measured into a pipe, that beat 64 KiB and 256 KiB.
class StreamSink : public PackageSink {
 public:
  explicit StreamSink(FILE *out) : out_(out), buffer_(kBlock) {}
  bool Write(const void *data, size_t n, std::string *reason) override {
    const char *bytes = static_cast<const char *>(data);
    while (n > 0) {
      // A full block goes out only when more bytes follow, so the last one waits for Finish. With
      // an empty buffer, 300000 bytes send two blocks of 131072 and leave 37856 held.
      if (used_ == buffer_.size() && !Flush(reason)) return false;
      size_t now = std::min(n, buffer_.size() - used_);
      std::memcpy(&buffer_[used_], bytes, now);
      used_ += now, bytes += now, n -= now;
    }
    return true;
  }
  bool Finish(std::string *reason) override {
    if (!Flush(reason)) return false;
    errno = 0;
    return std::fflush(out_) == 0 || Failed(reason);
  }
  bool failed() const { return failed_; }

 private:
  static const size_t kBlock = size_t(128) << 10;
  bool Flush(std::string *reason) {
    // Cleared so that Failed can't report an error left by an earlier call; if it is still 0 after
    // a failure, Failed reports EIO.
    errno = 0;
    bool written = used_ == 0 || WriteThrough(out_, buffer_.data(), used_);
    used_ = 0;
    return written || Failed(reason);
  }
  bool Failed(std::string *reason) {
    failed_ = true;
    *reason = std::strerror(errno ? errno : EIO);
    return false;
  }
  FILE *out_;
  std::vector<char> buffer_;
  size_t used_ = 0;
  bool failed_ = false;
};

}  // namespace

bool CheckNotAPicture(const std::string &destination, bool force, std::string *why) {
  if (force || destination == "-") return true;
  platform::FileIdentity target;
  // The order matters: only a regular file is opened and read, since opening a pipe here could
  // block.
  if (platform::IdentifyFile(destination, &target) && target.regular && IsPicture(destination))
    return *why = "the destination " + ShownName(destination) +
                  " is a picture; --force replaces it with the document", false;
  return true;
}

std::string NameWarning(const std::string &destination) {
  static const struct {
    const char *ending, *kind;
  } kOthers[] = {{".pdf", "a PDF"}, {".ps", "a PostScript"}, {".eps", "a PostScript"}};
  size_t dot = destination.rfind('.');
  // A dot before the last separator belongs to a folder: "a.pdf/out" gets no warning.
  if (dot == std::string::npos || destination.find_first_of("/\\", dot) != std::string::npos)
    return std::string();
  std::string ending = destination.substr(dot);
  // Only ASCII letters are lowered, whatever the locale, so "OUT.PDF" matches ".pdf" and UTF-8
  // bytes stay as they are.
  for (char &c : ending) c = char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  for (const auto &other : kOthers)
    if (ending == other.ending)
      return ShownName(destination) + " will hold an XPS document, not " + other.kind +
             " one, whatever its name says (mutool convert makes " + other.kind + " file of it)";
  return std::string();
}

bool WriteToStream(const SourceList &pictures, const XpsOptions &options,
                   const XpsContext &context, FILE *out, XpsError *error) {
  StreamSink sink(out);
  if (WriteXpsPackageTo(&sink, pictures, options, context, error)) return true;
  // Only the description is replaced; the error's kind stays as the writer set it.
  if (sink.failed()) error->what = "can't write the document to standard output";
  return false;
}
