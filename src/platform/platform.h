// The few operating-system services the exporter needs, behind one interface.
#ifndef TOXPS_PLATFORM_H
#define TOXPS_PLATFORM_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace platform {

struct CleanupRecord;  // platform/interrupt.h

// What went wrong, the same on every platform, with the system's own code
// (errno here, the Win32 error there) for its own wording.
enum class ErrorKind {
  kNone,
  kNotFound,
  kDenied,
  kExists,
  kNotDirectory,
  kIsDirectory,
  kNotRegularFile,  // a device, FIFO or socket where a file was expected
  kNoSpace,
  kNoMemory,
  kTooLong,
  kNotUtf8,  // on Windows, a name that is not UTF-8, so that no wide name is exact
  kInvalid,
  kOther,
};

struct Error {
  ErrorKind kind = ErrorKind::kNone;
  uint32_t code = 0;
};

// The error of the last failed call of this layer on this thread.
Error LastError();
// The system's one line for it, no line end.
std::string ErrorText(const Error &error);
// Within the layer: the words ErrorText takes for a kind the systems word
// differently or not at all; null for the others.
const char *OwnWording(ErrorKind kind);

// a * b / c with a 64-bit intermediate, rounded half away from zero;
// -1 when c is 0 or the result does not fit 32 bits.
int32_t MulDiv(int32_t a, int32_t b, int32_t c);

// Every path is the bytes the caller gave: on POSIX the system's own names,
// whatever their encoding; on Windows UTF-8, turned into the system's UTF-16
// inside this layer only (a name that is not UTF-8 names no file there, with
// ErrorKind::kNotUtf8). A name holding a zero byte names no file either
// (kInvalid): the system would read a shorter one.

// The user's temporary folder, ending with a path separator; on failure
// `folder` holds what the system gave, to name it in a message.
bool TempFolder(std::string &folder);
// Makes a new directory under `folder` that only the current user may enter,
// named `prefix` plus a unique part, and gives its path with a trailing
// separator. With a record, the directory is in its folder slot from the
// moment it exists (see platform/interrupt.h).
bool MakePrivateDir(const std::string &folder, const char *prefix, std::string &dir,
                    CleanupRecord *record = nullptr);
// Removes the files directly inside `dir` (made by MakePrivateDir), then it,
// and frees the record's folder slot when it holds `dir`.
bool RemovePrivateDir(const std::string &dir, CleanupRecord *record = nullptr);
// Creates an empty file under a new unique name starting with `prefix` in
// `folder`. With a record, the file is in its copy slot from the moment it
// exists (a spool that is no document: see platform/interrupt.h).
bool ReserveTempName(const std::string &folder, const char *prefix, std::string &name,
                     CleanupRecord *record = nullptr);
bool RemoveFile(const std::string &path);
// What tells one file from another whatever name reaches it (on Windows the
// volume's serial number and the file's index: stat's inode is always 0).
struct FileIdentity {
  uint64_t volume = 0, file = 0;
  bool regular = false;  // a plain file, not a folder or device
};
inline bool SameFile(const FileIdentity &a, const FileIdentity &b) {
  return a.volume == b.volume && a.file == b.file;
}

// Where a document named `path` goes. A symbolic link is followed to its
// final target, which is replaced beside itself while the link stays (on
// POSIX only where the kernel's rule for links in sticky shared folders lets
// the caller follow it); that target must be absent or a regular file the
// caller may replace, in a folder that exists and may be written. Resolved
// before any work, and checked again by the move.
struct Destination {
  std::string target;  // the file that is replaced or made
  bool exists = false;
  uint32_t mode = 0;  // the existing file's permission bits (POSIX) or attributes (Windows)
  uint32_t owner = 0, group = 0;  // the existing file's; `group` also a setgid folder's
  bool hasGroup = false;  // `group` is the document's: the old file's, or its folder's for a new one
  FileIdentity identity;  // the existing file's, which no source may be
};
bool ResolveDestination(const std::string &path, Destination &destination);
// Gives `file` the permission bits (on Windows the attributes, read-only
// among them) of the file it will replace and, where the caller may set
// them, its owner and group: root sets both, others the group when they
// belong to it (else the old group's rights go to no other group). A new
// file in a folder that hands its group on (setgid) takes that group where
// the caller may give it, as a file made there would; it keeps the mode it
// was made with. Comes after the file is synced: it may take away the right
// to open it.
bool AdoptAttributes(const std::string &file, const Destination &destination);

// The same for the unnamed file open on `fd` (see OpenUnnamed).
bool AdoptAttributesOf(int fd, const Destination &destination);

// A file with no name in `folder` (O_TMPFILE on Linux), open for writing,
// with the usual permissions: whatever ends the process, a kill or a power
// cut, nothing of it stays until LinkUnnamedReplace names it. Gives 0 or the
// errno value; where the system or the file system has no such files (every
// Windows), nonzero, and the caller writes in a private folder instead.
int OpenUnnamed(const std::string &folder, int *fd);
// Names the unnamed file on `fd`, synced, as `to`: a new name in one step, or
// (`replace`) linked beside `to` and moved over it, so that `to` is at every
// moment its old content or the whole new one; the folder is synced after.
// The name beside `to` is in the record's copy slot while it exists.
bool LinkUnnamedReplace(int fd, const std::string &to, bool replace, CleanupRecord *record = nullptr);

