// The file-system interface that every file access of the libraries and the
// tool goes through, the records that cross it, and the interface of an open
// file. `RealFs` (the host) and the in-memory file system implement it.
#pragma once

#include <fmt/core.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "vq/fs/error.hpp"
#include "vq/fs/temp.hpp"

namespace vq::fs {

using TimePoint = std::chrono::system_clock::time_point;

struct OpenOptions {
  bool read = false;
  bool write = false;
  bool append = false;  // also grants write access
  bool truncate = false;
  bool create = false;
  bool create_new = false;

  friend bool operator==(const OpenOptions&, const OpenOptions&) = default;
};

std::string debug_string(const OpenOptions& options);

struct Permissions {
  std::uint32_t mode = 0644;
  bool readonly = false;

  friend bool operator==(const Permissions&, const Permissions&) = default;
};

struct DosAttributes {
  bool readonly = false;
  bool hidden = false;
  bool system = false;
  bool volume_label = false;
  bool directory = false;
  bool archive = false;

  // The GEMDOS attribute byte: 0x01 readonly ... 0x20 archive, bits 6-7 zero.
  std::uint8_t to_byte() const;
  // Bits 6 and 7 are ignored.
  static DosAttributes from_byte(std::uint8_t byte);

  friend bool operator==(const DosAttributes&, const DosAttributes&) = default;
};

std::string debug_string(const DosAttributes& attributes);

struct Metadata {
  Permissions permissions;
  std::uint64_t len = 0;
  TimePoint modified{};
  TimePoint accessed{};
  TimePoint created{};
  std::uint64_t nlink = 1;
  std::uint64_t dev = 0;
  std::uint64_t ino = 0;
  TimePoint ctime{};
  DosAttributes dos_attributes;
  // Exactly one of the three is set.
  bool is_dir = false;
  bool is_file = false;
  bool is_symlink = false;
};

struct DirEntry {
  std::filesystem::path path;  // the listed directory joined with the name
  std::string file_name;       // valid UTF-8 (lossy)
  Metadata metadata;           // final link not followed
};

inline std::filesystem::path dir_entry_path(const DirEntry& entry) { return entry.path; }
inline std::string dir_entry_file_name(const DirEntry& entry) { return entry.file_name; }

class SeekPosition {
 public:
  enum class Whence : std::uint8_t { Start, End, Current };

  static SeekPosition start(std::uint64_t offset) { return {Whence::Start, offset, 0}; }
  static SeekPosition end(std::int64_t offset) { return {Whence::End, 0, offset}; }
  static SeekPosition current(std::int64_t offset) { return {Whence::Current, 0, offset}; }

  Whence whence() const { return whence_; }
  std::uint64_t start_offset() const { return start_; }
  std::int64_t relative_offset() const { return relative_; }

 private:
  SeekPosition(Whence whence, std::uint64_t start, std::int64_t relative)
      : whence_(whence), start_(start), relative_(relative) {}
  Whence whence_;
  std::uint64_t start_;
  std::int64_t relative_;
};

// An open file. Implementations supply the four stream primitives and the
// seven file operations; everything else is derived from them here.
// Vectored reads and writes and partly initialised buffers are folded into
// `read` and `write`.
class FileHandle {
 public:
  virtual ~FileHandle() = default;

  // Stream primitives.
  virtual IoResult<std::size_t> read(std::span<std::uint8_t> buffer) = 0;
  virtual IoResult<std::size_t> write(std::span<const std::uint8_t> bytes) = 0;
  virtual IoResult<void> flush() = 0;
  // The new position from the start.
  virtual IoResult<std::uint64_t> seek(SeekPosition position) = 0;

  virtual std::string debug_string() const = 0;

  // File operations.
  virtual IoResult<Metadata> metadata() const = 0;
  virtual IoResult<void> set_len(std::uint64_t size) = 0;
  virtual IoResult<void> sync_all() = 0;
  virtual IoResult<void> sync_data() = 0;
  // Without waiting; WouldBlock "would block" when another holder prevents it.
  virtual IoResult<void> try_lock() = 0;
  virtual IoResult<void> try_lock_shared() = 0;
  virtual IoResult<void> unlock() = 0;

  // Derived reading: the rest of the file appended; the count appended.
  IoResult<std::size_t> read_to_end(std::vector<std::uint8_t>& out);
  // InvalidData "stream did not contain valid UTF-8" leaves `out` unchanged.
  IoResult<std::size_t> read_to_string(std::string& out);
  // UnexpectedEof "failed to fill whole buffer" when the file ends early.
  IoResult<void> read_exact(std::span<std::uint8_t> buffer);

