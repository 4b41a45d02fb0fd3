/*
 * Keeps a file tree in memory behind the FileSystem calls. A path is normalised against the
 * current directory, split into keys and walked from the root by resolve_path, which follows
 * links. Calls that add or take out an entry find its directory first, then lock that directory
 * and look the key up again, since the tree may have changed in between. Nodes are shared pointers
 * with a lock apiece, and a directory is locked before what lies below it. A removed directory is
 * marked, so that a thread still holding it cannot add entries, and file sizes are reported to the
 * fault injector.
 */
#include "vq/fs/mem/mem_fs.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <functional>
#include <mutex>
#include <shared_mutex>
#include <span>

#include "vq/base/ascii.hpp"
#include "vq/base/text.hpp"
#include "vq/fs/path.hpp"
#include "vq/fs/traits.hpp"

namespace vq::fs {

// For a MemFs this takes the route that consults no fault rules, so the removal neither fails
// through a Delete rule nor adds to its hit count. Other file systems are called through their
// ordinary interface.
IoResult<void> remove_path(const FileSystem& fs, const std::filesystem::path& path, bool directory) {
  if (const auto* mem = dynamic_cast<const MemFs*>(&fs)) return mem->remove_path(path.native(), directory);
  return directory ? fs.remove_dir_all(path) : fs.remove_file(path);
}

namespace {

bool is_drive(std::string_view s) { return s.size() == 2 && starts_with_drive(s); }
// A drive and a separator are both needed, as in "C:/a". A path such as "/a" is not absolute by
// this test; callers pass it to mem_join, which drops the base's directories for it.
bool is_absolute(std::string_view s) { return s.size() >= 3 && starts_with_drive(s) && is_path_separator(s[2]); }
bool ends_in_separator(std::string_view s) { return !s.empty() && is_path_separator(s.back()); }

IoError error(IoErrorKind kind, std::string message) { return IoError::with_message(kind, std::move(message)); }

IoError too_many_links() { return error(IoErrorKind::Other, "Too many levels of symbolic links"); }

// One element of a path broken up for normalisation.
struct Element {
  enum class Kind : std::uint8_t { Prefix, Root, Current, Parent, Name };
  Kind kind;
  // A view into the text given to break_up, so that text must outlive the element.
  std::string_view text;

  bool is_drive_like() const { return kind == Kind::Prefix || (kind == Kind::Name && is_drive(text)); }
};

// "C:/a//b/." gives Prefix "C:", Root, Name "a", Name "b", Current. Root is noted without moving
// on, as the loop skips separators anyway, and runs of them or a trailing one yield no element.
std::vector<Element> break_up(std::string_view text) {
  std::vector<Element> out;
  std::size_t i = 0;
  if (starts_with_drive(text)) {
    out.push_back({Element::Kind::Prefix, text.substr(0, 2)});
    i = 2;
  }
  if (i < text.size() && is_path_separator(text[i])) out.push_back({Element::Kind::Root, "/"});
  while (i < text.size()) {
    while (i < text.size() && is_path_separator(text[i])) ++i;
    std::size_t end = i;
    while (end < text.size() && !is_path_separator(text[end])) ++end;
    const std::string_view piece = text.substr(i, end - i);
    i = end;
    if (piece.empty()) continue;
    if (piece == ".") {
      out.push_back({Element::Kind::Current, piece});
    } else if (piece == "..") {
      out.push_back({Element::Kind::Parent, piece});
    } else {
      out.push_back({Element::Kind::Name, piece});
    }
  }
  return out;
}

void append_component(std::string& out, std::string_view name) {
  if (!ends_in_separator(out)) out += '/';
  out += name;
}

}  // namespace

// ---- path rules ---------------------------------------------------------------

std::string component_key(PathFlavor flavor, std::string_view segment) {
  std::string key(segment);
  // Entries are stored under these keys, so with folding "readme.txt" and "README.TXT" are one
  // entry, listed in upper case. Lookups and insertions must both use the key, or the same name
  // would be missed.
  if (flavor.folds_case()) {
    for (char& c : key) c = ascii_upper(c);
  }
  return key;
}

namespace {

// Join that extends `base` where it stands, so that a walk down a deep path
// does not copy the whole path at every level.
void join_in_place(std::string& base, std::string_view addition) {
  // An addition with its own drive replaces the base. One that starts with a separator keeps just
  // the base's drive: "C:/a" with "/b" gives "C:/b", and "/a" with "/b" gives "/b".
  if (starts_with_drive(addition)) {
    base.assign(addition);
  } else if (!addition.empty() && is_path_separator(addition[0])) {
    base.resize(starts_with_drive(base) ? 2 : 0);
    base += addition;
  } else {
    // No separator goes after an empty base, after one that already ends in a separator, or after
    // a bare drive, so "C:" with "a" stays "C:a", relative to the drive.
    if (!base.empty() && !ends_in_separator(base) && !is_drive(base)) base += '\\';
    base += addition;
  }
}

}  // namespace

std::string mem_join(std::string_view base, std::string_view addition) {
  std::string out(base);
  join_in_place(out, addition);
  return out;
}

// Works on the text alone and follows no links. "/a/b/" gives "/a", "/a" gives "/", and "/" gives
// nothing, which callers turn back into "/" so that the root is its own parent.
std::optional<std::string> mem_parent(std::string_view path) {
  std::size_t body = starts_with_drive(path) ? 2 : 0;
  while (body < path.size() && is_path_separator(path[body])) ++body;
  std::size_t end = path.size();
  while (end > body && is_path_separator(path[end - 1])) --end;
  if (end == body) return std::nullopt;  // a root alone, a bare prefix or nothing
  std::size_t cut = end;
  while (cut > body && !is_path_separator(path[cut - 1])) --cut;
  // One name stood after the root, so the root is returned with its separator: "C:/a" gives "C:/".
  // A lone relative name gives an empty string.
  if (cut == body) return std::string(path.substr(0, body));
  --cut;
  while (cut > body && is_path_separator(path[cut - 1])) --cut;
  return std::string(path.substr(0, cut));
}

// "." is dropped for both forms of path, but ".." is treated differently. With a drive it takes
// away the name before it, so "C:/a/../b" becomes "C:/b". Without one it is kept, so "/a/../b"
// stays as it is and resolve_path can step up from wherever a link "a" has led. Dropping it here
// would change which directory such a path reaches.
std::string normalize_path(PathFlavor flavor, std::string_view current_dir, std::string_view path) {
  std::string text = utf8_lossy(path);
  if (flavor.kind() != PathFlavor::Kind::Posix) {
    for (char& c : text) {
      if (c == '\\') c = '/';
    }
  }
  // Text with a drive is used as it is. The rest, "/a" included, goes through mem_join, which also
  // supplies the current directory's drive when there is one.
  const std::string working =
      (starts_with_drive(text) || is_absolute(text)) ? std::move(text) : mem_join(current_dir, text);

  std::vector<Element> list;
  for (const Element& e : break_up(working)) {
    switch (e.kind) {
      case Element::Kind::Prefix:
        list.clear();
        list.push_back(e);
        break;
      case Element::Kind::Root: {
        const bool keep_first = !list.empty() && list.front().is_drive_like();
        list.resize(keep_first ? 1 : 0);
        list.push_back(e);
        break;
      }
      case Element::Kind::Current: break;
      case Element::Kind::Parent:
      case Element::Kind::Name: list.push_back(e); break;
    }
  }
  if (list.empty()) return "/";

  std::string out;
  if (list.front().is_drive_like()) {
    out = list.front().text;
    std::vector<std::string_view> names;
    bool rooted = false;
    for (std::size_t i = 1; i < list.size(); ++i) {
      switch (list[i].kind) {
        case Element::Kind::Root:
          names.clear();
          rooted = true;
          break;
        case Element::Kind::Parent:
          if (!names.empty()) names.pop_back();
          break;
        case Element::Kind::Name: names.push_back(list[i].text); break;
        case Element::Kind::Prefix:
        case Element::Kind::Current: break;
      }
    }
    // The separator is added here only when no name follows, since append_component brings its
    // own. So "C:/" stays "C:/", "C:" stays "C:", and "C:a" comes out as "C:/a".
    if (rooted && names.empty()) out += '/';
    for (std::string_view name : names) append_component(out, name);
    return out;
  }
  out = list.front().text;
  for (std::size_t i = 1; i < list.size(); ++i) {
    switch (list[i].kind) {
      case Element::Kind::Root: out = "/"; break;
      case Element::Kind::Parent:
      case Element::Kind::Name: append_component(out, list[i].text); break;
      case Element::Kind::Prefix:
      case Element::Kind::Current: break;
    }
  }
  return out.empty() ? "/" : out;
}

// The keys resolve_path walks by. A drive is not special here: "C:/a" gives a first key for "C:",
// so a drive is an ordinary directory below the root. Empty pieces and "." are left out, while
// ".." is kept as it stands for the walk to deal with.
std::vector<std::string> split_components(PathFlavor flavor, std::string_view raw) {
  const std::string text = utf8_lossy(raw);
  std::vector<std::string> keys;
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t end = i;
    while (end < text.size() && !is_path_separator(text[end])) ++end;
    const std::string_view piece = std::string_view(text).substr(i, end - i);
    i = end + 1;
    if (piece.empty() || piece == ".") continue;
    keys.push_back(piece == ".." ? std::string(piece) : component_key(flavor, piece));
  }
  return keys;
}

