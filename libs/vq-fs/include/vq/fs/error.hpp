// The error of every file-system operation (`IoError`) and the library's own
// error record (`FsError`), convertible into each other.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace vq::fs {

// The kinds this library produces itself come first; the rest only ever
// arrive from the host, which keeps its own classification of its codes.
enum class IoErrorKind : std::uint8_t {
  NotFound,
  PermissionDenied,
  AlreadyExists,
  WouldBlock,
  NotADirectory,
  IsADirectory,
  DirectoryNotEmpty,
  InvalidInput,
  InvalidData,
  WriteZero,
  StorageFull,
  InvalidFilename,
  Unsupported,
  UnexpectedEof,
  OutOfMemory,
  Other,
  // Host-only kinds.
  Interrupted,
  BrokenPipe,
  ReadOnlyFilesystem,
  CrossesDevices,
  FilesystemLoop,
  ResourceBusy,
  FileTooLarge,
};

// The description of the kind-only form ("entity not found", ...).
std::string_view io_error_kind_description(IoErrorKind kind);

// The kind's own name ("NotFound", "PermissionDenied", ...).
std::string_view io_error_kind_name(IoErrorKind kind);

// The kind the host's error code falls into.
IoErrorKind io_error_kind_of_os_code(int code);

class IoError {
 public:
  // A host failure: the kind follows from the code; the text is the host's
  // description of the code and " (os error N)".
  static IoError from_os(int code);
  static IoError with_message(IoErrorKind kind, std::string message) {
    return IoError(kind, Form::Message, 0, std::move(message));
  }
  static IoError from_kind(IoErrorKind kind) { return IoError(kind, Form::KindOnly, 0, {}); }

  IoErrorKind kind() const { return kind_; }
  std::optional<int> os_code() const {
    if (form_ == Form::Os) return code_;
    return std::nullopt;
  }
  // The owned message of the message form, if that is the form.
  const std::string* custom_message() const { return form_ == Form::Message ? &message_ : nullptr; }

  // The display text.
  std::string message() const;

  friend bool operator==(const IoError&, const IoError&) = default;

 private:
  enum class Form : std::uint8_t { KindOnly, Os, Message };
  IoError(IoErrorKind kind, Form form, int code, std::string message)
      : kind_(kind), form_(form), code_(code), message_(std::move(message)) {}

  IoErrorKind kind_;
  Form form_;
  int code_;
  std::string message_;
};

template <class T>
using IoResult = std::expected<T, IoError>;

enum class FsErrorKind : std::uint8_t {
  NotFound,
  PermissionDenied,
  AlreadyExists,
  InvalidInput,
  InvalidData,
  NotADirectory,
  IsADirectory,
  DirectoryNotEmpty,
  InvalidFilename,
  TooManySymlinks,
  Unsupported,
  StorageFull,
  OutOfMemory,
  PathNotUtf8,
  Other,
};

std::string_view fs_error_kind_text(FsErrorKind kind);
IoErrorKind fs_error_kind_to_io(FsErrorKind kind);

struct FsError {
  FsErrorKind kind = FsErrorKind::Other;
  std::optional<std::string> detail;
  std::optional<std::string> context;

  // "<kind text>[: detail][: context]"
  std::string message() const;
  IoError to_io_error() const;
  // The kind mapped back (unknown kinds become Other) with the error's text
  // as `detail`.
  static FsError from_io_error(const IoError& error);

  friend bool operator==(const FsError&, const FsError&) = default;
};

}  // namespace vq::fs
