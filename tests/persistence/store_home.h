// A temporary home directory for tests of the per-user store: HOME points to
// it and XDG_CONFIG_HOME is unset for the life of the fixture.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

namespace varnok::test {

// Per-test fixture: each test gets a fresh directory and its own environment, and both are put
// back afterwards.
class StoreHome : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "varnok-home-XXXXXX").string();
    // mkdtemp rewrites the XXXXXX in place, hence the mutable pattern.data(). If it fails, the
    // ASSERT leaves SetUp before HOME is touched.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    home_ = pattern;
    // Saved before being overwritten, so TearDown can restore the exact prior state, including an
    // unset variable.
    savedHome_ = Get("HOME");
    savedConfig_ = Get("XDG_CONFIG_HOME");
    setenv("HOME", home_.c_str(), 1);
    unsetenv("XDG_CONFIG_HOME");
  }
  void TearDown() override {
    Restore("HOME", savedHome_);
    Restore("XDG_CONFIG_HOME", savedConfig_);
    std::filesystem::remove_all(home_);
  }

  // The location the tests expect the store at when XDG_CONFIG_HOME is unset.
  std::string StorePath() const { return home_ + "/.config/varnok/store.json"; }

  void WriteStoreFile(const std::string& text) const {
    // ofstream does not create directories, so the parents are made first.
    std::filesystem::create_directories(std::filesystem::path(StorePath()).parent_path());
    std::ofstream(StorePath()) << text;
  }

  static std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  std::string home_;

 private:
  static std::optional<std::string> Get(const char* name) {
    const char* value = getenv(name);
    // nullopt means unset, which Restore tells apart from an empty value.
    return value ? std::optional<std::string>(value) : std::nullopt;
  }
  static void Restore(const char* name, const std::optional<std::string>& value) {
    if (value) {
      setenv(name, value->c_str(), 1);
    } else {
      unsetenv(name);
    }
  }

  std::optional<std::string> savedHome_, savedConfig_;
};

}  // namespace varnok::test