namespace {

// The bytes a subtree's files hold. With `detach` the subtree is leaving the
// tree: each directory is locked exclusively in turn, parent before child as
// every removal does, and marked removed, so a writer that locked one first
// has its bytes counted here and one that locks it after sees the mark.
std::uint64_t walk_subtree_bytes(const SharedDir& dir, bool detach) {
  std::uint64_t total = 0;
  // An explicit stack instead of recursion, so the depth of the tree does not matter. It holds
  // shared pointers, which keep a directory alive between being queued and being visited, when its
  // parent's lock is no longer held.
  std::vector<SharedDir> pending{dir};
  while (!pending.empty()) {
    const SharedDir at = std::move(pending.back());
    pending.pop_back();
    std::shared_lock reading(at->lock, std::defer_lock);
    std::unique_lock marking(at->lock, std::defer_lock);
    if (detach) {
      marking.lock();
      at->value.removed = true;
    } else {
      reading.lock();
    }
    for (const auto& [key, node] : at->value.entries) {
      if (const auto* file = std::get_if<SharedFile>(&node)) {
        std::shared_lock file_lock((*file)->lock);
        total += (*file)->value.data.size();
      } else if (const auto* sub = std::get_if<SharedDir>(&node)) {
        pending.push_back(*sub);
      }
    }
  }
  return total;
}

std::uint64_t detach_subtree(const SharedDir& dir) { return walk_subtree_bytes(dir, true); }

IoError removed_directory() { return error(IoErrorKind::NotFound, "Directory not found"); }

}  // namespace

// Counts without marking. The total is not one moment's picture, since directories are locked one
// by one.
std::uint64_t subtree_bytes(const SharedDir& dir) { return walk_subtree_bytes(dir, false); }

// ---- construction and state -------------------------------------------------

MemFs::MemFs() : MemFs(PathFlavor::posix()) {}

MemFs::MemFs(PathFlavor flavor) : MemFs(flavor, new_system_clock()) {}

// Members are initialised in the order of their declaration, so root_ must be declared ahead of
// clock_: it reads the time from `clock`, which clock_ then moves away.
MemFs::MemFs(PathFlavor flavor, std::shared_ptr<Clock> clock)
    : root_(new_directory_node(clock->now())),
      flavor_(flavor),
      current_dir_(std::make_shared<Guarded<std::string>>()),
      fault_(std::make_shared<FaultInjector>()),
      clock_(std::move(clock)),
      ns_lock_(std::make_shared<std::mutex>()) {
  current_dir_->value = "/";
}

// Everything but the flavor is shared by pointer, so a change of the current directory, a fault
// rule or a file made through one object shows in the other. Sharing ns_lock_ makes renames
// through either object wait for each other.
MemFs::MemFs(const MemFs& other, ShareTag)
    : root_(other.root_),
      flavor_(other.flavor_),
      current_dir_(other.current_dir_),
      fault_(other.fault_),
      clock_(other.clock_),
      ns_lock_(other.ns_lock_) {}

// The result holds the tree itself, so it stays usable after the object it came from is destroyed.
std::shared_ptr<MemFs> MemFs::share() const { return std::shared_ptr<MemFs>(new MemFs(*this, ShareTag{})); }

std::shared_ptr<FileSystem> shared_atari_mem_fs() {
  return std::make_shared<MemFs>(PathFlavor::atari_tos(true, true));
}

std::shared_ptr<FileSystem> shared_posix_mem_fs() { return std::make_shared<MemFs>(PathFlavor::posix()); }

std::string MemFs::current_dir_path() const {
  std::shared_lock lock(current_dir_->lock);
  return current_dir_->value;
}

std::string MemFs::absolute_path(std::string_view path) const {
  return normalize_path(flavor_, current_dir_path(), path);
}

// The path is resolved only to prove that it leads to a directory. What is stored is the
// normalised text with its links unresolved, so a later call that uses a relative path walks it
// afresh, and fails if the directory has gone by then.
IoResult<void> MemFs::set_current_dir(std::string_view path) const {
  auto resolved = resolve_path(path, true, 0);
  if (!resolved) return std::unexpected(resolved.error());
  if (!std::holds_alternative<SharedDir>(resolved->node)) {
    return std::unexpected(error(IoErrorKind::NotADirectory, "Cannot set CWD to a non-directory"));
  }
  std::string normal = absolute_path(path);
  std::unique_lock lock(current_dir_->lock);
  current_dir_->value = std::move(normal);
  return {};
}

// ---- resolution ---------------------------------------------------------------

IoResult<Resolved> MemFs::resolve_path(std::string_view path, bool follow_final, unsigned depth) const {
  // Walks the keys from the root, with `at` as the node and path reached so far. at.path has the
  // links already replaced by where they led. `follow_final` decides whether a link in the last
  // place is followed or returned itself, and `depth` is the number of links followed on the way
  // to this call.
  const std::vector<std::string> keys = split_components(flavor_, absolute_path(path));
  Resolved at{root_, "/"};
  std::size_t i = 0;
  while (i < keys.size()) {
    const std::string& key = keys[i];
    const bool last = i + 1 == keys.size();
    if (key == ".") {
      ++i;
      continue;
    }
    // Parents are not stored in the nodes, so the parent's path is resolved again from the root.
    // Because at.path is already resolved, ".." after a link goes up from its target: with "/l"
    // leading to "/d/e", "/l/.." is "/d". At the root it stays there.
    if (key == "..") {
      auto up = resolve_path(mem_parent(at.path).value_or("/"), true, depth);
      if (!up) return up;
      at = std::move(*up);
      ++i;
      continue;
    }
    if (const auto* dir = std::get_if<SharedDir>(&at.node)) {
      // The child is copied out so that the directory's lock ends before any link is followed. The
      // nested walk may pass through this same directory, and one thread must not lock a shared
      // mutex it already holds.
      NodeKind child;
      {
        std::shared_lock lock((*dir)->lock);
        const auto found = (*dir)->value.entries.find(key);
        if (found == (*dir)->value.entries.end()) {
          return std::unexpected(error(IoErrorKind::NotFound, fmt::format("Path component not found: '{}'", key)));
        }
        child = found->second;
      }
      const auto* link = std::get_if<SymlinkNode>(&child);
      if (!link || (last && !follow_final)) {
        join_in_place(at.path, key);
        at.node = std::move(child);
        ++i;
        continue;
      }
      // This bounds links that lead to links as well as many links along one path. A link to
      // itself comes back here with a higher count in each nested call until the limit stops it.
      if (++depth > kMaxLinkDepth) return std::unexpected(too_many_links());
      // `link` points into `child`, so the next path must be built before `child` is emptied. A
      // relative target starts from at.path, the directory that holds the link.
      const std::string next = is_absolute(link->target) ? link->target : mem_join(at.path, link->target);
      child = NodeKind{};  // the walk holds only what it stands on
      auto reached = resolve_path(next, follow_final, depth);
      if (!reached) return reached;
      at = std::move(*reached);
      ++i;
      continue;
    }
    if (std::holds_alternative<SharedFile>(at.node)) {
      return std::unexpected(
          error(IoErrorKind::NotADirectory, fmt::format("Component '{}' is not a directory", key)));
    }
    // Standing on a link that a nested resolution left unfollowed: follow it
    // and take the same key again from where it leads.
    if (++depth > kMaxLinkDepth) return std::unexpected(too_many_links());
    // Here at.path names the link itself, so a relative target starts from its parent. `i` is not
    // advanced, as the key has not been looked up yet. `target` refers into at.node, so `next` is
    // a separate string made before `at` is replaced.
    const std::string& target = std::get<SymlinkNode>(at.node).target;
    const std::string next = is_absolute(target) ? target : mem_join(mem_parent(at.path).value_or("/"), target);
    auto reached = resolve_path(next, follow_final, depth);
    if (!reached) return reached;
    at = std::move(*reached);
  }
  return at;
}

