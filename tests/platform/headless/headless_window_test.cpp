/*
 * Tests a window with no screen: events the test posts come back in the order posted, dialogs
 * record their text and answer from queued scripts, and presenting keeps a copy of the last scene
 * with window settings the test can read back.
 */
#include "platform/headless/headless_window.h"

#include <gtest/gtest.h>

namespace varnok {
namespace {

// Builds a key-down event for the given key.
InputEvent Key(varnok::Key key) {
  InputEvent event;
  event.type = InputEvent::Type::KeyDown;
  event.key = key;
  return event;
}

TEST(HeadlessWindow, DeliversPostedEventsInOrder) {
  HeadlessWindow window;
  window.Post(Key(Key::F3));
  window.Post(Key(Key::Enter));
  InputEvent event;
  ASSERT_TRUE(window.PollEvent(event));
  EXPECT_EQ(event.key, Key::F3);
  ASSERT_TRUE(window.PollEvent(event));
  EXPECT_EQ(event.key, Key::Enter);
  EXPECT_FALSE(window.PollEvent(event));
}

TEST(HeadlessWindow, RecordsMessagesAndAnswersFromScripts) {
  HeadlessWindow window;
  // Queued answers are used in order; once none are left, Confirm answers true and OpenFileDialog
  // answers nullopt.
  window.QueueConfirm(false);
  window.QueueOpenFile("/data/train_x.dat");

  window.MessageBox("選択された列車train_x.datは未実装です");
  EXPECT_FALSE(window.Confirm("終了しますか？"));
  EXPECT_TRUE(window.Confirm("終了しますか？"));  // script used up: OK
  EXPECT_EQ(window.OpenFileDialog("この路線を任意の列車で運転することができます",
                                  "列車データファイル (*.dat)", "*.dat"),
            "/data/train_x.dat");
  EXPECT_EQ(window.OpenFileDialog("t", "f", "*.dat"), std::nullopt);

  // Both the message box and each Confirm prompt are recorded in Messages; file dialogs are
  // counted on their own.
  const std::vector<std::string> expected = {"選択された列車train_x.datは未実装です",
                                             "終了しますか？", "終了しますか？"};
  EXPECT_EQ(window.Messages(), expected);
  EXPECT_EQ(window.FileDialogs().size(), 2u);
}

TEST(HeadlessWindow, KeepsTheLastSceneAndWindowState) {
  HeadlessWindow window;
  MenuBar menu;
  window.SetMenu(&menu);
  window.SetClientSize(1202, 786);
  window.SetPosition(3, 4);
  window.SetOpacity(120);
  Scene scene;
  scene.AddSprite(Sprite{});
  window.Present(scene);
  // LastScene must still show the sprite at 0, proving the window copied the scene.
  scene.sprites[0].x = 50;  // the window holds its own copy

  int width = 0;
  int height = 0;
  window.ClientSize(width, height);
  EXPECT_EQ(width, 1202);
  EXPECT_EQ(height, 786);
  EXPECT_EQ(window.X(), 3);
  EXPECT_EQ(window.Opacity(), 120);
  EXPECT_EQ(window.Menu(), &menu);
  EXPECT_EQ(window.PresentCount(), 1);
  ASSERT_EQ(window.LastScene().sprites.size(), 1u);
  EXPECT_EQ(window.LastScene().sprites[0].x, 0);
  // Screenshot reports false here.
  EXPECT_FALSE(window.Screenshot("/tmp/never.png"));
}

}  // namespace
}  // namespace varnok
