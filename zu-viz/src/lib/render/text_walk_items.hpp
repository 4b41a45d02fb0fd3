// The pieces of an instruction item of the text walk that stand on their
// own: the token test that confirms a relocated operand is named, the
// directive test, and the MC68000 bus-prefetch pairing of cycle counts.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "vq/m68k/model.hpp"

namespace zuviz {

// Splits `text` into tokens of letters, digits, ".", "@" and "_" and tells
// whether one of them equals `name`, ASCII letters compared without regard
// to case.
bool contains_name_token(std::string_view text, std::string_view name);

// True unless the text (leading blanks aside) begins with "dc." or "ds.".
bool is_not_data_directive(std::string_view text);

// The pairing category (0 to 40) of a mnemonic class; 40 pairs with nothing.
std::uint8_t pairing_category(vq::m68k::MnemonicClass cls);

// Whether an instruction of category `first` followed by one of `second`
// share a bus cycle on the 68000.
bool categories_pair(std::uint8_t first, std::uint8_t second);

// Flow changes, traps and the processor-control instructions never pair, and
// after one of them there is nothing to pair with.
bool never_pairs(vq::m68k::MnemonicClass cls);

// 2 for each indexed operand among the first two (only the second for CMP).
std::uint32_t extra_cycles(const vq::m68k::DecodedInstruction& insn);

// The timing facts of one instruction that pairing reads.
struct CycleTiming {
  vq::m68k::MnemonicClass mnemonic_class = vq::m68k::MnemonicClass::Illegal;
  std::uint32_t cycles = 0;
  std::uint32_t extra = 0;
};

// The instruction before, as pairing remembers it.
struct PreviousTiming {
  CycleTiming timing;
  std::uint32_t end = 0;  // address after it
};

struct ShownCycles {
  std::uint32_t cycles = 0;
  bool paired = false;
};

// The count a 68000 cycle comment shows. An instruction pairs with the one
// before when that one ended here, the address is not labelled, both leave a
// half bus cycle and their categories pair: it shows its count less the
// saving. Otherwise, when it leaves a half cycle that the next instruction
// would use, it shows its count rounded up. `next` is asked only then; it
// gives the timing of the following instruction, or none when there is
// none to pair with.
template <typename NextTiming>
ShownCycles shown_cycle_count(const CycleTiming& self, const std::optional<PreviousTiming>& previous,
                              std::uint32_t address, bool labelled, NextTiming&& next) {
  const std::uint32_t c = self.cycles;
  const std::uint32_t x = self.extra;
  const std::uint32_t rounded = (c + x + 3) / 4 * 4;
  const bool half = c % 4 == 2 || x != 0;
  const std::uint8_t category = pairing_category(self.mnemonic_class);
  if (previous && !labelled && previous->end == address &&
      (previous->timing.extra + previous->timing.cycles) % 4 == 2 && half &&
      categories_pair(pairing_category(previous->timing.mnemonic_class), category)) {
    return {rounded < 4 ? 0 : rounded - 4, true};
  }
  if (half && !never_pairs(self.mnemonic_class) && (c + x) % 4 == 2) {
    const std::optional<CycleTiming> following = next();
    if (following && (following->cycles % 4 == 2 || following->extra != 0) &&
        categories_pair(category, pairing_category(following->mnemonic_class))) {
      return {rounded, false};
    }
  }
  return {c, false};
}

}  // namespace zuviz
