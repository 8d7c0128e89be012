// varnok-lint DIR: checks the data files of a data set and reports every
// problem as file:line: message. Exit status 0 clean, 1 warnings, 2 errors.
#include <cstring>
#include <iostream>

#include "data_check.h"

int main(int argc, char** argv) {
  constexpr const char* kUsage = "usage: varnok-lint [--json] DIR\n";
  bool json = false;
  const char* dir = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--json") == 0) {
      json = true;
    } else if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::cout << kUsage;
      return 0;
    } else if (!dir && argv[i][0] != '-') {
      dir = argv[i];
    } else {
      std::cerr << kUsage;
      return 2;
    }
  }
  if (!dir) {
    std::cerr << kUsage;
    return 2;
  }
  int files = 0;
  const auto problems = varnok::CheckDataSet(dir, &files);
  varnok::PrintProblems(problems, json, std::cout);
  // A clean run says so, rather than leaving the author to guess it ran.
  if (!json) std::cout << varnok::CheckSummary(problems, files) << '\n';
  return varnok::ExitStatus(problems);
}
