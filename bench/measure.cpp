// Runs one command and reports what it cost: wall time from fork to reaping,
// the child's peak resident set and CPU time (getrusage of that child alone)
// and its exit status, as one line "SECONDS MAXRSS_KIB STATUS CPU_SECONDS" on
// standard output. The
// child's standard output goes to FILE, else to /dev/null. Being a small
// program, it adds little to the child's peak (the kernel counts the parent's
// image at exec), unlike a fork from a large interpreter.
//   bench_measure [--stdout FILE] -- PROGRAM [ARGS...]
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace {

double Now() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

int Usage() {
  std::fputs("usage: bench_measure [--stdout FILE] -- PROGRAM [ARGS...]\n", stderr);
  return 2;
}

// In the child: points standard output at `path` and execs.
[[noreturn]] void Exec(const char *path, char **argv) {
  int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0 || dup2(fd, STDOUT_FILENO) < 0) _exit(126);
  execvp(argv[0], argv);
  std::perror(argv[0]);
  _exit(127);
}

}  // namespace

int main(int argc, char **argv) {
  const char *output = "/dev/null";
  int i = 1;
  if (i + 1 < argc && std::strcmp(argv[i], "--stdout") == 0) {
    output = argv[i + 1];
    i += 2;
  }
  if (i >= argc || std::strcmp(argv[i], "--") != 0 || i + 1 >= argc) return Usage();
  double start = Now();
  pid_t child = fork();
  if (child < 0) return 3;
  if (child == 0) Exec(output, argv + i + 1);
  int status = 0;
  rusage usage;
  if (wait4(child, &status, 0, &usage) != child) return 3;
  double wall = Now() - start;
  int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  double cpu = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
               double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
  std::printf("%.6f %ld %d %.6f\n", wall, usage.ru_maxrss, code, cpu);
  return 0;
}
