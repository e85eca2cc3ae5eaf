/*
 * Runs commands through the system shell with both output streams sent to scratch files, which are
 * read once the command has ended.
 */
#include "run_command.h"

#include "files.h"

#include <sys/wait.h>

#include <cstdlib>

std::string ShellQuote(const std::string &word) {
  std::string quoted = "'";
  // Closes, escapes and reopens the quotes: it's becomes 'it'\''s'.
  for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

CommandResult RunCommand(const std::string &command) {
  ScratchDir dir;
  std::string out = dir / "out", err = dir / "err";
  int raw = std::system(("(" + command + ") >" + ShellQuote(out) + " 2>" + ShellQuote(err) +
                         " </dev/null").c_str());
  CommandResult r;
  r.status = raw != -1 && WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  r.out = ReadFileBytes(out);
  r.err = ReadFileBytes(err);
  return r;
}
