// Runs one command and reports what it cost: wall time from fork to reaping,
// the child's peak resident set and CPU time (getrusage of that child alone)
// and its exit status, as one line "SECONDS MAXRSS_KIB STATUS CPU_SECONDS" on
// standard output. The child's standard output goes to FILE, else to
// /dev/null; with --pipe, into a pipe that this program copies to FILE as
// `| cat > FILE` would (the wall time then ends at the pipe's end too).
// Being a small program, it adds little to the child's peak (the kernel
// counts the parent's image at exec), unlike a fork from a large interpreter.
//   bench_measure [--stdout FILE | --pipe FILE] -- PROGRAM [ARGS...]
#include <errno.h>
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
  std::fputs("usage: bench_measure [--stdout FILE | --pipe FILE] -- PROGRAM [ARGS...]\n", stderr);
  return 2;
}

// In the child: points standard output at `fd` and execs.
[[noreturn]] void Exec(int fd, char **argv) {
  if (fd < 0 || dup2(fd, STDOUT_FILENO) < 0) _exit(126);
  execvp(argv[0], argv);
  std::perror(argv[0]);
  _exit(127);
}

// What cat does with a pipe: reads what comes, 128 KiB at a time (GNU cat's
// buffer), and writes it on, until the writer closes its end.
bool Copy(int from, int to) {
  static char buffer[128 * 1024];
  for (;;) {
    ssize_t n = read(from, buffer, sizeof buffer);
    if (n == 0) return true;
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    for (ssize_t done = 0; done < n;) {
      ssize_t w = write(to, buffer + done, size_t(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) return false;
      done += w;
    }
  }
}

}  // namespace

int main(int argc, char **argv) {
  const char *output = "/dev/null";
  bool piped = false;
  int i = 1;
  if (i + 1 < argc && (std::strcmp(argv[i], "--stdout") == 0 || std::strcmp(argv[i], "--pipe") == 0)) {
    piped = std::strcmp(argv[i], "--pipe") == 0;
    output = argv[i + 1];
    i += 2;
  }
  if (i >= argc || std::strcmp(argv[i], "--") != 0 || i + 1 >= argc) return Usage();
  int file = open(output, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (file < 0) {
    std::perror(output);
    return 3;
  }
  int ends[2] = {-1, -1};
  if (piped && pipe2(ends, O_CLOEXEC) != 0) return 3;
  double start = Now();
  pid_t child = fork();
  if (child < 0) return 3;
  if (child == 0) Exec(piped ? ends[1] : file, argv + i + 1);
  bool copied = true;
  if (piped) {
    close(ends[1]);
    copied = Copy(ends[0], file);
    close(ends[0]);
  }
  int status = 0;
  rusage usage;
  if (wait4(child, &status, 0, &usage) != child) return 3;
  double wall = Now() - start;
  if (close(file) != 0 || !copied) {
    std::perror(output);
    return 3;
  }
  int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  double cpu = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
               double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
  std::printf("%.6f %ld %d %.6f\n", wall, usage.ru_maxrss, code, cpu);
  return 0;
}
