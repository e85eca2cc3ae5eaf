/*
 * Makes, fills, reads and empties the scratch folders that tests work in. A folder is created with
 * a unique name and fixed mode, and on destruction its subfolders are first made accessible and
 * then removed with their contents. The read, write and list helpers report trouble as a non-fatal
 * check and return an empty or false result, whereas a folder that cannot be made throws. Error
 * codes are saved before any clean-up call that could overwrite errno.
 */
#include "files.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>

namespace fs = std::filesystem;

namespace {

[[noreturn]] void CannotMake(const std::string &parent, int error) {
  throw std::runtime_error("can't make a scratch folder under '" + parent +
                           "': " + std::strerror(error));
}

// Gives the owner every right on `path` and the folders below it, so that a
// test's read-only or sealed folders can be emptied; links are not followed.
void OpenUp(const std::string &path) {
  struct stat st;
  // lstat sees a link as a link, so a link to an outside folder is neither given new rights nor
  // entered.
  if (lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return;
  // The rights must be widened before the listing below, which a folder of mode 0000 would refuse;
  // it becomes 0700.
  chmod(path.c_str(), (st.st_mode & 07777) | S_IRWXU);
  for (const std::string &name : ListFolder(path)) OpenUp(path + "/" + name);
}

}  // namespace

ScratchDir::ScratchDir(const std::string &parent) {
  if (parent.empty() || parent[0] != '/') CannotMake(parent, EINVAL);
  std::string pattern = parent + "/toxps-test-XXXXXX";
  if (!mkdtemp(&pattern[0])) CannotMake(parent, errno);
  // mkdtemp creates the folder with mode 0700, and chmod is not subject to the umask.
  if (chmod(pattern.c_str(), 0755) != 0) {
    int error = errno;
    // A constructor that throws gets no destructor call, so the folder has to go here.
    rmdir(pattern.c_str());
    CannotMake(parent, error);
  }
  path_ = pattern;
}

ScratchDir::~ScratchDir() {
  OpenUp(path_);
  std::error_code ec;
  // The error_code overload reports failure without throwing out of a destructor.
  fs::remove_all(path_, ec);
  if (ec) ADD_FAILURE() << "can't remove the scratch folder " << path_ << ": " << ec.message();
}

bool Exists(const std::string &path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

ScratchFile::ScratchFile(const std::string &bytes, const std::string &suffix)
    : path_(dir_ / ("file" + suffix)) {
  WriteFileBytes(path_, bytes);
}

std::string ReadFileBytes(const std::string &path) {
  std::string bytes;
  FILE *file = std::fopen(path.c_str(), "rb");
  if (!file) {
    ADD_FAILURE() << "can't open " << path << ": " << std::strerror(errno);
    return bytes;
  }
  char buffer[65536];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) bytes.append(buffer, n);
  // fread returns 0 both at the end and on an error; only ferror, asked before the close, tells
  // them apart.
  bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (failed) {
    ADD_FAILURE() << "can't read " << path;
    bytes.clear();
  }
  return bytes;
}

bool WriteFileBytes(const std::string &path, const std::string &bytes) {
  FILE *file = std::fopen(path.c_str(), "wb");
  bool ok = file && std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  // Buffered bytes may reach the disk only at the close, so a full disk can first show here.
  if (file && std::fclose(file) != 0) ok = false;
  if (!ok) ADD_FAILURE() << "can't write " << path;
  return ok;
}

std::vector<std::string> ListFolder(const std::string &path) {
  std::vector<std::string> names;
  DIR *dir = opendir(path.c_str());
  if (!dir) {
    ADD_FAILURE() << "can't list " << path << ": " << std::strerror(errno);
    return names;
  }
  errno = 0;
  while (const dirent *e = readdir(dir)) {
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
      names.push_back(e->d_name);
    // readdir returns null for the end and for an error alike, so errno must be zero before each
    // call.
    errno = 0;
  }
  int error = errno;
  closedir(dir);
  if (error != 0) {
    ADD_FAILURE() << "can't list " << path << ": " << std::strerror(error);
    names.clear();
  }
  std::sort(names.begin(), names.end());
  return names;
}
