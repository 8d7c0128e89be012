// The scene, menu and key helpers every window backend relies on.
#include <gtest/gtest.h>

#include "platform/screen.h"

namespace varnok {
namespace {

// A sprite showing the named picture at Z z.
Sprite At(const char* picture, int z, bool visible = true, bool enabled = true) {
  Sprite sprite;
  sprite.picture = picture;
  sprite.z = z;
  sprite.visible = visible;
  sprite.enabled = enabled;
  return sprite;
}

MenuItem Item(const char* name, const char* caption) {
  MenuItem item;
  item.name = name;
  item.caption = caption;
  return item;
}

TEST(Scene, DrawOrderIsByZThenCreationSkippingHiddenAndFreed) {
  Scene scene;
  scene.AddSprite(At("a", 50));
  scene.AddSprite(At("b", 0));
  scene.AddSprite(At("c", 50));
  scene.AddSprite(At("d", 10, false));
  scene.AddSprite(At("e", 10));
  scene.AddSprite(At("f", 50));
  scene.AddSprite(At("g", 5, true, false));
  // Z ascending, ties broken by creation order: b (z 0), e (z 10), then a, c, f (z 50); d is
  // hidden and g disabled, so neither appears.
  EXPECT_EQ(scene.DrawOrder(), (std::vector<int>{1, 4, 0, 2, 5}));
}

TEST(Scene, AddPictureReplacesTheSameKey) {
  Scene scene;
  auto first = std::make_shared<Picture>();
  auto second = std::make_shared<Picture>();
  scene.AddPicture("img_Panel", first);
  scene.AddPicture("img_lamp_p", first, 20, 10);
  // The same key replaces the entry in place with its new pattern size, leaving two pictures.
  scene.AddPicture("img_Panel", second, 4, 4);
  ASSERT_EQ(scene.pictures.size(), 2u);
  const ScenePicture* panel = scene.FindPicture("img_Panel");
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(panel->picture, second);
  EXPECT_EQ(panel->patternWidth, 4);
  EXPECT_EQ(scene.FindPicture("img_lamp_p")->patternHeight, 10);
  EXPECT_EQ(scene.FindPicture("img_Panel2"), nullptr);
  // AddSprite returns the new sprite's index, counting from 0.
  EXPECT_EQ(scene.AddSprite({}), 0);
  EXPECT_EQ(scene.AddSprite({}), 1);
}

TEST(Menu, FindSearchesSubmenusByComponentName) {
  MenuBar bar;
  bar.items.push_back(Item("Show1", "表示(&V)"));
  bar.items[0].items.push_back(Item("D1", "解説なし(&D)"));
  bar.items[0].items.push_back(Item("sub", "sub"));
  bar.items[0].items[1].items.push_back(Item("deep", "deep"));
  ASSERT_NE(bar.Find("deep"), nullptr);
  EXPECT_EQ(bar.Find("deep")->caption, "deep");
  // Find returns a pointer into the tree, so changes made through it stay in the bar.
  bar.Find("D1")->checked = true;
  EXPECT_TRUE(bar.items[0].items[0].checked);
  EXPECT_EQ(bar.items[0].Find("Show1"), nullptr);  // an item does not find itself
  EXPECT_EQ(std::as_const(bar).Find("missing"), nullptr);
}

TEST(Menu, DisplayCaptionDropsAccessKeyMarks) {
  EXPECT_EQ(MenuDisplayCaption("運転再開(&S)"), "運転再開(S)");
  EXPECT_EQ(MenuDisplayCaption("&File"), "File");
  // A doubled & gives one &, and a lone trailing & is dropped.
  EXPECT_EQ(MenuDisplayCaption("A && B"), "A & B");
  EXPECT_EQ(MenuDisplayCaption("end&"), "end");
  EXPECT_EQ(MenuDisplayCaption(""), "");
}

TEST(Keys, NamesRoundTrip) {
  // Every key from Enter to F12 survives the name round trip; lookup is case-sensitive, and
  // unknown names give Key::None.
  for (int k = static_cast<int>(Key::Enter); k <= static_cast<int>(Key::F12); ++k) {
    const Key key = static_cast<Key>(k);
    EXPECT_EQ(KeyFromName(KeyName(key)), key) << KeyName(key);
  }
  EXPECT_EQ(KeyFromName("PageDown"), Key::PageDown);
  EXPECT_EQ(KeyFromName("F13"), Key::None);
  EXPECT_EQ(KeyFromName("enter"), Key::None);
}

}  // namespace
}  // namespace varnok