IoResult<ResolvedParent> MemFs::resolve_parent(std::string_view path) const {
  // Finds the directory and the key of the last component without looking that key up, so the
  // entry may be missing or be a link. The keys are taken from the text as given and the parent is
  // rebuilt from "/", so callers must pass a path already made absolute.
  std::string current(path);
  std::vector<std::string> keys = split_components(flavor_, current);
  for (int pass = 0;; ++pass) {
    if (keys.empty()) {
      return std::unexpected(error(IoErrorKind::InvalidInput, "Cannot perform operation on root directory"));
    }
    // A trailing ".." names no entry of its own. The whole path is then resolved and split again:
    // "/a/b/.." resolves to "/a", giving the parent "/" and the key "a".
    if (keys.back() != "..") break;
    if (pass == kMaxTrailingParentPasses) {
      return std::unexpected(
          error(IoErrorKind::InvalidInput, fmt::format("Too many trailing '..' components in '{}'", current)));
    }
    auto whole = resolve_path(current, true, 0);
    if (!whole) return std::unexpected(whole.error());
    std::vector<std::string> resolved_keys = split_components(flavor_, whole->path);
    // The same keys again mean that no progress was made, and another pass would end no
    // differently.
    if (resolved_keys == keys) {
      return std::unexpected(
          error(IoErrorKind::InvalidInput, fmt::format("Cannot resolve trailing '..' in '{}'", current)));
    }
    current = std::move(whole->path);
    keys = std::move(resolved_keys);
  }
  // Links in the parent part are followed even though the last component is left alone. For a
  // single key the parent is "/".
  std::string parent = "/";
  for (std::size_t i = 0; i + 1 < keys.size(); ++i) join_in_place(parent, keys[i]);
  auto resolved = resolve_path(parent, true, 0);
  if (!resolved) return std::unexpected(resolved.error());
  if (auto* dir = std::get_if<SharedDir>(&resolved->node)) {
    return ResolvedParent{std::move(resolved->path), std::move(*dir), std::move(keys.back())};
  }
  if (std::holds_alternative<SharedFile>(resolved->node)) {
    return std::unexpected(
        error(IoErrorKind::NotADirectory, fmt::format("Parent '{}' is a file, not a directory", parent)));
  }
  return std::unexpected(
      error(IoErrorKind::Other, fmt::format("internal: the parent '{}' resolved to a symbolic link", parent)));
}

IoResult<std::pair<SharedDir, std::string>> MemFs::resolve_parent_dir(std::string_view path) const {
  auto parent = resolve_parent(path);
  if (!parent) return std::unexpected(parent.error());
  return std::pair{std::move(parent->dir), std::move(parent->key)};
}

IoResult<std::string> MemFs::resolve_write_target(std::string_view path) const {
  // Follows links in the last place until the name is free or holds something other than a link,
  // and returns that path. A link to a missing file thus gives the path at which the file can be
  // created. With "/a/l" leading to "b", the next path tried is "/a/b".
  std::string current = absolute_path(path);
  for (unsigned followed = 0;; ++followed) {
    auto parent = resolve_parent_dir(current);
    if (!parent) return std::unexpected(parent.error());
    std::string target;
    {
      const auto& [dir, key] = *parent;
      // Held for the lookup alone. The target is copied out, because the entry may be replaced
      // once the lock ends and the next round locks directories of its own.
      std::shared_lock lock(dir->lock);
      const auto found = dir->value.entries.find(key);
      if (found == dir->value.entries.end()) return current;
      const auto* link = std::get_if<SymlinkNode>(&found->second);
      if (!link) return current;
      target = link->target;
    }
    if (followed == kMaxLinkDepth) return std::unexpected(too_many_links());
    current = is_absolute(target) ? absolute_path(target)
                                  : absolute_path(mem_join(mem_parent(current).value_or("/"), target));
  }
}

// ---- removal, moves, open and duplication -------------------------------------

namespace {

// The node taken out of a directory ends after the directory's lock is
// released, so that a large subtree is not torn down under it.
NodeKind take_entry(std::unordered_map<std::string, NodeKind>& entries,
                    std::unordered_map<std::string, NodeKind>::iterator at) {
  NodeKind node = std::move(at->second);
  entries.erase(at);
  return node;
}

std::uint64_t file_length(const SharedFile& file) {
  std::shared_lock lock(file->lock);
  return file->value.data.size();
}

// The caller holds the locks of both directories exclusively, or the one lock when they are the
// same. All checks come before the first change to the entries or the byte count. A file or link
// may replace a file or link, and a directory may replace an empty directory; other pairs fail.
IoResult<void> move_entry(Guarded<DirectoryNode>& from_dir, const std::string& from_key, const std::string& to_key,
                          Guarded<DirectoryNode>& to_dir, FaultInjector& fault) {
  auto& from = from_dir.value.entries;
  auto& to = to_dir.value.entries;
  if (&from_dir == &to_dir && from_key == to_key) {
    // Nothing moves; checking it against itself would count its bytes out.
    if (!from.contains(from_key)) return std::unexpected(error(IoErrorKind::NotFound, "Source file not found"));
    return {};
  }
  const auto source = from.find(from_key);
  if (source == from.end()) return std::unexpected(error(IoErrorKind::NotFound, "Source file not found"));
  const bool moving_dir = std::holds_alternative<SharedDir>(source->second);
  // Stays 0 unless a file is replaced, since links and empty directories hold no counted bytes.
  std::uint64_t released = 0;
  if (const auto dest = to.find(to_key); dest != to.end()) {
    if (const auto* file = std::get_if<SharedFile>(&dest->second)) {
      if (moving_dir) {
        return std::unexpected(error(IoErrorKind::NotADirectory, "Cannot overwrite non-directory with directory"));
      }
      released = file_length(*file);
    } else if (const auto* dir = std::get_if<SharedDir>(&dest->second)) {
      if (!moving_dir) {
        return std::unexpected(error(IoErrorKind::IsADirectory, "Cannot overwrite directory with non-directory"));
      }
      // The directory that holds the source is never empty, and its lock is
      // the caller's already.
      if (dir->get() == &from_dir) {
        return std::unexpected(error(IoErrorKind::DirectoryNotEmpty, "Destination directory is not empty"));
      }
      // Testing for emptiness and setting the mark happen under one lock, so a thread that
      // resolved this directory earlier cannot add an entry between the two.
      std::unique_lock lock((*dir)->lock);
      if (!(*dir)->value.entries.empty()) {
        return std::unexpected(error(IoErrorKind::DirectoryNotEmpty, "Destination directory is not empty"));
      }
      (*dir)->value.removed = true;
    } else if (moving_dir) {
      return std::unexpected(error(IoErrorKind::NotADirectory, "Cannot overwrite non-directory with directory"));
    }
  }
  fault.release_used(released);
  // The source is taken out before the insertion. Both maps may be the same one, and an insertion
  // that makes it rehash would leave the iterator `source` invalid.
  NodeKind node = take_entry(from, source);
  to.insert_or_assign(to_key, std::move(node));
  return {};
}

}  // namespace

// `dir` must be locked exclusively by the caller, once, for both names.
IoResult<void> move_entry_within(const std::string& from_key, const std::string& to_key, Guarded<DirectoryNode>& dir,
                                 FaultInjector& fault) {
  return move_entry(dir, from_key, to_key, dir, fault);
}

