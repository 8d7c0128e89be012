// Picture files: BMP, PNG and JPEG decoded into true-colour pictures, the
// colour key of cab pictures, and PNG output for screenshots.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/picture.h"

namespace varnok {

// A picture file that is missing or cannot be decoded. what() names the file
// and the reason; callers turn it into their own user message.
struct PictureError : std::runtime_error {
  explicit PictureError(const std::string& what, bool missing = false,
                        std::string fileProblem = {})
      : std::runtime_error(what), missing(missing), fileProblem(std::move(fileProblem)) {}
  bool missing;  // there was no file to read, as opposed to one that is no picture
  // Why a file that is there was not read at all (no regular file, too large).
  std::string fileProblem;
};

// What the user is told about a picture a data file names: `name` followed by
// "が見つかりません" when there is no such file, by "の生成エラー" when there
// is one but it cannot be decoded, and then why a file that is there was not
// read ("の生成エラー (64 MB より大きいファイルです)").
std::string PictureFailure(const std::string& name, const PictureError& error);
// " (64 MB より大きいファイルです)" for a file that is there but was not read; "" else.
std::string PictureProblemNote(const PictureError& error);

// Reads a BMP (1, 4, 8, 16, 24 or 32 bit, uncompressed, RLE or bit fields),
// PNG or JPEG file of at most 64 MB; the format is taken from the file's first bytes, never
// from its name. The path goes through ResolvePath. BMP and JPEG pictures are
// opaque; PNG keeps its alpha.
Picture LoadPicture(const std::string& path);

// The same for bytes already in memory; `name` only appears in errors.
Picture DecodePicture(const std::vector<unsigned char>& bytes, const std::string& name);

// Makes every pixel of the bottom-left pixel's colour transparent (alpha 0),
// the colour key of cab and trackside pictures.
void ApplyColourKey(Picture& picture);

// Loads a cab or trackside picture with its colour key applied.
std::shared_ptr<const Picture> LoadKeyedPicture(const std::string& path);

// Writes the picture as an RGBA PNG file; false when it cannot be written.
bool SavePng(const Picture& picture, const std::string& path);

}  // namespace varnok
