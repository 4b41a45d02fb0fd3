// Test doubles for the in-memory file system: a clock that stands still
// until a test moves it; and the spellings the tables of cases compare.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "vq/fs/error.hpp"
#include "vq/fs/time.hpp"

namespace vq::fs::testing {

class FixedClock final : public Clock {
 public:
  explicit FixedClock(Timestamp t) : secs_(t.secs), nanos_(t.nanos) {}
  std::string debug_string() const override { return "FixedClock"; }
  Timestamp now() const override { return Timestamp{secs_.load(), nanos_.load()}; }
  void set(Timestamp t) {
    secs_ = t.secs;
    nanos_ = t.nanos;
  }

 private:
  std::atomic<std::int64_t> secs_;
  std::atomic<std::uint32_t> nanos_;
};

inline std::span<const std::uint8_t> bytes(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// "<Kind>: <message>", the way the tables of cases spell an error.
inline std::string error_text(const IoError& e) {
  return std::string(io_error_kind_name(e.kind())) + ": " + e.message();
}

// "ok" or the error text.
template <class T>
std::string outcome(const IoResult<T>& r) {
  return r ? "ok" : error_text(r.error());
}

inline std::shared_ptr<FixedClock> fixed_clock(std::int64_t secs, std::uint32_t nanos = 0) {
  return std::make_shared<FixedClock>(Timestamp{secs, nanos});
}

}  // namespace vq::fs::testing

#include <string_view>
#include <vector>

#include "vq/fs/mem/mem_fs.hpp"

namespace vq::fs::testing {

// Puts nodes straight into a file system's tree, below the operations under
// test. Paths are "/"-separated from the root; missing directories on the
// way are made.
class TreeBuilder {
 public:
  explicit TreeBuilder(const MemFs& fs) : fs_(fs) {}

  SharedDir dir(std::string_view path) const {
    SharedDir at = fs_.root();
    for (const std::string& key : keys(path)) {
      auto& entries = at->value.entries;
      auto found = entries.find(key);
      if (found == entries.end()) found = entries.emplace(key, new_directory_node(fs_.clock_now())).first;
      at = std::get<SharedDir>(found->second);
    }
    return at;
  }
  SharedFile file(std::string_view path, std::string_view content = "") const {
    SharedFile node = new_file_buffer(std::vector<std::uint8_t>(content.begin(), content.end()), fs_.clock_now());
    put(path, node);
    return node;
  }
  void link(std::string_view path, std::string target) const { put(path, SymlinkNode{std::move(target)}); }
  void put(std::string_view path, NodeKind node) const {
    const auto slash = path.rfind('/');
    dir(path.substr(0, slash))->value.entries.insert_or_assign(component_key(fs_.flavor(), path.substr(slash + 1)),
                                                               std::move(node));
  }

 private:
  std::vector<std::string> keys(std::string_view path) const {
    std::vector<std::string> out;
    while (!path.empty()) {
      const auto slash = path.find('/');
      const std::string_view piece = path.substr(0, slash);
      if (!piece.empty()) out.push_back(component_key(fs_.flavor(), piece));
      if (slash == std::string_view::npos) break;
      path.remove_prefix(slash + 1);
    }
    return out;
  }

  const MemFs& fs_;
};

}  // namespace vq::fs::testing