// Both directories must be locked exclusively by the caller; rename chooses the order.
IoResult<void> move_entry_between(Guarded<DirectoryNode>& from_dir, const std::string& from_key,
                                  const std::string& to_key, Guarded<DirectoryNode>& to_dir, FaultInjector& fault) {
  return move_entry(from_dir, from_key, to_key, to_dir, fault);
}

// The common start of calls that act on a directory entry. The path is validated before the fault
// rules see it, so a malformed one adds to no hit count, and the rules are matched against the
// path as the caller wrote it. The directory comes back unlocked, so callers must lock it and look
// the key up again before acting.
IoResult<ResolvedParent> MemFs::entry_prologue(std::string_view path, FaultOp op, bool consult_faults) const {
  if (auto checked = validate_path(flavor_, path); !checked) return std::unexpected(checked.error());
  if (consult_faults) {
    if (auto injected = fault_->check_fault(op, path)) return std::unexpected(*injected);
  }
  return resolve_parent(absolute_path(path));
}

IoResult<void> MemFs::remove_file_entry(std::string_view path, bool consult_faults) const {
  auto parent = entry_prologue(path, FaultOp::Delete, consult_faults);
  if (!parent) return std::unexpected(parent.error());
  // Declared before the lock so that it is destroyed after it: locals end in reverse order, and
  // the node's memory is freed once the directory is open to others again.
  NodeKind removed;
  std::unique_lock lock(parent->dir->lock);
  auto& entries = parent->dir->value.entries;
  const auto found = entries.find(parent->key);
  if (found == entries.end()) return std::unexpected(error(IoErrorKind::NotFound, "File not found"));
  // A link passes this test even when it leads to a directory, because the entry itself is removed
  // and not what it points to.
  if (std::holds_alternative<SharedDir>(found->second)) {
    return std::unexpected(error(IoErrorKind::IsADirectory, "Cannot remove a directory using remove_file"));
  }
  // A file's bytes are counted out when its entry goes, though an open handle keeps the buffer
  // itself alive.
  if (const auto* file = std::get_if<SharedFile>(&found->second)) fault_->release_used(file_length(*file));
  removed = take_entry(entries, found);
  return {};
}

IoResult<void> MemFs::remove_dir_entry(std::string_view path, bool consult_faults) const {
  auto parent = entry_prologue(path, FaultOp::Delete, consult_faults);
  if (!parent) return std::unexpected(parent.error());
  NodeKind removed;
  std::unique_lock lock(parent->dir->lock);
  auto& entries = parent->dir->value.entries;
  const auto found = entries.find(parent->key);
  if (found == entries.end()) return std::unexpected(error(IoErrorKind::NotFound, "Directory not found"));
  if (std::holds_alternative<SharedFile>(found->second)) {
    return std::unexpected(error(IoErrorKind::NotADirectory, "Target is not a directory"));
  }
  // Marks the directories below while the parent is still locked. A thread that had already
  // resolved one of them then finds the mark and fails instead of writing into a tree that is
  // gone. A link gets here too and is taken out alone, leaving its target untouched.
  if (const auto* dir = std::get_if<SharedDir>(&found->second)) fault_->release_used(detach_subtree(*dir));
  removed = take_entry(entries, found);
  return {};
}

IoResult<void> MemFs::remove_path(std::string_view path, bool directory) const {
  return directory ? remove_dir_entry(path, false) : remove_file_entry(path, false);
}

// Links are followed, and no fault rule is consulted. The flag is kept twice, once for the write
// checks and once in the DOS attributes, and the two must change together.
IoResult<void> MemFs::set_file_readonly(std::string_view path, bool readonly) const {
  auto resolved = resolve_path(path, true, 0);
  if (!resolved) return std::unexpected(resolved.error());
  const auto* file = std::get_if<SharedFile>(&resolved->node);
  if (!file) return std::unexpected(error(IoErrorKind::InvalidInput, "Not a regular file"));
  std::unique_lock lock((*file)->lock);
  (*file)->value.readonly = readonly;
  (*file)->value.dos_attributes.readonly = readonly;
  return {};
}

IoResult<std::unique_ptr<MemFileHandle>> MemFs::open_file(std::string_view path, const OpenOptions& options) const {
  std::string current(path);
  // Each round that meets a link moves to the path its chain of links ends
  // at; only links swapped in meanwhile by another thread make another round,
  // and those are bounded as a chain would be.
  for (unsigned round = 0;; ++round) {
    // The fault rules are consulted anew each round with that round's path, so opening a link
    // through a rule that matches both the link and its file counts two hits.
    auto parent = entry_prologue(current, FaultOp::Open, true);
    if (!parent) return std::unexpected(parent.error());
    std::string normal = absolute_path(current);
    // Held from the lookup to the insertion, so two threads creating the same name cannot both
    // find it free.
    std::unique_lock lock(parent->dir->lock);
    if (parent->dir->value.removed) return std::unexpected(removed_directory());
    auto& entries = parent->dir->value.entries;
    const auto found = entries.find(parent->key);
    SharedFile file;
    if (found != entries.end()) {
      // Tested before the link case, so create_new fails on a link even when its target does not
      // exist.
      if (options.create_new) {
        return std::unexpected(error(IoErrorKind::AlreadyExists, "File already exists with create_new"));
      }
      if (std::holds_alternative<SharedDir>(found->second)) {
        return std::unexpected(error(IoErrorKind::IsADirectory, "Cannot open a directory as a file"));
      }
      if (std::holds_alternative<SymlinkNode>(found->second)) {
        // resolve_write_target locks directories itself, this one among them, so keeping the lock
        // here would make the thread wait for itself.
        lock.unlock();
        if (round == kMaxLinkDepth) return std::unexpected(too_many_links());
        auto target = resolve_write_target(normal);
        if (!target) return std::unexpected(target.error());
        current = std::move(*target);
        continue;
      }
      file = std::get<SharedFile>(found->second);
      // truncate has an effect only together with write. A read-only file can otherwise be opened
      // for writing; it is the handle's write that then refuses.
      if (options.truncate && options.write) {
        std::unique_lock file_lock(file->lock);
        if (file->value.readonly) {
          return std::unexpected(error(IoErrorKind::PermissionDenied, "Cannot truncate read-only file"));
        }
        const std::uint64_t length = file->value.data.size();
        // Swapping with an empty vector gives the memory back, while clear() may keep it reserved.
        std::vector<std::uint8_t>().swap(file->value.data);
        fault_->release_used(length);
      }
    } else {
      if (!options.create && !options.create_new) {
        return std::unexpected(error(IoErrorKind::NotFound, "File not found"));
      }
      // A new file holds no bytes, so the capacity limit is not asked; later writes through the
      // handle are charged.
      file = new_file_buffer({}, clock_->now());
      entries.emplace(parent->key, file);
    }
    // The constructor locks the file when the append option is set, so the truncation's lock must
    // have ended by now. The directory is still locked, which keeps to the order of directory
    // before file. `normal` is this round's path, so after a link the handle carries the path of
    // the file it led to.
    return std::make_unique<MemFileHandle>(std::move(normal), std::move(file), options, fault_, clock_);
  }
}

namespace {

// Leaves out the entries, which copy_entries handles, and the removed mark, so a copy starts
// unmarked.
void copy_directory_fields(const DirectoryNode& from, DirectoryNode& to) {
  to.mode = from.mode;
  to.created = from.created;
  to.modified = from.modified;
  to.accessed = from.accessed;
  to.dos_attributes = from.dos_attributes;
}

// Copies the entries of `from` into `to`; subdirectories are made empty and
// queued, so that a tree of any depth is copied without recursion.
void copy_entries(const DirectoryNode& from, DirectoryNode& to, std::vector<std::pair<SharedDir, SharedDir>>& pending) {
  for (const auto& [key, node] : from.entries) {
    if (const auto* file = std::get_if<SharedFile>(&node)) {
      auto copy = std::make_shared<Guarded<FileBuffer>>();
      {
        std::shared_lock lock((*file)->lock);
        copy->value = (*file)->value;
      }
      to.entries.emplace(key, std::move(copy));
    } else if (const auto* dir = std::get_if<SharedDir>(&node)) {
      // The copy is put into its parent with its fields set but no entries yet. They follow when
      // the pair is taken from `pending`, which keeps the original and the copy alive until then.
      auto copy = std::make_shared<Guarded<DirectoryNode>>();
      {
        std::shared_lock lock((*dir)->lock);
        copy_directory_fields((*dir)->value, copy->value);
      }
      to.entries.emplace(key, copy);
      pending.emplace_back(*dir, std::move(copy));
    } else {
      // A link holds just its target text, so copying the node is enough.
      to.entries.emplace(key, node);
    }
  }
}

}  // namespace

