// SHA-256 of a file, for naming the exact data a recorded drive ran on.
#pragma once

#include <string>

namespace varnok {

// Lower-case hex digest of the bytes; of a file's contents for Sha256File.
std::string Sha256Hex(const std::string& bytes);
// Raises std::runtime_error naming the file when it cannot be read.
std::string Sha256File(const std::string& path);

}  // namespace varnok
