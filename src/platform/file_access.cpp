#include "platform/file_access.h"

#include <acl/libacl.h>
#include <attr/error_context.h>
#include <attr/libattr.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "platform/filesystem_kind.h"
#include "platform/owner_names.h"

namespace talmera {

namespace {

bool NoAttributesHere(int error) { return error == ENOTSUP || error == ENOSYS; }

/// A refusal of the file system (or of its view) rather than an I/O failure. EOPNOTSUPP is
/// ENOTSUP on Linux.
bool CannotHere(int error) {
  return error == ENOSYS || error == ENOTSUP || error == EPERM || error == EACCES;
}

/// What libattr and libacl report through their error callback. Each report is made right
/// after the call that failed, so errno is still that call's; the first one is kept. An
/// attribute that was listed but is gone when its value is asked for (ENODATA) has nothing
/// left to copy and is no failure.
struct LibraryErrors {
  error_context context{&Note, nullptr, nullptr};
  int first = 0;
  bool vanished = false;

  static void Note(error_context* context, const char* /*format*/, ...) {
    const int error = errno;
    auto* self = reinterpret_cast<LibraryErrors*>(context);
    if (error == ENODATA) {
      self->vanished = true;
    } else if (self->first == 0) {
      self->first = error == 0 ? EIO : error;
    }
  }
  /// 0, or the errno value of the failure reported, or of the one returned (`returned`
  /// nonzero, errno then `errorAfter`) without a report but for attributes gone meanwhile.
  int Outcome(int returned, int errorAfter) const {
    if (first != 0) return first;
    if (returned == 0 || vanished) return 0;
    return errorAfter == 0 ? EIO : errorAfter;
  }
};
static_assert(std::is_standard_layout_v<LibraryErrors>, "the callback finds its LibraryErrors");

bool IsPosixAcl(const char* name) {
  return std::strcmp(name, "system.posix_acl_access") == 0 ||
         std::strcmp(name, "system.posix_acl_default") == 0;
}

/// Whether an attribute is copied as an attribute, as /etc/xattr.conf says: not what it marks
/// skip (it belongs to the file system or the kernel, such as security.evm), nor a POSIX ACL,
/// which libacl copies. What it marks permissions and libacl does not know (an NFSv4 ACL) is
/// copied here as it stands, so that no part of the access is lost.
int CopiedAsAttribute(const char* name, error_context* context) {
  if (IsPosixAcl(name)) return 0;
  return attr_copy_action(name, context) == ATTR_ACTION_SKIP ? 0 : 1;
}

/// The names of the open file's extended attributes into `names`. 0, or the errno value
/// (ENOTSUP or ENOSYS where the file system lists none).
int AttributeNames(int fd, std::vector<std::string>& names) {
  names.clear();
  for (;;) {
    const ssize_t size = ::flistxattr(fd, nullptr, 0);
    if (size < 0) return errno;
    std::vector<char> list(static_cast<std::size_t>(size));
    const ssize_t got = size == 0 ? 0 : ::flistxattr(fd, list.data(), list.size());
    if (got < 0 && errno == ERANGE) continue;  // it grew meanwhile
    if (got < 0) return errno;
    for (std::size_t at = 0; at < static_cast<std::size_t>(got);) {
      const std::string name(list.data() + at);
      at += name.size() + 1;
      if (!name.empty()) names.push_back(name);
    }
    return 0;
  }
}

/// The names of the attributes copied as attributes, sorted; a file system that lists none
/// gives none.
std::vector<std::string> CopiedNames(int fd) {
  std::vector<std::string> names;
  if (AttributeNames(fd, names) != 0) names.clear();
  LibraryErrors errors;
  std::erase_if(names, [&](const std::string& name) {
    return CopiedAsAttribute(name.c_str(), &errors.context) == 0;
  });
  std::sort(names.begin(), names.end());
  return names;
}

/// The value of one attribute (nullopt when it cannot be read).
std::optional<std::vector<char>> AttributeValue(int fd, const std::string& name) {
  for (;;) {
    const ssize_t size = ::fgetxattr(fd, name.c_str(), nullptr, 0);
    if (size < 0) return std::nullopt;
    std::vector<char> value(static_cast<std::size_t>(size));
    const ssize_t got = size == 0 ? 0 : ::fgetxattr(fd, name.c_str(), value.data(), value.size());
    if (got < 0 && errno == ERANGE) continue;
    if (got < 0) return std::nullopt;
    value.resize(static_cast<std::size_t>(got));
    return value;
  }
}

/// True when the new file has exactly the model's attributes that are copied as attributes,
/// with the same values.
bool AttributesMatch(int modelFd, int newFd) {
  const std::vector<std::string> names = CopiedNames(modelFd);
  if (CopiedNames(newFd) != names) return false;
  return std::all_of(names.begin(), names.end(), [&](const std::string& name) {
    const auto value = AttributeValue(modelFd, name);
    return value && value == AttributeValue(newFd, name);
  });
}

/// The step's outcome: `error` an I/O failure, or where the file system refused, a shortfall
/// of `part` unless `matches` says the new file has the part already.
AccessCopy Refusal(int error, AccessShortfall shortfall, AccessShortfall::Part part, bool matches) {
  if (error == 0 || (CannotHere(error) && matches)) return {};
  if (!CannotHere(error)) return {error, std::nullopt};
  shortfall.part = part;
  shortfall.why = AccessShortfall::Why::Refused;
  return {0, shortfall};
}

AccessCopy Shortfall(AccessShortfall shortfall, AccessShortfall::Part part,
                     AccessShortfall::Why why) {
  shortfall.part = part;
  shortfall.why = why;
  return {0, shortfall};
}

/// Takes from the new file the attributes that are copied as attributes and that the model
/// lacks (copying adds and overwrites, but never removes). 0, or the errno value.
int RemoveAttributesTheModelLacks(const std::vector<std::string>& modelNames, int newFd,
                                  LibraryErrors& errors) {
  std::vector<std::string> newNames;
  if (const int error = AttributeNames(newFd, newNames); error != 0) {
    return NoAttributesHere(error) ? 0 : error;
  }
  for (const std::string& name : newNames) {
    if (std::find(modelNames.begin(), modelNames.end(), name) != modelNames.end()) continue;
    if (CopiedAsAttribute(name.c_str(), &errors.context) == 0) continue;
    if (::fremovexattr(newFd, name.c_str()) != 0 && errno != ENODATA) return errno;
  }
  return errors.first;
}

/// Every attribute of the model that is copied as an attribute, read back from the new file.
AccessCopy CopyAttributes(int modelFd, int newFd, bool keepsNone, const AccessShortfall& model) {
  using Part = AccessShortfall::Part;
  std::vector<std::string> modelNames;
  if (const int error = AttributeNames(modelFd, modelNames); error != 0) {
    if (!NoAttributesHere(error) && !CannotHere(error)) return {error, std::nullopt};
    // Not listed: unknown, not none, but where the file system keeps none at all.
    if (keepsNone) return {};
    return Shortfall(model, Part::Attributes, AccessShortfall::Why::Unlisted);
  }
  LibraryErrors errors;
  if (const int error = RemoveAttributesTheModelLacks(modelNames, newFd, errors); error != 0) {
    return Refusal(error, model, Part::Attributes, AttributesMatch(modelFd, newFd));
  }
  errno = 0;
  const int returned = attr_copy_fd("", modelFd, "", newFd, &CopiedAsAttribute, &errors.context);
  if (const int error = errors.Outcome(returned, errno); error != 0) {
    return Refusal(error, model, Part::Attributes, AttributesMatch(modelFd, newFd));
  }
  if (!AttributesMatch(modelFd, newFd)) {
    return Shortfall(model, Part::Attributes, AccessShortfall::Why::Ignored);
  }
  return {};
}

/// Whether the open file has an ACL beyond its permission bits. 0, or the errno value
/// (ENOTSUP or ENOSYS where the file system shows none).
int HasExtendedAcl(int fd, bool& extended) {
  const int answer = ::acl_extended_fd(fd);
  extended = answer == 1;
  return answer >= 0 ? 0 : errno;
}

/// True when the two files have the same access ACL (or neither has one beyond its bits).
bool AclsMatch(int modelFd, int newFd) {
  bool modelHasAcl = false;
  bool newHasAcl = false;
  (void)HasExtendedAcl(modelFd, modelHasAcl);
  (void)HasExtendedAcl(newFd, newHasAcl);
  if (!modelHasAcl && !newHasAcl) return true;
  acl_t modelAcl = ::acl_get_fd(modelFd);
  acl_t newAcl = ::acl_get_fd(newFd);
  const bool same = modelAcl != nullptr && newAcl != nullptr && ::acl_cmp(modelAcl, newAcl) == 0;
  if (modelAcl != nullptr) ::acl_free(modelAcl);
  if (newAcl != nullptr) ::acl_free(newAcl);
  return same;
}

/// The model's access ACL on the new file, or the new file's own taken away, where either
/// has one. libacl sets the permission bits with it (the group's among them); where neither
/// has an ACL there is nothing for it to carry, and the permission bits are left to the
/// caller, which may give fewer than the model's.
AccessCopy CopyAcl(int modelFd, int newFd, bool keepsNone, const AccessShortfall& model) {
  using Part = AccessShortfall::Part;
  bool modelHasAcl = false;
  bool newHasAcl = false;
  if (const int error = HasExtendedAcl(modelFd, modelHasAcl); error != 0) {
    if (!NoAttributesHere(error) && !CannotHere(error)) return {error, std::nullopt};
    if (keepsNone) return {};
    return Shortfall(model, Part::Acl, AccessShortfall::Why::Unlisted);
  }
  if (const int error = HasExtendedAcl(newFd, newHasAcl); error != 0 && !NoAttributesHere(error)) {
    return {error, std::nullopt};
  }
  if (!modelHasAcl && !newHasAcl) return {};
  LibraryErrors errors;
  errno = 0;
  const int returned = ::perm_copy_fd("", modelFd, "", newFd, &errors.context);
  if (const int error = errors.Outcome(returned, errno); error != 0) {
    return Refusal(error, model, Part::Acl, AclsMatch(modelFd, newFd));
  }
  if (!AclsMatch(modelFd, newFd)) return Shortfall(model, Part::Acl, AccessShortfall::Why::Ignored);
  return {};
}

bool InGroup(gid_t gid) {
  if (::getegid() == gid) return true;
  const int count = ::getgroups(0, nullptr);
  if (count <= 0) return false;
  std::vector<gid_t> groups(static_cast<std::size_t>(count));
  const int got = ::getgroups(count, groups.data());
  if (got < 0) return false;
  groups.resize(static_cast<std::size_t>(got));
  return std::find(groups.begin(), groups.end(), gid) != groups.end();
}

/// The new file as the system has it now, or the errno value.
std::variant<struct stat, int> StatOf(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return errno;
  return st;
}

/// The model's owner and group as far as this process may give them, read back. `groupKept`
/// tells whether the group is the model's afterwards; a process that may not give it (not a
/// member of the group) leaves it without a shortfall.
AccessCopy GiveOwnerAndGroup(int newFd, const struct stat& model, const AccessShortfall& wanted,
                             bool& groupKept) {
  using Part = AccessShortfall::Part;
  const bool root = ::geteuid() == 0;
  groupKept = false;
  const auto before = StatOf(newFd);
  if (const int* error = std::get_if<int>(&before)) return {*error, std::nullopt};
  const struct stat& now = std::get<struct stat>(before);
  const bool ownerAsWanted = !root || now.st_uid == model.st_uid;
  if (ownerAsWanted && now.st_gid == model.st_gid) {
    groupKept = true;
    return {};
  }
  if (!root && !InGroup(model.st_gid)) return {};
  const int error = ::fchown(newFd, root ? model.st_uid : static_cast<uid_t>(-1), model.st_gid);
  if (error != 0) {
    const int reason = errno;
    return Refusal(reason, wanted, ownerAsWanted ? Part::Group : Part::Owner, false);
  }
  const auto after = StatOf(newFd);
  if (const int* statError = std::get_if<int>(&after)) return {*statError, std::nullopt};
  const struct stat& given = std::get<struct stat>(after);
  if (root && given.st_uid != model.st_uid) {
    return Shortfall(wanted, Part::Owner, AccessShortfall::Why::Ignored);
  }
  if (given.st_gid != model.st_gid) {
    return Shortfall(wanted, Part::Group, AccessShortfall::Why::Ignored);
  }
  groupKept = true;
  return {};
}

/// The permission bits `mode`, read back.
AccessCopy GiveMode(int newFd, mode_t mode, AccessShortfall wanted) {
  using Part = AccessShortfall::Part;
  wanted.mode = mode;
  const int error = ::fchmod(newFd, mode) == 0 ? 0 : errno;
  const auto after = StatOf(newFd);
  if (const int* statError = std::get_if<int>(&after)) return {*statError, std::nullopt};
  const bool asWanted = (std::get<struct stat>(after).st_mode & 07777) == mode;
  if (error != 0) return Refusal(error, wanted, Part::Mode, asWanted);
  if (!asWanted) return Shortfall(wanted, Part::Mode, AccessShortfall::Why::Ignored);
  return {};
}

std::string OctalMode(uint32_t mode) {
  char text[16];
  (void)std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

/// "bbs (uid 1001)", or "1001" where the system has no name for it.
std::string Named(const std::string& name, uint32_t id, std::string_view idWord) {
  std::string number = std::to_string(id);
  if (name == number) return number;
  return name + " (" + std::string(idWord) + " " + number + ")";
}

}  // namespace

AccessCopy CopyAccess(int modelFd, int newFd) {
  struct stat model {};
  if (::fstat(modelFd, &model) != 0) return {errno, std::nullopt};
  AccessShortfall wanted;
  wanted.uid = model.st_uid;
  wanted.gid = model.st_gid;
  wanted.mode = model.st_mode & 07777;
  // A model that is no regular file (a pipe), or on a file system that keeps no attributes,
  // has none where none can be listed.
  const bool keepsNone = !S_ISREG(model.st_mode) || FileSystemOf(modelFd).keepsNoAttributes;
  // Owner and group first: a change of owner may clear the set-id bits and a file capability.
  bool groupKept = false;
  if (AccessCopy owner = GiveOwnerAndGroup(newFd, model, wanted, groupKept); !owner.Kept()) {
    return owner;
  }
  if (AccessCopy attributes = CopyAttributes(modelFd, newFd, keepsNone, wanted);
      !attributes.Kept()) {
    return attributes;
  }
  // The access ACL sets the group bits of the mode to its mask; the mode then set is the
  // model's, whose group bits are that same mask, so neither widens the other.
  if (AccessCopy acl = CopyAcl(modelFd, newFd, keepsNone, wanted); !acl.Kept()) return acl;
  // Without the model's group, neither its group's bits nor its set-group-ID bit.
  return GiveMode(newFd, model.st_mode & (groupKept ? 07777 : 05707), wanted);
}

std::string AccessShortfallText(const AccessShortfall& shortfall, std::string_view newName,
                                std::string_view modelName) {
  using Part = AccessShortfall::Part;
  const std::string model = std::string(modelName) + "'s ";
  if (shortfall.why == AccessShortfall::Why::Unlisted) {
    return model + "extended attributes and ACL cannot be listed through this filesystem, so " +
           std::string(newName) + " could not be given them";
  }
  std::string part;
  bool plural = false;
  switch (shortfall.part) {
    case Part::Owner:
      part = "owner " + Named(UserName(shortfall.uid), shortfall.uid, "uid");
      break;
    case Part::Group:
      part = "group " + Named(GroupName(shortfall.gid), shortfall.gid, "gid");
      break;
    case Part::Attributes:
      part = "extended attributes";
      plural = true;
      break;
    case Part::Acl:
      part = "ACL";
      break;
    case Part::Mode:
      part = "mode " + OctalMode(shortfall.mode);
      break;
  }
  const bool ignored = shortfall.why == AccessShortfall::Why::Ignored;
  return std::string(newName) + " could not be given " + model + part + "; this filesystem " +
         (ignored ? "ignores " : "refuses ") + (plural ? "them" : "it");
}

bool OwnerAndGroupKept(int modelFd, int newFd) {
  struct stat model {};
  struct stat made {};
  return ::fstat(modelFd, &model) == 0 && ::fstat(newFd, &made) == 0 &&
         model.st_uid == made.st_uid && model.st_gid == made.st_gid;
}

OwnerAndGroupBar OwnerAndGroupBarFor(const FileStatus& model) {
  const uid_t euid = ::geteuid();
  if (euid == 0) return OwnerAndGroupBar::None;
  if (euid != model.uid) return OwnerAndGroupBar::NotOwner;
  return InGroup(model.gid) ? OwnerAndGroupBar::None : OwnerAndGroupBar::NotInGroup;
}

bool OwnerAndGroupKeepable(const FileStatus& model) {
  return OwnerAndGroupBarFor(model) == OwnerAndGroupBar::None;
}

}  // namespace talmera
