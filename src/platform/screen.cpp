/*
 * Holds the scene, menu and window helpers: picture lookup and replacement by key, sprite
 * appending and draw ordering, a depth-first menu search, access-key stripping, and the fallback
 * text width that a window without a font uses.
 */
#include "platform/screen.h"

#include <algorithm>
#include <numeric>

namespace varnok {

const ScenePicture* Scene::FindPicture(const std::string& key) const {
  auto it = std::find_if(pictures.begin(), pictures.end(),
                         [&](const ScenePicture& p) { return p.key == key; });
  // The pointer points into pictures, so adding a picture may invalidate it.
  return it == pictures.end() ? nullptr : &*it;
}

// A picture under an existing key replaces that entry in place and keeps its position; a new key
// is appended.
void Scene::AddPicture(std::string key, std::shared_ptr<const Picture> picture, int patternWidth,
                       int patternHeight) {
  ScenePicture entry{std::move(key), std::move(picture), patternWidth, patternHeight};
  for (ScenePicture& p : pictures) {
    if (p.key == entry.key) {
      p = std::move(entry);
      return;
    }
  }
  pictures.push_back(std::move(entry));
}

int Scene::AddSprite(Sprite sprite) {
  sprites.push_back(std::move(sprite));
  return static_cast<int>(sprites.size()) - 1;
}

// Hidden and freed sprites are left out; the stable sort keeps creation order among equal z, so z
// values 2, 1, 1 at indices 0, 1, 2 give 1, 2, 0.
std::vector<int> Scene::DrawOrder() const {
  std::vector<int> order;
  order.reserve(sprites.size());
  for (int i = 0; i < static_cast<int>(sprites.size()); ++i) {
    if (sprites[i].visible && sprites[i].enabled) order.push_back(i);
  }
  std::stable_sort(order.begin(), order.end(),
                   [&](int a, int b) { return sprites[a].z < sprites[b].z; });
  return order;
}

namespace {

// Depth-first: each item is tested before its sub-items, so the first match in menu order wins.
template <typename Item>
Item* FindIn(std::vector<Item>& items, const std::string& name) {
  for (Item& item : items) {
    if (item.name == name) return &item;
    if (Item* found = FindIn(item.items, name)) return found;
  }
  return nullptr;
}

}  // namespace

MenuItem* MenuItem::Find(const std::string& itemName) { return FindIn(items, itemName); }

const MenuItem* MenuItem::Find(const std::string& itemName) const {
  return const_cast<MenuItem*>(this)->Find(itemName);
}

MenuItem* MenuBar::Find(const std::string& name) { return FindIn(items, name); }

const MenuItem* MenuBar::Find(const std::string& name) const {
  return const_cast<MenuBar*>(this)->Find(name);
}

// "&&" becomes one "&", and a lone "&", even a trailing one, is dropped: "A&&B" shows as "A&B".
std::string MenuDisplayCaption(const std::string& caption) {
  std::string shown;
  shown.reserve(caption.size());
  for (size_t i = 0; i < caption.size(); ++i) {
    if (caption[i] != '&') {
      shown += caption[i];
    } else if (i + 1 < caption.size() && caption[i + 1] == '&') {
      shown += '&';
      ++i;
    }
  }
  return shown;
}

Sprite MakeSprite(const std::string& key, int x, int y, int width, int height, int z,
                  bool visible) {
  Sprite s;
  s.picture = key;
  s.x = x;
  s.y = y;
  s.width = width;
  s.height = height;
  s.z = z;
  s.visible = visible;
  return s;
}

int Window::TextWidth(const SceneText& text) {
  int width = 0;
  for (size_t i = 0; i < text.text.size();) {
    const auto c = static_cast<unsigned char>(text.text[i]);
    // The length comes from the UTF-8 lead byte; a stray continuation byte counts as one character
    // of full width.
    const size_t length = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    // An ASCII character adds half the size, rounded down: "Aあ" at size 12 is 6 + 12 = 18.
    width += c < 0x80 ? text.size / 2 : text.size;
    i += length;
  }
  return width;
}

}  // namespace varnok
