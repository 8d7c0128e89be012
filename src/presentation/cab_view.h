// The sprites of the cab panel: which sprite of the cab view shows each
// definition of the train file, and their creation at set-up.
#pragma once

#include <array>
#include <string>

#include "data/cab.h"
#include "drive/cab_sprites.h"

namespace varnok {

struct Scene;

// What the instruments change at run time; a definition the train lacks
// changes nothing.
void ShowCabSprite(Scene& cabView, const CabSprite& sprite, bool visible);
void SetCabPattern(Scene& cabView, const CabSprite& sprite, int pattern);
// Patterns in the sprite's picture strip; 0 when there is no sprite.
int CabPatternCount(const Scene& cabView, const CabSprite& sprite);

// Creates, in their fixed order, the picture and sprite of every single
// picture, needle and "[Others]" entry whose picture name is not empty, and
// finds the sprites the picture strips and the cab signal lamp got while the
// train file was read. A picture that cannot be loaded raises FatalError with
// its file name followed by "の生成エラー".
void CreateCabSprites(const std::string& trainDir, const CabLayout& cab, Scene& cabView,
                      CabSprites& sprites);

}  // namespace varnok
