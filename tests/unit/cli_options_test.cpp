// The command line's parsing: what each option sets, what is refused and how the message
// names it, and which records the filters keep.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "cli/entry.h"
#include "cli/journal_context.h"
#include "cli/nearest.h"
#include "cli/options.h"
#include "model/change_words.h"
#include "model/flags.h"

namespace talmera::cli {
namespace {

// Feeds lists of words to the command line reader and compares what comes back, a filled command
// line or a refusal. Parse puts the program's name in front and returns either outcome; Parsed
// unwraps it for tests that expect acceptance, while the refusal tests look for a fragment in the
// error's message. Ar, Ac and RecordWithAr build the expected sets and sample records from the
// flag tables, without going through the option parser. The tests of the screens and of the
// program's help build the argument list themselves, because they call other entry points than
// ParseCommandLine. No fixture or variable is shared between tests.
std::variant<CommandLine, UsageError> Parse(std::vector<std::string> words) {
  // The insert comes before the pointers are taken: it moves the strings along, and a pointer from
  // c_str() taken earlier would no longer be good.
  words.insert(words.begin(), "talmera");
  std::vector<const char*> args;
  // The loop variable is a reference on purpose. A copy would die at the end of its round and
  // leave its pointer dangling; these pointers last as long as words, which is until the return.
  for (const std::string& word : words) args.push_back(word.c_str());
  return ParseCommandLine(args);
}

// For words that should be accepted. A refusal is recorded as a failure together with its message,
// and a default CommandLine is returned, so the caller's remaining checks still run and may fail
// as well; look at the "refused" line first.
CommandLine Parsed(const std::vector<std::string>& words) {
  auto parsed = Parse(words);
  if (auto* error = std::get_if<UsageError>(&parsed)) {
    // ASSERT macros return without a value and so cannot be used in a function that returns one;
    // ADD_FAILURE records the failure and lets the code go on.
    ADD_FAILURE() << "refused: " << error->message;
    return {};
  }
  return std::get<CommandLine>(parsed);
}

// Builds an expected AR set by marking the table position of each key, so the order of the keys
// does not matter: "@ABZ" and "ZBA@" give the same set. The position is dereferenced unchecked, so
// a key must be one the AR table has.
ArSet Ar(std::string_view keys) {
  ArSet set{};
  for (const char key : keys) set[*FlagIndex(ArFlags, key)] = 1;
  return set;
}

// The same for the AC flags, which have a table and a set type of their own. A key outside that
// table, such as B, must not be passed here.
AcSet Ac(std::string_view keys) {
  AcSet set{};
  for (const char key : keys) set[*FlagIndex(AcFlags, key)] = 1;
  return set;
}

TEST(CliOptionsTest, ChangesBecomeTheScreensModesAndChoices) {
  // The values mix both spellings of an option, with a space and with "=", and mix letter cases:
  // "give:abz@" has to equal the set of "@ABZ", and "OFF" has to read as off.
  const CommandLine line =
      Parsed({"apply", "--ar", "give:abz@", "--ac=exactly:*l1", "--clear-screen", "on",
              "--fs-editor", "OFF", "--hotkeys", "off", "--mailbox", "closed", "--screen-pause",
              "on", "--include-sysop", "--no-backup", "--dry-run", "--format", "json"});
  EXPECT_EQ(line.command, Subcommand::Apply);
  // The group modes checked in this test are 0 for a group not mentioned, 1 for give, 2 for take
  // and 3 for exactly.
  EXPECT_EQ(line.changes.arMode, 1);
  EXPECT_EQ(line.changes.arSelected, Ar("@ABZ"));
  EXPECT_EQ(line.changes.acMode, 3);
  EXPECT_EQ(line.changes.acSelected, Ac("*L1"));
  // The two-way choices are 1 for on or open and 2 for off or closed, so "off" is a stored choice
  // and not a zero.
  EXPECT_EQ(line.changes.clearScreen, 1);
  EXPECT_EQ(line.changes.fullScreenEditor, 2);
  EXPECT_EQ(line.changes.hotKeys, 2);
  EXPECT_EQ(line.changes.mailbox, 2);
  EXPECT_EQ(line.changes.screenPause, 1);
  EXPECT_TRUE(line.anyChange && line.includeSysop && line.noBackup && line.dryRun);
  EXPECT_EQ(line.format, OutputFormat::Json);

  const CommandLine take = Parsed({"apply", "--ar", "take:Q", "--mailbox", "open"});
  EXPECT_EQ(take.changes.arMode, 2);
  EXPECT_EQ(take.changes.mailbox, 1);
  // Naming one group must leave the other alone: with --ar only, the AC mode stays 0.
  EXPECT_EQ(take.changes.acMode, 0);
  EXPECT_EQ(take.format, OutputFormat::Text);
  // Exactly nothing: every flag of the group removed.
  const CommandLine none = Parsed({"apply", "--ac", "exactly:"});
  // The mode carries the meaning here. The set is empty, so mode 3 is what tells "remove them all"
  // from mode 0, "leave the group as it is".
  EXPECT_EQ(none.changes.acMode, 3);
  EXPECT_EQ(none.changes.acSelected, AcSet{});
}

TEST(CliOptionsTest, CommonOptionsFormatsAndFilters) {
  const CommandLine list = Parsed({"list", "--bbs", "/srv/bbs", "--records", "5-", "--with-ar", "a",
                                   "--without-ac", "*", "--format", "csv"});
  EXPECT_EQ(list.bbsDir, "/srv/bbs");
  // A range open at its end, "5-", sets from to 5 and leaves to without a value; the missing end
  // is not replaced by some large number.
  EXPECT_EQ(list.filter.from, 5);
  EXPECT_FALSE(list.filter.to.has_value());
  EXPECT_EQ(list.filter.withAr, Ar("A"));
  EXPECT_EQ(list.filter.withoutAc, Ac("*"));
  EXPECT_EQ(list.format, OutputFormat::Csv);

  const CommandLine summary = Parsed({"summary", "--users", "U.DAT", "--records", "-100"});
  EXPECT_EQ(summary.usersFile, "U.DAT");
  // The mirror case: "-100" is a range without a beginning, not a negative number, so from stays
  // unset and to is 100.
  EXPECT_FALSE(summary.filter.from.has_value());
  EXPECT_EQ(summary.filter.to, 100);
  // Without --format the default depends on the command: table for summary, text for status below
  // and for apply in the test above.
  EXPECT_EQ(summary.format, OutputFormat::Table);

  const CommandLine one = Parsed({"list", "--records", "7"});
  // A single number is a range of one record, so both ends are set to 7.
  EXPECT_EQ(one.filter.from, 7);
  EXPECT_EQ(one.filter.to, 7);

  const CommandLine status = Parsed({"status", "--bbs", "/srv/bbs"});
  EXPECT_EQ(status.command, Subcommand::Status);
  EXPECT_EQ(status.bbsDir, "/srv/bbs");
  EXPECT_EQ(status.format, OutputFormat::Text);
  EXPECT_EQ(Parsed({"status", "--format", "json"}).format, OutputFormat::Json);

  EXPECT_TRUE(Parsed({"restore", "--yes"}).yes);
  // Leaving out --wait gives the same 0 as writing --wait=0, so the field does not tell the two
  // apart.
  EXPECT_EQ(Parsed({"restore", "--yes"}).waitSeconds, 0);
  EXPECT_EQ(Parsed({"restore", "--wait", "30"}).waitSeconds, 30);
  EXPECT_EQ(Parsed({"apply", "--hotkeys", "on", "--wait=0"}).waitSeconds, 0);
  EXPECT_TRUE(Parsed({"apply", "--help"}).help);
  EXPECT_TRUE(Parsed({"restore", "-h"}).help);

  // The short forms and the unambiguous abbreviations read as the long options.
  const CommandLine shortForms =
      Parsed({"apply", "-n", "-f", "json", "-b", "/srv/bbs", "--hot", "on", "--inc"});
  // Here -n stands for --dry-run and --inc is completed to --include-sysop. An abbreviation has to
  // fit a single option of the command; a new option that begins with the same letters would turn
  // this into a refusal.
  EXPECT_TRUE(shortForms.dryRun && shortForms.includeSysop);
  EXPECT_EQ(shortForms.format, OutputFormat::Json);
  EXPECT_EQ(shortForms.bbsDir, "/srv/bbs");
  EXPECT_EQ(shortForms.changes.hotKeys, 1);
  EXPECT_TRUE(Parsed({"restore", "-y", "-u", "U.DAT"}).yes);
}

TEST(CliOptionsTest, RefusalsNameWhatIsWrong) {
  struct Case {
    std::vector<std::string> words;
    std::string named;  // a part of the message
  };
  // Rows check the command as well as the value: csv is refused for summary and status, yet list
  // takes it. A long option of another command gets "is not an option of list", while the short
  // -n, which apply knows, is simply unknown to list. The abbreviation --with fits four options,
  // because --without-ar and --without-ac begin with it too.
  const Case cases[] = {
      {{"lst"}, "unknown command \"lst\""},
      {{"list", "--colour"}, "unknown option \"--colour\""},
      {{"list", "-x"}, "unknown option \"-x\""},
      {{"list", "--ar", "give:A"}, "--ar is not an option of list"},
      {{"summary", "--format", "csv"}, "--format: \"csv\" is not table or json"},
      {{"list", "--format", "xml"}, "\"xml\" is not table, csv or json"},
      {{"apply", "--format", "table", "--hotkeys", "on"}, "is not text or json"},
      {{"restore", "--format", "json"}, "--format is not an option of restore"},
      {{"status", "--format", "csv"}, "--format: \"csv\" is not text or json"},
      {{"status", "--records", "1-2"}, "--records is not an option of status"},
      {{"status", "--hotkeys", "on"}, "--hotkeys is not an option of status"},
      {{"apply"}, "no change given"},
      {{"apply", "--dry-run"}, "no change given"},
      {{"apply", "--ar", "give:A1"}, "--ar: \"1\" is not an AR flag"},
      {{"apply", "--ac", "take:B"},
       "--ac: \"B\" is not an AC flag (the flags are * A C E K L M P U V 1 2 3 4)"},
      {{"apply", "--ar", "add:A"},
       "--ar: \"add:A\" is not give:FLAGS, take:FLAGS or exactly:FLAGS"},
      {{"apply", "--ar", "give"}, "is not give:FLAGS"},
      {{"apply", "--hotkeys", "yes"}, "--hotkeys: \"yes\" is not on or off"},
      {{"apply", "--mailbox", "on"}, "--mailbox: \"on\" is not open or closed"},
      {{"apply", "--hotkeys", "on", "--hotkeys", "off"}, "--hotkeys given twice"},
      {{"apply", "--hotkeys"}, "option --hotkeys needs a value"},
      {{"apply", "--hotkeys", "on", "--dry-run=yes"}, "option --dry-run takes no value"},
      {{"list", "--records", "9-3"}, "\"9-3\" ends before it begins"},
      {{"list", "--wait", "5"}, "--wait is not an option of list"},
      {{"restore", "--wait", "-1"}, "--wait: \"-1\" is not a number of seconds from 0 to 86400"},
      {{"restore", "--wait", "soon"}, "--wait: \"soon\" is not a number of seconds"},
      {{"list", "--records", "a-3"}, "--records: \"a-3\" is not FROM-TO"},
      {{"list", "--records", "-"}, "is not FROM-TO"},
      {{"list", "--with-ac", "9"}, "--with-ac: \"9\" is not an AC flag"},
      {{"list", "--without-ar", "a!"}, "--without-ar: \"!\" is not an AR flag"},
      {{"list", "extra"}, "unexpected argument \"extra\""},
      {{"list", "--bbs", "a", "--users", "b"}, "--bbs and --users cannot be given together"},
      {{"list", "--bbs", ""}, "--bbs needs a name"},
      {{"lsit"}, "unknown command \"lsit\" (did you mean \"list\"?)"},
      {{"list", "--with", "A"},
       "option \"--with\" is ambiguous: --with-ar, --with-ac, --without-ar, --without-ac"},
      {{"list", "--without", "A"}, "ambiguous: --without-ar, --without-ac"},
      {{"apply", "--dry=yes", "--hotkeys", "on"}, "option --dry-run takes no value"},
      {{"list", "-f"}, "option -f needs a value"},
      {{"list", "-n"}, "unknown option \"-n\""},
      // A whole character is named, and what is not UTF-8 or not printable is escaped.
      {{"apply", "--ar", "give:A\xc4\xb1"}, "--ar: \"\xc4\xb1\" is not an AR flag"},
      {{"apply", "--ar", "give:\x84"}, "--ar: \"\\x84\" is not an AR flag"},
      {{"list", "a\nb"}, "unexpected argument \"a\\nb\""},
      {{"apply", "--hotkeys", "o\tn"}, "--hotkeys: \"o\\tn\" is not on or off"},
  };
  for (const Case& c : cases) {
    // The result is kept in a variable because get_if returns a pointer into it, which is read
    // until the end of the round.
    auto parsed = Parse(c.words);
    const auto* error = std::get_if<UsageError>(&parsed);
    // This has to be an ASSERT: the next check reads through the pointer. An accepted case
    // therefore ends the test, and the rows after it are not tried.
    ASSERT_NE(error, nullptr) << "accepted: " << ::testing::PrintToString(c.words);
    // A part of the message is enough to match, so wording around it may change without touching
    // the table.
    EXPECT_NE(error->message.find(c.named), std::string::npos)
        << error->message << "\n  should name: " << c.named;
  }
}

TEST(CliOptionsTest, AParseAfterARefusalStartsAfresh) {
  // The refused words hold an unknown option and then --format without its value. If the parser
  // kept its place or a pending option between calls, the next parse, which also uses --format,
  // would show it.
  ASSERT_TRUE(std::holds_alternative<UsageError>(Parse({"list", "--bogus", "--format"})));
  EXPECT_EQ(Parsed({"list", "--format", "json"}).format, OutputFormat::Json);
}

TEST(CliOptionsTest, FlagSetsReadBackInTheFlagLinesOrders) {
  // The keys go in shuffled and in small letters and come out in table order: "zba@" gives "@ABZ".
  // Should the parser refuse, std::get throws and the test fails.
  EXPECT_EQ(ArFlagsOf(std::get<ArSet>(ParseArFlags("zba@", "--ar"))), "@ABZ");
  // The AC table puts * first, then the letters, then the digits, so "4c*a1v" reads back as
  // "*ACV14".
  EXPECT_EQ(AcFlagsOf(std::get<AcSet>(ParseAcFlags("4c*a1v", "--ac"))), "*ACV14");
  EXPECT_EQ(ArFlagsOf(ArSet{}), "");
}

// Makes a record with just these flags set. FlagIndex finds a key's position in the table, and the
// element stored there, not the position itself, is what goes into the record's field. Keys must
// exist in their table.
UserRecord RecordWithAr(std::string_view arKeys, std::string_view acKeys) {
  // Starting from zeros matters: leftover bytes could read as flags and upset the --without rows.
  UserRecord record{};
  for (const char key : arKeys)
    IncludeElement(record, ArFlagsField, ArFlags[*FlagIndex(ArFlags, key)].element);
  for (const char key : acKeys)
    IncludeElement(record, AcFlagsField, AcFlags[*FlagIndex(AcFlags, key)].element);
  return record;
}

TEST(CliOptionsTest, FiltersKeepRecordsThatHaveAllOrNoneOfTheFlagsNamed) {
  struct Case {
    std::vector<std::string> options;
    int64_t number;
    std::string_view ar;
    std::string_view ac;
    bool kept;
  };
  // Both ends of a range count: "2-4" keeps 2 and 4 and drops 1 and 5, and "-0" keeps record 0. A
  // --with option needs all its flags, so "AB" drops a record that has just A; a --without option
  // drops a record that has one of its flags, so "AB" drops one with just B. Filters given
  // together must all agree, and an empty flag list keeps the record.
  const Case cases[] = {
      {{}, 0, "", "", true},
      {{"--records", "2-4"}, 1, "", "", false},
      {{"--records", "2-4"}, 2, "", "", true},
      {{"--records", "2-4"}, 4, "", "", true},
      {{"--records", "2-4"}, 5, "", "", false},
      {{"--records", "-0"}, 0, "", "", true},
      {{"--with-ar", "AB"}, 3, "A", "", false},
      {{"--with-ar", "AB"}, 3, "ABC", "", true},
      {{"--without-ar", "AB"}, 3, "B", "", false},
      {{"--without-ar", "AB"}, 3, "CZ", "", true},
      {{"--with-ac", "*1"}, 3, "", "*1", true},
      {{"--with-ac", "*1"}, 3, "", "*", false},
      {{"--without-ac", "L"}, 3, "", "L", false},
      {{"--with-ar", "A", "--without-ac", "L"}, 3, "A", "C", true},
      {{"--with-ar", "A", "--without-ac", "L"}, 3, "A", "CL", false},
      {{"--with-ar", ""}, 3, "", "", true},
  };
  for (const Case& c : cases) {
    // The filters are options of a command, so list is put in front; the options alone would not
    // parse.
    std::vector<std::string> words = {"list"};
    words.insert(words.end(), c.options.begin(), c.options.end());
    const CommandLine line = Parsed(words);
    EXPECT_EQ(RecordTest(line.filter).Keeps(c.number, RecordWithAr(c.ar, c.ac)), c.kept)
        << ::testing::PrintToString(c.options) << " record " << c.number << " AR " << c.ar << " AC "
        << c.ac;
  }
}

TEST(CliOptionsTest, OnlyTheProgramAloneOrWithBbsStartsTheScreens) {
  struct Case {
    std::vector<std::string> words;
    bool screens;
    std::optional<std::string> bbsDir;
  };
  // Giving --bbs twice is refused even when both name the same directory, and a missing or empty
  // value does not start the screens either. The attached form "-b/srv/bbs" and the abbreviation
  // "--bb" count as --bbs.
  const Case cases[] = {
      {{}, true, std::nullopt},
      {{"--bbs", "/srv/bbs"}, true, "/srv/bbs"},
      {{"--bbs=/srv/bbs"}, true, "/srv/bbs"},
      {{"-b", "/srv/bbs"}, true, "/srv/bbs"},
      {{"--bb", "/srv/bbs"}, true, "/srv/bbs"},
      {{"--bbs"}, false, std::nullopt},
      {{"--bbs="}, false, std::nullopt},
      {{"--bbs", "/srv/bbs", "list"}, false, std::nullopt},
      {{"-b/srv/bbs"}, true, "/srv/bbs"},
      {{"--bbs", "/srv/bbs", "--bbs", "/srv/bbs"}, false, std::nullopt},
      {{"--users", "U.DAT"}, false, std::nullopt},
      {{"--bbs", "/srv/bbs", "--users", "U.DAT"}, false, std::nullopt},
      {{"-b", "/srv/bbs", "-x"}, false, std::nullopt},
      {{"list"}, false, std::nullopt},
      {{"lsit"}, false, std::nullopt},
      {{"help"}, false, std::nullopt},
      {{"-h"}, false, std::nullopt},
      {{"-V"}, false, std::nullopt},
      {{"-x"}, false, std::nullopt},
      {{"--"}, false, std::nullopt},
      {{""}, false, std::nullopt},
  };
  for (const Case& c : cases) {
    // The list is built here because ScreensWanted is called in place of ParseCommandLine. With no
    // words it holds just the program's name, which is the first row.
    std::vector<const char*> args = {"talmera"};
    for (const std::string& word : c.words) args.push_back(word.c_str());
    const auto screens = ScreensWanted(args);
    EXPECT_EQ(screens.has_value(), c.screens) << ::testing::PrintToString(c.words);
    // The check above does not stop the test, so this guard keeps a wrong answer from being
    // dereferenced. For rows that expect no screens, bbsDir is not compared.
    if (screens) {
      EXPECT_EQ(screens->bbsDir, c.bbsDir) << ::testing::PrintToString(c.words);
    }
  }
}

TEST(CliOptionsTest, TheNearestCommandOfAMistypedOne) {
  const std::vector<std::string_view> words = {"list", "summary", "apply", "restore", "help"};
  struct Case {
    std::string_view typed;
    std::optional<std::string_view> nearest;
  };
  // A short beginning is matched although it is far off in edits: "sum" lacks four letters of
  // "summary". The reverse does not hold, as "listing" begins with "list" and gets no suggestion.
  // Empty input gets none, though it begins every word.
  const Case cases[] = {
      {"lsit", "list"},          {"lst", "list"},        {"LIST", "list"},      {"sum", "summary"},
      {"sumary", "summary"},     {"restroe", "restore"}, {"aply", "apply"},     {"hlep", "help"},
      {"re", "restore"},         {"x", std::nullopt},    {"foo", std::nullopt}, {"", std::nullopt},
      {"listing", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NearestWord(c.typed, words), c.nearest) << c.typed;
  }
  // Two neighbouring letters swapped count as one edit; counted as two replacements, "lsit" would
  // be 2 away from "list".
  EXPECT_EQ(EditDistance("lsit", "list"), 1u);
  EXPECT_EQ(EditDistance("", "abc"), 3u);
  // Three edits: k becomes s, e becomes i, and g is added.
  EXPECT_EQ(EditDistance("kitten", "sitting"), 3u);
}

}  // namespace
}  // namespace talmera::cli

