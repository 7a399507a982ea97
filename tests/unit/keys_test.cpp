// The key decoder: terminal byte sequences to PC key codes.
#include "terminal/keys.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace talmera {
namespace {

using Codes = std::vector<std::pair<int, int>>;  // (character, scan) per key

// Empties the decoder: TakeKey removes the key it returns, so a second Drain gives only keys
// decoded since.
Codes Drain(KeyDecoder& decoder) {
  Codes codes;
  while (decoder.HasKey()) {
    const PcKey key = decoder.TakeKey();
    codes.emplace_back(key.ch, key.scan);
  }
  return codes;
}

/// Feeds the bytes, then lets the wait run out, and returns every key.
Codes Decode(std::string_view bytes, bool utf8 = true) {
  KeyDecoder decoder(utf8);
  decoder.Feed(bytes);
  // Stands for the time-out after the last byte. Without it a lone Esc would stay held, since it
  // may still be the start of a longer sequence.
  decoder.Expire();
  EXPECT_FALSE(decoder.Waiting());
  return Drain(decoder);
}

// Character 0 marks a key that has no character, and the scan code alone tells which one it is.
Codes Extended(int scan) { return {{0, scan}}; }

struct Case {
  const char* what;
  // A std::string and not a char pointer, because the Ctrl-Space row consists of a single NUL byte
  // that a C string would lose.
  std::string bytes;
  Codes codes;
};

// Every row of the PC key table in the forms that xterm, tmux/screen, rxvt and the Linux
// console send.
const std::vector<Case>& KeyCases() {
  static const std::vector<Case> cases = [] {
    // Some literals are split after "\x1b" because a hex escape takes in every hex digit that
    // follows: "\x1ba" would be one escape, not Esc and 'a'. In xterm's sequences the number after
    // the semicolon is the modifier: 2 Shift, 3 Alt, 5 Ctrl. So "\x1b[21;5~" is F10 with Ctrl,
    // code 103, nine after Ctrl-F1 at 94. When the wait runs out, Esc O counts as Alt-O, while a
    // sequence cut off within its parameters gives nothing.
    std::vector<Case> c = {
        {"Enter", "\r", {{13, 0}}},
        {"Tab", "\t", {{9, 0}}},
        {"Backspace as DEL", "\x7f", {{8, 0}}},
        {"Backspace as BS", "\b", {{8, 0}}},
        {"Ctrl-A", "\x01", {{1, 0}}},
        {"Ctrl-Z", "\x1a", {{26, 0}}},
        {"Ctrl-S", "\x13", {{19, 0}}},
        {"Ctrl-Q", "\x11", {{17, 0}}},
        {"Ctrl-Space", std::string(1, '\0'), Extended(3)},
        {"letters and digits", "aZ7", {{'a', 0}, {'Z', 0}, {'7', 0}}},
        {"lone Esc", "\x1b", {{27, 0}}},
        {"Esc Esc", "\x1b\x1b", {{27, 0}, {27, 0}}},
        {"Esc then an arrow", "\x1b\x1b[A", {{27, 0}, {0, 72}}},
        {"Shift-Tab", "\x1b[Z", Extended(15)},
        {"xterm F1", "\x1bOP", Extended(59)},
        {"xterm F4", "\x1bOS", Extended(62)},
        {"xterm F5", "\x1b[15~", Extended(63)},
        {"xterm F7", "\x1b[18~", Extended(65)},
        {"xterm F10", "\x1b[21~", Extended(68)},
        {"F11", "\x1b[23~", Extended(133)},
        {"F12", "\x1b[24~", Extended(134)},
        {"xterm Shift-F1", "\x1b[1;2P", Extended(84)},
        {"xterm Shift-F10", "\x1b[21;2~", Extended(93)},
        {"xterm Ctrl-F1", "\x1b[1;5P", Extended(94)},
        {"xterm Ctrl-F10", "\x1b[21;5~", Extended(103)},
        {"xterm Alt-F1", "\x1b[1;3P", Extended(104)},
        {"xterm Alt-F10", "\x1b[21;3~", Extended(113)},
        {"old xterm Shift-F1", "\x1bO2P", Extended(84)},
        {"Linux console F1", "\x1b[[A", Extended(59)},
        {"Linux console F5", "\x1b[[E", Extended(63)},
        {"rxvt F1", "\x1b[11~", Extended(59)},
        {"Linux console Shift-F3", "\x1b[25~", Extended(86)},
        {"rxvt Shift-F10", "\x1b[34~", Extended(93)},
        {"rxvt Ctrl-F2", "\x1b[12^", Extended(95)},
        {"rxvt Shift-Ins", "\x1b[2$", Extended(82)},
        {"Up", "\x1b[A", Extended(72)},
        {"Up, application mode", "\x1bOA", Extended(72)},
        {"Down", "\x1b[B", Extended(80)},
        {"Right", "\x1bOC", Extended(77)},
        {"Left", "\x1b[D", Extended(75)},
        {"Home xterm", "\x1b[H", Extended(71)},
        {"Home application", "\x1bOH", Extended(71)},
        {"Home tmux/screen", "\x1b[1~", Extended(71)},
        {"Home rxvt", "\x1b[7~", Extended(71)},
        {"End xterm", "\x1b[F", Extended(79)},
        {"End application", "\x1bOF", Extended(79)},
        {"End tmux/screen", "\x1b[4~", Extended(79)},
        {"PgUp", "\x1b[5~", Extended(73)},
        {"PgDn", "\x1b[6~", Extended(81)},
        {"Ins", "\x1b[2~", Extended(82)},
        {"Del", "\x1b[3~", Extended(83)},
        {"Shift-Up is Up", "\x1b[1;2A", Extended(72)},
        {"Ctrl-Left", "\x1b[1;5D", Extended(115)},
        {"Ctrl-Right", "\x1b[1;5C", Extended(116)},
        {"Ctrl-End", "\x1b[1;5F", Extended(117)},
        {"Ctrl-PgDn", "\x1b[6;5~", Extended(118)},
        {"Ctrl-Home", "\x1b[1;5H", Extended(119)},
        {"rxvt Ctrl-Left", "\x1bOd", Extended(115)},
        {"rxvt Ctrl-End", "\x1b[8^", Extended(117)},
        {"Alt-Up", "\x1b[1;3A", Extended(152)},
        {"Alt-Q", "\x1bq", Extended(16)},
        {"Alt-P", "\x1bp", Extended(25)},
        {"Alt-A",
         "\x1b"
         "a",
         Extended(30)},
        {"Alt-L", "\x1bl", Extended(38)},
        {"Alt-Z", "\x1bz", Extended(44)},
        {"Alt-M", "\x1bm", Extended(50)},
        {"Alt-Shift-M", "\x1bM", Extended(50)},
        {"Alt-1",
         "\x1b"
         "1",
         Extended(120)},
        {"Alt-9",
         "\x1b"
         "9",
         Extended(128)},
        {"Alt-0",
         "\x1b"
         "0",
         Extended(129)},
        {"Alt-O, waited out", "\x1bO", Extended(24)},
        {"keypad Enter", "\x1bOM", {{13, 0}}},
        {"UTF-8 letter", "\xc3\xa9", {{0x82, 0}}},
        {"UTF-8 box glyph", "\xe2\x95\x94", {{0xC9, 0}}},
        {"UTF-8 without a PC glyph",
         "\xe2\x82\xac"
         "a",
         {{'a', 0}}},
        {"unknown CSI swallowed whole", "\x1b[99;9~x", {{'x', 0}}},
        {"unknown SS3 swallowed whole", "\x1bOZx", {{'x', 0}}},
        {"broken sequence", "\x1b[1;\rx", {{13, 0}, {'x', 0}}},
        {"unfinished sequence, waited out", "\x1b[1;5", {}},
        {"endless parameters", "\x1b[" + std::string(100, '1') + "~", {}},
        {"Alt with a key the PC has no code for", "\x1b!", {}},
        {"keys in one read", "\x1b[Aa\x1bOPq", {{0, 72}, {'a', 0}, {0, 59}, {'q', 0}}},
    };
    return c;
  }();
  return cases;
}

TEST(KeyDecoderTest, KeyTable) {
  for (const Case& c : KeyCases()) {
    EXPECT_EQ(Decode(c.bytes), c.codes) << c.what;
  }
}

TEST(KeyDecoderTest, BytesOneAtATimeGiveTheSameKeys) {
  for (const Case& c : KeyCases()) {
    KeyDecoder decoder;
    // Each view covers one loop variable that is overwritten next time round, so the decoder has
    // to keep its own copy of held bytes. Expire comes only after the last byte, as a time-out in
    // between would split the sequences. The decoder is built without arguments, so the UTF-8 rows
    // also show that UTF-8 is the default.
    for (char b : c.bytes) decoder.Feed(std::string_view(&b, 1));
    decoder.Expire();
    EXPECT_EQ(Drain(decoder), c.codes) << c.what;
  }
}

TEST(KeyDecoderTest, EscWaitsForTheRestOfASequence) {
  KeyDecoder decoder;
  decoder.Feed("\x1b");
  // Esc may be the key itself or the start of a sequence, so no key is given out until more bytes
  // or a time-out settle it.
  EXPECT_TRUE(decoder.Waiting());
  EXPECT_FALSE(decoder.HasKey());
  decoder.Feed("[");
  decoder.Feed("1;5");
  EXPECT_TRUE(decoder.Waiting());
  decoder.Feed("D");
  EXPECT_FALSE(decoder.Waiting());
  // The three reads join to "\x1b[1;5D", Ctrl-Left, and the first Esc must not show up as a key of
  // its own.
  EXPECT_EQ(Drain(decoder), Extended(115));
  // A finished key never waits.
  decoder.Feed("x");
  EXPECT_FALSE(decoder.Waiting());
  EXPECT_EQ(Drain(decoder), (Codes{{'x', 0}}));
}

TEST(KeyDecoderTest, MetaBitWithoutUtf8IsAlt) {
  // Without UTF-8 the top bit means Alt: 0xE1 less 0x80 is 0x61, 'a', and 0xB1 gives 0x31, '1'.
  EXPECT_EQ(Decode("\xe1", false), Extended(30));   // Alt-a
  EXPECT_EQ(Decode("\xb1", false), Extended(120));  // Alt-1
  // 0xF1 could begin a four-byte character, but 'b' can't continue one. The held byte then falls
  // back to Alt (0x71 is 'q', code 16), and 'b' is decoded afresh and not lost.
  EXPECT_EQ(Decode("\xf1"
                   "b",
                   true),
            (Codes{{0, 16}, {'b', 0}}));          // not UTF-8: Alt-q, b
  // 0xC3 less 0x80 is 0x43, 'C'; the fallback to Alt applies on a time-out too.
  EXPECT_EQ(Decode("\xc3", true), Extended(46));  // half a character, waited out: Alt-C
}

TEST(KeyDecoderTest, AddedSequencesExtendButNeverOverride) {
  KeyDecoder decoder;
  EXPECT_TRUE(decoder.AddSequence("\x1b[200q", PcKey{0, 59}));
  EXPECT_FALSE(decoder.AddSequence("\x1b[A", PcKey{0, 59}));  // Up stays Up
  EXPECT_FALSE(decoder.AddSequence("\x08", PcKey{0, 59}));    // not an Esc sequence
  EXPECT_FALSE(decoder.AddSequence("\x1b[1", PcKey{0, 59}));  // could never arrive whole
  // The added sequence gives F1's code and the built-in one still gives Up, so the refused
  // AddSequence call left no trace.
  decoder.Feed("\x1b[200q\x1b[A");
  EXPECT_EQ(Drain(decoder), (Codes{{0, 59}, {0, 72}}));
}

TEST(KeyDecoderTest, ClearForgetsKeysAndHeldBytes) {
  KeyDecoder decoder;
  // Leaves both kinds of state behind: two finished keys and the unfinished start of a sequence.
  decoder.Feed("ab\x1b[");
  decoder.Clear();
  EXPECT_FALSE(decoder.HasKey());
  EXPECT_FALSE(decoder.Waiting());
  // Taking a key when there is none is allowed and gives scan code 0.
  EXPECT_EQ(decoder.TakeKey().scan, 0);
}

TEST(KeyDecoderTest, TerminfoNamesCoverTheFunctionAndCursorKeys) {
  std::vector<std::string> names;
  for (const TerminfoKey& k : TerminfoKeys()) names.emplace_back(k.capability);
  // Checks for presence only, so the table may hold more names. By xterm's numbering kf13, kf25
  // and kf49 are F1 with Shift, Ctrl and Alt, and the ending 5 in names such as kLFT5 means Ctrl,
  // as in the sequences above.
  for (const char* name : {"kf1",   "kf10",  "kf12",  "kf13",  "kf25",  "kf49", "khome", "kend",
                           "kcuu1", "kcud1", "kcub1", "kcuf1", "kpp",   "knp",  "kich1", "kdch1",
                           "kcbt",  "kLFT5", "kRIT5", "kEND5", "kNXT5", "kHOM5"}) {
    EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
  }
}

}  // namespace
}  // namespace talmera