std::unique_ptr<MemFs> MemFs::duplicate() const {
  // The twin shares the clock but has its own tree, lock and fault injector, which starts without
  // rules or a capacity limit. Later changes on either side do not show in the other.
  auto twin = std::make_unique<MemFs>(flavor_, clock_);
  std::vector<std::pair<SharedDir, SharedDir>> pending;
  {
    // The root stays locked for the whole copy. Directories below it are locked one at a time as
    // their turn comes, so changes made there meanwhile may or may not be in the copy.
    std::shared_lock root_lock(root_->lock);
    std::unique_lock twin_lock(twin->root_->lock);
    copy_directory_fields(root_->value, twin->root_->value);
    copy_entries(root_->value, twin->root_->value, pending);
    while (!pending.empty()) {
      const auto [from, to] = std::move(pending.back());
      pending.pop_back();
      std::shared_lock lock(from->lock);
      copy_entries(from->value, to->value, pending);
    }
  }
  // Must come after the block above: subtree_bytes locks the twin's root, which this thread held
  // exclusively until the block ended. The count is taken from the copied files and not from the
  // original's total.
  twin->fault_->set_used(subtree_bytes(twin->root_));
  twin->current_dir_->value = current_dir_path();
  return twin;
}

// ---- FileSystem -------------------------------------------------------------

void MemFs::fmt(std::string& sink) const {
  std::size_t entries = 0;
  {
    std::shared_lock lock(root_->lock);
    entries = root_->value.entries.size();
  }
  sink += fmt::format(
      "MemFs {{ root: DirectoryNode {{ entries: {} }}, flavor: {}, current_dir: {}, fault: {}, clock: {}, ns_lock: "
      "Mutex }}",
      entries, debug_string(flavor_), debug_quote(current_dir_path()), fault_->debug_string(), clock_->debug_string());
}

// Any failure to resolve counts as absent, so a link whose target is missing gives false. No fault
// rule is consulted.
bool MemFs::exists(const std::filesystem::path& path) const { return resolve_path(path.native(), true, 0).has_value(); }

IoResult<Metadata> MemFs::metadata_of(const std::filesystem::path& path, bool follow_final) const {
  if (auto checked = validate_path(flavor_, path.native()); !checked) return std::unexpected(checked.error());
  if (auto injected = fault_->check_fault(FaultOp::Metadata, path.native())) return std::unexpected(*injected);
  auto resolved = resolve_path(path.native(), follow_final, 0);
  if (!resolved) return std::unexpected(resolved.error());
  // The resolution's copy is the only one this query holds, as the link
  // count of a file requires.
  return node_metadata(resolved->node, clock_->now());
}

IoResult<Metadata> MemFs::metadata(const std::filesystem::path& path) const { return metadata_of(path, true); }

IoResult<Metadata> MemFs::symlink_metadata(const std::filesystem::path& path) const {
  return metadata_of(path, false);
}

std::filesystem::path MemFs::temp_dir() const { return flavor_temp_root(flavor_); }

namespace {

// The offset and length of the first bad sequence in `bytes`; a length of 0
// means the bytes end inside a sequence that could still be completed.
struct Utf8Fault {
  std::size_t at;
  std::size_t length;
};

// Returns at the first bad sequence. For the bytes 61 E2 28 the result is index 1 and length 1, as
// the lead alone was good; for 61 E2 82, which ends too early, it is index 1 and length 0.
std::optional<Utf8Fault> first_utf8_fault(std::span<const std::uint8_t> bytes) {
  const auto in = [](std::uint8_t b, std::uint8_t lo, std::uint8_t hi) { return b >= lo && b <= hi; };
  std::size_t i = 0;
  while (i < bytes.size()) {
    const std::uint8_t lead = bytes[i];
    if (lead < 0x80) {
      ++i;
      continue;
    }
    std::size_t width = 0;
    std::uint8_t lo = 0x80;
    std::uint8_t hi = 0xBF;
    // C0 and C1 are not accepted as leads, since they could only begin a two-byte form of a
    // character that fits in one byte.
    if (in(lead, 0xC2, 0xDF)) {
      width = 2;
    } else if (in(lead, 0xE0, 0xEF)) {
      width = 3;
      // The narrower ranges for the second byte keep out overlong forms after E0 and F0,
      // surrogates after ED, and values above U+10FFFF after F4.
      if (lead == 0xE0) lo = 0xA0;
      if (lead == 0xED) hi = 0x9F;
    } else if (in(lead, 0xF0, 0xF4)) {
      width = 4;
      if (lead == 0xF0) lo = 0x90;
      if (lead == 0xF4) hi = 0x8F;
    } else {
      return Utf8Fault{i, 1};
    }
    // The second byte has the lead's own range; later ones any continuation.
    for (std::size_t k = 1; k < width; ++k) {
      // Reached only when the bytes so far were good, so a short tail is reported as incomplete
      // and a wrong byte before the end as invalid.
      if (i + k >= bytes.size()) return Utf8Fault{i, 0};
      const bool ok = k == 1 ? in(bytes[i + k], lo, hi) : in(bytes[i + k], 0x80, 0xBF);
      if (!ok) return Utf8Fault{i, k};
    }
    i += width;
  }
  return std::nullopt;
}

IoError is_a_directory(const std::filesystem::path& path) {
  return error(IoErrorKind::IsADirectory, fmt::format("'{}' is a directory", utf8_lossy(path.native())));
}

IoError descendant_of_itself() {
  return error(IoErrorKind::InvalidInput, "Cannot rename a directory to a descendant of itself");
}

// True when `keys` begins with every key of `head`, and is longer.
bool extends(const std::vector<std::string>& keys, const std::vector<std::string>& head) {
  return keys.size() > head.size() && std::equal(head.begin(), head.end(), keys.begin());
}

}  // namespace

IoResult<std::vector<std::uint8_t>> MemFs::read(const std::filesystem::path& path) const {
  if (auto checked = validate_path(flavor_, path.native()); !checked) return std::unexpected(checked.error());
  if (auto injected = fault_->check_fault(FaultOp::Read, path.native())) return std::unexpected(*injected);
  auto resolved = resolve_path(path.native(), true, 0);
  if (!resolved) return std::unexpected(resolved.error());
  const auto* file = std::get_if<SharedFile>(&resolved->node);
  // Links have been followed by now, so a node that is not a file is a directory.
  if (!file) return std::unexpected(is_a_directory(path));
  // Exclusive because the access time changes. The bytes are copied into the result before the
  // lock ends, so a later write cannot alter what the caller got.
  std::unique_lock lock((*file)->lock);
  (*file)->value.accessed = timestamp_to_system_time(clock_->now());
  return (*file)->value.data;
}

IoResult<std::string> MemFs::read_to_string(const std::filesystem::path& path) const {
  auto bytes = read(path);
  if (!bytes) return std::unexpected(bytes.error());
  if (const auto fault = first_utf8_fault(*bytes)) {
    return std::unexpected(error(
        IoErrorKind::InvalidData,
        fault->length == 0 ? fmt::format("incomplete utf-8 byte sequence from index {}", fault->at)
                           : fmt::format("invalid utf-8 sequence of {} bytes from index {}", fault->length, fault->at)));
  }
  return std::string(bytes->begin(), bytes->end());
}