// Replaces `to` by `from` so that `to` is at every moment either its old
// content or the whole new one, also after a power loss (the folder of `to`
// is synced after the move); works across file systems. The copy beside `to`
// that a move across them makes is in the record's copy slot while it exists.
bool MoveFileReplace(const std::string &from, const std::string &to, CleanupRecord *record = nullptr);

// Opens a regular file for binary reading; gives its size in bytes too when
// `size` is set, and which file it is when `identity` is. Anything else (a
// folder, a device, a FIFO) is refused at once, never opened to wait on. The
// form by a C string takes no heap memory on POSIX and throws nowhere, for
// callers that must not throw.
FILE *OpenForReading(const char *path, uint64_t *size = nullptr, FileIdentity *identity = nullptr);
FILE *OpenForReading(const std::string &path, uint64_t *size = nullptr,
                     FileIdentity *identity = nullptr);
// Reads exactly `n` bytes at `offset` of a file OpenForReading opened, for
// formats whose parts lie anywhere in the file (TIFF). False on a read error
// or an end of file before them. Where the file's read position is then is
// unspecified.
bool ReadAt(FILE *file, uint64_t offset, void *out, size_t n);
// The length in bytes of the file open on `file`.
bool FileSize(FILE *file, uint64_t *size);
// Reads up to `n` bytes of `file` from its position into `data`, giving in
// *got how many (fewer only at its end); false on a read error, with
// LastError() set.
bool ReadFromFile(FILE *file, void *data, size_t n, size_t *got);
// Reads up to `n` bytes of `file` from its position, as ReadFromFile, for a
// stream that holds nothing read ahead (unbuffered, or not read yet); *ended
// says the file's end was met. POSIX reads once, by the descriptor, and
// knows the end of a regular file by a read that comes short, not by one
// more that reads nothing (a read cut short otherwise, which local files
// never are, would only say so early). Where the stream then thinks it is
// is unspecified on POSIX: a caller that goes on reading it seeks first.
bool ReadBlock(FILE *file, void *data, size_t n, size_t *got, bool *ended);
// Moves the position of `file` to `offset` bytes from its start.
bool SeekFile(FILE *file, uint64_t offset);
// A regular file read at offsets by the system's own calls, no stream
// between: the copy reads a small file whole, and looks past its end, in one
// call. kNoFile when it cannot be opened, with the error set.
using ReadHandle = intptr_t;
const ReadHandle kNoFile = -1;
// With `size`, the file's size too, and anything but a regular file is
// refused at once (never opened to wait on). Without it, POSIX looks at
// nothing more than the open: what is no regular file fails at its first
// read (a folder as kIsDirectory, a FIFO, socket or terminal as
// kNotRegularFile), and a device that reads is for the caller's own checks.
ReadHandle OpenForReadingAt(const std::string &path, uint64_t *size = nullptr,
                            FileIdentity *identity = nullptr);
// A stream of the file, which it then owns, from wherever the system's
// position is (ReadSomeAt leaves it alone on POSIX, not on Windows: seek
// before reading); on failure null, and the file is closed.
FILE *StreamOf(ReadHandle file);
// One read of up to `n` bytes at `offset` into `out`, giving in *got how
// many: fewer where the file ends (0 at or past it), and, rarely, where the
// system stops short otherwise, so that a caller that must know reads again.
// False on a read error, with LastError() set.
bool ReadSomeAt(ReadHandle file, uint64_t offset, void *out, size_t n, size_t *got);
void CloseReading(ReadHandle file);
// Opens a file of any kind, a pipe too, for binary reading: a list of names
// may come through one. Null, with the error set, when it cannot.
FILE *OpenAnyForReading(const std::string &path);

// False when nothing can be found at `path`.
bool IdentifyFile(const std::string &path, FileIdentity *identity);

// The archive's own file, written at chosen offsets through a descriptor.
// Each gives 0 or the C library's errno value, which the archive's
// messages name (strerror). OpenForWriting makes the file afresh in place of a name reserved in a
// private folder, with the usual permissions (0666 less the umask).
int OpenForWriting(const std::string &path, int *fd);
int WriteAt(int fd, uint64_t offset, const void *data, size_t n);
// Asks the file system for the file's first `bytes` at once, its size
// unchanged, where it can: writes into room allocated ahead skip the
// reservation a block at a time. Nothing is said where it cannot; the
// writes then meet any shortage themselves.
void ReserveWritten(int fd, uint64_t bytes);
// Writes the file's data through to the disk, by the descriptor that wrote
// it: no mode it is given later can keep it from being synced.
int SyncWritten(int fd);
int CloseWritten(int fd);

// How many processors this process may run on (at least 1).
unsigned UsableProcessors();

// Fixed blocks of the global heap shared by the host and the plug-in.
void *GlobalAllocFixed(size_t bytes);
void GlobalFree(void *block);

}  // namespace platform

#endif
