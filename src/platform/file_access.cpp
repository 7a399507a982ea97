#include "platform/file_access.h"

#include <acl/libacl.h>
#include <attr/error_context.h>
#include <attr/libattr.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

namespace talmera {

namespace {

bool NoAttributesHere(int error) { return error == ENOTSUP || error == ENOSYS; }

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

/// The names of the open file's extended attributes into `names` (empty when the file system
/// has none). 0, or the errno value.
int AttributeNames(int fd, std::vector<std::string>& names) {
  names.clear();
  for (;;) {
    const ssize_t size = ::flistxattr(fd, nullptr, 0);
    if (size < 0) return NoAttributesHere(errno) ? 0 : errno;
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

/// Takes from the new file the attributes that are copied as attributes and that the model
/// lacks (copying adds and overwrites, but never removes). 0, or the errno value.
int RemoveAttributesTheModelLacks(int modelFd, int newFd, LibraryErrors& errors) {
  std::vector<std::string> modelNames;
  std::vector<std::string> newNames;
  if (const int error = AttributeNames(modelFd, modelNames); error != 0) return error;
  if (const int error = AttributeNames(newFd, newNames); error != 0) return error;
  for (const std::string& name : newNames) {
    if (std::find(modelNames.begin(), modelNames.end(), name) != modelNames.end()) continue;
    if (CopiedAsAttribute(name.c_str(), &errors.context) == 0) continue;
    if (::fremovexattr(newFd, name.c_str()) != 0 && errno != ENODATA) return errno;
  }
  return errors.first;
}

/// Every attribute of the model that is copied as an attribute. 0, or the errno value.
int CopyAttributes(int modelFd, int newFd) {
  LibraryErrors errors;
  if (const int error = RemoveAttributesTheModelLacks(modelFd, newFd, errors); error != 0) {
    return error;
  }
  errno = 0;
  const int returned = attr_copy_fd("", modelFd, "", newFd, &CopiedAsAttribute, &errors.context);
  return errors.Outcome(returned, errno);
}

/// Whether the open file has an ACL beyond its permission bits (a file system without ACLs
/// has none). 0, or the errno value.
int HasExtendedAcl(int fd, bool& extended) {
  const int answer = ::acl_extended_fd(fd);
  extended = answer == 1;
  if (answer >= 0) return 0;
  return NoAttributesHere(errno) ? 0 : errno;
}

/// The model's access ACL on the new file, or the new file's own taken away, where either
/// has one. libacl sets the permission bits with it (the group's among them); where neither
/// has an ACL there is nothing for it to carry, and the permission bits are left to the
/// caller, which may give fewer than the model's. 0, or the errno value.
int CopyAcl(int modelFd, int newFd) {
  bool modelHasAcl = false;
  bool newHasAcl = false;
  if (const int error = HasExtendedAcl(modelFd, modelHasAcl); error != 0) return error;
  if (const int error = HasExtendedAcl(newFd, newHasAcl); error != 0) return error;
  if (!modelHasAcl && !newHasAcl) return 0;
  LibraryErrors errors;
  errno = 0;
  const int returned = ::perm_copy_fd("", modelFd, "", newFd, &errors.context);
  return errors.Outcome(returned, errno);
}

/// The model's owner and group as far as this process may give them. True when the group is
/// the model's afterwards.
bool GiveOwnerAndGroup(int newFd, const struct stat& model, int& error) {
  error = 0;
  if (::geteuid() == 0) {
    if (::fchown(newFd, model.st_uid, model.st_gid) != 0) error = errno;
    return error == 0;
  }
  struct stat now {};
  if (::fstat(newFd, &now) != 0) {
    error = errno;
    return false;
  }
  if (now.st_gid == model.st_gid) return true;
  if (::fchown(newFd, static_cast<uid_t>(-1), model.st_gid) == 0) return true;
  // Not a member of the model's group: the caller learns it from OwnerAndGroupKept.
  if (errno != EPERM) error = errno;
  return false;
}

}  // namespace

int CopyAccess(int modelFd, int newFd) {
  struct stat model {};
  if (::fstat(modelFd, &model) != 0) return errno;
  // Owner and group first: a change of owner may clear the set-id bits and a file capability.
  int error = 0;
  const bool groupKept = GiveOwnerAndGroup(newFd, model, error);
  if (error != 0) return error;
  if (const int attributesError = CopyAttributes(modelFd, newFd); attributesError != 0) {
    return attributesError;
  }
  // The access ACL sets the group bits of the mode to its mask; the mode then set is the
  // model's, whose group bits are that same mask, so neither widens the other.
  if (const int aclError = CopyAcl(modelFd, newFd); aclError != 0) return aclError;
  // Without the model's group, neither its group's bits nor its set-group-ID bit.
  const mode_t mode = model.st_mode & (groupKept ? 07777 : 05707);
  if (::fchmod(newFd, mode) != 0) return errno;
  return 0;
}

void CopyFileAccess(int modelFd, int newFd, StopSite site) {
  if (const int error = CopyAccess(modelFd, newFd); error != 0) RaiseIoFailure(error, site);
}

bool OwnerAndGroupKept(int modelFd, int newFd) {
  struct stat model {};
  struct stat made {};
  return ::fstat(modelFd, &model) == 0 && ::fstat(newFd, &made) == 0 &&
         model.st_uid == made.st_uid && model.st_gid == made.st_gid;
}

bool OwnerAndGroupKeepable(const FileStatus& model) {
  const uid_t euid = ::geteuid();
  if (euid == 0) return true;
  if (euid != model.uid) return false;
  if (::getegid() == model.gid) return true;
  const int count = ::getgroups(0, nullptr);
  if (count <= 0) return false;
  std::vector<gid_t> groups(static_cast<std::size_t>(count));
  const int got = ::getgroups(count, groups.data());
  if (got < 0) return false;
  groups.resize(static_cast<std::size_t>(got));
  return std::find(groups.begin(), groups.end(), model.gid) != groups.end();
}

}  // namespace talmera
