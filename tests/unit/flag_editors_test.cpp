// What the AR and AC flag editors share: the flags question, the mode rule for changesWritten,
// and the selections surviving every way through the editor.
#include <gtest/gtest.h>

#include <string>

#include "screen_replay.h"
#include "screens/editors/flag_editor.h"

namespace talmera {
namespace {

// Runs the AR and AC flag editors through the same tests, with one EditorCase per editor supplying
// its entry function, mode field, screen positions and keys. The fixture replays the whole key
// script from the same starting state on each Run, so a test can type some keys, look at the
// screen, type more and run again. Run gives false while the editor still waits for a key and true
// once it has been left.
struct EditorCase {
  const char* name;
  // Runs the editor on `pending`; the flag line of the toggle loop is at (lineColumn, row).
  void (*edit)(Console&, PendingChanges&, uint8_t&);
  // A pointer to member lets the shared tests set and read arMode or acMode without knowing which
  // editor they run.
  FlagMode PendingChanges::*mode;
  int lineColumn, lineRow, lineLength;
  int modeLineColumn;
  const char* keysSelectingTwo;  // selects two flags
  const char* lineWithTwo;
  const char* keyUnselectingOne;
  const char* lineWithOne;
};

// GoogleTest finds this overload through the argument's namespace and prints the name in failure
// messages instead of the raw bytes of the struct.
void PrintTo(const EditorCase& c, std::ostream* os) { *os << c.name; }

// The AR line has one column per flag counted from '@', so Q is at index 17 and Z at 26. The AC
// line has a fixed slash at index 10, which puts U at 8 and 3 at 13.
const EditorCase Editors[] = {
    {"Ar",
     [](Console& c, PendingChanges& p, uint8_t& w) { EditArFlags(c, p.arSelected, p.arMode, w); },
     &PendingChanges::arMode, 27, 16, 27, 27, "qz", "-----------------Q--------Z", "Z",
     "-----------------Q---------"},
    {"Ac",
     [](Console& c, PendingChanges& p, uint8_t& w) { EditAcFlags(c, p.acSelected, p.acMode, w); },
     &PendingChanges::acMode, 31, 17, 15, 32, "u3", "--------U-/--3-", "U", "----------/--3-"},
};

class FlagEditorsTest : public ::testing::TestWithParam<EditorCase> {
 protected:
  /// Runs the editor from `startPending` and `startWritten` on every key typed so far.
  bool Run() {
    // The state is reset inside the callback, so keys replayed from the beginning do not toggle
    // flags left over from the previous Run.
    return replay.Run([&](Console& c) {
      pending = startPending;
      changesWritten = startWritten;
      GetParam().edit(c, pending, changesWritten);
    });
  }
  const Console& Screen() const { return replay.Screen(); }
  std::string ToggleLine() const {
    const EditorCase& e = GetParam();
    return WindowText(Screen(), e.lineColumn, e.lineRow, e.lineLength);
  }
  FlagMode Mode() const { return pending.*(GetParam().mode); }

