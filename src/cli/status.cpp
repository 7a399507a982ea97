// `talmera status`: what a sysop checks before a write, one fact per line or as JSON, found
// by reading alone.
#include <ctime>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "cli/subcommands.h"
#include "engine/pass_words.h"
#include "engine/unseen_writers.h"
#include "engine/user_file_status.h"
#include "platform/utf8.h"

namespace talmera::cli {

/// A file time in local time: "2026-12-24 21:55:40 +0100" for text, RFC 3339
/// ("2026-12-24T21:55:40+01:00") for JSON.
std::string TimeText(int64_t timeNs, bool json) {
  // Whole seconds, the fraction cut off: 1500000000 gives 1. The division rounds toward zero, so a
  // time before 1970 moves up instead: -1500000000 gives -1.
  const std::time_t seconds = static_cast<std::time_t>(timeNs / 1000000000);
  std::tm local{};
  // localtime_r fills the caller's struct, not one shared by the whole process. It returns null
  // when the year does not fit; the bare count of seconds is then the answer, in JSON too, so a
  // reader of "modified" may meet plain digits.
  if (::localtime_r(&seconds, &local) == nullptr) return std::to_string(seconds);
  char text[64];
  // A return of 0 means that the text did not fit, and the buffer's content is then unspecified,
  // so it is not read.
  if (std::strftime(text, sizeof text, json ? "%Y-%m-%dT%H:%M:%S%z" : "%Y-%m-%d %H:%M:%S %z",
                    &local) == 0) {
    return std::to_string(seconds);
  }
  // The colon goes in before the last two characters: "2026-12-24T21:55:40+0100" has 24, so it is
  // inserted at 22 and the end becomes "+01:00". The size check keeps the subtraction from
  // wrapping on a short text.
  std::string shown(text);
  // %z gives +0100; RFC 3339 wants +01:00.
  if (json && shown.size() >= 5) shown.insert(shown.size() - 2, ":");
  return shown;
}

namespace {

std::string Escaped(const std::string& name) { return EscapedForMessage(name); }

/// "NAME (pid N)", as the pass names a holder.
std::string Named(int pid, const std::string& name) { return HolderText({pid, Escaped(name)}); }

// Only 1 takes the singular: "0 records", "1 record", "2 records".
std::string RecordsText(int64_t records) {
  return std::to_string(records) + (records == 1 ? " record" : " records");
}

/// The report's lines: a label padded to the value column, as apply's report has them; a
/// fact of several values takes one line each, the label on the first alone.
class Lines {
 public:
  // "Records:" is 8 characters long and gets 19 spaces, so its value starts after column 27. A
  // label of 27 or more gets a single space; the comparison must come before the subtraction,
  // which is unsigned and would wrap to a huge count.
  void Row(std::string_view label, const std::string& value) {
    std::string padded(label);
    padded.append(padded.size() < ValueColumn ? ValueColumn - padded.size() : 1, ' ');
    text_ += padded + value + "\n";
  }
  // An empty list still gives one row, with `none` as its value, and the loop then has nothing to
  // do. From the second value on the label is "", padded to 27 spaces, which keeps the values in
  // one column.
  void Rows(std::string_view label, const std::vector<std::string>& values,
            const std::string& none) {
    if (values.empty()) Row(label, none);
    for (std::size_t i = 0; i < values.size(); ++i) Row(i == 0 ? label : "", values[i]);
  }
  const std::string& Text() const { return text_; }