  // Derived writing: WriteZero "failed to write whole buffer" when a write
  // accepts nothing.
  IoResult<void> write_all(std::span<const std::uint8_t> bytes);
  IoResult<void> write_all(std::span<const std::span<const std::uint8_t>> buffers);
  template <class... Args>
  IoResult<void> write_fmt(fmt::format_string<Args...> format, Args&&... args) {
    return write_text(fmt::vformat(format, fmt::make_format_args(args...)));
  }

  // Derived positioning.
  IoResult<void> rewind();
  // The length; the position is left where it was.
  IoResult<std::uint64_t> stream_len();
  IoResult<std::uint64_t> stream_position();
  IoResult<void> seek_relative(std::int64_t offset);

 protected:
  FileHandle() = default;

 private:
  IoResult<void> write_text(const std::string& text);
};

using FileHandlePtr = std::unique_ptr<FileHandle>;

// The order of the virtual functions is the order of the interface's
// dispatch table; every implementation keeps it.
class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // 1: appends the debug description to `sink`.
  virtual void fmt(std::string& sink) const = 0;
  virtual bool is_host() const = 0;
  virtual IoResult<std::vector<std::uint8_t>> read(const std::filesystem::path& path) const = 0;
  virtual IoResult<std::string> read_to_string(const std::filesystem::path& path) const = 0;
  // Creates the file or cuts an existing one to length 0, then writes all bytes.
  virtual IoResult<void> write(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) const = 0;
  // The number of bytes copied.
  virtual IoResult<std::uint64_t> copy(const std::filesystem::path& from, const std::filesystem::path& to) const = 0;
  virtual IoResult<void> rename(const std::filesystem::path& from, const std::filesystem::path& to) const = 0;
  virtual IoResult<void> remove_file(const std::filesystem::path& path) const = 0;
  virtual IoResult<void> remove_dir(const std::filesystem::path& path) const = 0;
  virtual IoResult<void> remove_dir_all(const std::filesystem::path& path) const = 0;
  virtual IoResult<void> create_dir(const std::filesystem::path& path) const = 0;
  virtual IoResult<void> create_dir_all(const std::filesystem::path& path) const = 0;
  // Never fails: any error counts as absence.
  virtual bool exists(const std::filesystem::path& path) const = 0;
  virtual IoResult<Metadata> metadata(const std::filesystem::path& path) const = 0;
  virtual IoResult<Metadata> symlink_metadata(const std::filesystem::path& path) const = 0;
  virtual IoResult<void> set_permissions(const std::filesystem::path& path, const Permissions& permissions) const = 0;
  // Without "." and ".."; the order is the implementation's.
  virtual IoResult<std::vector<DirEntry>> read_dir(const std::filesystem::path& path) const = 0;
  virtual IoResult<std::filesystem::path> canonicalize(const std::filesystem::path& path) const = 0;
  virtual IoResult<DosAttributes> dos_attributes(const std::filesystem::path& path) const = 0;
  // Refuses with Unsupported what the implementation cannot represent.
  virtual IoResult<void> set_dos_attributes(const std::filesystem::path& path, const DosAttributes& wanted) const = 0;
  virtual IoResult<void> symlink_file(const std::filesystem::path& target, const std::filesystem::path& link) const = 0;
  virtual IoResult<void> symlink_dir(const std::filesystem::path& target, const std::filesystem::path& link) const = 0;
  virtual IoResult<std::filesystem::path> read_link(const std::filesystem::path& path) const = 0;
  virtual IoResult<void> hard_link(const std::filesystem::path& target, const std::filesystem::path& link) const = 0;
  virtual IoResult<FileHandlePtr> open(const std::filesystem::path& path, const OpenOptions& options) const = 0;
  // `open` with {write, create, truncate}.
  virtual IoResult<FileHandlePtr> create(const std::filesystem::path& path) const = 0;
  // `open` with {read}.
  virtual IoResult<FileHandlePtr> open_read(const std::filesystem::path& path) const = 0;
  // Never fails.
  virtual std::filesystem::path temp_dir() const = 0;
  virtual IoResult<TempFileGuard> create_temp_file(const TempOptions& options) const = 0;
  virtual IoResult<TempDirGuard> create_temp_dir(const TempOptions& options) const = 0;

 protected:
  FileSystem() = default;
};

std::string debug_string(const FileSystem& fs);

// The fixed option sets of the `create` and `open_read` slots.
inline constexpr OpenOptions kCreateOptions{.write = true, .truncate = true, .create = true};
inline constexpr OpenOptions kOpenReadOptions{.read = true};

}  // namespace vq::fs
