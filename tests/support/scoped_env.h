// One environment variable set (or unset) for a scope, then put back as it
// was: set again to its old value when it had one, even an empty one, and
// unset when it had none.
//
//   ScopedEnv tmpdir("TMPDIR", dir.path().c_str());
//   tmpdir.Set(nullptr);  // unset for the rest of the scope
#ifndef TOXPS_TESTS_SCOPED_ENV_H
#define TOXPS_TESTS_SCOPED_ENV_H

#include <optional>
#include <string>

class ScopedEnv {
 public:
  ScopedEnv(const std::string &name, const char *value);  // nullptr unsets
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv &) = delete;
  ScopedEnv &operator=(const ScopedEnv &) = delete;
  void Set(const char *value);

 private:
  std::string name_;
  std::optional<std::string> old_;
};

#endif
