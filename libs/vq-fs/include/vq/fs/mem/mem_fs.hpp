// The in-memory file system: a tree of nodes behind the `FileSystem`
// interface, with a path flavour, a current directory, a fault injector with
// storage accounting and a clock; and the path machinery that turns a
// caller's path into a node.
//
// Resolved paths are built from component keys joined with a backslash after
// the first component ("/A\B" for "/a/b" under a case-folding flavour, "/a\b"
// under POSIX): callers see this form in every flavour.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vq/fs/error.hpp"
#include "vq/fs/flavor.hpp"
#include "vq/fs/mem/fault.hpp"
#include "vq/fs/mem/handle.hpp"
#include "vq/fs/mem/node.hpp"
#include "vq/fs/temp.hpp"
#include "vq/fs/time.hpp"
#include "vq/fs/traits.hpp"

namespace vq::fs {

class FileSystem;

// Removes `path` from `fs` without consulting its fault injector: a directory
// tree when `directory` is true, a file (or a link) otherwise. Temporary-entry
// guards clean up through it, so that an injected fault can never leave
// their entries behind; a file system without a fault injector (the host)
// removes the entry in its ordinary way.
IoResult<void> remove_path(const FileSystem& fs, const std::filesystem::path& path, bool directory);

// ---- path rules of the tree -------------------------------------------------
//
// A drive ("D:", either case) is a prefix. A path is absolute when a prefix
// and a separator open it: "/x" has a root but no prefix and is not.

// The key under which `segment` is stored: ASCII a-z upper-cased under a
// case-folding flavour, unchanged under POSIX.
std::string component_key(PathFlavor flavor, std::string_view segment);

// `addition` when it starts with a prefix; the base's prefix followed by an
// addition that starts with a separator; otherwise base, "\" and addition,
// the backslash left out after an empty base, a trailing separator or a bare
// prefix.
std::string mem_join(std::string_view base, std::string_view addition);

// The path without its last component; absent for a root alone, a bare
// prefix and an empty path.
std::optional<std::string> mem_parent(std::string_view path);

// `path` joined to `current_dir` unless it starts with a drive or is
// absolute, with separators unified to "/", "." dropped and runs of
// separators folded. ".." is applied under a drive ("D:/FOO/../BAR" is
// "D:/BAR") and kept otherwise: the tree resolves it, since a link may stand
// before it.
std::string normalize_path(PathFlavor flavor, std::string_view current_dir, std::string_view path);

// The component keys of `path`: no root, no ".", ".." kept, a drive as a key
// of its own ("D:/AUTO" gives "D:" and "AUTO").
std::vector<std::string> split_components(PathFlavor flavor, std::string_view path);

// The bytes held by the files below `dir`, links counting nothing. Walks with
// an explicit stack and takes each node's lock shared while it reads it.
std::uint64_t subtree_bytes(const SharedDir& dir);

// A node and the resolved path it was reached by.
struct Resolved {
  NodeKind node;
  std::string path;
};

// The directory that holds an entry, its resolved path, and the entry's key.
struct ResolvedParent {
  std::string parent_path;
  SharedDir dir;
  std::string key;
};

class MemFs final : public FileSystem {
 public:
  // The longest chain of symbolic links that resolution follows.
  static constexpr unsigned kMaxLinkDepth = 32;
  // How many trailing ".." a parent resolution works through.
  static constexpr int kMaxTrailingParentPasses = 64;

  // POSIX paths and the system clock.
  MemFs();
  explicit MemFs(PathFlavor flavor);
  MemFs(PathFlavor flavor, std::shared_ptr<Clock> clock);
  static MemFs new_mem_fs() { return MemFs(); }
  static MemFs with_flavor(PathFlavor flavor) { return MemFs(flavor); }
  static MemFs with_flavor_and_clock(PathFlavor flavor, std::shared_ptr<Clock> clock) {
    return MemFs(flavor, std::move(clock));
  }
  MemFs(const MemFs&) = delete;
  MemFs& operator=(const MemFs&) = delete;
  ~MemFs() override = default;

  // ---- state ----------------------------------------------------------------
  const SharedDir& root() const { return root_; }
  PathFlavor flavor() const { return flavor_; }
  const std::shared_ptr<FaultInjector>& fault() const { return fault_; }
  const std::shared_ptr<Clock>& clock() const { return clock_; }

  std::string current_dir_path() const;
  // `normalize_path` against the current directory; never fails.
  std::string absolute_path(std::string_view path) const;
  // Follows a final link; stores the normalised path as given, not the
  // path the links lead to. NotADirectory "Cannot set CWD to a
  // non-directory" for anything but a directory.
  IoResult<void> set_current_dir(std::string_view path) const;
  Timestamp clock_now() const { return clock_->now(); }
  void set_capacity_limit(std::uint64_t bytes) const { fault_->set_capacity_limit(bytes); }
  void reset_faults() const { fault_->reset(); }

  // ---- resolution -----------------------------------------------------------
  // `path` normalised against the current directory and walked from the root.
  // Links met on the way are followed, the final one only with
  // `follow_final`; more than `kMaxLinkDepth` links on one way fail with
  // Other "Too many levels of symbolic links". Operations start at depth 0.
  IoResult<Resolved> resolve_path(std::string_view path, bool follow_final, unsigned depth) const;
  // For a normalised `path`. The root itself fails with InvalidInput
  // "Cannot perform operation on root directory".
  IoResult<ResolvedParent> resolve_parent(std::string_view path) const;
  IoResult<std::pair<SharedDir, std::string>> resolve_parent_dir(std::string_view path) const;
  // The normalised path that a write to `path` lands on once final links are
  // followed: a dangling link gives its target's path, a missing name the
  // path itself.
  IoResult<std::string> resolve_write_target(std::string_view path) const;

