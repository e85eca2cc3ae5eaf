/*
 * Saves a variable's value on construction, applies changes through one helper, and restores the
 * saved state on destruction.
 */
#include "scoped_env.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

void Apply(const std::string &name, const char *value) {
  int result = value ? setenv(name.c_str(), value, 1) : unsetenv(name.c_str());
  if (result != 0) ADD_FAILURE() << "can't change " << name << ": " << std::strerror(errno);
}

}  // namespace

ScopedEnv::ScopedEnv(const std::string &name, const char *value) : name_(name) {
  // Copied before the change, since setenv may invalidate the pointer getenv gave.
  if (const char *old = std::getenv(name.c_str())) old_ = old;
  Apply(name_, value);
}

ScopedEnv::~ScopedEnv() { Apply(name_, old_ ? old_->c_str() : nullptr); }

void ScopedEnv::Set(const char *value) { Apply(name_, value); }
