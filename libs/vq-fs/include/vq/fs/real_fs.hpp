// The host's file system behind the `FileSystem` interface (POSIX host).
//
// How host facts become the interface's records:
// - `Permissions::mode` is the real permission word (st_mode & 07777);
//   `readonly` is "the owner write bit is clear".
// - DOS attributes: `readonly` as above, `directory` for a directory,
//   `archive` for every entry that is neither a directory nor a symbolic
//   link; `hidden`, `system` and `volume_label` are never set, because the
//   host cannot store them, and requests to set them are refused.
// - Identity: `nlink`, `dev`, `ino` and `ctime` from the host's status
//   record; `created` from the birth time where the host reports one,
//   otherwise the Unix epoch.
// - Locks are whole-file flock(2) locks, so two handles of one process
//   conflict as two processes would.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "vq/fs/traits.hpp"

namespace vq::fs {

class RealFs final : public FileSystem {
 public:
  void fmt(std::string& sink) const override;
  bool is_host() const override { return true; }
  IoResult<std::vector<std::uint8_t>> read(const std::filesystem::path& path) const override;
  IoResult<std::string> read_to_string(const std::filesystem::path& path) const override;
  IoResult<void> write(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) const override;
  IoResult<std::uint64_t> copy(const std::filesystem::path& from, const std::filesystem::path& to) const override;
  IoResult<void> rename(const std::filesystem::path& from, const std::filesystem::path& to) const override;
  IoResult<void> remove_file(const std::filesystem::path& path) const override;
  IoResult<void> remove_dir(const std::filesystem::path& path) const override;
  // Never follows a symbolic link inside the tree; a link named by `path`
  // itself is removed as a link.
  IoResult<void> remove_dir_all(const std::filesystem::path& path) const override;
  IoResult<void> create_dir(const std::filesystem::path& path) const override;
  IoResult<void> create_dir_all(const std::filesystem::path& path) const override;
  bool exists(const std::filesystem::path& path) const override;
  IoResult<Metadata> metadata(const std::filesystem::path& path) const override;
  IoResult<Metadata> symlink_metadata(const std::filesystem::path& path) const override;
  // chmod to `mode`, with every write bit cleared when `readonly` is set and
  // the owner write bit set when it is clear.
  IoResult<void> set_permissions(const std::filesystem::path& path, const Permissions& permissions) const override;
  IoResult<std::vector<DirEntry>> read_dir(const std::filesystem::path& path) const override;
  IoResult<std::filesystem::path> canonicalize(const std::filesystem::path& path) const override;
  IoResult<DosAttributes> dos_attributes(const std::filesystem::path& path) const override;
  IoResult<void> set_dos_attributes(const std::filesystem::path& path, const DosAttributes& wanted) const override;
  IoResult<void> symlink_file(const std::filesystem::path& target, const std::filesystem::path& link) const override;
  IoResult<void> symlink_dir(const std::filesystem::path& target, const std::filesystem::path& link) const override;
  IoResult<std::filesystem::path> read_link(const std::filesystem::path& path) const override;
  IoResult<void> hard_link(const std::filesystem::path& target, const std::filesystem::path& link) const override;
  IoResult<FileHandlePtr> open(const std::filesystem::path& path, const OpenOptions& options) const override;
  IoResult<FileHandlePtr> create(const std::filesystem::path& path) const override;
  IoResult<FileHandlePtr> open_read(const std::filesystem::path& path) const override;
  // $TMPDIR when set and not empty, else /tmp.
  std::filesystem::path temp_dir() const override;
  IoResult<TempFileGuard> create_temp_file(const TempOptions& options) const override;
  IoResult<TempDirGuard> create_temp_dir(const TempOptions& options) const override;
};

std::shared_ptr<FileSystem> new_shared_real_fs();

// `truncate` is honoured only together with `write` (the in-memory file
// system does the same); without it an existing file is opened unchanged.
// At least one of `read`, `write` and `append` is required, and `create` or
// `create_new` need `write` or `append`; both are refused with InvalidInput.
IoResult<FileHandlePtr> real_fs_open(const std::filesystem::path& path, const OpenOptions& options);

class RealFileHandle final : public FileHandle {
 public:
  // Takes ownership of the open descriptor `fd`.
  RealFileHandle(int fd, std::filesystem::path path);
  RealFileHandle(const RealFileHandle&) = delete;
  RealFileHandle& operator=(const RealFileHandle&) = delete;
  ~RealFileHandle() override;

  IoResult<std::size_t> read(std::span<std::uint8_t> buffer) override;
  IoResult<std::size_t> write(std::span<const std::uint8_t> bytes) override;
  // Writes go straight to the host; nothing is buffered here.
  IoResult<void> flush() override;
  IoResult<std::uint64_t> seek(SeekPosition position) override;
  std::string debug_string() const override;
  IoResult<Metadata> metadata() const override;
  IoResult<void> set_len(std::uint64_t size) override;
  IoResult<void> sync_all() override;
  IoResult<void> sync_data() override;
  IoResult<void> try_lock() override;
  IoResult<void> try_lock_shared() override;
  IoResult<void> unlock() override;

  int fd() const { return fd_; }
  const std::filesystem::path& path() const { return path_; }

 private:
  int fd_;
  std::filesystem::path path_;
};

// The host's identity facts of an open file.
struct FileIdentity {
  std::uint64_t nlink = 1;
  std::uint64_t dev = 0;
  std::uint64_t ino = 0;
  std::uint32_t mode = 0;  // the full st_mode: type and permission bits
  TimePoint ctime{};
};

std::optional<FileIdentity> open_file_identity(const RealFileHandle& handle);

// Removes the entry at `path` only when it is not a directory and is still
// the file identified by (`dev`, `ino`); a symbolic link there is judged as
// itself, never followed. Returns whether it removed it; any host failure
// gives false. The check and the removal are two host calls: an entry
// swapped in between by another process could still be removed.
bool remove_if_same_file(const std::filesystem::path& path, std::uint64_t dev, std::uint64_t ino);

}  // namespace vq::fs
