// A data error that ends the program after its message. what() is the exact
// text shown to the user.
#pragma once

#include <stdexcept>
#include <string>

namespace varnok {

struct FatalError : std::runtime_error {
  explicit FatalError(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace varnok
