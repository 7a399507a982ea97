#include "terminal/keys.h"

#include <array>

#include "platform/ascii.h"
#include "platform/cp437.h"

namespace talmera {

namespace {

constexpr char Esc = '\x1b';
/// A sequence longer than this is garbage: it is dropped up to its final byte.
constexpr std::size_t MaxSequence = 32;

/// The scan codes of one key alone and with Shift, Ctrl or Alt held (PC BIOS codes).
struct Scans {
  uint8_t plain, shift, ctrl, alt;
};

constexpr std::array<Scans, 12> FunctionScans = {{
    {59, 84, 94, 104},
    {60, 85, 95, 105},
    {61, 86, 96, 106},
    {62, 87, 97, 107},
    {63, 88, 98, 108},
    {64, 89, 99, 109},
    {65, 90, 100, 110},
    {66, 91, 101, 111},
    {67, 92, 102, 112},
    {68, 93, 103, 113},
    {133, 135, 137, 139},
    {134, 136, 138, 140},
}};
constexpr Scans UpScans{72, 72, 141, 152};
constexpr Scans DownScans{80, 80, 145, 160};
constexpr Scans RightScans{77, 77, 116, 157};
constexpr Scans LeftScans{75, 75, 115, 155};
constexpr Scans HomeScans{71, 71, 119, 151};
constexpr Scans EndScans{79, 79, 117, 159};
constexpr Scans CentreScans{76, 76, 143, 0};
constexpr Scans InsScans{82, 82, 146, 162};
constexpr Scans DelScans{83, 83, 147, 163};
constexpr Scans PgUpScans{73, 73, 132, 153};
constexpr Scans PgDnScans{81, 81, 118, 161};

constexpr Scans F(int n) { return FunctionScans[static_cast<std::size_t>(n - 1)]; }

/// Keys sent as "Esc [ letter" or "Esc O letter", with "Esc [ 1 ; m letter" and
/// "Esc O m letter" when modified (xterm and its descendants, tmux, screen, the Linux console).
struct LetterKey {
  char final;
  Scans scans;
};
constexpr std::array<LetterKey, 11> LetterKeys = {{
    {'A', UpScans},
    {'B', DownScans},
    {'C', RightScans},
    {'D', LeftScans},
    {'H', HomeScans},
    {'F', EndScans},
    {'E', CentreScans},
    {'P', F(1)},
    {'Q', F(2)},
    {'R', F(3)},
    {'S', F(4)},
}};

/// Keys sent as "Esc [ n ~", modified "Esc [ n ; m ~"; rxvt's "Esc [ n $" (Shift),
/// "Esc [ n ^" (Ctrl) and "Esc [ n @" (Ctrl+Shift).
struct TildeKey {
  int number;
  Scans scans;
};
constexpr std::array<TildeKey, 20> TildeKeys = {{
    {1, HomeScans}, {2, InsScans},  {3, DelScans}, {4, EndScans}, {5, PgUpScans},
    {6, PgDnScans}, {7, HomeScans}, {8, EndScans}, {11, F(1)},    {12, F(2)},
    {13, F(3)},     {14, F(4)},     {15, F(5)},    {17, F(6)},    {18, F(7)},
    {19, F(8)},     {20, F(9)},     {21, F(10)},   {23, F(11)},   {24, F(12)},
}};

/// Sequences of one fixed meaning.
struct FixedKey {
  std::string_view bytes;
  PcKey key;
};
constexpr PcKey Scan(uint8_t scan) { return PcKey{0, scan}; }
constexpr PcKey Char(char ch) { return PcKey{static_cast<uint8_t>(ch), 0}; }
constexpr auto FixedKeys = std::to_array<FixedKey>({
    {"\x1b[Z", Scan(15)},  // Shift-Tab
    // Linux console F1-F5
    {"\x1b[[A", Scan(59)},
    {"\x1b[[B", Scan(60)},
    {"\x1b[[C", Scan(61)},
    {"\x1b[[D", Scan(62)},
    {"\x1b[[E", Scan(63)},
    // Linux console and rxvt: Shift-F3..F10 (Shift-F1, F2 send F11, F12)
    {"\x1b[25~", Scan(86)},
    {"\x1b[26~", Scan(87)},
    {"\x1b[28~", Scan(88)},
    {"\x1b[29~", Scan(89)},
    {"\x1b[31~", Scan(90)},
    {"\x1b[32~", Scan(91)},
    {"\x1b[33~", Scan(92)},
    {"\x1b[34~", Scan(93)},
    // rxvt: Shift and Ctrl with the cursor keys
    {"\x1b[a", Scan(72)},
    {"\x1b[b", Scan(80)},
    {"\x1b[c", Scan(77)},
    {"\x1b[d", Scan(75)},
    {"\x1bOa", Scan(141)},
    {"\x1bOb", Scan(145)},
    {"\x1bOc", Scan(116)},
    {"\x1bOd", Scan(115)},
    // the numeric keypad in application mode
    {"\x1bOM", Char('\r')},
    {"\x1bOj", Char('*')},
    {"\x1bOk", Char('+')},
    {"\x1bOl", Char(',')},
    {"\x1bOm", Char('-')},
    {"\x1bOn", Char('.')},
    {"\x1bOo", Char('/')},
    {"\x1bOp", Char('0')},
    {"\x1bOq", Char('1')},
    {"\x1bOr", Char('2')},
    {"\x1bOs", Char('3')},
    {"\x1bOt", Char('4')},
    {"\x1bOu", Char('5')},
    {"\x1bOv", Char('6')},
    {"\x1bOw", Char('7')},
    {"\x1bOx", Char('8')},
    {"\x1bOy", Char('9')},
    {"\x1bOX", Char('=')},
});

/// Alt and a character: the PC keyboard's scan code of that key (letters by their row).
struct AltKey {
  char ch;
  uint8_t scan;
};
constexpr auto AltKeys = std::to_array<AltKey>({
    {'q', 16},  {'w', 17},  {'e', 18},  {'r', 19},  {'t', 20},  {'y', 21},   {'u', 22},
    {'i', 23},  {'o', 24},  {'p', 25},  {'a', 30},  {'s', 31},  {'d', 32},   {'f', 33},
    {'g', 34},  {'h', 35},  {'j', 36},  {'k', 37},  {'l', 38},  {'z', 44},   {'x', 45},
    {'c', 46},  {'v', 47},  {'b', 48},  {'n', 49},  {'m', 50},  {'1', 120},  {'2', 121},
    {'3', 122}, {'4', 123}, {'5', 124}, {'6', 125}, {'7', 126}, {'8', 127},  {'9', 128},
    {'0', 129}, {'-', 130}, {'=', 131}, {'[', 26},  {']', 27},  {';', 39},   {'\'', 40},
    {'`', 41},  {'\\', 43}, {',', 51},  {'.', 52},  {'/', 53},  {'\x1b', 1}, {'\x7f', 14},
    {'\b', 14}, {'\r', 28},
});

/// Single bytes whose code differs from the byte.
constexpr std::array<FixedKey, 2> ByteKeys = {{
    {std::string_view("\0", 1), Scan(3)},  // Ctrl-@ / Ctrl-Space
    {"\x7f", Char('\b')},                  // Backspace sent as DEL
}};

/// Which column of Scans an xterm modifier parameter (1 + Shift 1 + Alt 2 + Ctrl 4) picks.
uint8_t Modified(const Scans& scans, int modifier) {
  const int bits = modifier - 1;
  if (bits & 4) return scans.ctrl;
  if (bits & 2) return scans.alt;
  if (bits & 1) return scans.shift;
  return scans.plain;
}

/// Builds the sequence table from the rows above.
std::map<std::string, PcKey, std::less<>> BuildSequences() {
  std::map<std::string, PcKey, std::less<>> table;
  const auto add = [&table](const std::string& bytes, uint8_t scan) {
    if (scan != 0) table.emplace(bytes, Scan(scan));
  };
  for (const LetterKey& k : LetterKeys) {
    add(std::string("\x1b[") + k.final, k.scans.plain);
    add(std::string("\x1bO") + k.final, k.scans.plain);
    for (int m = 2; m <= 8; ++m) {
      add("\x1b[1;" + std::to_string(m) + k.final, Modified(k.scans, m));
      add("\x1bO" + std::to_string(m) + k.final, Modified(k.scans, m));
    }
  }
  for (const TildeKey& k : TildeKeys) {
    const std::string prefix = "\x1b[" + std::to_string(k.number);
    add(prefix + "~", k.scans.plain);
    for (int m = 2; m <= 8; ++m) add(prefix + ";" + std::to_string(m) + "~", Modified(k.scans, m));
    add(prefix + "$", k.scans.shift);
    add(prefix + "^", k.scans.ctrl);
    add(prefix + "@", k.scans.ctrl);
  }
  for (const FixedKey& k : FixedKeys) table.emplace(std::string(k.bytes), k.key);
  return table;
}

const std::map<std::string, PcKey, std::less<>>& BuiltInSequences() {
  static const auto table = BuildSequences();
  return table;
}

constexpr auto TerminfoTable = std::to_array<TerminfoKey>({
    {"kf1", Scan(59)},    {"kf2", Scan(60)},    {"kf3", Scan(61)},    {"kf4", Scan(62)},
    {"kf5", Scan(63)},    {"kf6", Scan(64)},    {"kf7", Scan(65)},    {"kf8", Scan(66)},
    {"kf9", Scan(67)},    {"kf10", Scan(68)},   {"kf11", Scan(133)},  {"kf12", Scan(134)},
    {"kf13", Scan(84)},   {"kf14", Scan(85)},   {"kf15", Scan(86)},   {"kf16", Scan(87)},
    {"kf17", Scan(88)},   {"kf18", Scan(89)},   {"kf19", Scan(90)},   {"kf20", Scan(91)},
    {"kf21", Scan(92)},   {"kf22", Scan(93)},   {"kf23", Scan(135)},  {"kf24", Scan(136)},
    {"kf25", Scan(94)},   {"kf26", Scan(95)},   {"kf27", Scan(96)},   {"kf28", Scan(97)},
    {"kf29", Scan(98)},   {"kf30", Scan(99)},   {"kf31", Scan(100)},  {"kf32", Scan(101)},
    {"kf33", Scan(102)},  {"kf34", Scan(103)},  {"kf35", Scan(137)},  {"kf36", Scan(138)},
    {"kf49", Scan(104)},  {"kf50", Scan(105)},  {"kf51", Scan(106)},  {"kf52", Scan(107)},
    {"kf53", Scan(108)},  {"kf54", Scan(109)},  {"kf55", Scan(110)},  {"kf56", Scan(111)},
    {"kf57", Scan(112)},  {"kf58", Scan(113)},  {"kf59", Scan(139)},  {"kf60", Scan(140)},
    {"khome", Scan(71)},  {"kcuu1", Scan(72)},  {"kpp", Scan(73)},    {"kcub1", Scan(75)},
    {"kb2", Scan(76)},    {"kcuf1", Scan(77)},  {"kend", Scan(79)},   {"kcud1", Scan(80)},
    {"knp", Scan(81)},    {"kich1", Scan(82)},  {"kdch1", Scan(83)},  {"kcbt", Scan(15)},
    {"kLFT5", Scan(115)}, {"kRIT5", Scan(116)}, {"kEND5", Scan(117)}, {"kNXT5", Scan(118)},
    {"kHOM5", Scan(119)}, {"kUP5", Scan(141)},  {"kDN5", Scan(145)},  {"kPRV5", Scan(132)},
    {"kIC5", Scan(146)},  {"kDC5", Scan(147)},  {"kLFT3", Scan(155)}, {"kRIT3", Scan(157)},
    {"kUP3", Scan(152)},  {"kDN3", Scan(160)},  {"kHOM3", Scan(151)}, {"kEND3", Scan(159)},
    {"kPRV3", Scan(153)}, {"kNXT3", Scan(161)}, {"kIC3", Scan(162)},  {"kDC3", Scan(163)},
});

/// How long the sequence at the start of `bytes` (which begins with Esc) is; 0 when more
/// bytes are needed to know.
std::size_t EscapeLength(std::string_view bytes) {
  if (bytes.size() < 2) return 0;
  const auto c1 = static_cast<uint8_t>(bytes[1]);
  if (c1 == '[') {
    if (bytes.size() < 3) return 0;
    if (bytes[2] == '[') return bytes.size() < 4 ? 0 : 4;  // Linux console F1-F5
    for (std::size_t i = 2; i < bytes.size(); ++i) {
      const auto c = static_cast<uint8_t>(bytes[i]);
      if (c >= 0x40 && c <= 0x7E) return i + 1;
      if (c == '$' && i > 2) return i + 1;  // rxvt's shifted keys end in '$'
      if (c >= 0x20 && c <= 0x3F) continue;
      return i;  // a byte that cannot belong to it: the sequence ends broken before it
    }
    return 0;
  }
  if (c1 == 'O') {
    if (bytes.size() < 3) return 0;
    const auto c2 = static_cast<uint8_t>(bytes[2]);
    if (c2 >= '0' && c2 <= '9') return bytes.size() < 4 ? 0 : 4;  // "Esc O 5 P"
    if (c2 < 0x20 || c2 == 0x7F) return 2;                        // Alt-O, then that byte
    return 3;
  }
  if (c1 == Esc) return 1;  // Esc, then another sequence
  return 2;                 // Alt and a character
}

}  // namespace

std::span<const TerminfoKey> TerminfoKeys() { return TerminfoTable; }

KeyDecoder::KeyDecoder(bool utf8) : utf8_(utf8), sequences_(BuiltInSequences()) {}

bool KeyDecoder::AddSequence(std::string_view bytes, PcKey key) {
  if (bytes.size() < 2 || bytes[0] != Esc) return false;
  if (EscapeLength(bytes) != bytes.size()) return false;  // we could never see it whole
  return sequences_.emplace(std::string(bytes), key).second;
}

void KeyDecoder::Feed(std::string_view bytes) {
  pending_.append(bytes);
  Process(false);
}

void KeyDecoder::Expire() { Process(true); }

PcKey KeyDecoder::TakeKey() {
  if (keys_.empty()) return PcKey{};
  const PcKey key = keys_.front();
  keys_.pop_front();
  return key;
}

void KeyDecoder::Clear() {
  discarding_ = false;
  pending_.clear();
  keys_.clear();
}

void KeyDecoder::EmitAlt(uint8_t ch) {
  ch = static_cast<uint8_t>(AsciiLower(static_cast<char>(ch)));
  for (const AltKey& k : AltKeys) {
    if (static_cast<uint8_t>(k.ch) == ch) return Emit(Scan(k.scan));
  }
  // Alt with a key the PC has no code for: nothing.
}

void KeyDecoder::EmitSequence(std::string_view sequence) {
  if (sequence.size() == 1) return Emit(Char(Esc));
  if (const auto it = sequences_.find(sequence); it != sequences_.end()) return Emit(it->second);
  if (sequence.size() == 2) return EmitAlt(static_cast<uint8_t>(sequence[1]));
  // Unknown sequences are dropped whole.
}

void KeyDecoder::Process(bool expired) {
  if (expired) discarding_ = false;
  while (!pending_.empty()) {
    const auto lead = static_cast<uint8_t>(pending_[0]);
    std::size_t length = 1;
    if (discarding_) {
      // The rest of an over-long sequence: its parameters, then its final byte.
      if ((lead >= 0x40 && lead <= 0x7E) || lead == '$')
        discarding_ = false;  // as EscapeLength ends one
      if (lead >= 0x20 && lead <= 0x7E) {
        pending_.erase(0, 1);
        continue;
      }
      discarding_ = false;
    }
    if (lead == static_cast<uint8_t>(Esc)) {
      length = EscapeLength(pending_);
      if (length == 0 && pending_.size() > MaxSequence) {
        pending_.clear();
        discarding_ = true;
        return;
      }
      if (length == 0) {
        if (!expired) return;
        // Nothing more came: a lone Esc, Alt and one character, or a broken sequence.
        EmitSequence(pending_.size() <= 2 ? std::string_view(pending_) : std::string_view());
        pending_.clear();
        return;
      }
      EmitSequence(std::string_view(pending_).substr(0, length));
    } else if (lead < 0x80) {
      bool mapped = false;
      for (const FixedKey& k : ByteKeys) {
        if (static_cast<uint8_t>(k.bytes[0]) == lead) {
          Emit(k.key);
          mapped = true;
        }
      }
      if (!mapped) Emit(PcKey{lead, 0});
    } else if (!utf8_) {
      EmitAlt(lead & 0x7F);  // the meta bit
    } else {
      Utf8Char character;
      const Utf8Status status = DecodeUtf8(pending_, character);
      if (status == Utf8Status::Incomplete && !expired) return;
      if (status != Utf8Status::Complete) {
        EmitAlt(lead & 0x7F);  // not UTF-8: a character with the meta bit
      } else {
        length = character.length;
        if (const auto byte = UnicodeToCp437(character.codePoint)) Emit(PcKey{*byte, 0});
      }
    }
    pending_.erase(0, length);
  }
}

}  // namespace talmera
