// Holds the precompiled GoogleTest header that every test program takes
// (toxps_gtest in tests/CMakeLists.txt); it has no code of its own.
#include <gtest/gtest.h>
