// `talmera list`: one line per record the filters keep, as a table, CSV or JSON lines.
#include <algorithm>
#include <charconv>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>

#include "cli/output.h"
#include "cli/subcommands.h"
#include "model/flag_lines.h"
#include "model/settings.h"

namespace talmera::cli {

namespace {

/// A setting's value as the table and CSV show it: its word for choice 1 or 2.
std::string_view SettingWord(const UserRecord& record, const OnOffSetting& setting) {
  return setting.valueWords[HasChoiceOne(record, setting) ? 0 : 1];
}

/// A setting whose words are on and off is a JSON boolean; any other (the mailbox) its word.
bool IsOnOff(const OnOffSetting& setting) {
  return setting.valueWords[0] == "on" && setting.valueWords[1] == "off";
}

std::size_t SettingWidth(const OnOffSetting& setting) {
  std::size_t width = setting.columnTitle.size();
  for (const std::string_view word : setting.valueWords) width = std::max(width, word.size());
  return width;
}

std::string RightAligned(const std::string& text, std::size_t width) {
  return text.size() < width ? std::string(width - text.size(), ' ') + text : text;
}

class Table {
 public:
  explicit Table(int64_t records)
      : numberWidth_(std::to_string(std::max<int64_t>(records - 1, 0)).size()) {}

  std::string Header() const {
    std::string line = RightAligned("#", numberWidth_) + " " + Padded("AR", ArFlagCount) + " " +
                       Padded("AC", AcFlagLine({}).size());
    for (const OnOffSetting& setting : OnOffSettings) {
      line += ' ';
      line += Padded(setting.columnTitle, SettingWidth(setting));
    }
    return Trimmed(line) + "\n";
  }

  std::string Row(int64_t number, const UserRecord& record) const {
    std::string line = RightAligned(std::to_string(number), numberWidth_) + " " +
                       ArFlagLine(ArFlagsOfRecord(record)) + " " +
                       AcFlagLine(AcFlagsOfRecord(record));
    for (const OnOffSetting& setting : OnOffSettings) {
      line += ' ';
      line += Padded(SettingWord(record, setting), SettingWidth(setting));
    }
    return Trimmed(line) + "\n";
  }

 private:
  static std::string Trimmed(std::string line) {
    while (!line.empty() && line.back() == ' ') line.pop_back();
    return line;
  }

  std::size_t numberWidth_;
};

std::string CsvHeader() {
  std::string line = "record,ar,ac";
  for (const OnOffSetting& setting : OnOffSettings) line += "," + std::string(setting.fieldName);
  return line + "\n";
}

/// Appends the record's CSV line to `text`, each field written in place: a million of them
/// make no string of their own.
void AppendCsvRow(std::string& text, int64_t number, const UserRecord& record) {
  // No field holds a comma, a quote or a line end, so none needs quoting.
  char digits[24];
  const auto end = std::to_chars(std::begin(digits), std::end(digits), number).ptr;
  text.append(digits, end);
  text += ',';
  AppendArFlags(text, ArFlagsOfRecord(record));
  text += ',';
  AppendAcFlags(text, AcFlagsOfRecord(record));
  for (const OnOffSetting& setting : OnOffSettings) {
    text += ',';
    text += SettingWord(record, setting);
  }
  text += '\n';
}

std::string JsonRow(int64_t number, const UserRecord& record) {
  nlohmann::ordered_json row;
  row["record"] = number;
  row["ar"] = ArFlagsOf(ArFlagsOfRecord(record));
  row["ac"] = AcFlagsOf(AcFlagsOfRecord(record));
  for (const OnOffSetting& setting : OnOffSettings) {
    const std::string name(setting.fieldName);
    if (IsOnOff(setting)) {
      row[name] = HasChoiceOne(record, setting);
    } else {
      row[name] = std::string(SettingWord(record, setting));
    }
  }
  return row.dump();
}

}  // namespace

Outcome RunList(const CommandLine& line, const DataPaths& paths) {
  const auto facts = InspectUserFile(paths.usersPath);
  if (const auto* failure = std::get_if<ReadFailure>(&facts)) return FromReadFailure(*failure);
  const Table table(std::get<UserFileFacts>(facts).records);

  OutputBlock output;
  std::string& text = output.Text();
  bool first = true;
  const RecordTest test(line.filter);
  const auto visit = [&](int64_t number, const UserRecord& record) {
    if (!test.Keeps(number, record)) return;
    switch (line.format) {
      case OutputFormat::Csv:
        AppendCsvRow(text, number, record);
        break;
      case OutputFormat::Json:
        text += first ? "\n" : ",\n";
        text += JsonRow(number, record);
        break;
      default:
        text += table.Row(number, record);
        break;
    }
    output.EndLine();
    first = false;
  };

  switch (line.format) {
    case OutputFormat::Csv:
      text += CsvHeader();
      break;
    case OutputFormat::Json:
      text += "[";
      break;
    default:
      text += table.Header();
      break;
  }
  // The lines of the records read before a failure still go out, as they came.
  if (auto failure = ScanUserFile(paths.usersPath, visit)) return FromReadFailure(*failure);
  if (line.format == OutputFormat::Json) text += first ? "]\n" : "\n]\n";
  return std::nullopt;
}

}  // namespace talmera::cli
