// The peak memory of a program the benchmark ran as a child.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>

namespace varnok::bench {

// Waits for the child `pid` to end: its peak resident size in MiB, or 0 when
// it could not be started or did not end with status 0.
inline double ChildPeakMib(pid_t pid) {
  int status = 0;
  rusage usage{};
  if (pid < 0 || wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) ||
      WEXITSTATUS(status) != 0) {
    return 0;
  }
  return usage.ru_maxrss / 1024.0;
}

}  // namespace varnok::bench
