// Runs a shell command and keeps what it printed, for end-to-end tests.
#ifndef TOXPS_TESTS_RUN_COMMAND_H
#define TOXPS_TESTS_RUN_COMMAND_H

#include <string>

struct CommandResult {
  int status = -1;  // exit status, or -1 when it did not exit normally
  std::string out, err;
};

CommandResult RunCommand(const std::string &command);

// Single-quotes a word for /bin/sh.
std::string ShellQuote(const std::string &word);

// A fresh folder under /tmp, removed with everything in it when the object goes.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir &) = delete;
  ScratchDir &operator=(const ScratchDir &) = delete;
  const std::string &path() const { return path_; }
  std::string operator/(const std::string &name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

#endif
