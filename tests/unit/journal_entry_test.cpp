/*
 * Checks the journal's text format from both ends: entries and done lines are encoded, decoded and
 * compared, and lines that are neither are refused with fixed reasons. Decoding gives a variant of
 * entry, done line or error, so the tests ask which one it holds before they take it. Later tests
 * build small journals with JournalOf and feed them to the index, the line scanner and the trim,
 * which work on the same ids and line positions. The rest covers judging and undoing an entry, and
 * the options and words that describe pending changes.
 */
#include "model/journal_entry.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <set>

#include "model/change_words.h"

namespace talmera {
namespace {

JournalEntry SampleEntry() {
  JournalEntry entry;
  entry.id = 12;
  entry.time = "2026-12-24T21:50:31Z";
  entry.user = {"sysop", 1000};
  entry.how = "apply --ar give:V --hotkeys on";
  entry.changeWords = {"AC Flag Settings: ----------/----", "AR Flag Settings: ----V"};
  entry.changeOptions = "--ar give:V --hotkeys on";
  entry.filters.from = 5;
  entry.filters.withAc = "*A";
  entry.includeSysop = true;
  entry.recordsRead = 25;
  entry.recordsChanged = 2;
  entry.usersFile = "/bbs/DATA/USERS.DAT";
  // 39175 bytes are 25 records of 1567 bytes, which agrees with recordsRead. Before and after
  // differ in the digest alone, as a change of flags keeps the file's size.
  entry.before = {39175, "0123456789abcdef0123456789abcdef"};
  entry.after = {39175, "fedcba9876543210fedcba9876543210"};
  entry.backup = "/bbs/DATA/USERS.DA!";
  // The base64 text expected in the next test is worked out from these very values, so a change
  // here has to be made there too.
  entry.records = {{5, {0, 1, 2, 3, 4, 5, 6, 7, 8}, {0, 9, 2, 3, 4, 5, 6, 0x47, 0xFF}},
                   {24, {}, {0xAB, 0, 0, 0, 0, 0, 0, 0, 0x10}}};
  return entry;
}

TEST(JournalEntryTest, AnEntryIsOneLineOfJsonThatReadsBackWhole) {
  const JournalEntry entry = SampleEntry();
  const std::string line = EncodeJournalEntry(entry);
  EXPECT_EQ(line.find('\n'), std::string::npos);
  const auto decoded = DecodeJournalLine(line);
  ASSERT_TRUE(std::holds_alternative<JournalEntry>(decoded));
  EXPECT_EQ(std::get<JournalEntry>(decoded), entry);

  // The names other tools read; the format; the records as one string of codes.
  const auto json = nlohmann::json::parse(line);
  EXPECT_EQ(json["v"], 2);
  EXPECT_EQ(json["user"]["login"], "sysop");
  EXPECT_EQ(json["changes"]["options"], "--ar give:V --hotkeys on");
  EXPECT_EQ(json["filters"]["with_ac"], "*A");
  // json is const, so operator[] cannot add a missing key: the unset bound has to be in the line
  // as an explicit null.
  EXPECT_TRUE(json["filters"]["to"].is_null());
  EXPECT_EQ(json["before"]["bytes"], 39175);
  // Record 5: gap 5 (zig-zag coded, 10), before 000102030405060708, bytes 1, 7 and 8 differ
  // (mask 0x0182), then those bytes; record 24: gap 18 (36), before 0, bytes 0 and 8 differ
  // (0x0101), then those.
  EXPECT_EQ(json["records"], "CgABAgMEBQYHCIIBCUf/JAAAAAAAAAAAAAEBqxA=");
}

// Without a "v" a line is taken as format 1, where each record is an object with before and after
// as 18 hexadecimal digits, two for each of the 9 flag bytes. Here byte 6 goes from 02 to 42,
// which is bit 0x40 being set.
TEST(JournalEntryTest, AnEntryOfTheFirstFormatIsStillRead) {
  const std::string line =
      R"({"id":3,"how":"screens","after":{"bytes":1567,"digest":"ab"},)"
      R"("records":[{"record":0,"before":"000800000000024000","after":"000800000000424000"}]})";
  const auto decoded = DecodeJournalLine(line);
  ASSERT_TRUE(std::holds_alternative<JournalEntry>(decoded));
  const JournalEntry& entry = std::get<JournalEntry>(decoded);
  EXPECT_EQ(entry.format, 1);
  ASSERT_EQ(entry.records.size(), 1u);
  EXPECT_EQ(entry.records[0].after[6], 0x42);
  EXPECT_EQ(entry.after.bytes, 1567u);
}

TEST(JournalEntryTest, AReaderOfTheFirstFormatCannotMisreadTheSecond) {
  // The first format's reader takes "records" as an array of objects and fails on anything
  // else, so `log show` and `undo` of an older Talmera refuse an entry of this one rather
  // than take it for an entry that changed nothing.
  JournalEntry entry = SampleEntry();
  // The pass with records has to come first, since clearing them is not undone. The second pass
  // shows that an empty list is still written as a string and not as an empty array.
  for (const bool withRecords : {true, false}) {
    if (!withRecords) entry.records.clear();
    const auto json = nlohmann::json::parse(EncodeJournalEntry(entry));
    EXPECT_TRUE(json["records"].is_string()) << withRecords;
  }
}

TEST(JournalEntryTest, AListCanSkipTheRecords) {
  const JournalEntry entry = SampleEntry();
  // An entry read this way has an empty list even if it changed records, so the list alone does
  // not tell whether it changed anything.
  const auto decoded = DecodeJournalLine(EncodeJournalEntry(entry), JournalDetail::WithoutRecords);
  ASSERT_TRUE(std::holds_alternative<JournalEntry>(decoded));
  JournalEntry expected = entry;
  expected.records.clear();
  EXPECT_EQ(std::get<JournalEntry>(decoded), expected);
  // Only the entry's own member goes: a "records" inside another member stays.
  const auto nested = DecodeJournalLine(R"({"id": 1, "changes": {"options": "x", "records": 1}})",
                                        JournalDetail::WithoutRecords);
  ASSERT_TRUE(std::holds_alternative<JournalEntry>(nested));
  EXPECT_EQ(std::get<JournalEntry>(nested).changeOptions, "x");
}

TEST(JournalEntryTest, AnEntryWithoutABackupOrRecordsReadsBackSo) {
  JournalEntry entry = SampleEntry();
  entry.backup.reset();
  entry.records.clear();
  entry.filters = {};
  const auto decoded = DecodeJournalLine(EncodeJournalEntry(entry));
  ASSERT_TRUE(std::holds_alternative<JournalEntry>(decoded));
  EXPECT_EQ(std::get<JournalEntry>(decoded), entry);
}

TEST(JournalEntryTest, TextThatIsNotUtf8IsStoredAndTheLineStaysValid) {
  JournalEntry entry = SampleEntry();
  // The lone byte 0x84 is not valid UTF-8 and is replaced by U+FFFD, the bytes EF BF BD, so the
  // path read back is not the path stored. In the literals the escape ends before the U only
  // because U is no hexadecimal digit.
  entry.usersFile = "/bbs/\x84USERS.DAT";
  const auto decoded = DecodeJournalLine(EncodeJournalEntry(entry));
  ASSERT_TRUE(std::holds_alternative<JournalEntry>(decoded));
  EXPECT_EQ(std::get<JournalEntry>(decoded).usersFile, "/bbs/\xEF\xBF\xBDUSERS.DAT");
}

TEST(JournalEntryTest, TheDoneLineNamesItsEntry) {
  EXPECT_EQ(EncodeJournalDone(7), R"({"done":7})");
  const auto decoded = DecodeJournalLine(R"({"done": 7})");
  ASSERT_TRUE(std::holds_alternative<JournalDone>(decoded));
  EXPECT_EQ(std::get<JournalDone>(decoded).id, 7);
}

TEST(JournalEntryTest, LinesThatAreNeitherAreRefusedWithTheReason) {
  // The reasons are compared as whole strings, so a new wording in the decoder has to be copied
  // here. They name a member by its path, such as records[0].after. "AAA" is no full group of four
  // base64 characters; "AAAA" is one, but decodes to three bytes, too few for a record's gap, nine
  // before bytes and mask. The 100000 open brackets are refused for their depth although the text
  // is also unfinished.
  const struct {
    std::string line;
    const char* reason;
  } cases[] = {
      {"", "not JSON"},
      {R"({"id": 3, "how": "screens")", "not JSON"},  // torn
      {"[1, 2]", "not a JSON object"},
      {R"({"how": "screens"})", "neither an entry (no id) nor a done line"},
      {R"({"done": "3"})", "done is not a whole number from 1 to 9007199254740991"},
      {R"({"id": "3"})", "id is not a whole number from 1 to 9007199254740991"},
      // Ids a next id could overflow from, or that read back as another number.
      {R"({"id": 0})", "id is not a whole number from 1 to 9007199254740991"},
      {R"({"id": -1})", "id is not a whole number from 1 to 9007199254740991"},
      {R"({"id": 2.0})", "id is not a whole number from 1 to 9007199254740991"},
      {R"({"id": 9007199254740992})", "id is not a whole number from 1 to 9007199254740991"},
      {R"({"id": 9223372036854775807})", "id is not a whole number from 1 to 9007199254740991"},
      {R"({"id": 18446744073709551615})", "id is not a whole number from 1 to 9007199254740991"},
      {R"({"id": 18446744073709551616})", "id is not a whole number from 1 to 9007199254740991"},
      {R"({"done": 0})", "done is not a whole number from 1 to 9007199254740991"},
      // One line, one meaning: a member of the format given twice.
      {R"({"id": 1, "how": "x", "id": 50})", "id is given twice"},
      {R"({"id": 1, "before": {"bytes": 1, "bytes": 2}})", "before.bytes is given twice"},
      {R"({"done": 1, "done": 2})", "done is given twice"},
      {R"({"id": 3, "records": [{"record": 1, "before": "000000000000000000"}]})",
       "records[0] has no after"},
      {R"({"id": 3, "a": {"b": {"c": {"d": {"e": {"f": {"g": {"h": {"i": 1}}}}}}}}})",
       "nested deeper than 8 levels"},
      {std::string(100000, '['), "nested deeper than 8 levels"},
      {R"({"id": 3, "records_read": 9223372036854775808})", "records_read is not a whole number"},
      // A format written by a newer Talmera, codes that are not.
      {R"({"id": 3, "v": 3})",
       "v is not a format this Talmera reads (1 or 2); a newer Talmera wrote it"},
      {R"({"id": 3, "records": "AAA"})", "records is not the base64 of records' codes"},
      {R"({"id": 3, "records": "AAAA"})", "records is not the base64 of records' codes"},
      {R"({"id": 3, "before": {"bytes": -1}})", "before.bytes is not a count"},
      {R"({"id": 3, "records": [{"record": 1, "after": "00"}]})",
       "records[0].after is not 18 hexadecimal digits"},
      {R"({"id": 3, "records": [5]})", "records is not an array of objects"},
      {R"({"id": 3, "changes": {"words": [1]}})", "changes.words is not an array of strings"},
      {R"({"id": 3, "backup": 4})", "backup is not a string or null"},
  };
  for (const auto& c : cases) {
    const auto decoded = DecodeJournalLine(c.line);
    ASSERT_TRUE(std::holds_alternative<JournalLineError>(decoded)) << c.line;
    EXPECT_EQ(std::get<JournalLineError>(decoded).reason, c.reason) << c.line;
  }
}

TEST(JournalEntryTest, MembersOfOtherToolsAreIgnored) {
  const auto decoded = DecodeJournalLine(R"({"id": 4, "how": "screens", "note": {"x": 1}})");
  ASSERT_TRUE(std::holds_alternative<JournalEntry>(decoded));
  EXPECT_EQ(std::get<JournalEntry>(decoded).how, "screens");
}

TEST(JournalEntryTest, AnEntryIsJudgedByItsDoneLineOrTheDigests) {
  const JournalEntry entry = SampleEntry();
  // The size is that of the entry's own states, so without a done line only the digest can rule
  // this state out.
  const FileState other{39175, "00000000000000000000000000000000"};
  const struct {
    bool done;
    std::optional<FileState> now;
    EntryState state;
  } cases[] = {
      {true, other, EntryState::Done},
      {true, std::nullopt, EntryState::Done},
      {false, entry.after, EntryState::Done},
      {false, entry.before, EntryState::NotWritten},
      {false, other, EntryState::Unknown},
      {false, FileState{1, entry.after.digest}, EntryState::Unknown},  // size differs
      {false, std::nullopt, EntryState::Unknown},
  };
  for (const auto& c : cases) {
    // A done line settles the matter whatever the file holds now. Without one, the file's present
    // size and digest are compared with after, which means done, and with before, which means not
    // written. Anything else, no state at all included, is unknown.
    EXPECT_EQ(JudgeEntry(entry, c.done, c.now), c.state)
        << c.done << " " << (c.now ? c.now->digest : "none");
  }
  EXPECT_EQ(EntryStateWord(EntryState::Done), "done");
  EXPECT_EQ(EntryStateWord(EntryState::NotWritten), "not written");
  EXPECT_EQ(EntryStateWord(EntryState::Unknown), "unknown");
}

TEST(JournalEntryTest, UtcTimesInIso8601) {
  EXPECT_EQ(IsoUtcTime(0), "1970-01-01T00:00:00Z");
  // 1798148431 is 20811 days of 86400 seconds plus 78031 seconds, which are 21 hours, 40 minutes
  // and 31 seconds.
  EXPECT_EQ(IsoUtcTime(1798148431), "2026-12-24T21:40:31Z");
}

// Sets only the two outer flag bytes: index 0 is byte 370 of a user record and index 8 is byte
// 378.
FlagBytes Bytes(uint8_t first, uint8_t last) { return {first, 0, 0, 0, 0, 0, 0, 0, last}; }

TEST(JournalEntryTest, UndoPutsBackOnlyTheBitsTheEntryChanged) {
  // The entry set bit 0x01 of byte 370 and cleared bit 0x80 of byte 378.
  const JournalRecord changed{3, Bytes(0x00, 0x80), Bytes(0x01, 0x00)};
  // A record can be undone only if each bit the entry changed still has the value the entry gave
  // it. In the second case 0x0F has bit 0x01 put back to 0, giving 0x0E, and 0x01 gets bit 0x80
  // again, giving 0x81, while the bits others changed stay. One bit that no longer matches makes
  // the whole record a conflict.
  const struct {
    const char* what;
    FlagBytes now;
    std::optional<FlagBytes> undone;  // nothing: a conflict
  } cases[] = {
      {"as the entry left it", Bytes(0x01, 0x00), Bytes(0x00, 0x80)},
      {"other bits changed since", Bytes(0x0F, 0x01), Bytes(0x0E, 0x81)},
      {"an entry's bit given back meanwhile", Bytes(0x01, 0x80), std::nullopt},
      {"an entry's bit taken away meanwhile", Bytes(0x00, 0x00), std::nullopt},
      {"both undone by someone else", Bytes(0x00, 0x80), std::nullopt},
  };
  for (const auto& c : cases) {
    const auto result = UndoFlagBytes(changed, c.now);
    if (c.undone) {
      ASSERT_TRUE(std::holds_alternative<FlagBytes>(result)) << c.what;
      EXPECT_EQ(std::get<FlagBytes>(result), *c.undone) << c.what;
    } else {
      ASSERT_TRUE(std::holds_alternative<UndoConflict>(result)) << c.what;
      const UndoConflict& conflict = std::get<UndoConflict>(result);
      EXPECT_EQ(conflict.found, c.now) << c.what;
      // Expected: what the record holds now with the entry's after-values in its bits.
      FlagBytes expected = c.now;
      expected[0] = static_cast<uint8_t>((expected[0] & ~0x01) | 0x01);
      expected[8] = static_cast<uint8_t>(expected[8] & ~0x80);
      // In the last case found is 0x00 and 0x80 while expected is 0x01 and 0x00, so both of the
      // entry's bits differ.
      EXPECT_EQ(conflict.expected, expected) << c.what;
    }
  }
}

/// A journal of entries 1..n, each followed by its done line except those in `undone`.
std::vector<std::string> JournalOf(int n, std::set<int> undone = {}) {
  std::vector<std::string> lines;
  for (int id = 1; id <= n; ++id) {
    JournalEntry entry;
    entry.id = id;
    entry.how = "screens";
    lines.push_back(EncodeJournalEntry(entry));
    // With nothing undone, entry id stands at index 2 * (id - 1) and its done line right after it;
    // the trim test counts on that.
    if (undone.count(id) == 0) lines.push_back(EncodeJournalDone(id));
  }
  return lines;
}

TEST(JournalIndexTest, EntriesWithTheirDoneLinesAndTheLinesThatAreNeither) {
  std::vector<std::string> lines = JournalOf(3, {2});
  // The lines become entry 1, garbage, done 1, entry 2, entry 3, done 3 and, after the next call,
  // done 9. The garbage between entry 1 and its done line does not part them.
  lines.insert(lines.begin() + 1, "garbage");
  lines.push_back(EncodeJournalDone(9));
  const JournalIndex index = IndexJournal(lines);
  ASSERT_EQ(index.items.size(), 3u);
  EXPECT_TRUE(index.items[0].doneLineSeen);
  EXPECT_FALSE(index.items[1].doneLineSeen);
  EXPECT_TRUE(index.items[2].doneLineSeen);
  // Only entries raise the next id; the stray done line of 9 does not.
  EXPECT_EQ(index.nextId, 4);
  ASSERT_EQ(index.badLines.size(), 2u);
  EXPECT_EQ(index.badLines[0].lineNumber, 2u);
  EXPECT_EQ(index.badLines[0].reason, "not JSON");
  EXPECT_EQ(index.badLines[1].lineNumber, 7u);
  EXPECT_EQ(index.badLines[1].reason, "a done line of no entry before it");
  EXPECT_EQ(IndexJournal({}).nextId, 1);
}

TEST(JournalIndexTest, EntryIdsOfLinesAsWrittenAndAsOtherToolsWriteThem) {
  JournalEntry entry;
  entry.id = 41;
  const struct {
    std::string line;
    std::optional<int64_t> id;
  } cases[] = {
      {EncodeJournalEntry(entry), 41},
      {R"({"how": "screens", "id": 7})", 7},
      {R"({ "id" : 8 })", 8},
      {R"({"id":9})", 9},  // no comma after the id: decoded
      {R"({"id":"9","how":"x"})", std::nullopt},
      {EncodeJournalDone(41), std::nullopt},
      {"not json", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(JournalEntryIdOf(c.line), c.id) << c.line;
  EXPECT_EQ(NextJournalId(JournalOf(3)), 4);
  EXPECT_EQ(NextJournalId({}), 1);
  const std::vector<std::string> gaps = {R"({"id":10,"how":"x"})", EncodeJournalDone(10),
                                         R"({"id":4,"how":"y"})"};
  // The next id follows the highest id, 10, and not the last one, 4, or an id could be given
  // twice.
  EXPECT_EQ(NextJournalId(gaps), 11);
}

/// The bytes of `text` handed over `size` at a time, as a cursor takes them.
std::function<std::string_view()> PiecesOf(const std::string& text, std::size_t size) {
  // The callback refers to text, so the string has to outlive it, and it counts its own position
  // in at. Past the end the position is clamped to the size, because substr throws beyond it, and
  // the empty piece that comes back is how the end is told.
  return [&text, size, at = std::size_t{0}]() mutable {
    const std::string_view piece = std::string_view(text).substr(std::min(at, text.size()), size);
    at += size;
    return piece;
  };
}

TEST(JournalIndexTest, TheScannerReadsLinesInPiecesOfAnySizeAsEachLineReadsWhole) {
  JournalEntry entry;
  entry.id = 41;
  entry.records.resize(3);
  const std::vector<std::string> lines = {
      EncodeJournalEntry(entry),
      EncodeJournalDone(41),
      R"({"how": "screens", "id": 57})",                      // another tool's order
      "{\"how\":\"" + std::string(40, 'x') + "\",\"id\":9}",  // its id past the first bytes
      "not json",
      "",
  };
  std::string text;
  std::vector<JournalLineInfo> expected;
  for (const std::string& line : lines) {
    text += line + "\n";
    expected.push_back({line.size() + 1, JournalEntryIdOf(line)});
  }
  const std::string torn = R"({"id":99,"how":"scr)";
  // Pieces of one byte put a break at each position, 31 to 33 move the breaks around a length of
  // 32, and the last size hands over everything at once.
  for (const std::size_t size : {std::size_t{1}, std::size_t{5}, std::size_t{31}, std::size_t{32},
                                 std::size_t{33}, text.size() + torn.size()}) {
    JournalLineScanner scanner;
    // The cursor's callback refers to this string, so it has to be a named local and not a
    // temporary.
    const std::string all = text + torn;
    JournalLineCursor cursor(PiecesOf(all, size));
    scanner.Read(cursor);
    EXPECT_EQ(scanner.Lines(), expected) << "pieces of " << size;
    EXPECT_EQ(scanner.WholeBytes(), text.size()) << "the torn line is not counted";
    // 57 is the highest id in the whole lines; the 99 of the torn line is not counted.
    EXPECT_EQ(scanner.NextId(), 58) << "pieces of " << size;
  }
  // Makes sure the expected list itself holds the late id, since the comparison above would also
  // pass if both readers missed it.
  EXPECT_EQ(expected[3].entryId, 9);
  EXPECT_EQ(JournalLineScanner().NextId(), 1);
}

TEST(JournalIndexTest, TheTrimDropsTheOldestEntriesWholeAndKeepsTheNewOneAlways) {
  const std::vector<std::string> five = JournalOf(5);  // ten lines
  // The bytes of an entry, its done line and their two newlines. Ids 1 to 5 have one digit each,
  // so the five pairs are equally long.
  uint64_t pairBytes = five[0].size() + five[1].size() + 2;
  // The result is the index of the first line to keep, and the new entry counts towards both
  // limits. With a limit of five entries the new one makes six, so the pair at indexes 0 and 1
  // goes. With bytes for three pairs and one to be appended, two old pairs stay, from index 6. A
  // total equal to the limit still fits. A result of 10 is the end of the list: nothing old stays.
  const struct {
    const char* what;
    JournalLimits limits;
    uint64_t appendBytes;
    std::size_t keepFrom;
  } cases[] = {
      {"all fits", {6, 1 << 20}, 100, 0},
      {"the new one is the sixth of five", {5, 1 << 20}, 100, 2},
      {"two at most", {2, 1 << 20}, 100, 8},
      {"bytes for two old entries", {1000, 3 * pairBytes}, pairBytes, 6},
      {"exactly full", {1000, 6 * pairBytes}, pairBytes, 0},
      {"the new entry alone is over the cap", {1000, 100}, 1000, 10},
      {"no old entry may stay", {1, 1 << 20}, 10, 10},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(JournalTrimStart(five, c.appendBytes, c.limits), c.keepFrom) << c.what;
  }
  // Lines before the first entry go first; an entry goes with the lines after it.
  std::vector<std::string> odd = {"junk", EncodeJournalDone(1)};
  const std::vector<std::string> two = JournalOf(2);
  odd.insert(odd.end(), two.begin(), two.end());
  odd.insert(odd.begin() + 3, "more junk");  // after entry 1's done line
  // A limit of two leaves room for one old entry beside the new one, and entry 2 is at index 5.
  EXPECT_EQ(JournalTrimStart(odd, 1, {2, 1 << 20}), 5u);
  EXPECT_EQ(JournalTrimStart(odd, 1, {3, 1 << 20}), 0u) << "nothing goes while all fits";
  EXPECT_EQ(DefaultJournalLimits.entries, 1000u);
  EXPECT_EQ(DefaultJournalLimits.bytes, 64u * 1024 * 1024);
}

// Applies a lambda to default changes, which change nothing, so a case lists only what it sets.
PendingChanges With(auto change) {
  PendingChanges pending;
  change(pending);
  return pending;
}

TEST(ChangeOptionsTest, TheChangesAsCommandLineOptions) {
  // The options come in an order of their own: --clear-screen stands before --mailbox although
  // mailbox is set first. arSelected has @ at index 0 and A at 1, so V is 22 and Z is 26.
  const struct {
    PendingChanges pending;
    const char* options;
  } cases[] = {
      {PendingChanges{}, ""},
      {With([](PendingChanges& p) {
         p.arMode = 1;
         p.arSelected[22] = 1;  // V
         p.hotKeys = 1;
       }),
       "--ar give:V --hotkeys on"},
      {With([](PendingChanges& p) {
         // The * flag is named first although its index is the highest of the three. The value is
         // quoted because a shell could expand a bare *.
         p.acMode = 2;
         p.acSelected[13] = 1;  // *
         p.acSelected[0] = 1;   // A
         p.acSelected[9] = 1;   // 1
       }),
       "--ac 'take:*A1'"},
      {With([](PendingChanges& p) {
         p.arMode = 3;
         p.arSelected[0] = 1;  // @
         p.arSelected[26] = 1;
         p.mailbox = 2;
         p.clearScreen = 2;
         p.screenPause = 1;
         p.fullScreenEditor = 1;
       }),
       "--ar exactly:@Z --clear-screen off --fs-editor on --mailbox closed --screen-pause on"},
      {With([](PendingChanges& p) { p.arMode = 1; }), "--ar give:"},
      // Modes and choices that change nothing name no option.
      {With([](PendingChanges& p) {
         // Selected flags count only under a mode of 1 to 3, so the flag set here is dropped
         // together with its mode.
         p.arMode = 4;
         p.arSelected[1] = 1;
         p.acMode = -1;
         p.hotKeys = 3;
       }),
       ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ChangeOptions(c.pending), c.options);
}

TEST(ChangeOptionsTest, TheConfirmationsWordsOneLineEach) {
  const PendingChanges pending = With([](PendingChanges& p) {
    p.acMode = 3;
    p.acSelected[13] = 1;
    p.hotKeys = 1;
  });
  // Unlike the options, these lines name the unchanged settings too.
  const std::vector<std::string> expected = {
      "AC Flag Settings: *---------/----",
      "AC Flags shown WILL BE GIVEN to all users and those NOT shown",
      "WILL BE REMOVED from all users.",
      "AR Flag Settings: ---------------------------",
      "AR Flags WILL NOT be altered at all; they will remain unchanged.",
      "Clear Screen.........UNCHANGED",
      "Full Screen Editor...UNCHANGED",
      "Mailbox..............UNCHANGED",
      "HotKeys..............ON",
      "Screen Pausing.......UNCHANGED",
  };
  EXPECT_EQ(ChangeWordLines(pending), expected);
}

}  // namespace
}  // namespace talmera
