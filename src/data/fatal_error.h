// A data error that ends the program after its message. what() is the exact
// text the file's format gives for it; `where` says, when known, at which
// file and line the fault lies, for the line shown under it.
#pragma once

#include <stdexcept>
#include <string>

namespace varnok {

struct FatalError : std::runtime_error {
  explicit FatalError(const std::string& message, std::string place = {})
      : std::runtime_error(message), where(std::move(place)) {}
  std::string where;  // "train_1000.dat:10 (not an integer: "5x")", or empty
};

// The message as shown: the text, and under it where the fault lies.
inline std::string FatalText(const FatalError& e) {
  return e.where.empty() ? std::string(e.what()) : std::string(e.what()) + "\n" + e.where;
}

}  // namespace varnok
