// Runs a shell command, for tests of the programs themselves.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace varnok::testing {

struct CommandResult {
  int status = -1;  // the exit status; -1 when it did not exit
  std::string out;  // what it wrote on stdout
};

inline CommandResult RunCommand(const std::string& command) {
  CommandResult result;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return result;
  char buffer[4096];
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) result.out.append(buffer, n);
  const int status = pclose(pipe);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

}  // namespace varnok::testing
