// The nodes of the in-memory tree: files, directories and symbolic links,
// how new ones are stamped, and the metadata each kind reports.
#pragma once

#include <cstdint>
#include <memory>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include "vq/fs/time.hpp"
#include "vq/fs/traits.hpp"

namespace vq::fs {

// A value behind its own reader-writer lock.
template <class T>
struct Guarded {
  mutable std::shared_mutex lock;
  T value;
};

struct FileBuffer {
  std::vector<std::uint8_t> data;
  // Setters change this flag and `dos_attributes.readonly` together.
  bool readonly = false;
  std::uint32_t mode = 0644;
  TimePoint created{};
  TimePoint modified{};
  TimePoint accessed{};
  DosAttributes dos_attributes;
};

struct DirectoryNode;

// A hard link is a second directory entry holding the same file node; open
// handles hold further shares. Link counts are derived from those shares.
using SharedFile = std::shared_ptr<Guarded<FileBuffer>>;
using SharedDir = std::shared_ptr<Guarded<DirectoryNode>>;

// The target exactly as the link was made: neither normalised nor checked.
struct SymlinkNode {
  std::string target;
};

// Copying a node shares a file or directory and copies a link's target.
using NodeKind = std::variant<SharedFile, SharedDir, SymlinkNode>;

struct DirectoryNode {
  // Component keys (upper-case under case-folding flavours) to nodes.
  std::unordered_map<std::string, NodeKind> entries;
  std::uint32_t mode = 0755;
  TimePoint created{};
  TimePoint modified{};
  TimePoint accessed{};
  DosAttributes dos_attributes;
  // Set, under the directory's own lock, when it leaves the tree. A caller
  // that resolved its path before the removal and locks it only after must
  // not add entries nobody can reach again, nor charge their bytes to a
  // tree that no longer holds them.
  bool removed = false;

  DirectoryNode() = default;
  DirectoryNode(DirectoryNode&&) = default;
  DirectoryNode& operator=(DirectoryNode&&) = default;
  // Tears the subtree down with an explicit stack: a chain of nested
  // directories as deep as memory allows must not exhaust the call stack.
  ~DirectoryNode();
};

// A file holding `data` (taken over), its three times at `t`, mode 0644,
// not read-only, of the DOS attributes only `archive` set.
SharedFile new_file_buffer(std::vector<std::uint8_t> data, Timestamp t);

// An empty directory, its three times at `t`, mode 0755, of the DOS
// attributes only `directory` set.
SharedDir new_directory_node(Timestamp t);
// The same for a directory made without a clock: stamped with the epoch.
SharedDir new_directory_node_at_epoch();

// The metadata of `node`, which must be the query's own copy of the node: a
// file's link count is the number of its holders other than that copy (its
// directory entries and open handles). `now` stamps a symbolic link, which
// stores no times of its own. Takes the node's lock shared.
Metadata node_metadata(const NodeKind& node, Timestamp now);

}  // namespace vq::fs
