// Journal lines from anywhere (another tool, a damaged disk): reading one never fails other
// than with a reason; an entry read back is written again as a line that reads back as the
// same entry; and the undo of an entry's record from its after-state gives its before-state.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "model/journal_entry.h"
#include "model/journal_line_decoder.h"
#include "model/journal_scan.h"

namespace {

void Require(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "journal line property broken: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  using namespace talmera;
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  const auto decoded = DecodeJournalLine(line);
  if (const auto* error = std::get_if<JournalLineError>(&decoded)) {
    Require(!error->reason.empty(), "a refused line says why");
  }
  if (const auto* entry = std::get_if<JournalEntry>(&decoded)) {
    const std::string again = EncodeJournalEntry(*entry);
    Require(again.find('\n') == std::string::npos, "an entry is one line");
    const auto reread = DecodeJournalLine(again);
    Require(std::holds_alternative<JournalEntry>(reread), "an entry written reads back");
    JournalEntry same = std::get<JournalEntry>(reread);
    Require(same.format == JournalFormat, "an entry is written in the present format");
    same.format = entry->format;
    Require(same == *entry, "an entry reads back the same");
    for (const JournalRecord& record : entry->records) {
      const auto undone = UndoFlagBytes(record, record.after);
      Require(std::holds_alternative<FlagBytes>(undone), "the after-state can be undone");
      Require(std::get<FlagBytes>(undone) == record.before, "the undo gives the before-state");
    }
  }
  // The same bytes as a journal of lines: a trim never keeps more than it has.
  std::vector<std::string> lines;
  for (std::size_t at = 0; at <= line.size();) {
    const std::size_t end = line.find('\n', at);
    lines.emplace_back(
        line.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at));
    if (end == std::string_view::npos) break;
    at = end + 1;
  }
  const JournalIndex index = IndexJournal(lines);
  Require(index.items.size() + index.badLines.size() <= lines.size(), "each line counted once");
  Require(JournalTrimStart(lines, 10, {2, 200}) <= lines.size(), "a trim stays within the lines");
  // Read in pieces, as a write reads the journal, the whole lines are the same, each with
  // the id it has when read alone.
  JournalLineScanner scanner;
  const std::size_t pieceSize = size % 37 + 1;
  std::size_t at = 0;
  JournalLineCursor pieces([&] {
    const std::string_view piece = line.substr(std::min(at, line.size()), pieceSize);
    at += pieceSize;
    return piece;
  });
  scanner.Read(pieces);
  const std::size_t wholeLines = lines.size() - 1;  // the last has no line end
  Require(scanner.Lines().size() == wholeLines, "the scanner sees every whole line");
  for (std::size_t n = 0; n < wholeLines; ++n) {
    Require(scanner.Lines()[n].bytes == lines[n].size() + 1, "a line's bytes are its own");
    Require(scanner.Lines()[n].entryId == JournalEntryIdOf(lines[n]), "a line's id is its own");
  }
  Require(scanner.WholeBytes() == line.size() - lines.back().size(), "a torn end is apart");

  // Read as a reader reads it, a piece at a time with a bound on a line's length, each whole
  // line decodes as it does on its own, or is refused as too long; the scan takes each line
  // once, and its entries' ids rise.
  constexpr uint64_t Bound = 200;
  at = 0;
  JournalLineCursor bounded(
      [&] {
        const std::string_view piece = line.substr(std::min(at, line.size()), pieceSize);
        at += pieceSize;
        return piece;
      },
      Bound);
  std::size_t taken = 0;
  std::size_t fed = 0;
  int64_t lastId = 0;
  JournalScan scan(JournalDetail::Whole, std::nullopt,
                   {[&](ScannedEntry&& scanned) {
                      Require(scanned.entry.id > lastId, "the ids a scan hands on rise");
                      Require(scanned.entry.id <= JournalMostId, "an id within range");
                      lastId = scanned.entry.id;
                      ++taken;
                    },
                    [&](const JournalBadLine&) { ++taken; }});
  for (std::size_t n = 0; bounded.NextLine(); ++n) {
    const auto streamed = DecodeJournalLine(bounded, JournalDetail::Whole);
    if (bounded.Torn()) break;
    Require(bounded.LineBytes() == lines[n].size(), "a line's length is counted whole");
    if (lines[n].size() > Bound) {
      Require(std::holds_alternative<JournalLineError>(streamed), "a long line is refused");
      continue;
    }
    const auto whole = DecodeJournalLine(lines[n]);
    Require(streamed.index() == whole.index(), "a line streamed reads as it does whole");
    if (const auto* entry = std::get_if<JournalEntry>(&whole)) {
      Require(std::get<JournalEntry>(streamed) == *entry, "the same entry, streamed");
    }
    if (const auto* error = std::get_if<JournalLineError>(&whole)) {
      Require(std::get<JournalLineError>(streamed).reason == error->reason, "the same reason");
    }
    scan.Take(streamed, n + 1);
    ++fed;
  }
  scan.Finish([] { return std::optional<FileState>(); });
  Require(taken <= fed, "a scan hands on no line twice");
  return 0;
}
