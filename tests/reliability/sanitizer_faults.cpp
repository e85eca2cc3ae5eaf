// Built in the sanitizer build only: one deliberate fault of each kind, so
// that a test shows the build is instrumented and that a report stops the run.
#include <cstdio>
#include <cstdlib>
#include <cstring>

void *volatile kept;

int main(int argc, char **argv) {
  if (argc != 2) return 2;
  volatile int n = argc;  // 2, unknown to the optimiser
  if (std::strcmp(argv[1], "heap") == 0) {
    char *volatile p = static_cast<char *>(std::malloc(4));
    std::free(p);
    std::printf("%d\n", p[n]);
  } else if (std::strcmp(argv[1], "overflow") == 0) {
    int big = 2147483647 - 1 + n;
    std::printf("%d\n", big);
  } else if (std::strcmp(argv[1], "leak") == 0) {
    kept = std::malloc(64);
    kept = nullptr;
    return 0;
  }
  std::puts("continued after the fault");
  return 0;
}