  ScreenReplay replay;
  // An alias of the replay's own script: typing adds to the keys of the next Run, and assigning
  // replaces them.
  ScriptedKeys& keys = replay.script;
  PendingChanges startPending;
  uint8_t startWritten = 1;
  PendingChanges pending;
  uint8_t changesWritten = 1;
};

TEST_P(FlagEditorsTest, TheFlagsQuestionAndItsN) {
  const EditorCase& e = GetParam();
  keys.Type(e.keysSelectingTwo).Type("\r");
  EXPECT_FALSE(Run());
  EXPECT_EQ(WindowText(Screen(), 12, 23, 52),
            "Are you SURE the flags are set the way you want? y/n");
  EXPECT_EQ(WindowAttribute(Screen(), 12, 23), 0x1F);
  EXPECT_EQ(Screen().CursorColumn(), 64);
  EXPECT_EQ(Screen().CursorRow(), 23);

  keys.Type("x1\x1b");  // ignored
  EXPECT_FALSE(Run());
  // The question is 52 characters from column 12, so the cursor waits at 64; finding it there
  // again shows the three keys had no effect.
  EXPECT_EQ(Screen().CursorColumn(), 64);

  // N draws the first screen again with the selections as they were, and toggling goes on.
  keys.Type("n");
  EXPECT_FALSE(Run());
  EXPECT_EQ(WindowRow(Screen(), 23), "");
  EXPECT_EQ(ToggleLine(), e.lineWithTwo);
  keys.Type(e.keyUnselectingOne);
  EXPECT_FALSE(Run());
  EXPECT_EQ(ToggleLine(), e.lineWithOne);

  // Enter ends the toggling, y accepts the flags, 1 chooses the mode and the last y confirms it.
  keys.Type("\ry1y");
  EXPECT_TRUE(Run());
  EXPECT_EQ(Mode(), 1);
  EXPECT_EQ(WindowText(Screen(), e.modeLineColumn, 4, e.lineLength), e.lineWithOne);
}

TEST_P(FlagEditorsTest, ConfirmedModesAndChangesWritten) {
  struct Case {
    const char* what;
    FlagMode modeBefore;
    uint8_t writtenBefore;
    const char* keys;
    FlagMode modeAfter;
    uint8_t writtenAfter;
  };
  // Modes 1 to 3 set changesWritten to 0, while mode 0 leaves it as it was. The literal with \x1b
  // is split because the digit 1 behind it would otherwise be read as part of the hex escape.
  const Case cases[] = {
      {"0 keeps a true flag", 2, 1, "\ry0y", 0, 1},
      {"0 keeps a flag an earlier change cleared", 3, 0, "\ry0y", 0, 0},
      {"nothing selected, 1 still clears it", 0, 1, "\ry1y", 1, 0},
      {"2 clears it", 0, 1, "\ry2Y", 2, 0},
      {"3 clears it, also when already held", 3, 1, "\rY3y", 3, 0},
      {"digits above 3 and letters are refused", 0, 1,
       "\ry4a9\x1b"
       "1y",
       1, 0},
      {"N then 0", 0, 1, "\ry3n0y", 0, 1},
  };
  for (const Case& c : cases) {
    startPending = {};
    startPending.*(GetParam().mode) = c.modeBefore;
    startWritten = c.writtenBefore;
    keys = ScriptedKeys(c.keys);
    EXPECT_TRUE(Run()) << c.what;
    // An editor that returned too early would leave keys behind.
    EXPECT_EQ(replay.KeysLeft(), 0u) << c.what;
    EXPECT_EQ(Mode(), c.modeAfter) << c.what;
    EXPECT_EQ(changesWritten, c.writtenAfter) << c.what;
  }
}

TEST_P(FlagEditorsTest, SelectionsSurviveAnotherVisit) {
  const EditorCase& e = GetParam();
  keys.Type(e.keysSelectingTwo).Type("\ry0y");
  // Both visits share one pending without the reset that Run makes. The keys suffice for the first
  // visit, so the second stops in its toggle loop, hence false, with its flag line on the screen.
  EXPECT_FALSE(replay.Run([&](Console& c) {
    GetParam().edit(c, pending, changesWritten);
    GetParam().edit(c, pending, changesWritten);
  }));
  EXPECT_EQ(ToggleLine(), e.lineWithTwo);
}

TEST_P(FlagEditorsTest, ExtendedKeysAtTheFlagsQuestion) {
  struct Case {
    ScriptedKeys keys;
    bool reachesModeScreen;
  };
  // The code of an extended key is taken as a character: 89 is 'Y', 121 is 'y', 110 is 'n' and 59
  // is ';', which answers nothing.
  for (const Case& c : {Case{ScriptedKeys("\r").Extended(89), true},      // Shift-F6: Y
                        Case{ScriptedKeys("\r").Extended(121), true},     // Alt-2: y
                        Case{ScriptedKeys("\r").Extended(110), false},    // Alt-F7: n
                        Case{ScriptedKeys("\r").Extended(59), false}}) {  // F1: nothing
    keys = c.keys;
    EXPECT_FALSE(Run());
    EXPECT_EQ(WindowText(Screen(), 28, 20, 6) == "Enter ", c.reachesModeScreen);
  }
}

INSTANTIATE_TEST_SUITE_P(Editors, FlagEditorsTest, ::testing::ValuesIn(Editors),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace talmera
