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

#endif
