// `talmera diff`: two user files compared record by record, by default the backup against
// its user file; and the records a dry run of apply would change, in the same words.
#include <nlohmann/json.hpp>
#include <string>

#include "cli/record_difference.h"
#include "cli/subcommands.h"
#include "platform/utf8.h"

namespace talmera::cli {

namespace {

/// Writes the differences as they come: a table line, CSV rows, or JSON array elements.
class DifferencePrinter {
 public:
  DifferencePrinter(OutputFormat format, DifferenceSides sides, std::size_t numberWidth)
      : format_(format), sides_(std::move(sides)), numberWidth_(numberWidth) {}

  void Begin() {
    if (format_ == OutputFormat::Csv) Print(DifferenceCsvHeader());
    if (format_ == OutputFormat::Json) Print("[");
  }
  void Add(const RecordDifference& difference) {
    ++count_;
    switch (format_) {
      case OutputFormat::Csv:
        Print(DifferenceCsvRows(difference, sides_));
        break;
      case OutputFormat::Json:
        Print((count_ == 1 ? "\n  " : ",\n  ") +
              DifferenceJson(difference, sides_)
                  .dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
        break;
      default:
        Print(DifferenceLine(difference, sides_, numberWidth_));
        break;
    }
  }
  void End() {
    if (format_ == OutputFormat::Json) Print(count_ == 0 ? "]\n" : "\n]\n");
  }
  int64_t Count() const { return count_; }

 private:
  OutputFormat format_;
  DifferenceSides sides_;
  std::size_t numberWidth_;
  int64_t count_ = 0;
};

}  // namespace

Outcome RunDiff(const CommandLine& line, const DataPaths& paths) {
  // Two files named, one named against the user file, or the backup against the user file.
  const std::vector<std::string>& files = line.operands;
  const std::string before = files.empty() ? BackupPath(paths) : files[0];
  const std::string after = files.size() == 2 ? files[1] : paths.usersPath;
  const auto factsBefore = InspectUserFile(before);
  if (const auto* failure = std::get_if<ReadFailure>(&factsBefore))
    return FromReadFailure(*failure);
  const auto factsAfter = InspectUserFile(after);
  if (const auto* failure = std::get_if<ReadFailure>(&factsAfter)) return FromReadFailure(*failure);
  const UserFileFacts& a = std::get<UserFileFacts>(factsBefore);
  const UserFileFacts& b = std::get<UserFileFacts>(factsAfter);

  DifferencePrinter printer(line.format,
                            {EscapedForMessage(a.hostPath), EscapedForMessage(b.hostPath)},
                            RecordNumberWidth(std::max(a.records, b.records) - 1));
  printer.Begin();
  const auto failure = ScanUserFilePair(
      before, after, [&](int64_t number, const UserRecord* x, const UserRecord* y) {
        if (const auto difference = DifferenceOf(number, x, y)) printer.Add(*difference);
      });
  if (failure) return FromReadFailure(*failure);
  printer.End();
  if (printer.Count() == 0) return std::nullopt;
  return Failure{ExitDiffers, ""};
}

}  // namespace talmera::cli
