// The words of a write in place that the command line shares (apply --in-place, undo in
// place): the records it left or found written over, and what no check at the time can see.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cli/subcommands.h"
#include "engine/in_place_pass.h"

namespace talmera::cli {

/// The records a write in place left without its change: changed by another program each
/// time, or locked to the end; in file order.
std::vector<int64_t> RecordsLeft(const InPlaceOutcome& outcome);

/// "5, 17, 20": record numbers in a line of text.
std::string NumbersText(const std::vector<int64_t>& numbers);

/// One line for each kind of record that does not hold its change ("N records were changed
/// again by another program after this write: ..."); nothing when every record holds it.
std::string InPlaceProblemsText(const InPlaceOutcome& outcome);

/// The last line of a write in place: a node can still write back a record after the
/// check, and `log show ID --check` finds it.
std::string LaterWritesText(int64_t journalId);

/// A write in place that ended without writing, or stopped on the way by an I/O failure, as
/// a failure: after such a failure the message names the journal's entry, which tells the
/// records written by then.
Failure InPlaceFailure(const InPlaceOutcome& outcome, const std::string& usersPath);

}  // namespace talmera::cli