IoResult<void> MemFs::write(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) const {
  std::string current(path.native());
  // A round that meets a link writes to where the link leads; only links
  // swapped in by another thread meanwhile make further rounds.
  for (unsigned round = 0;; ++round) {
    auto parent = entry_prologue(current, FaultOp::Write, true);
    if (!parent) return std::unexpected(parent.error());
    std::unique_lock lock(parent->dir->lock);
    if (parent->dir->value.removed) return std::unexpected(removed_directory());
    auto& entries = parent->dir->value.entries;
    const auto found = entries.find(parent->key);
    const std::uint64_t wanted = bytes.size();
    if (found == entries.end()) {
      // The limit is tested before the entry is added, so a refused write leaves no empty file
      // behind.
      if (auto full = fault_->check_capacity(wanted)) return std::unexpected(*full);
      entries.emplace(parent->key, new_file_buffer(std::vector<std::uint8_t>(bytes.begin(), bytes.end()), clock_->now()));
      fault_->add_used(wanted);
      return {};
    }
    if (const auto* file = std::get_if<SharedFile>(&found->second)) {
      std::unique_lock file_lock((*file)->lock);
      FileBuffer& buffer = (*file)->value;
      if (buffer.readonly) {
        return std::unexpected(error(IoErrorKind::PermissionDenied, "Cannot overwrite read-only file"));
      }
      const std::uint64_t held = buffer.data.size();
      // Only the difference is counted: replacing 10 bytes with 4 releases 6, and replacing 4 with
      // 10 asks for 6. A refusal comes before the buffer is touched, so the old contents stay.
      if (wanted > held) {
        if (auto full = fault_->check_capacity(wanted - held)) return std::unexpected(*full);
        fault_->add_used(wanted - held);
      } else {
        fault_->release_used(held - wanted);
      }
      buffer.data.assign(bytes.begin(), bytes.end());
      buffer.modified = buffer.accessed = timestamp_to_system_time(clock_->now());
      return {};
    }
    if (std::holds_alternative<SharedDir>(found->second)) {
      return std::unexpected(error(IoErrorKind::IsADirectory, "Target is an existing directory"));
    }
    // Released for the same reason as in open_file: following the link locks directories, and may
    // need this one.
    lock.unlock();
    if (round == kMaxLinkDepth) return std::unexpected(too_many_links());
    auto target = resolve_write_target(absolute_path(current));
    if (!target) return std::unexpected(target.error());
    current = std::move(*target);
  }
}

// Made of a full read and a full write, so rules for both operations apply. The source is no
// longer locked during the write, which makes copying a file onto itself possible. Mode and
// attributes are not carried over.
IoResult<std::uint64_t> MemFs::copy(const std::filesystem::path& from, const std::filesystem::path& to) const {
  auto bytes = read(from);
  if (!bytes) return std::unexpected(bytes.error());
  if (auto written = write(to, *bytes); !written) return std::unexpected(written.error());
  return bytes->size();
}

IoResult<void> MemFs::rename(const std::filesystem::path& from, const std::filesystem::path& to) const {
  for (const auto* p : {&from, &to}) {
    if (auto checked = validate_path(flavor_, p->native()); !checked) return std::unexpected(checked.error());
  }
  // A rename counts as a Delete of the old path and a Write of the new one. If the first rule
  // fires, the second is not consulted and counts no hit.
  if (auto injected = fault_->check_fault(FaultOp::Delete, from.native())) return std::unexpected(*injected);
  if (auto injected = fault_->check_fault(FaultOp::Write, to.native())) return std::unexpected(*injected);
  const std::string from_normal = absolute_path(from.native());
  const std::string to_normal = absolute_path(to.native());
  // Refuses "/a" into "/a/b" from the text alone, before anything is looked up. Links can hide the
  // same case, so the resolved paths are tested again further down.
  if (extends(split_components(flavor_, to_normal), split_components(flavor_, from_normal))) {
    return std::unexpected(descendant_of_itself());
  }

  // Renames and hard_link take turns from here, so no other rename can move a directory between
  // working out the two parents and locking them. Creation and removal do not take this lock and
  // can still come in between.
  std::lock_guard ns(*ns_lock_);
  // The last component is not followed, so renaming a link moves the link and not its target.
  auto source = resolve_parent(from_normal);
  if (!source) return std::unexpected(source.error());
  auto destination = resolve_parent(to_normal);
  if (!destination) return std::unexpected(destination.error());

  // One directory must be locked once: taking the same mutex twice, as the general case below
  // would, blocks the thread for good.
  if (source->dir == destination->dir) {
    if (source->key == destination->key) {
      std::shared_lock lock(source->dir->lock);
      if (!source->dir->value.entries.contains(source->key)) {
        return std::unexpected(error(IoErrorKind::NotFound, "Source file not found"));
      }
      return {};
    }
    std::unique_lock lock(source->dir->lock);
    if (source->dir->value.removed) return std::unexpected(removed_directory());
    return move_entry_within(source->key, destination->key, *source->dir, *fault_);
  }

  // The destination may lie below the source only through a link: the
  // resolved paths show it.
  std::vector<std::string> moved = split_components(flavor_, source->parent_path);
  // Say "/l" leads to "/a/b" and "/a/b" is moved to "/l/x". The destination's parent resolves to
  // "/a/b", which equals `moved`, so the move is refused. Letting it through would put the
  // directory inside itself and cut it off from the root.
  moved.push_back(source->key);
  const std::vector<std::string> into = split_components(flavor_, destination->parent_path);
  if (into == moved || extends(into, moved)) return std::unexpected(descendant_of_itself());

  // Removals lock a directory before the directories below it; taking an
  // ancestor first here keeps to that order, so the two cannot wait on each
  // other. Only unrelated directories go by address.
  const std::vector<std::string> from_keys = split_components(flavor_, source->parent_path);
  // std::less is used because it orders unrelated pointers, which the plain operator does not
  // promise. The key tests then override it: from "/a/x" to "/a/b/y" the parents are "/a" and
  // "/a/b", so the source's directory, being the ancestor, is locked first.
  bool source_first = std::less<>()(source->dir.get(), destination->dir.get());
  if (extends(into, from_keys)) source_first = true;
  if (extends(from_keys, into)) source_first = false;
  Guarded<DirectoryNode>& first = source_first ? *source->dir : *destination->dir;
  Guarded<DirectoryNode>& second = source_first ? *destination->dir : *source->dir;
  std::unique_lock first_lock(first.lock);
  std::unique_lock second_lock(second.lock);
  // A removal may have detached either directory after it was resolved. An entry moved into a
  // detached one would be lost.
  if (first.value.removed || second.value.removed) return std::unexpected(removed_directory());
  return move_entry_between(*source->dir, source->key, destination->key, *destination->dir, *fault_);
}

IoResult<void> MemFs::remove_file(const std::filesystem::path& path) const {
  return remove_file_entry(path.native(), true);
}

IoResult<void> MemFs::remove_dir(const std::filesystem::path& path) const {
  auto parent = entry_prologue(path.native(), FaultOp::Delete, true);
  if (!parent) return std::unexpected(parent.error());
  NodeKind removed;
  std::unique_lock lock(parent->dir->lock);
  auto& entries = parent->dir->value.entries;
  const auto found = entries.find(parent->key);
  if (found == entries.end()) return std::unexpected(error(IoErrorKind::NotFound, "Directory not found"));
  // A link is refused here even when it leads to a directory, unlike in remove_dir_entry.
  const auto* dir = std::get_if<SharedDir>(&found->second);
  if (!dir) return std::unexpected(error(IoErrorKind::NotADirectory, "Target is not a directory"));
  {
    // The check and the mark share one lock, so a thread waiting to create something in this
    // directory finds it marked when its turn comes. An empty directory has no bytes to release.
    std::unique_lock child((*dir)->lock);
    if (!(*dir)->value.entries.empty()) {
      return std::unexpected(error(IoErrorKind::DirectoryNotEmpty, "Directory not empty"));
    }
    (*dir)->value.removed = true;
  }
  removed = take_entry(entries, found);
  return {};
}

IoResult<void> MemFs::remove_dir_all(const std::filesystem::path& path) const {
  return remove_dir_entry(path.native(), true);
}

IoResult<void> MemFs::create_dir(const std::filesystem::path& path) const {
  auto parent = entry_prologue(path.native(), FaultOp::CreateDir, true);
  if (!parent) return std::unexpected(parent.error());
  std::unique_lock lock(parent->dir->lock);
  if (parent->dir->value.removed) return std::unexpected(removed_directory());
  auto& entries = parent->dir->value.entries;
  // A link under this name counts as existing too, whether or not its target does.
  if (entries.contains(parent->key)) {
    return std::unexpected(error(IoErrorKind::AlreadyExists, "File or directory already exists"));
  }
  entries.emplace(parent->key, new_directory_node(clock_->now()));
  return {};
}

