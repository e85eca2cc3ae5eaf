// Files and folders for tests: scratch folders, whole-file reads and writes,
// folder listings. Whatever cannot be done fails the running test, so a
// missing folder or file never reads as an empty one.
#ifndef TOXPS_TESTS_FILES_H
#define TOXPS_TESTS_FILES_H

#include <string>
#include <vector>

// A fresh folder, mode 0755 so that an unprivileged child may enter it,
// removed with all it holds (whatever modes the test gave inside it) when
// the object goes. When it cannot be made the constructor throws, which
// stops the test (or the test suite's set-up) with the reason: its path is
// never empty.
class ScratchDir {
 public:
  // Under /tmp, not TMPDIR: tests point TMPDIR elsewhere to watch what the
  // writer leaves there, and their own folders must not show up in it.
  explicit ScratchDir(const std::string &parent = "/tmp");
  ~ScratchDir();
  ScratchDir(const ScratchDir &) = delete;
  ScratchDir &operator=(const ScratchDir &) = delete;
  const std::string &path() const { return path_; }  // absolute, no trailing '/'
  std::string operator/(const std::string &name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// A file holding `bytes` in a scratch folder of its own, removed with it.
class ScratchFile {
 public:
  explicit ScratchFile(const std::string &bytes, const std::string &suffix = ".jpg");
  const std::string &path() const { return path_; }

 private:
  ScratchDir dir_;
  std::string path_;
};

// Whether anything is at `path` (a link counts, whether or not its target exists).
bool Exists(const std::string &path);

// The whole file; "" and a failed check when it cannot be opened or read.
std::string ReadFileBytes(const std::string &path);

// Replaces the file at `path` by `bytes`; false, with a failed check, when it
// cannot.
bool WriteFileBytes(const std::string &path, const std::string &bytes);

// The names in a folder, sorted, without "." and ".."; empty and a failed
// check when the folder cannot be read.
// What ListFolder gives: the names in a folder.
typedef std::vector<std::string> Names;
std::vector<std::string> ListFolder(const std::string &path);

#endif
