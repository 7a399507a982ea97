/*
 * Compares two versions of a user record and renders what differs as a text line, CSV rows or a
 * JSON object. DifferenceOf works from whole records and FlagDifference from flag bytes alone;
 * both fill a RecordDifference, which holds raw flag bytes and two marks for changes that have no
 * name. The three renderers first deal with a record found on one side only, then take the named
 * changes from WordsOf, so they agree on what changed and in which order.
 */
#include "cli/record_difference.h"

#include <algorithm>

#include "cli/subcommands.h"
#include "model/flag_lines.h"
#include "model/flags.h"
#include "model/settings.h"

namespace talmera::cli {

namespace {

/// A record whose flag bytes are `flags` (every other byte 0), for the list's readers.
UserRecord WithFlags(const FlagBytes& flags) {
  // The zeroed bytes are not the user's real data, so the result serves only for reading flags and
  // settings.
  UserRecord record{};
  std::copy(flags.begin(), flags.end(), record.begin() + FlagBytesOffset);
  return record;
}

/// What differs, in words: the flag groups as lines and as sets, the settings as words.
struct Words {
  // One change in two spellings: DifferenceLine prints the shown pair, while the CSV and JSON use
  // before and after. A setting has the same word in both pairs.
  struct Part {
    std::string name;         // "AR", "AC", or the setting's field name
    std::string shownBefore;  // the flag line, or the setting's word
    std::string shownAfter;
    std::string before;  // the flags set, or the setting's word
    std::string after;
  };
  // In a fixed order: AR, AC, then the settings as OnOffSettings lists them. Only what changed has
  // a part.
  std::vector<Part> parts;
  std::vector<const OnOffSetting*> settings;  // the parts past the flag groups
};

std::string_view SettingWord(const UserRecord& record, const OnOffSetting& setting) {
  // The first word belongs to choice one, the second to the other choice.
  return setting.valueWords[HasChoiceOne(record, setting) ? 0 : 1];
}

Words WordsOf(const RecordDifference& difference) {
  Words words;
  // A record on one side only has nothing to be compared with, so it yields no parts.
  if (difference.presence != RecordDifference::Presence::Both) return words;
  const UserRecord before = WithFlags(difference.before);
  const UserRecord after = WithFlags(difference.after);
  const ArSet arBefore = ArFlagsOfRecord(before);
  const ArSet arAfter = ArFlagsOfRecord(after);
  // The sets are compared, not the raw bytes, so a change in a bit outside the named flags adds no
  // part here; UnnamedFlagBitsDiffer finds it instead.
  if (arBefore != arAfter) {
    words.parts.push_back(
        {"AR", ArFlagLine(arBefore), ArFlagLine(arAfter), ArFlagsOf(arBefore), ArFlagsOf(arAfter)});
  }
  const AcSet acBefore = AcFlagsOfRecord(before);
  const AcSet acAfter = AcFlagsOfRecord(after);
  if (acBefore != acAfter) {
    words.parts.push_back(
        {"AC", AcFlagLine(acBefore), AcFlagLine(acAfter), AcFlagsOf(acBefore), AcFlagsOf(acAfter)});
  }
  for (const OnOffSetting& setting : OnOffSettings) {
    const std::string wordBefore(SettingWord(before, setting));
    const std::string wordAfter(SettingWord(after, setting));
    if (wordBefore == wordAfter) continue;
    words.parts.push_back(
        {std::string(setting.fieldName), wordBefore, wordAfter, wordBefore, wordAfter});
  }
  return words;
}

/// Whether flag bytes differ in bits that no flag or setting names: the pass never changes
/// those, but another program may.
bool UnnamedFlagBitsDiffer(const FlagBytes& before, const FlagBytes& after) {
  // Serves as a mask: a bit is set in it for each flag and each setting that has a name, using the
  // same element numbering as real records.
  UserRecord named{};
  for (const FlagEntry& flag : ArFlags) IncludeElement(named, ArFlagsField, flag.element);
  for (const FlagEntry& flag : AcFlags) IncludeElement(named, AcFlagsField, flag.element);
  for (const OnOffSetting& setting : OnOffSettings)
    IncludeElement(named, setting.field, setting.element);
  for (std::size_t i = 0; i < FlagByteCount; ++i) {
    // The complement is computed as an int, so it is cut back to a byte. If the named bits are
    // 0x0F, the mask is 0xF0, and bytes 0x1F and 0x0F differ in the unnamed bit 0x10.
    const auto unnamed = static_cast<uint8_t>(~named[FlagBytesOffset + i]);
    if ((before[i] & unnamed) != (after[i] & unnamed)) return true;
  }
  return false;
}

}  // namespace

std::optional<RecordDifference> DifferenceOf(int64_t record, const UserRecord* before,
                                             const UserRecord* after) {
  // A null pointer means that the side has no such record; with both null there is nothing to
  // report.
  if (before == nullptr && after == nullptr) return std::nullopt;
  RecordDifference difference;
  difference.record = record;
  if (before == nullptr || after == nullptr) {
    difference.presence = before == nullptr ? RecordDifference::Presence::OnlyAfter
                                            : RecordDifference::Presence::OnlyBefore;
    // The side that exists still hands over its flag bytes, although the renderers here print only
    // where the record was found.
    if (before != nullptr) difference.before = FlagBytesOf(*before);
    if (after != nullptr) difference.after = FlagBytesOf(*after);
    return difference;
  }
  // Equal records end here, so a result for two present records means that at least one byte
  // differs.
  if (*before == *after) return std::nullopt;
  difference.before = FlagBytesOf(*before);
  difference.after = FlagBytesOf(*after);
  // Compares the bytes ahead of the flag bytes and those after them. The flag bytes are left out
  // because the parts and otherFlagBitsDiffer account for them.
  difference.otherBytesDiffer =
      !std::equal(before->begin(), before->begin() + FlagBytesOffset, after->begin()) ||
      !std::equal(before->begin() + FlagBytesOffset + FlagByteCount, before->end(),
                  after->begin() + FlagBytesOffset + FlagByteCount);
  difference.otherFlagBitsDiffer = UnnamedFlagBitsDiffer(difference.before, difference.after);
  return difference;
}

RecordDifference FlagDifference(int64_t record, const FlagBytes& before, const FlagBytes& after) {
  // Unlike DifferenceOf, this returns a difference even when the bytes are equal, and it does not
  // look at the rest of the record, so otherBytesDiffer is not set here.
  RecordDifference difference;
  difference.record = record;
  difference.before = before;
  difference.after = after;
  difference.otherFlagBitsDiffer = UnnamedFlagBitsDiffer(before, after);
  return difference;
}

std::size_t RecordNumberWidth(int64_t highestRecord) {
  // A negative number, as from a count of 0 less one, is taken as 0 and gives width 1; 12345 gives
  // 5.
  return std::to_string(std::max<int64_t>(highestRecord, 0)).size();
}

std::string DifferenceLine(const RecordDifference& difference, const DifferenceSides& sides,
                           std::size_t numberWidth) {
  std::string number = std::to_string(difference.record);
  // The check keeps the unsigned subtraction from wrapping when the number is already wider.
  // Record 42 at width 5 gets three spaces in front.
  if (number.size() < numberWidth) number.insert(0, numberWidth - number.size(), ' ');
  std::string line = number;
  switch (difference.presence) {
    case RecordDifference::Presence::OnlyBefore:
      return line + "  only in " + sides.before + "\n";
    case RecordDifference::Presence::OnlyAfter:
      return line + "  only in " + sides.after + "\n";
    case RecordDifference::Presence::Both:
      break;
  }
  for (const Words::Part& part : WordsOf(difference).parts) {
    line += "  " + part.name + " " + part.shownBefore + " -> " + part.shownAfter;
  }
  if (difference.otherFlagBitsDiffer) line += "  other flag bits differ";
  if (difference.otherBytesDiffer) line += "  other bytes differ";
  return line + "\n";
}

std::string DifferenceCsvHeader() { return "record,what,before,after\n"; }

std::string DifferenceCsvRows(const RecordDifference& difference, const DifferenceSides& sides) {
  // No field holds a comma, a quote or a line end but the sides' names, which are quoted.
  const auto quoted = [](const std::string& text) {
    std::string field = "\"";
    // A quote inside the name is doubled, as CSV requires: a"b becomes "a""b".
    for (const char c : text) field += c == '"' ? std::string("\"\"") : std::string(1, c);
    return field + "\"";
  };
  const std::string number = std::to_string(difference.record);
  switch (difference.presence) {
    case RecordDifference::Presence::OnlyBefore:
      // The name goes in the before column and the after column stays empty, so the row keeps the
      // header's four fields. OnlyAfter does the reverse.
      return number + ",only_in," + quoted(sides.before) + ",\n";
    case RecordDifference::Presence::OnlyAfter:
      return number + ",only_in,," + quoted(sides.after) + "\n";
    case RecordDifference::Presence::Both:
      break;
  }
  std::string rows;
  for (const Words::Part& part : WordsOf(difference).parts) {
    std::string what = part.name;
    // Only A to Z are changed, whatever the locale, so "AR" becomes "ar" and underscores or digits
    // stay.
    std::transform(what.begin(), what.end(), what.begin(), [](char c) {
      return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    });
    rows.append(number).append(",").append(what).append(",").append(part.before).append(",");
    rows.append(part.after).append("\n");
  }
  // These rows carry no values, since the differing bits and bytes have no words; the two empty
  // fields keep the column count.
  if (difference.otherFlagBitsDiffer) rows += number + ",other_flag_bits,,\n";
  if (difference.otherBytesDiffer) rows += number + ",other_bytes,,\n";
  return rows;
}

nlohmann::ordered_json DifferenceJson(const RecordDifference& difference,
                                      const DifferenceSides& sides) {
  // The ordered type writes keys in the order they are added here.
  nlohmann::ordered_json json;
  json["record"] = difference.record;
  switch (difference.presence) {
    case RecordDifference::Presence::OnlyBefore:
      json["only_in"] = sides.before;
      return json;
    case RecordDifference::Presence::OnlyAfter:
      json["only_in"] = sides.after;
      return json;
    case RecordDifference::Presence::Both:
      break;
  }
  // Created as an object, because a default value would be written as null instead of {} when no
  // setting changed.
  nlohmann::ordered_json settings = nlohmann::ordered_json::object();
  for (const Words::Part& part : WordsOf(difference).parts) {
    nlohmann::ordered_json change{{"before", part.before}, {"after", part.after}};
    if (part.name == "AR" || part.name == "AC") {
      // A flag group that did not change gets no key at all, unlike settings, which is present
      // even when empty.
      json[part.name == "AR" ? "ar" : "ac"] = change;
    } else {
      settings[part.name] = change;
    }
  }
  json["settings"] = settings;
  json["other_flag_bits_differ"] = difference.otherFlagBitsDiffer;
  json["other_bytes_differ"] = difference.otherBytesDiffer;
  // Null tells a reader that both sides have the record, and keeps the key present in every
  // object.
  json["only_in"] = nullptr;
  return json;
}

}  // namespace talmera::cli
