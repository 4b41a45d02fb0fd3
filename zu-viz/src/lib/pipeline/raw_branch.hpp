// The short road of a headerless raw image after the text walk: it has no
// DATA or BSS segment and no symbol-driven label stripping, so only the
// symbol equates the user asked for, and the generated labels the listing
// uses without defining, are written before the finishing steps.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "core/name_set.hpp"

namespace zuviz {

// What the equate lines of a raw image are made from. Spans and views are
// borrowed for the call.
struct RawEquateInputs {
  std::span<const std::pair<std::string, std::uint32_t>> symbol_equates;
  const std::unordered_set<std::string>* user_equate_names = nullptr;
  std::string_view keyword;
  // Generated label numbers count from the image's load address.
  std::uint32_t label_base = 0;
  std::optional<std::string_view> label_prefix;
  std::optional<std::uint32_t> label_start;
  // The labels the walk wrote, by address: the names that are no generated
  // labels (a string's or a handler's name) anchor a place as well.
  std::span<const std::pair<std::uint32_t, std::string>> walk_labels;
};

// The equate lines of a raw image ("NAME KEYWORD $XXXXXXXX"), each name once
// and none for a name the listing defines as a label (`defined`, the names
// of its label lines in the order they are written; `used`, the names its
// statements refer to, as the writers noted both):
// - the symbol equates whose names are user equate names, in order (none
//   without symbol equates or without user equate names);
// - then, by name, every generated label the listing uses but does not
//   define, at its address. The walk names places inside items it writes
//   whole (a string that was read as code, an odd branch target); without
//   the equate the listing would not assemble. The equate counts from the
//   nearest label below the place that the listing defines, generated or
//   named, when one stands within an item's reach.
// With `written`, the name of each equate line is noted there.
std::string raw_image_equates(const NotedNames& defined, const NotedNames& used, const RawEquateInputs& in,
                              NotedNames* written = nullptr);

}  // namespace zuviz
