// The parts of a raw image's TEXT that the text walk writes as fill lines
// (`dcb.b`, `ds.b`) however it arrives there: no instruction line, and so no
// comment beside one, can start inside them. A run of one byte value is long
// enough once 16 bytes of it lie ahead of an even offset with no break (a
// label, a text symbol, a relocation or an asked-for word boundary) among
// them; an odd offset is always written as a byte. The passes that comment
// instructions read this to leave alone the sites whose comments would fall
// only there: a long fill of system-call words costs them nothing per word.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <utility>
#include <vector>

#include "core/dis_options.hpp"
#include "core/tos_program.hpp"

namespace zuviz {

class FillCover {
 public:
  FillCover() = default;

  // `text` holds the TEXT bytes from `program.text_start`; `breaks` the
  // addresses that end a fill, in any order. Only a raw image has fills.
  static FillCover of(std::span<const std::uint8_t> text, const TosProgram& program, ListingDialect dialect,
                      std::span<const std::uint32_t> breaks);
  // The same, with the breaks handed one by one to the visitor it is given,
  // and asked for only when the text has a run long enough for a fill.
  using BreakSource = std::function<void(const std::function<void(std::uint32_t)>&)>;
  static FillCover of(std::span<const std::uint8_t> text, const TosProgram& program, ListingDialect dialect,
                      const BreakSource& breaks);

  bool empty() const { return spans_.empty(); }
  // Whether `a` and `b` (a <= b) lie in one covered span, and so every
  // address between them.
  bool covers(std::uint32_t a, std::uint32_t b) const;
  // The covered spans, [start, end), ascending and apart.
  std::span<const std::pair<std::uint32_t, std::uint32_t>> spans() const { return spans_; }

 private:
  std::vector<std::pair<std::uint32_t, std::uint32_t>> spans_;
};

}  // namespace zuviz