 private:
  static constexpr std::size_t ValueColumn = 27;
  std::string text_;
};

/// Why a write now would be refused, as the pass would say it; nothing when it could go ahead.
std::optional<std::string> WhyNot(const UserFileStatus& status) {
  // The first reason found is the one given. The lock is tested ahead of the other statuses
  // because its message can name the process from `lockedBy`, which the check's own outcome is not
  // asked for here.
  const PassOutcome& check = status.writeNow;
  if (check.status == PassStatus::Locked) {
    return Escaped(status.usersPath) + " is being rewritten by another program" +
           (status.lockedBy ? " (pid " + std::to_string(*status.lockedBy) + ")" : std::string());
  }
  if (check.status != PassStatus::Written) {
    // The path goes in as it stands, since FromPassOutcome escapes it; escaping it here as well
    // would do so twice. Only the message is taken: the exit code has no use in a report.
    return FromPassOutcome(check, status.usersPath).message;
  }
  // Reached only when the check itself found no obstacle. A file that ends in the middle of a
  // record leaves a remainder here and is reported as not writable.
  if (status.bytes % UserRecordSize != 0) {
    return Escaped(status.usersPath) + ": its size (" + std::to_string(status.bytes) +
           " bytes) is not a multiple of the " + std::to_string(UserRecordSize) + "-byte record";
  }
  return std::nullopt;
}

/// Why a write in place would be refused now (nothing when it would go ahead).
std::optional<std::string> WhyNotInPlace(const UserFileStatus& status) {
  // Reads `inPlaceNow`, a check separate from the one for replacing the file, so the two answers
  // can differ. Record locks do not turn this into a refusal; Text adds them to a "yes".
  const PassOutcome& check = status.inPlaceNow;
  if (check.status == PassStatus::Written) return std::nullopt;
  if (check.status == PassStatus::Locked) {
    return Escaped(status.usersPath) + " is being written by another program" +
           (status.lockedBy ? " (pid " + std::to_string(*status.lockedBy) + ")" : std::string());
  }
  return FromPassOutcome(check, status.usersPath).message;
}

/// The record locks of other programs, which a write in place waits for a few seconds and
/// then writes around.
std::vector<LockHolder> RecordLocks(const UserFileStatus& status) {
  // A flock covers the file as a whole, not a range of bytes in it, so it holds no single record
  // and is left out. Every other kind is kept.
  std::vector<LockHolder> locks;
  for (const LockHolder& lock : status.locks) {
    if (lock.kind != "flock") locks.push_back(lock);
  }
  return locks;
}

/// "door (uid 1001)": a link's owner.
std::string OwnerText(const LinkFacts& link) {
  return Escaped(link.ownerName) + " (uid " + std::to_string(link.owner) + ")";
}

/// "/bbs/DATA/USERS.DAT -> /srv/users.dat, of door (uid 1001); followed" and why not.
std::string LinkText(const LinkFacts& link) {
  return Escaped(link.link) + " -> " + Escaped(link.target) + ", of " + OwnerText(link) +
         (link.followed ? std::string("; followed")
                        : std::string("; not followed: it belongs neither to you nor to the "
                                      "directory's owner"));
}

// Each fact has its row even when there is nothing to tell ("no", "none", "unknown"), so the
// number of lines varies only with the locks and the programs that have the file open.
std::string Text(const UserFileStatus& status) {
  Lines lines;
  lines.Row("User file:", Escaped(status.usersPath));
  lines.Row("Symbolic link:", status.link ? LinkText(*status.link) : std::string("no"));
  lines.Row("Records:", std::to_string(status.records));
  lines.Row("Bytes:", std::to_string(status.bytes));
  lines.Row("Modified:", TimeText(status.modifiedNs, false));
  lines.Row("Owner:", Escaped(status.user) + ":" + Escaped(status.group) + " (uid " +
                          std::to_string(status.uid) + ", gid " + std::to_string(status.gid) + ")");
  lines.Row("Links:", std::to_string(status.links));
  lines.Row("Backup:", status.backup ? Escaped(status.backup->path) + " (" +
                                           RecordsText(status.backup->records) + ", " +
                                           TimeText(status.backup->modifiedNs, false) + ")"
                                     : std::string("none"));
  lines.Row("Work file left behind:", status.workFile
                                          ? Escaped(status.workFile->path) + " (" +
                                                std::to_string(status.workFile->bytes) + " bytes)"
                                          : std::string("none"));
  // Three answers: "no", "yes (pid N)", and a plain "yes" when the file is locked but the holder's
  // pid is not known.
  lines.Row("Locked by a pass:", !status.locked ? std::string("no")
                                 : status.lockedBy
                                     ? "yes (pid " + std::to_string(*status.lockedBy) + ")"
                                     : std::string("yes"));
  std::vector<std::string> locks;
  // All kinds of lock are listed here, flock too; the filter of RecordLocks applies only to the
  // in-place row below.
  for (const LockHolder& lock : status.locks) {
    locks.push_back(Named(lock.pid, lock.name) + ": " + lock.kind + ", " +
                    (lock.exclusive ? "exclusive" : "shared"));
  }
  // The label holds the file's name, so its length varies: "Locks on USERS.DAT:" has 19 characters
  // and gets 8 spaces.
  lines.Rows("Locks on " + Escaped(FileNameOf(status.usersPath)) + ":", locks, "none");
  std::vector<std::string> open;
  for (const OpenHolder& holder : status.openIn) {
    open.push_back(Named(holder.pid, holder.name) +
                   (holder.writing ? ", for writing" : ", for reading"));
  }
  lines.Rows("Open in:", open, "no other program");
  lines.Row("File system:",
            status.filesystem.empty() ? std::string("unknown") : Escaped(status.filesystem));
  lines.Row("Other writers seen:",
            status.writersVisible ? std::string("yes") : "no: " + std::string(UnseenWritersText));
  const auto whyNot = WhyNot(status);
  lines.Row("Write possible:", whyNot ? "no: " + *whyNot : std::string("yes"));
  const auto whyNotInPlace = WhyNotInPlace(status);
  std::string inPlace = whyNotInPlace ? "no: " + *whyNotInPlace : std::string("yes");
  // The holders are named only after a "yes": they delay a write in place and make it skip
  // records, but do not prevent it. After a "no" the reason stands alone.
  if (!whyNotInPlace) {
    std::vector<FileHolder> holders;
    for (const LockHolder& lock : RecordLocks(status)) {
      holders.push_back({lock.pid, Escaped(lock.name)});
    }
    if (!holders.empty()) {
      inPlace += "; it waits a few seconds for the record locks of " + HoldersText(holders) +
                 ", then leaves the records they hold";
    }
  }
  lines.Row("Write in place possible:", inPlace);
  return lines.Text();
}

// A pid of 0 or below names no process and becomes null, so that a script cannot take it for one.
nlohmann::ordered_json PidJson(int pid) {
  return pid > 0 ? nlohmann::ordered_json(pid) : nlohmann::ordered_json(nullptr);
}

nlohmann::ordered_json NameJson(const std::string& name) {
  return name.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(Escaped(name));
}

// ordered_json keeps the keys in the order they are set. Every top-level key is written on each
// run, with null or an empty array where there is nothing, so a script need not test whether a key
// exists.
std::string JsonText(const UserFileStatus& status) {
  nlohmann::ordered_json json;
  json["users_file"] = Escaped(status.usersPath);
  json["records"] = status.records;
  json["bytes"] = status.bytes;
  json["modified"] = TimeText(status.modifiedNs, true);
  json["owner"] = {{"uid", status.uid},
                   {"gid", status.gid},
                   {"user", Escaped(status.user)},
                   {"group", Escaped(status.group)}};
  json["links"] = status.links;
  // Set to null first so that the key takes its place in the order with or without a link;
  // `backup` and `work_file` follow the same pattern.
  json["symbolic_link"] = nullptr;
  if (status.link) {
    json["symbolic_link"] = {
        {"path", Escaped(status.link->link)},
        {"target", Escaped(status.link->target)},
        {"owner", {{"uid", status.link->owner}, {"user", Escaped(status.link->ownerName)}}},
        {"followed", status.link->followed}};
  }
  json["backup"] = nullptr;
  if (status.backup) {
    json["backup"] = {{"path", Escaped(status.backup->path)},
                      {"records", status.backup->records},
                      {"modified", TimeText(status.backup->modifiedNs, true)}};
  }
  json["work_file"] = nullptr;
  if (status.workFile) {
    json["work_file"] = {{"path", Escaped(status.workFile->path)},
                         {"bytes", status.workFile->bytes}};
  }
  json["locked"] = status.locked;
  json["locked_by"] =
      status.lockedBy ? nlohmann::ordered_json(*status.lockedBy) : nlohmann::ordered_json(nullptr);
  // Made an array before the loop, so that no locks print as [] and not as null. The same holds
  // for `open_in`.
  json["locks"] = nlohmann::ordered_json::array();
  for (const LockHolder& lock : status.locks) {
    json["locks"].push_back(
        {{"pid", PidJson(lock.pid)}, {"name", NameJson(lock.name)}, {"kind", lock.kind}});
  }
  json["open_in"] = nlohmann::ordered_json::array();
  for (const OpenHolder& holder : status.openIn) {
    json["open_in"].push_back({{"pid", PidJson(holder.pid)},
                               {"name", NameJson(holder.name)},
                               {"writing", holder.writing}});
  }
  json["filesystem"] = status.filesystem.empty()
                           ? nlohmann::ordered_json(nullptr)
                           : nlohmann::ordered_json(Escaped(status.filesystem));
  json["writers_visible"] = status.writersVisible;
  // The same functions as in the text report decide, so both formats agree. The wait for record
  // locks is not mentioned here: `in_place_possible` is then true, and the locks stand under
  // `locks`.
  const auto whyNot = WhyNot(status);
  json["write_possible"] = !whyNot.has_value();
  json["why_not"] = whyNot ? nlohmann::ordered_json(*whyNot) : nlohmann::ordered_json(nullptr);
  const auto whyNotInPlace = WhyNotInPlace(status);
  json["in_place_possible"] = !whyNotInPlace.has_value();
  json["in_place_why_not"] =
      whyNotInPlace ? nlohmann::ordered_json(*whyNotInPlace) : nlohmann::ordered_json(nullptr);
  // dump throws on a string that is not valid UTF-8, a condition any field added above has to
  // meet.
  return json.dump(2) + "\n";
}

}  // namespace

// Fails only when the facts cannot be read. A write that would be refused is a finding, not a
// failure, so a script must look at `write_possible` and not at the exit code.
Outcome RunStatus(const CommandLine& line, const DataPaths& paths) {
  const auto status = ReadUserFileStatus(paths);
  if (const auto* failure = std::get_if<ReadFailure>(&status)) return FromReadFailure(*failure);
  const UserFileStatus& facts = std::get<UserFileStatus>(status);
  Print(line.format == OutputFormat::Json ? JsonText(facts) : Text(facts));
  return std::nullopt;
}

}  // namespace talmera::cli
