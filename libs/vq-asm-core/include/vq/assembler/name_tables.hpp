// Hash maps and sets keyed by owned names that are searched with borrowed
// ones.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace vq::assembler {

struct NameHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};

template <typename V>
using NameMap = std::unordered_map<std::string, V, NameHash, std::equal_to<>>;
using NameSet = std::unordered_set<std::string, NameHash, std::equal_to<>>;

// OPSYN synonyms: a name and the text it stands for (which may carry a size
// suffix).
using MnemonicAliasMap = NameMap<std::string>;
// EQUR and REG names: 0-7 for D0-D7, 8-15 for A0-A7.
using RegisterAliasMap = NameMap<std::uint8_t>;

}  // namespace vq::assembler
