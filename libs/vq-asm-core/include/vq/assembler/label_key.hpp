// The keys of the parser's label sets: a scope (for local labels), a name
// without its leading '.', and the local flag. Keys compare with A-Z and a-z
// taken as the same letters; a global key's scope takes no part.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_set>

namespace vq::assembler {

struct LabelKey {
  std::string scope;  // empty for a global key
  std::string name;
  bool is_local = false;
};

// Two byte strings of equal length: equal when only A-Z and a-z differ in
// case.
bool names_equal_nocase(std::string_view a, std::string_view b);
bool scoped_name_eq(const LabelKey& a, const LabelKey& b);

struct LabelKeyHash {
  std::size_t operator()(const LabelKey& key) const noexcept;
};
struct LabelKeyEq {
  bool operator()(const LabelKey& a, const LabelKey& b) const { return scoped_name_eq(a, b); }
};

using LabelSet = std::unordered_set<LabelKey, LabelKeyHash, LabelKeyEq>;

}  // namespace vq::assembler
