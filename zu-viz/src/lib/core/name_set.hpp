// The name sets of a listing: which names it defines and which it uses, as
// its writers note them (or the verification reader finds them) and as the
// stages that write equates and strip labels take them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <optional>
#include <unordered_set>
#include <utility>
#include <vector>

namespace zuviz {

// A name set that answers look-ups by string_view without a copy.
struct NameHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const noexcept {
    return std::hash<std::string_view>{}(s);
  }
};
using NameSet = std::unordered_set<std::string, NameHash, std::equal_to<>>;

// Where a name is first referred to and how often.
struct ReferenceCount {
  std::uint64_t first_line = 0;
  std::uint64_t count = 0;

  friend bool operator==(const ReferenceCount&, const ReferenceCount&) = default;
};

// The names a finished listing defines and uses, as the equate block reads
// them.
struct ListingNames {
  NameSet defined;  // the labels its lines define
  // The names its statements refer to; none when nobody asked.
  std::optional<NameSet> referenced;
  // The names referred to but defined neither as a label nor as an equate,
  // in name order.
  std::vector<std::pair<std::string, ReferenceCount>> undefined;
};

// The names the writers of a listing put into its statements, noted as they
// write them: what the label strip and the equate block need to know,
// without reading the text back. A line the writer may still give up (an
// instruction that ends up written as data words) notes its names inside
// `open_line`, and `drop_line` takes back those it added.
class UsedNames {
 public:
  void note(std::string_view name) {
    if (name.empty() || names_.contains(name)) return;
    names_.emplace(name);
    if (line_open_) line_added_.emplace_back(name);
  }
  void open_line() {
    line_added_.clear();
    line_open_ = true;
  }
  void keep_line() {
    line_added_.clear();
    line_open_ = false;
  }
  void drop_line() {
    for (const std::string& name : line_added_) names_.erase(name);
    keep_line();
  }
  void clear() {
    names_.clear();
    keep_line();
  }
  const NameSet& names() const { return names_; }

 private:
  NameSet names_;
  std::vector<std::string> line_added_;
  bool line_open_ = false;
};

// Notes `name` in `used` when there is one.
inline void note_used_name(UsedNames* used, std::string_view name) {
  if (used != nullptr) used->note(name);
}

// Notes the name an operand text is built on: after an immediate's "#", up
// to a "+" offset ("_L1234+2", "TEXT+$12", "#name").
inline void note_operand_name(UsedNames* used, std::string_view operand) {
  if (used == nullptr) return;
  if (!operand.empty() && operand.front() == '#') operand.remove_prefix(1);
  used->note(operand.substr(0, operand.find('+')));
}

}  // namespace zuviz