IoResult<void> MemFs::create_dir_all(const std::filesystem::path& path) const {
  if (auto checked = validate_path(flavor_, path.native()); !checked) return std::unexpected(checked.error());
  // Walks the keys like resolve_path but creates what is missing on the way. `at` is the directory
  // reached and `walked` its path. If a later step fails, the directories already made stay.
  const std::vector<std::string> keys = split_components(flavor_, absolute_path(path.native()));
  SharedDir at = root_;
  std::string walked = "/";
  // One directory is held at a time, and none while a link is followed.
  for (const std::string& key : keys) {
    // `walked` has its links already replaced, so its parent in the text is the real parent. It is
    // resolved again from the root because nodes do not know their parents.
    if (key == "..") {
      walked = mem_parent(walked).value_or("/");
      auto up = resolve_path(walked, true, 0);
      if (!up) return std::unexpected(up.error());
      auto* dir = std::get_if<SharedDir>(&up->node);
      if (!dir) {
        return std::unexpected(
            error(IoErrorKind::NotADirectory, "Path component '..' does not resolve to a directory"));
      }
      at = std::move(*dir);
      continue;
    }
    join_in_place(walked, key);
    SharedDir next;
    {
      std::unique_lock lock(at->lock);
      // The directory was unlocked between the rounds and may have been removed since.
      if (at->value.removed) return std::unexpected(removed_directory());
      auto& entries = at->value.entries;
      const auto found = entries.find(key);
      if (found == entries.end()) {
        // The rules are consulted only for directories about to be made, with the path up to that
        // directory. Creating "/a/b/c" where "/a" exists asks about "/a/b" and "/a/b/c".
        if (auto injected = fault_->check_fault(FaultOp::CreateDir, walked)) return std::unexpected(*injected);
        next = new_directory_node(clock_->now());
        entries.emplace(key, next);
      } else if (const auto* dir = std::get_if<SharedDir>(&found->second)) {
        next = *dir;
      } else if (std::holds_alternative<SharedFile>(found->second)) {
        return std::unexpected(error(IoErrorKind::NotADirectory, fmt::format("Path component '{}' is a file", key)));
      }
    }
    // `next` is still empty only when the entry is a link. It is followed after the lock ends, and
    // must lead to a directory that exists, as no link target is created here.
    if (!next) {
      auto reached = resolve_path(walked, true, 0);
      if (!reached) return std::unexpected(reached.error());
      auto* dir = std::get_if<SharedDir>(&reached->node);
      if (!dir) {
        return std::unexpected(error(IoErrorKind::NotADirectory,
                                     fmt::format("Symlink '{}' does not resolve to a directory", walked)));
      }
      next = std::move(*dir);
      // Takes over the resolved path, so that later names and ".." start from the link's target.
      walked = std::move(reached->path);
    }
    at = std::move(next);
  }
  return {};
}

IoResult<void> MemFs::set_permissions(const std::filesystem::path& path, const Permissions& permissions) const {
  if (auto checked = validate_path(flavor_, path.native()); !checked) return std::unexpected(checked.error());
  if (auto injected = fault_->check_fault(FaultOp::Write, path.native())) return std::unexpected(*injected);
  auto resolved = resolve_path(path.native(), true, 0);
  if (!resolved) return std::unexpected(resolved.error());
  // A file keeps the read-only flag in two places that must agree, while a directory has it only
  // among its DOS attributes. Links have been followed, so these two cases are enough.
  if (const auto* file = std::get_if<SharedFile>(&resolved->node)) {
    std::unique_lock lock((*file)->lock);
    (*file)->value.readonly = permissions.readonly;
    (*file)->value.dos_attributes.readonly = permissions.readonly;
    (*file)->value.mode = permissions.mode;
  } else if (const auto* dir = std::get_if<SharedDir>(&resolved->node)) {
    std::unique_lock lock((*dir)->lock);
    (*dir)->value.dos_attributes.readonly = permissions.readonly;
    (*dir)->value.mode = permissions.mode;
  }
  return {};
}

IoResult<std::vector<DirEntry>> MemFs::read_dir(const std::filesystem::path& path) const {
  if (auto checked = validate_path(flavor_, path.native()); !checked) return std::unexpected(checked.error());
  if (auto injected = fault_->check_fault(FaultOp::Read, path.native())) return std::unexpected(*injected);
  const std::string normal = absolute_path(path.native());
  auto resolved = resolve_path(normal, true, 0);
  if (!resolved) return std::unexpected(resolved.error());
  const auto* dir = std::get_if<SharedDir>(&resolved->node);
  if (!dir) return std::unexpected(error(IoErrorKind::NotADirectory, "Target is not a directory"));
  // One time for the whole listing, so the entries' metadata all refer to the same moment.
  const Timestamp now = clock_->now();
  std::vector<DirEntry> listing;
  std::shared_lock lock((*dir)->lock);
  listing.reserve((*dir)->value.entries.size());
  // Entries come in the order of the hash map, which is not sorted and may change as entries are
  // added. Their paths start from the requested path, so a listing through a link keeps the link's
  // name. Links in the directory are described themselves and not followed.
  for (const auto& [key, node] : (*dir)->value.entries) {
    const NodeKind held = node;  // the query's own copy, as the link count needs
    listing.push_back(DirEntry{mem_join(normal, key), key, node_metadata(held, now)});
  }
  return listing;
}

// The result is built from keys, so in a flavor that folds case it comes back in upper case. The
// path must exist, and no fault rule is consulted.
IoResult<std::filesystem::path> MemFs::canonicalize(const std::filesystem::path& path) const {
  auto resolved = resolve_path(path.native(), true, 0);
  if (!resolved) return std::unexpected(resolved.error());
  return std::filesystem::path(std::move(resolved->path));
}

// Goes through metadata, so links are followed and Metadata rules apply.
IoResult<DosAttributes> MemFs::dos_attributes(const std::filesystem::path& path) const {
  auto meta = metadata(path);
  if (!meta) return std::unexpected(meta.error());
  return meta->dos_attributes;
}

IoResult<void> MemFs::set_dos_attributes(const std::filesystem::path& path, const DosAttributes& wanted) const {
  if (auto checked = validate_path(flavor_, path.native()); !checked) return std::unexpected(checked.error());
  if (auto injected = fault_->check_fault(FaultOp::Write, path.native())) return std::unexpected(*injected);
  auto resolved = resolve_path(path.native(), true, 0);
  if (!resolved) return std::unexpected(resolved.error());
  DosAttributes stored = wanted;
  if (const auto* file = std::get_if<SharedFile>(&resolved->node)) {
    // The directory bit follows the kind of node, whatever the caller asked for. For a file the
    // read-only flag is also copied to the field that the write checks use.
    stored.directory = false;
    std::unique_lock lock((*file)->lock);
    (*file)->value.readonly = wanted.readonly;
    (*file)->value.dos_attributes = stored;
  } else if (const auto* dir = std::get_if<SharedDir>(&resolved->node)) {
    stored.directory = true;
    std::unique_lock lock((*dir)->lock);
    (*dir)->value.dos_attributes = stored;
  }
  return {};
}

IoResult<void> MemFs::symlink_file(const std::filesystem::path& target, const std::filesystem::path& link) const {
  auto parent = entry_prologue(link.native(), FaultOp::Write, true);
  if (!parent) return std::unexpected(parent.error());
  std::unique_lock lock(parent->dir->lock);
  if (parent->dir->value.removed) return std::unexpected(removed_directory());
  auto& entries = parent->dir->value.entries;
  if (entries.contains(parent->key)) return std::unexpected(error(IoErrorKind::AlreadyExists, "Target already exists"));
  // The target is stored as given and need not exist. A relative one is read from the directory
  // that holds the link each time it is followed, so moving the link can change where it leads.
  entries.emplace(parent->key, SymlinkNode{target.native()});
  return {};
}

// The node does not record what kind of target it has, so links to files and to directories are
// made alike.
IoResult<void> MemFs::symlink_dir(const std::filesystem::path& target, const std::filesystem::path& link) const {
  return symlink_file(target, link);
}

IoResult<std::filesystem::path> MemFs::read_link(const std::filesystem::path& path) const {
  // The last link is left unfollowed here, while links earlier in the path are still followed.
  auto resolved = resolve_path(path.native(), false, 0);
  if (!resolved) return std::unexpected(resolved.error());
  const auto* link = std::get_if<SymlinkNode>(&resolved->node);
  if (!link) return std::unexpected(error(IoErrorKind::InvalidInput, "Target is not a symbolic link"));
  return std::filesystem::path(link->target);
}

