// Runs the program itself, as a user would from a shell.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace varnok::testing {

struct ProgramRun {
  int status = -1;  // the exit status; -1 for a signal
  std::string out;
  std::string err;
};

// `ENV varnok ARGS` through the shell, stdout and stderr kept apart.
inline ProgramRun RunVarnok(const std::string& args, const std::string& env = "") {
  const std::string errFile = (std::filesystem::temp_directory_path() /
                               ("varnok-stderr-" + std::to_string(::getpid()) + ".txt"))
                                  .string();
  const std::string cmd =
      env + " " + std::string(VARNOK_BINARY_DIR) + "/src/varnok " + args + " 2>" + errFile;
  ProgramRun r;
  FILE* p = popen(cmd.c_str(), "r");
  std::array<char, 4096> buf;
  while (size_t n = fread(buf.data(), 1, buf.size(), p)) r.out.append(buf.data(), n);
  const int status = pclose(p);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::ifstream e(errFile);
  r.err.assign(std::istreambuf_iterator<char>(e), {});
  std::remove(errFile.c_str());
  return r;
}

}  // namespace varnok::testing