  // ---- removal, open and duplication -------------------------------------
  // A file or a link (never followed); a directory is refused. The file's
  // whole length leaves the used bytes even while another hard link keeps
  // its contents.
  IoResult<void> remove_file_entry(std::string_view path, bool consult_faults) const;
  // A directory with its whole subtree, or a link (never followed); a file is
  // refused.
  IoResult<void> remove_dir_entry(std::string_view path, bool consult_faults) const;
  // The removal bodies without the fault injector, as temporary-entry guards
  // clean up: a directory tree when `directory` is true.
  IoResult<void> remove_path(std::string_view path, bool directory) const;
  // Sets a file's read-only flag and attribute together, following links;
  // InvalidInput "Not a regular file" for anything else.
  IoResult<void> set_file_readonly(std::string_view path, bool readonly) const;
  // Opens or creates a file as `options` say; a final link leads to the
  // path a write lands on. Permissions to read and write are the handle's
  // to check.
  IoResult<std::unique_ptr<MemFileHandle>> open_file(std::string_view path, const OpenOptions& options) const;
  // A separate file system with the same tree, current directory, flavour
  // and clock; entries that share a file here get files of their own there.
  // Its fault injector is new: no rules, no limit, its used bytes the total
  // of the copied files.
  std::unique_ptr<MemFs> duplicate() const;
  // Another handle on this very file system, not a copy: tree, current
  // directory, fault injector, clock and namespace lock are shared, so a
  // change through either handle is seen through the other.
  std::shared_ptr<MemFs> share() const;

  // ---- FileSystem ---------------------------------------------------------
  void fmt(std::string& sink) const override;
  bool is_host() const override { return false; }
  IoResult<std::vector<std::uint8_t>> read(const std::filesystem::path& path) const override;
  IoResult<std::string> read_to_string(const std::filesystem::path& path) const override;
  IoResult<void> write(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) const override;
  IoResult<std::uint64_t> copy(const std::filesystem::path& from, const std::filesystem::path& to) const override;
  IoResult<void> rename(const std::filesystem::path& from, const std::filesystem::path& to) const override;
  IoResult<void> remove_file(const std::filesystem::path& path) const override;
  IoResult<void> remove_dir(const std::filesystem::path& path) const override;
  IoResult<void> remove_dir_all(const std::filesystem::path& path) const override;
  IoResult<void> create_dir(const std::filesystem::path& path) const override;
  IoResult<void> create_dir_all(const std::filesystem::path& path) const override;
  bool exists(const std::filesystem::path& path) const override;
  IoResult<Metadata> metadata(const std::filesystem::path& path) const override;
  IoResult<Metadata> symlink_metadata(const std::filesystem::path& path) const override;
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
  // The flavour's temporary root.
  std::filesystem::path temp_dir() const override;
  IoResult<TempFileGuard> create_temp_file(const TempOptions& options) const override;
  IoResult<TempDirGuard> create_temp_dir(const TempOptions& options) const override;

 private:
  struct ShareTag {};
  MemFs(const MemFs& other, ShareTag);
  IoResult<Metadata> metadata_of(const std::filesystem::path& path, bool follow_final) const;
  // The steps every removal and open begins with: the flavour check, the
  // fault check when asked, and the parent of the normalised path.
  IoResult<ResolvedParent> entry_prologue(std::string_view path, FaultOp op, bool consult_faults) const;

  SharedDir root_;
  PathFlavor flavor_;
  std::shared_ptr<Guarded<std::string>> current_dir_;
  std::shared_ptr<FaultInjector> fault_;
  std::shared_ptr<Clock> clock_;
  // Serialises the operations that change two directories at once.
  std::shared_ptr<std::mutex> ns_lock_;
};

// The entry moves under a rename, both directories locked exclusively by the
// caller, which has ruled out moving a directory into itself. A file or link
// replaces a file or link, a directory replaces an empty directory; bytes of
// what is replaced leave the used bytes.
IoResult<void> move_entry_within(const std::string& from_key, const std::string& to_key, Guarded<DirectoryNode>& dir,
                                 FaultInjector& fault);
IoResult<void> move_entry_between(Guarded<DirectoryNode>& from_dir, const std::string& from_key,
                                  const std::string& to_key, Guarded<DirectoryNode>& to_dir, FaultInjector& fault);

// ---- temporary entries --------------------------------------------------------

// Numbers the temporary names of every in-memory file system of the process;
// each naming attempt takes one value.
std::atomic<std::uint64_t>& temp_name_counter();

// The name of a temporary entry for counter value `n`: prefix, number and
// suffix as given; under strict 8.3 names a GEMDOS name built from their
// letters, digits, "_" and "-", upper-cased, the number always whole.
IoResult<std::string> make_temp_name(PathFlavor flavor, const TempOptions& options, std::uint64_t n);

// Makes an empty file or directory with a fresh name in `options.parent`,
// or in the flavour's temporary root, made first when missing. Gives up
// after 16 names that are taken.
IoResult<MemTempEntry> create_mem_temp(const MemFs& fs, const TempOptions& options, TempKind kind);

// Shared in-memory file systems with the system clock: Atari (8.3 names and
// drive letters both enforced) and POSIX.
std::shared_ptr<FileSystem> shared_atari_mem_fs();
std::shared_ptr<FileSystem> shared_posix_mem_fs();

}  // namespace vq::fs