IoResult<void> MemFs::hard_link(const std::filesystem::path& target, const std::filesystem::path& link) const {
  // Shares the lock with rename, so no rename runs between resolving the target and adding the new
  // name.
  std::lock_guard ns(*ns_lock_);
  for (const auto* p : {&target, &link}) {
    if (auto checked = validate_path(flavor_, p->native()); !checked) return std::unexpected(checked.error());
  }
  if (auto injected = fault_->check_fault(FaultOp::Write, link.native())) return std::unexpected(*injected);
  // A link as the target is followed, so the new name is tied to the file and not to the link.
  auto resolved = resolve_path(target.native(), true, 0);
  if (!resolved) return std::unexpected(resolved.error());
  const auto* file = std::get_if<SharedFile>(&resolved->node);
  if (!file) return std::unexpected(error(IoErrorKind::PermissionDenied, "Cannot hardlink a directory"));
  auto parent = resolve_parent(absolute_path(link.native()));
  if (!parent) return std::unexpected(parent.error());
  std::unique_lock lock(parent->dir->lock);
  if (parent->dir->value.removed) return std::unexpected(removed_directory());
  auto& entries = parent->dir->value.entries;
  if (entries.contains(parent->key)) {
    return std::unexpected(error(IoErrorKind::AlreadyExists,
                                 fmt::format("Destination '{}' already exists", utf8_lossy(link.native()))));
  }
  // Puts in the same shared buffer, so a write through one name shows under the other. No bytes
  // are added to the count, as none are new.
  entries.emplace(parent->key, *file);
  return {};
}

IoResult<FileHandlePtr> MemFs::open(const std::filesystem::path& path, const OpenOptions& options) const {
  auto handle = open_file(path.native(), options);
  if (!handle) return std::unexpected(handle.error());
  return FileHandlePtr(std::move(*handle));
}

IoResult<FileHandlePtr> MemFs::create(const std::filesystem::path& path) const { return open(path, kCreateOptions); }

IoResult<FileHandlePtr> MemFs::open_read(const std::filesystem::path& path) const {
  return open(path, kOpenReadOptions);
}

// ---- temporary entries --------------------------------------------------------

std::atomic<std::uint64_t>& temp_name_counter() {
  // One counter for the whole process, so separate trees do not draw the same number and
  // concurrent callers get different ones.
  static std::atomic<std::uint64_t> counter{0};
  return counter;
}

namespace {

// Letters, digits, "_" and "-" of `text`, upper-cased.
std::string filter_8_3_text(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (is_ascii_alnum(static_cast<unsigned char>(c)) || c == '_' || c == '-') out += ascii_upper(c);
  }
  return out;
}

constexpr int kTempNameAttempts = 16;

}  // namespace

// Under strict 8.3 rules the parts are filtered and cut to fit. Prefix "render-", number 42 and
// suffix "_a.text" give stem "_A" and extension "TEX"; number and stem take 4 of the 8 characters,
// which leaves "REND" and makes "REND42_A.TEX". Other flavors simply join the three parts.
IoResult<std::string> make_temp_name(PathFlavor flavor, const TempOptions& options, std::uint64_t n) {
  if (auto checked = check_temp_options(options); !checked) return std::unexpected(checked.error());
  const std::string digits = std::to_string(n);
  if (flavor.kind() != PathFlavor::Kind::AtariTos || !flavor.strict_8_3()) {
    return options.prefix + digits + options.suffix;
  }
  const std::string_view suffix = options.suffix;
  // The first dot divides the suffix. Further dots are filtered out of the extension before it is
  // cut, so ".tar.gz" gives "TAR".
  const std::size_t dot = suffix.find('.');
  const std::string stem = filter_8_3_text(suffix.substr(0, dot));
  const std::string extension =
      dot == std::string_view::npos ? std::string() : filter_8_3_text(suffix.substr(dot + 1)).substr(0, 3);
  const std::size_t taken = stem.size() + digits.size();
  // The number and the suffix's stem are not shortened, so a name that fitted with a small number
  // can fail with a longer one: a stem of 5 characters allows numbers up to 999.
  if (taken > 8) {
    return std::unexpected(error(
        IoErrorKind::InvalidInput,
        fmt::format("temp name suffix '{}' leaves no room for the name counter in an 8.3 stem", options.suffix)));
  }
  // The prefix alone gives way, because cutting digits could make two numbers yield the same name.
  // When filtering leaves nothing of it, a default takes its place, and with 8 characters already
  // taken neither adds anything.
  std::string name = filter_8_3_text(options.prefix).substr(0, 8 - taken);
  if (name.empty()) name = std::string("VQFS").substr(0, 8 - taken);
  name += digits;
  name += stem;
  if (!extension.empty()) name += "." + extension;
  if (auto checked = validate_path(flavor, name); !checked) return std::unexpected(checked.error());
  return name;
}

namespace {

// `opened`, when given, takes the handle a new file was created through.
IoResult<MemTempEntry> make_mem_temp(const MemFs& fs, const TempOptions& options, TempKind kind,
                                     FileHandlePtr* opened) {
  std::string folder;
  // A parent named by the caller must already exist, while the flavor's own temporary root is
  // created when missing.
  if (options.parent) {
    folder = options.parent->native();
    if (!fs.exists(*options.parent)) {
      return std::unexpected(
          error(IoErrorKind::NotFound, fmt::format("temp parent '{}' does not exist", utf8_lossy(folder))));
    }
  } else {
    folder = flavor_temp_root(fs.flavor());
    if (auto made = fs.create_dir_all(folder); !made) return std::unexpected(made.error());
  }
  for (int attempt = 0; attempt < kTempNameAttempts; ++attempt) {
    // Each attempt draws a fresh number, so a name already in the tree is passed over and not
    // tried again.
    auto name = make_temp_name(fs.flavor(), options, temp_name_counter().fetch_add(1));
    if (!name) return std::unexpected(name.error());
    std::string path = mem_join(folder, *name);
    IoResult<void> made;
    // Both branches fail when the name is taken instead of reusing it, so finding a free name and
    // claiming it are one step.
    if (kind == TempKind::Dir) {
      made = fs.create_dir(path);
    } else if (auto handle = fs.open_file(path, OpenOptions{.write = true, .create_new = true}); !handle) {
      made = std::unexpected(handle.error());
    } else if (opened != nullptr) {
      *opened = std::move(*handle);
    }
    // `made` starts out as success and is changed to an error only by a failed creation. The entry
    // takes a share of the file system, which keeps the tree alive as long as the entry.
    if (made) return MemTempEntry{fs.share(), std::move(path), kind};
    // Only a taken name is worth another try; other errors would meet the next name as well.
    if (made.error().kind() != IoErrorKind::AlreadyExists) return std::unexpected(made.error());
  }
  return std::unexpected(error(IoErrorKind::AlreadyExists, "could not find a free temp name"));
}

}  // namespace

IoResult<MemTempEntry> create_mem_temp(const MemFs& fs, const TempOptions& options, TempKind kind) {
  return make_mem_temp(fs, options, kind, nullptr);
}

IoResult<TempFileGuard> MemFs::create_temp_file(const TempOptions& options) const {
  // The handle that created the file goes on to the guard, so the file is not opened a second time
  // and no rule for Open sees it twice.
  FileHandlePtr handle;
  auto entry = make_mem_temp(*this, options, TempKind::File, &handle);
  if (!entry) return std::unexpected(entry.error());
  // Copied out before the entry is handed over, because the order in which a call's arguments are
  // evaluated is not fixed and the entry is moved from in the same call.
  std::filesystem::path path = entry->path;
  return TempFileGuard(std::move(path), std::move(*entry), std::move(handle));
}

IoResult<TempDirGuard> MemFs::create_temp_dir(const TempOptions& options) const {
  auto entry = create_mem_temp(*this, options, TempKind::Dir);
  if (!entry) return std::unexpected(entry.error());
  std::filesystem::path path = entry->path;
  return TempDirGuard(std::move(path), std::move(*entry));
}

}  // namespace vq::fs
