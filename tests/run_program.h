// The program itself, run as a user would run it: its standard output, its
// messages on stderr and its exit status.
#pragma once

#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

namespace varnok::testing {

struct ProgramRun {
  int status = -1;
  std::string out;
  std::string err;
};

// `env` goes before the command ("VAR=value ...").
inline ProgramRun RunProgram(const std::string& args, const std::string& env = "") {
  char errFile[] = "/tmp/varnok-stderr-XXXXXX";
  const int fd = mkstemp(errFile);
  if (fd >= 0) close(fd);
  const std::string cmd =
      env + " " + std::string(VARNOK_BINARY_DIR) + "/src/varnok " + args + " 2>" + errFile;
  ProgramRun r;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return r;
  std::array<char, 4096> buf;
  while (size_t n = fread(buf.data(), 1, buf.size(), p)) r.out.append(buf.data(), n);
  const int status = pclose(p);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::ifstream e(errFile);
  r.err.assign(std::istreambuf_iterator<char>(e), {});
  std::remove(errFile);
  return r;
}

}  // namespace varnok::testing
