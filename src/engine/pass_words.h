// The words that both the screens and the command line use for what a pass found: who holds
// USERS.DAT open or locked, and how another program changed its size.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "engine/pass.h"

namespace talmera {

/// `text` as a sentence begins: its first letter in upper case.
std::string SentenceStart(std::string text);

/// At most this many holders are named; the rest are counted.
inline constexpr std::size_t HoldersNamed = 3;

/// One holder: "NAME (pid N)", "another program (pid N)" without a name, "another program"
/// without a pid.
std::string HolderText(const FileHolder& holder);

/// The holders named one after the other ("A (pid 1), B (pid 2) and C (pid 3)"), beyond
/// HoldersNamed with "and K more"; "another program" when there are none.
std::string HoldersText(const std::vector<FileHolder>& holders);

/// What would let this user write a file whose owner and group it may not give (OwnerNotKept):
/// "join group bbs, or run Talmera as root" for its owner outside the group, "run Talmera as
/// bbs or as root" otherwise.
std::string OwnerAdvice(const PassOutcome& outcome);

/// What helps where the file system cannot keep the access (AccessNotKept).
inline constexpr std::string_view InPlaceAdvice =
    "talmera apply --in-place changes the file itself and so keeps its access";

/// A number with its thousands grouped: "300,000".
std::string GroupedNumber(uint64_t number);

/// How USERS.DAT's size changed under a pass, in a clause of the user file's own: "it held
/// 300,000 records when the pass began; it is now 0 bytes" (whole records counted as
/// records, anything else in bytes; "it is gone now" where nothing has its name).
std::string SizeChangeText(const SizeChange& change);

/// A link that is not followed, escaped for a message: "/bbs/DATA/USERS.DAT is a symbolic link
/// of door (uid 1001) to /etc/shadow; a link there is followed only when it belongs to you or
/// to the directory's owner".
std::string LinkRefusedText(const LinkFacts& link);

}  // namespace talmera
