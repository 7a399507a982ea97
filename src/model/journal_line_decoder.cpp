/*
 * Turns one journal line into an entry, a done line or an error, without building a JSON tree. The
 * parser's events go to a handler that keeps a stack of open objects and arrays; the innermost
 * frame and the last key select a slot from a table, and the slot decides where the value is
 * stored. Problems are remembered rather than thrown, and Result weighs them once parsing has
 * ended. With a cursor, the rest of the line must be skipped before its length can be judged.
 * Reading only an id first tries a shortcut on the line's opening bytes.
 */
#include "model/journal_line_decoder.h"

#include <array>
#include <charconv>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "model/journal_record_code.h"

namespace talmera {

namespace {

using Json = nlohmann::json;

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<FlagBytes> FlagBytesFromHex(std::string_view text) {
  FlagBytes bytes{};
  // The length is checked first, so the loop's indexes up to 2 * i + 1 stay inside the text.
  // Digits come in pairs, the high half first: "a0" gives 10 << 4 | 0, which is 160.
  if (text.size() != 2 * bytes.size()) return std::nullopt;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const int high = HexValue(text[2 * i]);
    const int low = HexValue(text[2 * i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    bytes[i] = static_cast<uint8_t>(high << 4 | low);
  }
  return bytes;
}

/// Where in a line a value stands.
enum class Where : uint8_t {
  Root,
  User,
  Changes,
  Words,
  Filters,
  State,
  Directory,
  Records,
  Record,
  Skipped
};

/// What a member of the format holds.
enum class Slot : uint8_t {
  Unknown,
  Id,
  Version,
  Done,
  Interrupted,
  Time,
  User,
  Login,
  Uid,
  How,
  Changes,
  Words,
  Options,
  Filters,
  From,
  To,
  WithAr,
  WithoutAr,
  WithAc,
  WithoutAc,
  IncludeSysop,
  RecordsRead,
  RecordsChanged,
  UsersFile,
  UsersDirectory,
  Device,
  Inode,
  Before,
  After,
  Bytes,
  Digest,
  Backup,
  InPlace,
  Records,
  Number,
  RecordBefore,
  RecordAfter,
};

// The place is part of the lookup because names repeat: "before" is an object at the root but a
// string of hexadecimal digits in a record.
struct Member {
  Where where;
  std::string_view name;
  Slot slot;
};

// An entry's index here is also its bit in Frame::seen, a uint64_t, so the table can hold at most
// 64 members. A member that takes an object or an array also needs a row in Opens.
constexpr std::array Members = {
    Member{Where::Root, "id", Slot::Id},
    Member{Where::Root, "v", Slot::Version},
    Member{Where::Root, "done", Slot::Done},
    Member{Where::Root, "interrupted", Slot::Interrupted},
    Member{Where::Root, "time", Slot::Time},
    Member{Where::Root, "user", Slot::User},
    Member{Where::Root, "how", Slot::How},
    Member{Where::Root, "changes", Slot::Changes},
    Member{Where::Root, "filters", Slot::Filters},
    Member{Where::Root, "include_sysop", Slot::IncludeSysop},
    Member{Where::Root, "records_read", Slot::RecordsRead},
    Member{Where::Root, "records_changed", Slot::RecordsChanged},
    Member{Where::Root, "users_file", Slot::UsersFile},
    Member{Where::Root, "users_directory", Slot::UsersDirectory},
    Member{Where::Root, "before", Slot::Before},
    Member{Where::Root, "after", Slot::After},
    Member{Where::Root, "backup", Slot::Backup},
    Member{Where::Root, "in_place", Slot::InPlace},
    Member{Where::Root, "records", Slot::Records},
    Member{Where::User, "login", Slot::Login},
    Member{Where::User, "uid", Slot::Uid},
    Member{Where::Changes, "words", Slot::Words},
    Member{Where::Changes, "options", Slot::Options},
    Member{Where::Filters, "from", Slot::From},
    Member{Where::Filters, "to", Slot::To},
    Member{Where::Filters, "with_ar", Slot::WithAr},
    Member{Where::Filters, "without_ar", Slot::WithoutAr},
    Member{Where::Filters, "with_ac", Slot::WithAc},
    Member{Where::Filters, "without_ac", Slot::WithoutAc},
    Member{Where::State, "bytes", Slot::Bytes},
    Member{Where::State, "digest", Slot::Digest},
    Member{Where::Directory, "device", Slot::Device},
    Member{Where::Directory, "inode", Slot::Inode},
    Member{Where::Record, "record", Slot::Number},
    Member{Where::Record, "before", Slot::RecordBefore},
    Member{Where::Record, "after", Slot::RecordAfter},
};

/// The members a record must have, each a bit of Frame::seen by its place in Members.
std::size_t MemberIndex(Where where, std::string_view name) {
  // The match is exact, case included. Members.size() as the result means that the name is not
  // known at this place, and callers must test for it before indexing or shifting.
  for (std::size_t i = 0; i < Members.size(); ++i) {
    if (Members[i].where == where && Members[i].name == name) return i;
  }
  return Members.size();
}

/// One value as the parser hands it over.
struct Value {
  // The kind tells which other field is meaningful. For Text the pointer leads to the parser's own
  // string, good only during the event; storing moves the characters out of it instead of copying
  // them.
  enum Kind : uint8_t { Null, Boolean, Integer, Unsigned, Float, Text, Object, Array } kind;
  bool boolean = false;
  int64_t integer = 0;
  uint64_t count = 0;
  std::string* text = nullptr;
};

/// What of a line is kept.
enum class Keep : uint8_t { Whole, WithoutRecords, IdOnly };

/// The parser's events turned into an entry or a done line. A member of the wrong type is
/// noted (the first one) and the line read on, so that a line that is not JSON at all says
/// so; a line nested too deep stops the reading at once.
class LineHandler {
 public:
  LineHandler(Keep keep, std::optional<int64_t> recordsOf) : keep_(keep), recordsOf_(recordsOf) {}

  bool null() { return Scalar({Value::Null}); }
  bool boolean(bool value) {
    Value v{Value::Boolean};
    v.boolean = value;
    return Scalar(v);
  }
  bool number_integer(Json::number_integer_t value) {
    Value v{Value::Integer};
    v.integer = value;
    return Scalar(v);
  }
  bool number_unsigned(Json::number_unsigned_t value) {
    Value v{Value::Unsigned};
    v.count = value;
    return Scalar(v);
  }
  // No slot accepts a float, so the number itself is dropped. A count written as 3.0 is therefore
  // refused, as is one too large for 64 bits, which the parser also reports as a float.
  bool number_float(Json::number_float_t /*value*/, const Json::string_t& /*text*/) {
    return Scalar({Value::Float});
  }
  bool string(Json::string_t& value) {
    Value v{Value::Text};
    v.text = &value;
    return Scalar(v);
  }
  bool binary(Json::binary_t& /*value*/) { return Scalar({Value::Null}); }
  bool start_object(std::size_t /*elements*/) { return Open(Value::Object); }
  bool start_array(std::size_t /*elements*/) { return Open(Value::Array); }
  bool key(Json::string_t& name) {
    // Kept until the event of the member's value arrives. Open has to use it before any nested key
    // replaces it.
    key_ = std::move(name);
    return true;
  }
  bool end_object() { return Close(); }
  bool end_array() { return Close(); }
  bool parse_error(std::size_t /*position*/, const std::string& /*token*/,
                   const nlohmann::detail::exception& /*error*/) {
    // Called for malformed text only. When Open stops the parser by returning false, no parse
    // error follows, so tooDeep_ and notJson_ tell the two cases apart.
    notJson_ = true;
    return false;
  }

  /// What the line held, once the parser is done with it.
  std::variant<JournalEntry, JournalDone, JournalLineError> Result(bool tooLong) {
    // The order of these tests matters. A line cut at the bound usually also looks like broken
    // JSON, and its length is the real reason, so that is reported first.
    if (tooLong) {
      return JournalLineError{"longer than " + std::to_string(JournalLineMostBytes >> 20) + " MB"};
    }
    if (tooDeep_) {
      return JournalLineError{"nested deeper than " + std::to_string(JournalMostDepth) + " levels"};
    }
    if (notJson_) return JournalLineError{"not JSON"};
    if (notObject_) return JournalLineError{"not a JSON object"};
    // An id makes the line an entry even if "done" is there too, and doneError_ is then ignored.
    // Without an id, only doneError_ counts and complaints about other members do not matter.
    if (!hasId_ && hasDone_) {
      if (doneError_) return JournalLineError{*doneError_};
      return JournalDone{done_, interrupted_};
    }
    if (!hasId_) return JournalLineError{"neither an entry (no id) nor a done line"};
    if (error_) return JournalLineError{*error_};
    if (!hasVersion_) entry_.format = 1;
    // Records met before the id had to be kept, because it was not yet known whether they were
    // wanted. Here the id is settled and those of another entry are dropped.
    if (recordsOf_ && entry_.id != *recordsOf_) entry_.records.clear();
    // Moves the entry out, so a handler serves one line and Result is called once.
    return std::move(entry_);
  }

 private:
  struct Frame {
    Where where;
    bool array;
    std::string name;   // for messages: "", "user", "records[3]"
    uint64_t seen = 0;  // the members met, a bit each by their place in Members
    std::size_t elements = 0;
  };

  std::string NameOf(std::string_view member) const {
    // Gives the path used in messages: "login" inside "user" becomes "user.login", while a root
    // member keeps its bare name.
    const std::string& prefix = frames_.back().name;
    return prefix.empty() ? std::string(member) : prefix + "." + std::string(member);
  }

  void Fail(const std::string& name, const char* what) {
    // The first problem wins; later ones are often only its consequences.
    if (!error_) error_ = name + " is not " + what;
  }

  /// The member the value stands for in the current object, its repetition refused; Unknown
  /// for one of another tool's.
  Slot SlotOf() {
    Frame& frame = frames_.back();
    const std::size_t index = MemberIndex(frame.where, key_);
    if (index == Members.size()) return Slot::Unknown;
    const uint64_t bit = uint64_t{1} << index;
    // A repetition is noted even for a member that is not kept, since this runs before Kept is
    // asked. The message goes to the error of the kind of line the member belongs to, so a doubled
    // "done" does not spoil an entry.
    if ((frame.seen & bit) != 0) {
      const std::string message = NameOf(key_) + " is given twice";
      if (frame.where == Where::Root && IsDoneSlot(Members[index].slot)) {
        if (!doneError_) doneError_ = message;
      } else if (!error_) {
        error_ = message;
      }
    }
    frame.seen |= bit;
    return Members[index].slot;
  }

  /// Whether a member is kept at all.
  bool Kept(Slot slot) const {
    // With IdOnly the other members are passed over without a type check, and objects and arrays
    // among them become Skipped frames, so nothing inside them is stored.
    if (keep_ != Keep::IdOnly) return true;
    return slot == Slot::Id || IsDoneSlot(slot);
  }

  /// The member of a done line: "done", or "interrupted" for a write in place stopped by a
  /// signal.
  static bool IsDoneSlot(Slot slot) { return slot == Slot::Done || slot == Slot::Interrupted; }

  bool Open(Value::Kind kind) {
    // Tested before the push, so frames_ never grows past JournalMostDepth, the root included.
    // Skipped values count as well, which bounds the stack for members nobody reads.
    if (frames_.size() >= JournalMostDepth) {
      tooDeep_ = true;
      return false;
    }
    const bool array = kind == Value::Array;
    if (frames_.empty()) {
      // An array at the root is still read to its end as skipped content, so that "[1," is
      // reported as not JSON and "[1]" as not an object.
      if (array) notObject_ = true;
      frames_.push_back({Where::Root, array, ""});
      if (array) frames_.back().where = Where::Skipped;
      return true;
    }
    // A reference into frames_, which a push may reallocate, so it must not be used after push has
    // been called.
    Frame& parent = frames_.back();
    const auto push = [&](Where where, std::string name) {
      frames_.push_back({where, array, std::move(name)});
      return true;
    };
    if (parent.where == Where::Skipped) return push(Where::Skipped, "");
    if (parent.array) {
      // Scalar elements advance the same counter, so in [5, {}] the object is named records[1],
      // its true position.
      const std::size_t element = parent.elements++;
      if (parent.where == Where::Records && !array) {
        // The new record goes in before its frame opens, and Store writes to records.back() on the
        // strength of that. Nothing else may be appended while a Record frame is open.
        entry_.records.emplace_back();
        return push(Where::Record, "records[" + std::to_string(element) + "]");
      }
      Fail(parent.name,
           parent.where == Where::Words ? "an array of strings" : "an array of objects");
      return push(Where::Skipped, "");
    }
    const Slot slot = SlotOf();
    // The whole subtree of an unknown or unwanted member is skipped, since every frame opened
    // under a Skipped one is Skipped too.
    if (slot == Slot::Unknown || !Kept(slot)) return push(Where::Skipped, "");
    const std::string name = NameOf(key_);
    struct Opened {
      Slot slot;
      Where where;
      bool array;
    };
    // The members that hold an object or an array, with the frame each one opens. "records" may
    // also be a string, which arrives through Scalar and is decoded in Store.
    static constexpr std::array Opens = {
        Opened{Slot::User, Where::User, false},
        Opened{Slot::Changes, Where::Changes, false},
        Opened{Slot::Filters, Where::Filters, false},
        Opened{Slot::Before, Where::State, false},
        Opened{Slot::After, Where::State, false},
        Opened{Slot::UsersDirectory, Where::Directory, false},
        Opened{Slot::Words, Where::Words, true},
        Opened{Slot::Records, Where::Records, true},
    };
    for (const Opened& open : Opens) {
      if (open.slot != slot) continue;
      if (open.array != array) {
        Fail(name,
             open.array ? (slot == Slot::Words ? "an array of strings" : "an array") : "an object");
        return push(Where::Skipped, "");
      }
      // Comes after the bracket check, so a "records" of the wrong shape is reported even when its
      // contents are not wanted. The contents themselves then go unchecked.
      if (slot == Slot::Records && !RecordsWanted()) return push(Where::Skipped, "");
      return push(open.where, name);
    }
    // A member that takes a plain value was given an object or an array. Going through
    // ScalarTypeError still marks an id or done member as present, so the line is reported as a
    // bad one of its kind.
    ScalarTypeError(slot, name);
    return push(Where::Skipped, "");
  }

  bool RecordsWanted() const {
    if (keep_ != Keep::Whole) return false;
    // Until the id is known the records must be kept, and Result may drop them later. With
    // recordsOf_ 7, a line that starts with id 5 skips its records at once.
    return !recordsOf_ || !hasId_ || entry_.id == *recordsOf_;
  }

  bool Close() {
    Frame& frame = frames_.back();
    if (frame.where == Where::Record) {
      // A record left incomplete would otherwise pass with default values. The search for the
      // index ends because all three slots stand in Members under Record; a slot added to this
      // list needs a row there.
      for (const Slot required : {Slot::Number, Slot::RecordBefore, Slot::RecordAfter}) {
        std::size_t index = 0;
        while (Members[index].where != Where::Record || Members[index].slot != required) ++index;
        if ((frame.seen & (uint64_t{1} << index)) == 0 && !error_) {
          error_ = frame.name + " has no " + std::string(Members[index].name);
        }
      }
    }
    frames_.pop_back();
    return true;
  }

  bool Scalar(const Value& value) {
    // No frame is open, so the whole line is a bare value such as 42.
    if (frames_.empty()) {
      notObject_ = true;
      return true;
    }
    Frame& frame = frames_.back();
    // Must come before SlotOf, as the last key belongs to skipped content and means nothing here.
    if (frame.where == Where::Skipped) return true;
    if (frame.array) {
      ++frame.elements;
      if (frame.where == Where::Words && value.kind == Value::Text) {
        // Once the limit is reached further words are read but not stored, so a long list costs no
        // more memory.
        if (entry_.changeWords.size() == JournalMostWords) {
          if (!error_) {
            error_ = frame.name + " holds more than " + std::to_string(JournalMostWords) + " lines";
          }
          return true;
        }
        entry_.changeWords.push_back(std::move(*value.text));
        return true;
      }
      Fail(frame.name, frame.where == Where::Words ? "an array of strings" : "an array of objects");
      return true;
    }
    const Slot slot = SlotOf();
    if (slot == Slot::Unknown || !Kept(slot)) return true;
    Store(slot, value, NameOf(key_));
    return true;
  }

  /// The words of what a member should have been, for a value of another type.
  static const char* Expected(Slot slot) {
    // Each text completes "<name> is not ...", so it has to read as what the member should have
    // been. Slots that hold plain text fall through to the default.
    switch (slot) {
      case Slot::Id:
      case Slot::Done:
      case Slot::Interrupted:
        return "a whole number from 1 to 9007199254740991";
      case Slot::Version:
        return "a format this Talmera reads (1 or 2); a newer Talmera wrote it";
      case Slot::Uid:
      case Slot::RecordsRead:
      case Slot::RecordsChanged:
      case Slot::Number:
        return "a whole number";
      case Slot::From:
      case Slot::To:
        return "a whole number or null";
      case Slot::WithAr:
      case Slot::WithoutAr:
      case Slot::WithAc:
      case Slot::WithoutAc:
      case Slot::Backup:
        return "a string or null";
      case Slot::IncludeSysop:
      case Slot::InPlace:
        return "true or false";
      case Slot::Bytes:
      case Slot::Device:
      case Slot::Inode:
        return "a count";
      case Slot::User:
      case Slot::Changes:
      case Slot::Filters:
      case Slot::Before:
      case Slot::After:
      case Slot::UsersDirectory:
        return "an object";
      case Slot::Words:
        return "an array of strings";
      case Slot::Records:
        return "an array or a string";
      default:
        return "a string";
    }
  }

  void ScalarTypeError(Slot slot, const std::string& name) {
    if (IsDoneSlot(slot)) {
      // Set even for a bad value, so that Result calls it a faulty done line and not one that is
      // neither kind.
      hasDone_ = true;
      interrupted_ = slot == Slot::Interrupted;
      if (!doneError_) doneError_ = name + " is not " + Expected(slot);
      return;
    }
    if (slot == Slot::Id) hasId_ = true;
    Fail(name, Expected(slot));
  }

  /// A whole number that fits: an integer, or a count of at most the largest integer.
  static std::optional<int64_t> WholeOf(const Value& value) {
    // The parser gives Integer for numbers with a minus sign and Unsigned for the rest, so both
    // must be accepted. An Unsigned of 9223372036854775808 is one past the largest int64_t and
    // yields nothing.
    if (value.kind == Value::Integer) return value.integer;
    if (value.kind == Value::Unsigned &&
        value.count <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
      return static_cast<int64_t>(value.count);
    }
    return std::nullopt;
  }

  static std::optional<int64_t> IdOf(const Value& value) {
    // Ids are positive, so only the Unsigned kind can hold one: -5, 0 and 1.0 all yield nothing.
    if (value.kind != Value::Unsigned || value.count < 1 ||
        value.count > static_cast<uint64_t>(JournalMostId)) {
      return std::nullopt;
    }
    return static_cast<int64_t>(value.count);
  }

  void Store(Slot slot, const Value& value, const std::string& name) {
    const bool null = value.kind == Value::Null;
    const bool text = value.kind == Value::Text;
    const auto whole = WholeOf(value);
    const auto fail = [&] { ScalarTypeError(slot, name); };
    const auto textInto = [&](std::string& into) {
      if (!text) return fail();
      into = std::move(*value.text);
    };
    const auto optionalTextInto = [&](std::optional<std::string>& into) {
      // For an optional member null means the same as leaving it out. The members stored through
      // textInto and wholeInto refuse null.
      if (null) return;
      if (!text) return fail();
      into = std::move(*value.text);
    };
    const auto wholeInto = [&](int64_t& into) {
      if (!whole) return fail();
      into = *whole;
    };
    const auto optionalWholeInto = [&](std::optional<int64_t>& into) {
      if (null) return;
      if (!whole) return fail();
      into = *whole;
    };
    const auto bytesInto = [&](FlagBytes& into) {
      if (!text) return fail();
      const auto bytes = FlagBytesFromHex(*value.text);
      // A string with bad digits gets this message, while a value that is no string gets the
      // general one from Expected.
      if (!bytes) return Fail(name, "18 hexadecimal digits");
      into = *bytes;
    };
    // Both states share the slots Bytes and Digest, so the frame just below the root tells them
    // apart. The size test guards root members, for which no such frame exists and state goes
    // unused.
    FileState& state =
        frames_.size() >= 2 && frames_[1].name == "after" ? entry_.after : entry_.before;
    switch (slot) {
      case Slot::Id: {
        hasId_ = true;
        const auto id = IdOf(value);
        if (!id) return fail();
        entry_.id = *id;
        return;
      }
      case Slot::Done:
      case Slot::Interrupted: {
        hasDone_ = true;
        interrupted_ = slot == Slot::Interrupted;
        const auto id = IdOf(value);
        if (!id) return fail();
        done_ = *id;
        return;
      }
      case Slot::Version:
        hasVersion_ = true;
        // A format above JournalFormat is an error and not a best effort, since its members might
        // mean something else.
        if (value.kind != Value::Unsigned || value.count < 1 ||
            value.count > static_cast<uint64_t>(JournalFormat)) {
          return fail();
        }
        entry_.format = static_cast<int64_t>(value.count);
        return;
      case Slot::Records: {
        if (!text) return fail();
        // Tested before decoding, so an unwanted entry costs no base64 work and its codes are not
        // checked. The decoding is all or nothing: one bad part leaves the entry without records
        // and with an error.
        if (!RecordsWanted()) return;
        const auto bytes = FromBase64(*value.text);
        auto records = bytes ? RecordsOfCodes(*bytes) : std::nullopt;
        if (!records) return Fail(name, "the base64 of records' codes");
        entry_.records = std::move(*records);
        return;
      }
      case Slot::Time:
        return textInto(entry_.time);
      case Slot::Login:
        return textInto(entry_.user.login);
      case Slot::Uid:
        return wholeInto(entry_.user.uid);
      case Slot::How:
        return textInto(entry_.how);
      case Slot::Options:
        return textInto(entry_.changeOptions);
      case Slot::From:
        return optionalWholeInto(entry_.filters.from);
      case Slot::To:
        return optionalWholeInto(entry_.filters.to);
      case Slot::WithAr:
        return optionalTextInto(entry_.filters.withAr);
      case Slot::WithoutAr:
        return optionalTextInto(entry_.filters.withoutAr);
      case Slot::WithAc:
        return optionalTextInto(entry_.filters.withAc);
      case Slot::WithoutAc:
        return optionalTextInto(entry_.filters.withoutAc);
      case Slot::IncludeSysop:
        if (value.kind != Value::Boolean) return fail();
        entry_.includeSysop = value.boolean;
        return;
      case Slot::InPlace:
        if (value.kind != Value::Boolean) return fail();
        entry_.inPlace = value.boolean;
        return;
      case Slot::RecordsRead:
        return wholeInto(entry_.recordsRead);
      case Slot::RecordsChanged:
        return wholeInto(entry_.recordsChanged);
      case Slot::UsersFile:
        return textInto(entry_.usersFile);
      case Slot::Bytes:
        if (value.kind != Value::Unsigned) return fail();
        state.bytes = value.count;
        return;
      case Slot::Digest:
        return textInto(state.digest);
      case Slot::Device:
      case Slot::Inode: {
        if (value.kind != Value::Unsigned) return fail();
        // Either member creates the directory, whichever comes first, and the other then fills in
        // the same object. An empty object leaves usersDirectory unset.
        if (!entry_.usersDirectory) entry_.usersDirectory.emplace();
        (slot == Slot::Device ? entry_.usersDirectory->device : entry_.usersDirectory->inode) =
            value.count;
        return;
      }
      case Slot::Backup:
        return optionalTextInto(entry_.backup);
      case Slot::Number:
        // A record exists here because these slots are found only in a Record frame, which Open
        // pushes after adding one.
        return wholeInto(entry_.records.back().record);
      case Slot::RecordBefore:
        return bytesInto(entry_.records.back().before);
      case Slot::RecordAfter:
        return bytesInto(entry_.records.back().after);
      default:
        return fail();  // an object or an array where a value stands
    }
  }

  Keep keep_;
  std::optional<int64_t> recordsOf_;
  // Innermost last; empty before the root value and again after it has closed.
  std::vector<Frame> frames_;
  std::string key_;
  JournalEntry entry_;
  bool hasId_ = false;
  bool hasVersion_ = false;
  bool hasDone_ = false;
  bool interrupted_ = false;
  int64_t done_ = 0;
  bool tooDeep_ = false;
  bool notJson_ = false;
  bool notObject_ = false;
  // Kept apart from doneError_ because the kind of line may not be known until its last member has
  // been read.
  std::optional<std::string> error_;
  std::optional<std::string> doneError_;
};

Keep KeepOf(JournalDetail detail) {
  // Any detail but Whole leaves the records out. IdOnly is chosen by the id functions alone.
  return detail == JournalDetail::Whole ? Keep::Whole : Keep::WithoutRecords;
}

/// Enough of a line's first bytes to read the id of an entry as this program writes it.
constexpr std::size_t WrittenIdBytes = 32;

/// The id of an entry whose line begins as this program writes one, {"id":N, , read from
/// the line's first bytes; nothing when they do not begin so, or N is no id.
std::optional<int64_t> WrittenEntryId(std::string_view start) {
  constexpr std::string_view Start = "{\"id\":";
  if (start.substr(0, Start.size()) != Start) return std::nullopt;
  uint64_t id = 0;
  const char* first = start.data() + Start.size();
  const char* last = start.data() + start.size();
  // Parsing into an unsigned type rejects a minus sign, and a number too large for it comes back
  // as an error.
  const auto [end, error] = std::from_chars(first, last, id);
  // Digits that run to the end of the window might go on beyond it, so a comma must be seen. For
  // {"id":12, the result is 12; for {"id":12 alone it is nothing, and the parser has to decide.
  if (error != std::errc{} || end == first || end == last || *end != ',') return std::nullopt;
  // A leading zero is left to the parser, which refuses 007 as JSON and 0 as an id. What follows
  // the comma is not read, so an id from here does not promise that the line decodes.
  if (*first == '0' || id > static_cast<uint64_t>(JournalMostId)) return std::nullopt;
  return static_cast<int64_t>(id);
}

}  // namespace

std::variant<JournalEntry, JournalDone, JournalLineError> DecodeJournalLine(
    JournalLineCursor& cursor, JournalDetail detail, std::optional<int64_t> recordsOf) {
  LineHandler handler(KeepOf(detail), recordsOf);
  // The returned flag is not needed, as the handler has recorded why the parser stopped.
  Json::sax_parse(cursor.begin(), cursor.end(), &handler);
  // The parser may have stopped early. Skipping the rest completes the byte count that TooLong
  // looks at and leaves the cursor at the line's end.
  cursor.SkipLine();
  return handler.Result(cursor.TooLong());
}

std::variant<JournalEntry, JournalDone, JournalLineError> DecodeJournalLine(std::string_view line,
                                                                            JournalDetail detail) {
  // Here the length is known in advance, so an overlong line is refused before any parsing and
  // Result is told false.
  if (line.size() > JournalLineMostBytes) {
    return JournalLineError{"longer than " + std::to_string(JournalLineMostBytes >> 20) + " MB"};
  }
  LineHandler handler(KeepOf(detail), std::nullopt);
  Json::sax_parse(line.begin(), line.end(), &handler);
  return handler.Result(false);
}

std::optional<int64_t> JournalEntryIdOf(JournalLineCursor& cursor) {
  // Start does not use up the bytes, so the parser below still sees the line from its first
  // character. On this early return the rest stays unread until NextLine or SkipLine passes over
  // it.
  if (const auto id = WrittenEntryId(cursor.Start(WrittenIdBytes))) return id;
  LineHandler handler(Keep::IdOnly, std::nullopt);
  Json::sax_parse(cursor.begin(), cursor.end(), &handler);
  cursor.SkipLine();
  const auto decoded = handler.Result(cursor.TooLong());
  // A done line or an error has no entry id and gives nothing.
  if (const auto* entry = std::get_if<JournalEntry>(&decoded)) return entry->id;
  return std::nullopt;
}

std::optional<int64_t> JournalEntryIdOf(std::string_view line) {
  // Tried before the length check, so an overlong line that begins as written still gives its id,
  // as it does through a cursor.
  if (const auto id = WrittenEntryId(line.substr(0, WrittenIdBytes))) return id;
  if (line.size() > JournalLineMostBytes) return std::nullopt;
  LineHandler handler(Keep::IdOnly, std::nullopt);
  Json::sax_parse(line.begin(), line.end(), &handler);
  const auto decoded = handler.Result(false);
  if (const auto* entry = std::get_if<JournalEntry>(&decoded)) return entry->id;
  return std::nullopt;
}

}  // namespace talmera
