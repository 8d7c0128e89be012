// The windowed program from outside: without a display it says so and ends;
// SIGINT and SIGTERM end it without a question.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "app_harness.h"

extern char** environ;

namespace varnok {
namespace {

// Starts the windowed program on `data` with stderr into `errFile`; `unset`
// names variables taken out of its environment.
pid_t StartWindowed(const std::string& data, const std::string& errFile,
                    const std::vector<std::string>& unset) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string var = *e;
    bool drop = var.starts_with("HOME=");
    for (const std::string& name : unset) drop |= var.starts_with(name + "=");
    if (!drop) env.push_back(var);
  }
  env.push_back("HOME=" + data);  // the store goes into the fixture copy
  std::vector<char*> envp;
  for (std::string& var : env) envp.push_back(var.data());
  envp.push_back(nullptr);
  std::string exe = std::string(VARNOK_BINARY_DIR) + "/src/varnok";
  std::string dataArg = data;
  std::string dataOpt = "--data";
  char* argv[] = {exe.data(), dataOpt.data(), dataArg.data(), nullptr};
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = -1;
  posix_spawn(&pid, exe.c_str(), &fa, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&fa);
  return pid;
}

// The exit status, or -1 when it did not end within `seconds` (then it is killed).
int WaitFor(pid_t pid, int seconds) {
  for (int i = 0; i < seconds * 10; ++i) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -2;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  return -1;
}

std::string ReadText(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(WindowedProgram, WithoutADisplayItSaysSoAndEnds) {
  testing::FixtureCopy data;
  const std::string err = data.Dir() + "err.txt";
  pid_t pid = StartWindowed(data.Dir(), err, {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"});
  ASSERT_GT(pid, 0);
  EXPECT_EQ(WaitFor(pid, 60), 1);
  EXPECT_NE(ReadText(err).find("varnok: no display to open a window on"), std::string::npos)
      << ReadText(err);
}

TEST(WindowedProgram, SigtermAndSigintEndItWithoutAQuestion) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
  for (int sig : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(sig);
    testing::FixtureCopy data;
    const std::string err = data.Dir() + "err.txt";
    pid_t pid = StartWindowed(data.Dir(), err, {"SDL_VIDEODRIVER"});
    ASSERT_GT(pid, 0);
    std::this_thread::sleep_for(std::chrono::seconds(3));  // up at the title window
    kill(pid, sig);
    EXPECT_EQ(WaitFor(pid, 30), 0) << ReadText(err);
  }
}

}  // namespace
}  // namespace varnok
