// SHA-256 of a file, for naming the exact data a recorded drive ran on, and of
// the recording itself.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace varnok {

// An incremental digest, for a file written or read piece by piece.
class Sha256 {
 public:
  void Update(const unsigned char* data, size_t size);
  void Update(std::string_view text);
  // Lower-case hex; the digest is finished afterwards.
  std::string HexDigest();

 private:
  void Compress();

  std::array<uint32_t, 8> h_ = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  std::array<unsigned char, 64> block_{};
  size_t used_ = 0;
  uint64_t bytes_ = 0;
};

// Lower-case hex digest of the bytes; of a file's contents for Sha256File.
std::string Sha256Hex(const std::string& bytes);
// Raises std::runtime_error naming the file when it cannot be read.
std::string Sha256File(const std::string& path);

}  // namespace varnok
