/*
 * Decodes the two MAC/MSAC opcode words bit by bit and assembles the operand text in the order Ry,
 * Rx, scale, parallel load, accumulator. The first word tells the register form from the load
 * form, and the same register fields sit in different bits in each. Any field value or length
 * without a spelling ends in nullopt before text is returned, so a caller never gets a
 * half-written line.
 */
#include "render/mac_text.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>

#include "render/ea_syntax.hpp"

namespace zuviz {
namespace {

std::uint16_t word_at(const vq::m68k::DecodedInstruction& insn, std::size_t offset) {
  return static_cast<std::uint16_t>((insn.bytes[offset] << 8) | insn.bytes[offset + 1]);
}

bool bit(unsigned word, unsigned n) { return ((word >> n) & 1u) != 0; }

// "D3", "A1"; in word size with the half: "D1u", "A2l" ("D1U", "A2L" with
// `upper_halves`).
std::string mac_register(bool address, unsigned number, bool word_size, bool upper, bool upper_halves) {
  std::string text = fmt::format("{}{}", address ? 'A' : 'D', number);
  if (word_size) text += upper ? (upper_halves ? 'U' : 'u') : (upper_halves ? 'L' : 'l');
  return text;
}

}  // namespace

std::optional<std::string> format_mac_instruction(const vq::m68k::DecodedInstruction& insn,
                                                  bool upper_halves) {
  const std::size_t length = std::min<std::size_t>(insn.length, insn.bytes.size());
  // Both opcode words must be present before word_at reads bytes 2 and 3.
  if (length <= 3) return std::nullopt;
  const unsigned w = word_at(insn, 0);
  const unsigned e = word_at(insn, 2);
  const bool word_size = !bit(e, 11);
  const char* mnemonic = bit(e, 8) ? (word_size ? "MSAC.W" : "MSAC.L") : (word_size ? "MAC.W" : "MAC.L");

  std::string_view scale;
  switch ((e >> 9) & 3u) {
    case 0: break;
    case 1: scale = ",<<"; break;
    case 3: scale = ",>>"; break;
    default: return std::nullopt;
  }

  // Bits 5-3 of the first word are 0 or 1 for a plain D or A register, so a non-zero pair in bits
  // 5-4 means an addressing mode and thus a load. Example: $A203 with $0800 is the register form
  // and gives MAC.L D3,D1.
  const bool load_form = ((w >> 4) & 3u) != 0;
  std::string ry;
  std::string rx;
  std::string load;
  unsigned accumulator = (bit(e, 4) ? 2u : 0u) + (bit(w, 7) ? 1u : 0u);
  if (load_form) {
    const unsigned mode = (w >> 3) & 7u;
    const unsigned reg = w & 7u;
    std::string ea;
    switch (mode) {
      case 2: ea = fmt::format("(A{})", reg); break;
      case 3: ea = fmt::format("(A{})+", reg); break;
      case 4: ea = fmt::format("-(A{})", reg); break;
      // Only this mode has a third word, the signed displacement, so its length must be exactly 6;
      // the other modes must be exactly 4.
      case 5:
        if (length != 6) return std::nullopt;
        write_asm_int(ea, static_cast<std::int16_t>(word_at(insn, 4)));
        ea += fmt::format("(A{})", reg);
        break;
      default: return std::nullopt;
    }
    if (mode != 5 && length != 4) return std::nullopt;
    // The address mode occupies the low bits of the first word here, so Ry and Rx both come from
    // the second word, and the first word's register field names the load's destination, always a
    // whole register.
    ry = mac_register(bit(e, 3), e & 7u, word_size, bit(e, 6), upper_halves);
    rx = mac_register(bit(e, 15), (e >> 12) & 7u, word_size, bit(e, 7), upper_halves);
    load = fmt::format(",{},{}", ea, mac_register(bit(w, 6), (w >> 9) & 7u, false, false, false));
    // The load form stores the accumulator's low bit inverted, so a clear bit 7 selects ACC1 or
    // ACC3.
    accumulator ^= 1u;
  } else {
    if (length != 4) return std::nullopt;
    ry = mac_register(bit(w, 3), w & 7u, word_size, bit(e, 6), upper_halves);
    rx = mac_register(bit(w, 6), (w >> 9) & 7u, word_size, bit(e, 7), upper_halves);
  }
  // Accumulator 0 is left unwritten; only 1 to 3 get a suffix.
  const std::string acc = accumulator == 0 ? std::string() : fmt::format(",ACC{}", accumulator);
  return fmt::format("{:<8}  {},{}{}{}{}", mnemonic, ry, rx, scale, load, acc);
}

}  // namespace zuviz
