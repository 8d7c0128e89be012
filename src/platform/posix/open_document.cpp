#include "platform/posix/open_document.h"

#include <spawn.h>
#include <sys/wait.h>

#include <climits>
#include <cstdlib>
#include <vector>

extern char** environ;

namespace varnok {

bool OpenDocument(const std::string& path) {
  char full[PATH_MAX];
  std::string target = realpath(path.c_str(), full) ? std::string(full) : path;
  std::vector<char*> argv = {const_cast<char*>("xdg-open"), target.data(), nullptr};
  pid_t pid = 0;
  if (posix_spawnp(&pid, "xdg-open", nullptr, nullptr, argv.data(), environ) != 0) return false;
  // Some desktops keep xdg-open running with the browser: reap earlier
  // openers without waiting for this one.
  while (waitpid(-1, nullptr, WNOHANG) > 0) {
  }
  return true;
}

}  // namespace varnok
