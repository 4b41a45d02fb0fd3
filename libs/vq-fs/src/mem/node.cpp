#include "vq/fs/mem/node.hpp"

#include <mutex>
#include <new>

namespace vq::fs {

DirectoryNode::~DirectoryNode() {
  // A destructor may not throw: when the list itself finds no memory, what
  // is left of the subtree goes the plain way, each directory destroying
  // its entries in turn (the list's directories first, as it unwinds).
  try {
    std::vector<SharedDir> pending;
    const auto take_children = [&pending](std::unordered_map<std::string, NodeKind>& map) {
      for (auto& [key, node] : map) {
        if (auto* dir = std::get_if<SharedDir>(&node)) pending.push_back(std::move(*dir));
      }
      map.clear();
    };
    take_children(entries);
    while (!pending.empty()) {
      SharedDir dir = std::move(pending.back());
      pending.pop_back();
      // Only the last holder empties a directory; any other holder keeps the
      // subtree alive and tears it down the same way when it lets go.
      if (dir.use_count() == 1) take_children(dir->value.entries);
    }
  } catch (const std::bad_alloc&) {
  }
}

SharedFile new_file_buffer(std::vector<std::uint8_t> data, Timestamp t) {
  auto node = std::make_shared<Guarded<FileBuffer>>();
  FileBuffer& file = node->value;
  file.data = std::move(data);
  file.created = file.modified = file.accessed = timestamp_to_system_time(t);
  file.dos_attributes.archive = true;
  return node;
}

SharedDir new_directory_node(Timestamp t) {
  auto node = std::make_shared<Guarded<DirectoryNode>>();
  DirectoryNode& dir = node->value;
  dir.created = dir.modified = dir.accessed = timestamp_to_system_time(t);
  dir.dos_attributes.directory = true;
  return node;
}

SharedDir new_directory_node_at_epoch() { return new_directory_node(Timestamp{0, 0}); }

Metadata node_metadata(const NodeKind& node, Timestamp now) {
  Metadata m;
  if (const auto* file = std::get_if<SharedFile>(&node)) {
    std::shared_lock lock((*file)->lock);
    const FileBuffer& f = (*file)->value;
    m.permissions = Permissions{f.mode, f.readonly};
    m.len = f.data.size();
    m.created = f.created;
    m.modified = f.modified;
    m.accessed = f.accessed;
    m.nlink = static_cast<std::uint64_t>(file->use_count() - 1);
    m.dos_attributes = f.dos_attributes;
    m.dos_attributes.readonly = f.readonly;
    m.is_file = true;
  } else if (const auto* dir = std::get_if<SharedDir>(&node)) {
    std::shared_lock lock((*dir)->lock);
    const DirectoryNode& d = (*dir)->value;
    m.permissions = Permissions{d.mode, d.dos_attributes.readonly};
    m.len = 0;
    m.created = d.created;
    m.modified = d.modified;
    m.accessed = d.accessed;
    std::uint64_t subdirs = 0;
    for (const auto& [key, child] : d.entries) subdirs += std::holds_alternative<SharedDir>(child) ? 1 : 0;
    m.nlink = 2 + subdirs;
    m.dos_attributes = d.dos_attributes;
    m.is_dir = true;
  } else {
    const TimePoint at = timestamp_to_system_time(now);
    m.permissions = Permissions{0777, false};
    m.len = 0;
    m.created = m.modified = m.accessed = at;
    m.nlink = 1;
    m.dos_attributes = DosAttributes{};
    m.is_symlink = true;
  }
  m.dev = 0;
  m.ino = 0;
  m.ctime = m.modified;
  return m;
}

}  // namespace vq::fs
