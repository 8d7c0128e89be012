// The platform layer takes plain data: none of its files includes a header of
// the simulation, so that a backend can be built, tested and replaced without it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

namespace varnok {
namespace {

namespace fs = std::filesystem;

TEST(Layering, ThePlatformIncludesNoHeaderOfTheSimulation) {
  const fs::path platform = fs::path(VARNOK_TEST_DATA) / ".." / "src" / "platform";
  const std::regex simulation(
      R"(#include\s+"(drive|report|route|dynamics|presentation|sound|controls|autodriver|persistence|app|data)/)");
  int files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(platform)) {
    if (!entry.is_regular_file()) continue;
    ++files;
    std::ifstream in(entry.path());
    int number = 0;
    for (std::string line; std::getline(in, line);) {
      ++number;
      EXPECT_FALSE(std::regex_search(line, simulation))
          << entry.path().lexically_relative(platform).string() << ":" << number << ": " << line;
    }
  }
  EXPECT_GT(files, 50);
}

}  // namespace
}  // namespace varnok
