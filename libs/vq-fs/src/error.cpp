/*
 * Turns error codes and kinds into text and converts between two error types. IoError is the lower
 * one: built from an errno value, it keeps the code and derives a kind from it, and its text is
 * made only when message() is called. FsError has a smaller set of kinds plus optional detail and
 * context. to_io_error and from_io_error translate between them, and where a kind has no match it
 * becomes Other, while the message text carries on what the kind no longer says.
 */
#include "vq/fs/error.hpp"

#include <fmt/format.h>

#include <cerrno>

#include "os_error.hpp"

namespace vq::fs {

// Gives the readable text that IoError::message uses when an error has nothing but a kind. The
// views refer to string literals, so they stay valid for the whole run.
std::string_view io_error_kind_description(IoErrorKind kind) {
  switch (kind) {
    case IoErrorKind::NotFound: return "entity not found";
    case IoErrorKind::PermissionDenied: return "permission denied";
    case IoErrorKind::AlreadyExists: return "entity already exists";
    case IoErrorKind::WouldBlock: return "operation would block";
    case IoErrorKind::NotADirectory: return "not a directory";
    case IoErrorKind::IsADirectory: return "is a directory";
    case IoErrorKind::DirectoryNotEmpty: return "directory not empty";
    case IoErrorKind::InvalidInput: return "invalid input parameter";
    case IoErrorKind::InvalidData: return "invalid data";
    case IoErrorKind::WriteZero: return "write zero";
    case IoErrorKind::StorageFull: return "no storage space";
    case IoErrorKind::InvalidFilename: return "invalid filename";
    case IoErrorKind::Unsupported: return "unsupported";
    case IoErrorKind::UnexpectedEof: return "unexpected end of file";
    case IoErrorKind::OutOfMemory: return "out of memory";
    case IoErrorKind::Other: return "other error";
    case IoErrorKind::Interrupted: return "operation interrupted";
    case IoErrorKind::BrokenPipe: return "broken pipe";
    case IoErrorKind::ReadOnlyFilesystem: return "read-only filesystem or storage medium";
    case IoErrorKind::CrossesDevices: return "cross-device link or rename";
    case IoErrorKind::FilesystemLoop: return "filesystem loop or indirection limit (e.g. symlink loop)";
    case IoErrorKind::ResourceBusy: return "resource busy";
    case IoErrorKind::FileTooLarge: return "file too large";
  }
  // The switch has no default, so compilers that check enum switches can warn when a new kind has
  // no text. This line answers for values outside the enum.
  return "other error";
}

// Returns the enumerator's own spelling, as opposed to the prose of io_error_kind_description. A
// new kind needs an entry in both tables.
std::string_view io_error_kind_name(IoErrorKind kind) {
  switch (kind) {
    case IoErrorKind::NotFound: return "NotFound";
    case IoErrorKind::PermissionDenied: return "PermissionDenied";
    case IoErrorKind::AlreadyExists: return "AlreadyExists";
    case IoErrorKind::WouldBlock: return "WouldBlock";
    case IoErrorKind::NotADirectory: return "NotADirectory";
    case IoErrorKind::IsADirectory: return "IsADirectory";
    case IoErrorKind::DirectoryNotEmpty: return "DirectoryNotEmpty";
    case IoErrorKind::InvalidInput: return "InvalidInput";
    case IoErrorKind::InvalidData: return "InvalidData";
    case IoErrorKind::WriteZero: return "WriteZero";
    case IoErrorKind::StorageFull: return "StorageFull";
    case IoErrorKind::InvalidFilename: return "InvalidFilename";
    case IoErrorKind::Unsupported: return "Unsupported";
    case IoErrorKind::UnexpectedEof: return "UnexpectedEof";
    case IoErrorKind::OutOfMemory: return "OutOfMemory";
    case IoErrorKind::Other: return "Other";
    case IoErrorKind::Interrupted: return "Interrupted";
    case IoErrorKind::BrokenPipe: return "BrokenPipe";
    case IoErrorKind::ReadOnlyFilesystem: return "ReadOnlyFilesystem";
    case IoErrorKind::CrossesDevices: return "CrossesDevices";
    case IoErrorKind::FilesystemLoop: return "FilesystemLoop";
    case IoErrorKind::ResourceBusy: return "ResourceBusy";
    case IoErrorKind::FileTooLarge: return "FileTooLarge";
  }
  return "Other";
}

// Sorts errno values into kinds, with several codes sharing one kind where callers would react
// alike: EACCES and EPERM both give PermissionDenied, ENOSPC and EDQUOT both give StorageFull. No
// code leads to InvalidData, WriteZero or UnexpectedEof, so those kinds have to be set directly.
IoErrorKind io_error_kind_of_os_code(int code) {
  switch (code) {
    case ENOENT: return IoErrorKind::NotFound;
    case EACCES:
    case EPERM: return IoErrorKind::PermissionDenied;
    case EEXIST: return IoErrorKind::AlreadyExists;
    case EAGAIN: return IoErrorKind::WouldBlock;
#if EWOULDBLOCK != EAGAIN
    // Compiled only where the two codes differ. Where they are equal, as on Linux, a second case
    // label with the same value would be an error.
    case EWOULDBLOCK: return IoErrorKind::WouldBlock;
#endif
    case ENOTDIR: return IoErrorKind::NotADirectory;
    case EISDIR: return IoErrorKind::IsADirectory;
    case ENOTEMPTY: return IoErrorKind::DirectoryNotEmpty;
    case EINVAL: return IoErrorKind::InvalidInput;
    case ENOSPC:
    case EDQUOT: return IoErrorKind::StorageFull;
    case ENAMETOOLONG: return IoErrorKind::InvalidFilename;
    case ENOSYS:
    case EOPNOTSUPP: return IoErrorKind::Unsupported;
    case ENOMEM: return IoErrorKind::OutOfMemory;
    case EINTR: return IoErrorKind::Interrupted;
    case EPIPE: return IoErrorKind::BrokenPipe;
    case EROFS: return IoErrorKind::ReadOnlyFilesystem;
    case EXDEV: return IoErrorKind::CrossesDevices;
    case ELOOP: return IoErrorKind::FilesystemLoop;
    case EBUSY: return IoErrorKind::ResourceBusy;
    case EFBIG: return IoErrorKind::FileTooLarge;
    // Codes not listed, 0 among them, become Other.
    default: return IoErrorKind::Other;
  }
}

// Keeps the raw code beside the kind, because the mapping cannot be undone: from PermissionDenied
// alone nobody could tell EPERM from EACCES.
IoError IoError::from_os(int code) {
  return IoError(io_error_kind_of_os_code(code), Form::Os, code, {});
}

// The form decides where the text comes from: the system's text for the stored code, the stored
// message as it is, or the general description of the kind.
std::string IoError::message() const {
  switch (form_) {
    case Form::Os: return detail::os_error_text(code_);
    case Form::Message: return message_;
    // Leaves the switch for the return below, which also covers a form that matches no case.
    case Form::KindOnly: break;
  }
  return std::string(io_error_kind_description(kind_));
}

// The first part of each FsError message. The wording differs in places from
// io_error_kind_description: NotFound is "not found" here and "entity not found" there.
std::string_view fs_error_kind_text(FsErrorKind kind) {
  switch (kind) {
    case FsErrorKind::NotFound: return "not found";
    case FsErrorKind::PermissionDenied: return "permission denied";
    case FsErrorKind::AlreadyExists: return "already exists";
    case FsErrorKind::InvalidInput: return "invalid input";
    case FsErrorKind::InvalidData: return "invalid data";
    case FsErrorKind::NotADirectory: return "not a directory";
    case FsErrorKind::IsADirectory: return "is a directory";
    case FsErrorKind::DirectoryNotEmpty: return "directory not empty";
    case FsErrorKind::InvalidFilename: return "invalid filename";
    case FsErrorKind::TooManySymlinks: return "too many symbolic links";
    case FsErrorKind::Unsupported: return "unsupported";
    case FsErrorKind::StorageFull: return "storage full";
    case FsErrorKind::OutOfMemory: return "out of memory";
    case FsErrorKind::PathNotUtf8: return "path is not valid UTF-8";
    case FsErrorKind::Other: return "other error";
  }
  return "other error";
}

// Maps each kind to the one of the same name where the cases below list it. from_io_error holds
// the reverse table, so a new pair has to be added in both places.
IoErrorKind fs_error_kind_to_io(FsErrorKind kind) {
  switch (kind) {
    case FsErrorKind::NotFound: return IoErrorKind::NotFound;
    case FsErrorKind::PermissionDenied: return IoErrorKind::PermissionDenied;
    case FsErrorKind::AlreadyExists: return IoErrorKind::AlreadyExists;
    case FsErrorKind::InvalidInput: return IoErrorKind::InvalidInput;
    case FsErrorKind::InvalidData: return IoErrorKind::InvalidData;
    case FsErrorKind::NotADirectory: return IoErrorKind::NotADirectory;
    case FsErrorKind::IsADirectory: return IoErrorKind::IsADirectory;
    case FsErrorKind::DirectoryNotEmpty: return IoErrorKind::DirectoryNotEmpty;
    case FsErrorKind::InvalidFilename: return IoErrorKind::InvalidFilename;
    case FsErrorKind::Unsupported: return IoErrorKind::Unsupported;
    case FsErrorKind::StorageFull: return IoErrorKind::StorageFull;
    case FsErrorKind::OutOfMemory: return IoErrorKind::OutOfMemory;
    // These kinds end up as Other, so after to_io_error only the message text tells them apart.
    case FsErrorKind::TooManySymlinks:
    case FsErrorKind::PathNotUtf8:
    case FsErrorKind::Other: return IoErrorKind::Other;
  }
  return IoErrorKind::Other;
}

// Joins kind, detail and context in that order: NotFound with detail "a.txt" and context "load
// config" gives "not found: a.txt: load config". An absent part is left out together with its
// separator, but a part that is present and empty still adds ": ".
std::string FsError::message() const {
  std::string text(fs_error_kind_text(kind));
  if (detail) {
    text += ": ";
    text += *detail;
  }
  if (context) {
    text += ": ";
    text += *context;
  }
  return text;
}

// Detail and context have no fields of their own in the result, so both are folded into its
// message.
IoError FsError::to_io_error() const { return IoError::with_message(fs_error_kind_to_io(kind), message()); }

// Picks the kind by table and stores the full text of the error as detail. An IoError made from
// ENOENT gives kind NotFound, with the system's text after "not found: " in the message.
FsError FsError::from_io_error(const IoError& error) {
  FsErrorKind kind = FsErrorKind::Other;
  switch (error.kind()) {
    case IoErrorKind::NotFound: kind = FsErrorKind::NotFound; break;
    case IoErrorKind::PermissionDenied: kind = FsErrorKind::PermissionDenied; break;
    case IoErrorKind::AlreadyExists: kind = FsErrorKind::AlreadyExists; break;
    case IoErrorKind::InvalidInput: kind = FsErrorKind::InvalidInput; break;
    case IoErrorKind::InvalidData: kind = FsErrorKind::InvalidData; break;
    case IoErrorKind::NotADirectory: kind = FsErrorKind::NotADirectory; break;
    case IoErrorKind::IsADirectory: kind = FsErrorKind::IsADirectory; break;
    case IoErrorKind::DirectoryNotEmpty: kind = FsErrorKind::DirectoryNotEmpty; break;
    case IoErrorKind::InvalidFilename: kind = FsErrorKind::InvalidFilename; break;
    case IoErrorKind::Unsupported: kind = FsErrorKind::Unsupported; break;
    case IoErrorKind::StorageFull: kind = FsErrorKind::StorageFull; break;
    case IoErrorKind::OutOfMemory: kind = FsErrorKind::OutOfMemory; break;
    // Covers the kinds with no entry above, such as Interrupted, BrokenPipe or ResourceBusy. Their
    // meaning survives only in the detail text.
    default: kind = FsErrorKind::Other; break;
  }
  // The context is left empty for a caller to fill in, since an IoError does not say what was
  // being done.
  return FsError{kind, error.message(), std::nullopt};
}

}  // namespace vq::fs
