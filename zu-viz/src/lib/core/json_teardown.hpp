// Freeing a JSON tree without allocating. The JSON library's destructor
// frees an array or object through a vector of its members that it makes
// for the purpose; an allocation that fails there, inside a destructor,
// ends the process instead of reaching the run's "out of memory" error. A
// tree emptied from its leaves up leaves the destructor no member to move,
// so that nothing is allocated when it goes.
#pragma once

#include <nlohmann/json.hpp>

namespace zuviz {

// Trees nested deeper than this are left to the library from that level
// down (each level is a frame of this function's own).
inline constexpr unsigned kJsonTeardownDepth = 256;

// Empties `value` from its leaves up: every array and object in it ends
// empty, and `value` itself is left an empty array or object (or the
// scalar it was).
inline void empty_json_tree(nlohmann::json& value, unsigned depth = 0) {
  if (depth >= kJsonTeardownDepth) return;
  if (value.is_array()) {
    auto& items = value.get_ref<nlohmann::json::array_t&>();
    for (nlohmann::json& item : items) empty_json_tree(item, depth + 1);
    items.clear();
  } else if (value.is_object()) {
    auto& members = value.get_ref<nlohmann::json::object_t&>();
    for (auto& member : members) empty_json_tree(member.second, depth + 1);
    members.clear();
  }
}

}  // namespace zuviz

namespace zuviz {

// Empties the tree it watches (none: nothing) on every way out of its
// scope; made after the tree, so that it goes first.
class JsonTeardown {
 public:
  explicit JsonTeardown(nlohmann::json* value) : value_(value) {}
  ~JsonTeardown() {
    if (value_ != nullptr) empty_json_tree(*value_);
  }
  JsonTeardown(const JsonTeardown&) = delete;
  JsonTeardown& operator=(const JsonTeardown&) = delete;

 private:
  nlohmann::json* value_;
};

}  // namespace zuviz
