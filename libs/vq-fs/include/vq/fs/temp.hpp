// Temporary-entry requests and the guards that own the entries they make.
// A guard removes its entry when it ends, unless the entry was kept, closed
// or moved to a final place first.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "vq/fs/error.hpp"

namespace vq::fs {

class FileSystem;

struct TempOptions {
  std::string prefix = "vq-fs-";
  std::string suffix;
  // Folder to create the entry in; absent means the file system's default.
  std::optional<std::filesystem::path> parent;
};

TempOptions default_temp_options();

// Refuses a prefix or suffix holding "/" or "\" (InvalidInput), so that a
// name hint can never steer the entry into another folder.
IoResult<void> check_temp_options(const TempOptions& options);

enum class TempKind : std::uint8_t { File, Dir };
std::string_view temp_kind_name(TempKind kind);  // "File", "Dir"

// A host temporary file; the guard holds the descriptor that made it.
struct HostTempPath {
  std::filesystem::path path;
};

// A host temporary directory.
struct HostTempDir {
  std::filesystem::path path;
};

// An entry of an in-memory file system; `fs` shares that file system, so the
// entry keeps it alive.
struct MemTempEntry {
  std::shared_ptr<FileSystem> fs;
  std::filesystem::path path;
  TempKind kind = TempKind::File;
};

// Variants in the order HostPath, HostDir, Mem.
using TempLocation = std::variant<HostTempPath, HostTempDir, MemTempEntry>;

// HostPath("/tmp/x"), HostDir("/tmp/x"), Mem { fs: ..., path: "...", kind: File }
std::string debug_string(const TempLocation& location);

// Shared mechanics of both guard kinds; `owned_kind` is the kind of entry a
// guard of this class is meant to own.
class TempGuard {
 public:
  TempGuard(const TempGuard&) = delete;
  TempGuard& operator=(const TempGuard&) = delete;

  const std::filesystem::path& path() const { return path_; }
  const std::optional<TempLocation>& location() const { return location_; }
  bool armed() const { return location_.has_value(); }

  // Disarms and returns the path the entry now has; the entry stays.
  IoResult<std::filesystem::path> keep();
  // Removes the entry now and reports the outcome; disarmed: does nothing.
  IoResult<void> close();
  // Moves the entry to `destination` (a host file there is replaced).
  IoResult<std::filesystem::path> persist(const std::filesystem::path& destination);

 protected:
  TempGuard(TempKind owned_kind, std::filesystem::path path, TempLocation location);
  TempGuard(TempGuard&& other) noexcept;
  TempGuard& operator=(TempGuard&& other) noexcept;
  ~TempGuard();

 private:
  void release_silently() noexcept;

  TempKind owned_kind_;
  std::filesystem::path path_;
  std::optional<TempLocation> location_;
};

class FileHandle;

class TempFileGuard final : public TempGuard {
 public:
  // `handle`: the open handle the file was created through. Two
  // constructors, not a default argument: a defaulted `unique_ptr` would need
  // `FileHandle` complete wherever this header is read.
  TempFileGuard(std::filesystem::path path, TempLocation location);
  TempFileGuard(std::filesystem::path path, TempLocation location, std::unique_ptr<FileHandle> handle);
  TempFileGuard(TempFileGuard&&) noexcept;
  TempFileGuard& operator=(TempFileGuard&&) noexcept;
  ~TempFileGuard();

  // Writes `bytes` through the handle the file was created through and
  // closes it; the file's name is never opened again. Once only: a second
  // call, or a guard made without a handle, is refused (InvalidInput).
  IoResult<void> write_whole(std::span<const std::uint8_t> bytes);

 private:
  std::unique_ptr<FileHandle> handle_;
};

class TempDirGuard final : public TempGuard {
 public:
  TempDirGuard(std::filesystem::path path, TempLocation location)
      : TempGuard(TempKind::Dir, std::move(path), std::move(location)) {}
  TempDirGuard(TempDirGuard&&) noexcept = default;
  TempDirGuard& operator=(TempDirGuard&&) noexcept = default;
  ~TempDirGuard() = default;
};

}  // namespace vq::fs
