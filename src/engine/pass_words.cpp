/*
 * Turns the facts of a pass outcome into message fragments, as plain strings with no I/O or shared
 * state. Holder lists are built from HolderText, and size changes from SizeWords over
 * GroupedNumber, so a change of wording in a helper reaches the texts above it. LinkRefusedText
 * escapes its names itself, while holder names arrive already escaped.
 */
#include "engine/pass_words.h"

#include <algorithm>

#include "platform/ascii.h"
#include "platform/utf8.h"

namespace talmera {

std::string SentenceStart(std::string text) {
  if (!text.empty()) text[0] = AsciiUpper(text[0]);
  return text;
}

namespace {
constexpr const char* Unknown = "another program";
}  // namespace

std::string HolderText(const FileHolder& holder) {
  std::string name = holder.name.empty() ? std::string(Unknown) : holder.name;
  if (holder.pid <= 0) return name;
  return name + " (pid " + std::to_string(holder.pid) + ")";
}

std::string LinkRefusedText(const LinkFacts& link) {
  return EscapedForMessage(link.link) + " is a symbolic link of " +
         EscapedForMessage(link.ownerName) + " (uid " + std::to_string(link.owner) + ") to " +
         EscapedForMessage(link.target) +
         "; a link there is followed only when it belongs to you or to the directory's owner";
}

std::string HoldersText(const std::vector<FileHolder>& holders) {
  if (holders.empty()) return Unknown;
  const std::size_t named = std::min(holders.size(), HoldersNamed);
  std::string text;
  for (std::size_t i = 0; i < named; ++i) {
    // " and " joins the last name only when nobody is left to count: three holders give "A, B and
    // C", four give "A, B, C and 1 more".
    if (i > 0) text += i + 1 == named && holders.size() <= HoldersNamed ? " and " : ", ";
    text += HolderText(holders[i]);
  }
  if (holders.size() > HoldersNamed) {
    text += " and " + std::to_string(holders.size() - HoldersNamed) + " more";
  }
  return text;
}

std::string OwnerAdvice(const PassOutcome& outcome) {
  if (outcome.ownerBar == OwnerAndGroupBar::NotInGroup) {
    return "join group " + outcome.ownerGroup + ", or run Talmera as root";
  }
  return "run Talmera as " + outcome.ownerUser + " or as root";
}

std::string GroupedNumber(uint64_t number) {
  std::string digits = std::to_string(number);
  // Working from the right keeps the positions still to come valid: 1234567 gets commas at 4, then
  // 1. Stopping at 3 keeps 300000 from becoming ",300,000".
  for (std::size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, ",");
  return digits;
}

namespace {

/// "300,000 records", "1 record", or, where the size is no whole number of records (or none),
/// "12,345 bytes".
std::string SizeWords(uint64_t bytes) {
  // Zero divides evenly, so it needs its own test to read "0 bytes".
  if (bytes == 0 || bytes % UserRecordSize != 0) {
    return GroupedNumber(bytes) + (bytes == 1 ? " byte" : " bytes");
  }
  const uint64_t records = bytes / UserRecordSize;
  return GroupedNumber(records) + (records == 1 ? " record" : " records");
}

bool WholeRecords(uint64_t bytes) { return bytes > 0 && bytes % UserRecordSize == 0; }

}  // namespace

std::string SizeChangeText(const SizeChange& change) {
  std::string text = "it held " + SizeWords(change.bytesAtStart) + " when the pass began; ";
  if (!change.bytesNow) return text + "it is gone now";
  const uint64_t now = *change.bytesNow;
  // The verb follows the unit SizeWords will pick, so both must use the same test.
  return text + (WholeRecords(now) ? "it now holds " : "it is now ") + SizeWords(now);
}

}  // namespace talmera