namespace talmera::cli {
namespace {

TEST(CliOptionsTest, LogAndDiffTakeOperandsAmongTheirOptions) {
  const CommandLine show = Parsed({"log", "show", "--format", "json", "12"});
  // Operands keep their order, and an option with its value may stand between them: "--format
  // json" is taken out and "show", "12" remain.
  EXPECT_EQ(show.operands, (std::vector<std::string>{"show", "12"}));
  EXPECT_EQ(show.format, OutputFormat::Json);
  // The default format of log follows its operands: text when a single entry is shown, table for
  // the bare listing on the next line.
  EXPECT_EQ(Parsed({"log", "show", "3"}).format, OutputFormat::Text);
  EXPECT_EQ(Parsed({"log"}).format, OutputFormat::Table);
  EXPECT_EQ(Parsed({"log", "--limit", "5"}).limit, 5);
  const CommandLine diff = Parsed({"diff", "a.dat", "--format=csv", "--", "-b.dat"});
  // The "--" ends the options, so "-b.dat" is taken as a file name and not as -b with the value
  // ".dat".
  EXPECT_EQ(diff.operands, (std::vector<std::string>{"a.dat", "-b.dat"}));
  EXPECT_EQ(diff.format, OutputFormat::Csv);
  // Others still take none.
  EXPECT_TRUE(std::holds_alternative<UsageError>(Parse({"list", "x"})));
  EXPECT_TRUE(Parsed({"apply", "--dry-run", "--show-records", "--hotkeys", "on"}).showRecords);
}

TEST(CliOptionsTest, AnApplysJournalContextKeepsItsArgumentsAndFilters) {
  const CommandLine line = Parsed({"apply", "--ac", "take:*", "--records", "5-", "--with-ar", "ba",
                                   "--include-sysop", "--without-ac", "1"});
  const JournalContext context = ApplyJournalContext(line, std::string("/d/USERS.DA!"));
  // The words are recorded as typed, with quotes added around 'take:*', since a shell would treat
  // the bare star as a pattern. "ba" stays "ba" here, unlike in the filters below.
  EXPECT_EQ(context.how,
            "apply --ac 'take:*' --records 5- --with-ar ba --include-sysop --without-ac 1");
  EXPECT_EQ(context.filters.from, 5);
  EXPECT_FALSE(context.filters.to);
  // The filter is rebuilt from the parsed set, so it comes out in table order, "AB" for the typed
  // "ba".
  EXPECT_EQ(context.filters.withAr, "AB");
  EXPECT_EQ(context.filters.withoutAc, "1");
  // A filter that was not given has no value, which keeps it apart from one given with an empty
  // list.
  EXPECT_FALSE(context.filters.withAc);
  EXPECT_TRUE(context.includeSysop);
  EXPECT_EQ(context.backupPath, "/d/USERS.DA!");
  // The option text is made again from the stored changes alone, without the recorded words, and
  // has to say the same as what was typed.
  EXPECT_EQ(ChangeOptions(context.changes), "--ac 'take:*'");

  // The error carries an empty file name, yet the message names NODE1.JNL and NODE1.DAT: both come
  // from the data paths passed in, shown without their directory.
  const Failure failure = FromJournalError({ENOSPC, {}, "", "No space left on device"},
                                           DataPathsBeside("/d/NODE1.DAT"));
  EXPECT_EQ(failure.exitCode, 74);
  EXPECT_EQ(failure.message, "NODE1.JNL: No space left on device; NODE1.DAT was not replaced");
}

TEST(CliOptionsTest, CommonOptionsStandBeforeTheCommandAsAfterIt) {
  struct Case {
    std::vector<std::string> words;
    Subcommand command;
    std::optional<std::string> bbsDir;
    std::optional<std::string> usersFile;
    std::vector<std::string> arguments;  // as the journal records them: the command first
  };
  // Options before the command are moved behind it in front of the rest, with their spelling kept:
  // "-b /srv/bbs summary --records 2-" is recorded as "summary -b /srv/bbs --records 2-", and
  // neither "-uU.DAT" nor "--bb" is expanded.
  const Case cases[] = {
      {{"--bbs", "/srv/bbs", "list"},
       Subcommand::List,
       "/srv/bbs",
       std::nullopt,
       {"list", "--bbs", "/srv/bbs"}},
      {{"-b", "/srv/bbs", "summary", "--records", "2-"},
       Subcommand::Summary,
       "/srv/bbs",
       std::nullopt,
       {"summary", "-b", "/srv/bbs", "--records", "2-"}},
      {{"--users", "U.DAT", "status"},
       Subcommand::Status,
       std::nullopt,
       "U.DAT",
       {"status", "--users", "U.DAT"}},
      {{"-uU.DAT", "log", "show", "3"},
       Subcommand::Log,
       std::nullopt,
       "U.DAT",
       {"log", "-uU.DAT", "show", "3"}},
      {{"--bbs=/srv/bbs", "apply", "--ar", "give:A"},
       Subcommand::Apply,
       "/srv/bbs",
       std::nullopt,
       {"apply", "--bbs=/srv/bbs", "--ar", "give:A"}},
      {{"--bb", "/srv/bbs", "diff", "a.dat"},
       Subcommand::Diff,
       "/srv/bbs",
       std::nullopt,
       {"diff", "--bb", "/srv/bbs", "a.dat"}},
      {{"-b", "/srv/bbs", "undo", "2", "--yes"},
       Subcommand::Undo,
       "/srv/bbs",
       std::nullopt,
       {"undo", "-b", "/srv/bbs", "2", "--yes"}},
      // A directory named like a command is a value, not the command.
      {{"--bbs", "list", "summary"},
       Subcommand::Summary,
       "list",
       std::nullopt,
       {"summary", "--bbs", "list"}},
  };
  for (const Case& c : cases) {
    const CommandLine line = Parsed(c.words);
    const std::string words = ::testing::PrintToString(c.words);
    EXPECT_EQ(line.command, c.command) << words;
    EXPECT_EQ(line.bbsDir, c.bbsDir) << words;
    EXPECT_EQ(line.usersFile, c.usersFile) << words;
    // An exact comparison of the whole list, so a lost, doubled or reordered word fails, not just
    // a wrong directory.
    EXPECT_EQ(line.arguments, c.arguments) << words;
  }
  // Before the command, the help of the command that follows, or the program's.
  std::vector<const char*> help = {"talmera", "-b", "/srv/bbs", "--help", "list"};
  // Help is asked for before the command is named, so this goes to ReadProgramRequest, which has
  // to skip the value of -b and still find list after --help.
  const auto request = ReadProgramRequest(help);
  // Ends the test if the request was refused, because the two std::get calls below would throw.
  ASSERT_TRUE(std::holds_alternative<ProgramRequest>(request));
  EXPECT_EQ(std::get<ProgramRequest>(request).kind, ProgramRequest::Kind::Help);
  EXPECT_EQ(std::get<ProgramRequest>(request).helpOf, Subcommand::List);
}

TEST(CliOptionsTest, CommonOptionsBeforeTheCommandAreRefusedAsAfterIt) {
  struct Case {
    std::vector<std::string> words;
    std::string named;  // a part of the message
  };
  // Options on both sides of the command are counted together, also across spellings: -b before
  // and --bbs after make two. A known option in the wrong place, such as --format, is told to go
  // after the command, while --bogus is unknown. The row with --users alone appears twice to check
  // two parts of one message.
  const Case cases[] = {
      {{"--bbs", "a", "list", "--bbs", "b"}, "--bbs given twice"},
      {{"-b", "a", "--bbs", "b", "list"}, "--bbs given twice"},
      {{"--bbs", "a", "--bbs", "b"}, "--bbs given twice"},
      {{"--users", "a", "status", "-u", "b"}, "--users given twice"},
      {{"--bbs", "a", "--users", "b", "list"}, "--bbs and --users cannot be given together"},
      {{"--bbs", "a", "list", "--users", "b"}, "--bbs and --users cannot be given together"},
      {{"--users", "U.DAT"}, "--users needs a command"},
      {{"--users", "U.DAT"}, "the screens find the user file through QUENDRIX.DAT"},
      {{"--bbs"}, "option --bbs needs a value"},
      {{"--users=", "list"}, "--users needs a name, not an empty one"},
      {{"--format", "csv", "list"}, "option \"--format\" goes after the command"},
      {{"-n", "apply", "--ar", "give:A"}, "option \"-n\" goes after the command"},
      {{"--bogus", "list"}, "unknown option \"--bogus\""},
      {{"--bbs", "a", "lsit"}, "unknown command \"lsit\" (did you mean \"list\"?)"},
      {{"--bbs", "a", "extra"}, "unknown command \"extra\""},
      {{"--bbs", "a", "--version", "list"}, "unexpected argument \"list\""},
  };
  for (const Case& c : cases) {
    auto parsed = Parse(c.words);
    const auto* error = std::get_if<UsageError>(&parsed);
    // As in the other table of refusals, an accepted case stops the test here, before its missing
    // message is read.
    ASSERT_NE(error, nullptr) << "accepted: " << ::testing::PrintToString(c.words);
    EXPECT_NE(error->message.find(c.named), std::string::npos)
        << error->message << "\n  should name: " << c.named;
  }
}

}  // namespace
}  // namespace talmera::cli
