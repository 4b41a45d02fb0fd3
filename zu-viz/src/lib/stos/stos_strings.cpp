/*
 * Finds string constants in the text of a compiled STOS program and quotes them as comments on the
 * instructions that load them. An offset has to pass two independent tests: it lies in the pool
 * given by pool_bounds, and stos_string_at finds a well-formed string there. The public functions
 * offer these tests singly or together, and operand_comment applies both to an instruction's
 * immediate.
 */
#include "stos/stos_strings.hpp"

#include <algorithm>

#include "stos/stos_annotation.hpp"
#include "stos/stos_layout.hpp"
#include "vq/base/ascii.hpp"
#include "vq/base/bytes.hpp"
#include "vq/m68k/forms.hpp"

namespace zuviz {
namespace {

constexpr std::uint32_t kPoolFloor = 256;  // without a pool, lower offsets are no strings
constexpr std::size_t kCommentCharacters = 60;

// Half-open range of pool offsets. The end is 64 bits wide because the default, 2^32, does not fit
// in 32; with it, even 0xFFFFFFFF lies inside.
struct PoolBounds {
  std::uint32_t start = kPoolFloor;
  std::uint64_t end = std::uint64_t{1} << 32;
};

PoolBounds pool_bounds(std::span<const std::uint8_t> text) {
  // The layout's bounds count just when the pool offset is set and lies below the variable table;
  // otherwise the default range applies.
  if (const auto layout = parse_stos_banks(text);
      layout && layout->string_pool_offset != 0 && layout->string_pool_offset < layout->var_table_offset) {
    return {layout->string_pool_offset, layout->var_table_offset};
  }
  return {};
}

bool in_pool(const PoolBounds& pool, std::uint32_t offset) { return offset >= pool.start && offset < pool.end; }

std::optional<std::string> operand_comment(const vq::m68k::DecodedInstruction& insn,
                                           std::span<const std::uint8_t> text, const PoolBounds& pool) {
  const vq::m68k::EffectKey effect = vq::m68k::class_facts(insn).effect;
  if (effect != vq::m68k::EffectKey::Move && effect != vq::m68k::EffectKey::Movea) return std::nullopt;
  if (insn.size != vq::m68k::InstructionSize::longword()) return std::nullopt;
  const auto* imm = insn.operands[0].get<vq::m68k::Immediate>();
  if (imm == nullptr || !in_pool(pool, imm->value)) return std::nullopt;
  const auto chars = stos_string_at(text, imm->value);
  if (!chars) return std::nullopt;
  std::string comment = "\"";
  comment.append(reinterpret_cast<const char*>(chars->data()), std::min(chars->size(), kCommentCharacters));
  // A string of 60 characters is shown whole; one of 61 loses its last character to the dots.
  if (chars->size() > kCommentCharacters) comment += "...";
  comment += '"';
  return comment;
}

}  // namespace

bool is_in_stos_string_pool(std::span<const std::uint8_t> text, std::uint32_t offset) {
  return in_pool(pool_bounds(text), offset);
}

std::optional<std::span<const std::uint8_t>> stos_string_at(std::span<const std::uint8_t> text,
                                                            std::uint32_t offset) {
  // Widened so that the sums below cannot wrap for offsets near 2^32.
  const std::uint64_t x = offset;
  if (x % 2 != 0 || x + 3 >= text.size()) return std::nullopt;
  // The length word sits two bytes behind the offset. For offset 0x200 and length 5, it is at
  // 0x202 and the characters run from 0x204 to 0x208.
  const std::uint16_t n = vq::read_be16(text, static_cast<std::size_t>(x + 2)).value_or(0);
  if (n < 1 || n > 255 || x + 4 + n > text.size()) return std::nullopt;
  const auto chars = text.subspan(static_cast<std::size_t>(x + 4), n);
  if (!std::all_of(chars.begin(), chars.end(), [](std::uint8_t c) { return vq::is_ascii_printable(c); })) {
    return std::nullopt;
  }
  // A view into `text`, valid as long as those bytes are.
  return chars;
}

std::optional<std::span<const std::uint8_t>> stos_string_bytes_at(std::span<const std::uint8_t> text,
                                                                  std::uint32_t offset) {
  if (!is_in_stos_string_pool(text, offset)) return std::nullopt;
  return stos_string_at(text, offset);
}

std::optional<std::string> stos_string_operand(const vq::m68k::DecodedInstruction& insn,
                                               std::span<const std::uint8_t> text) {
  return operand_comment(insn, text, pool_bounds(text));
}

StosComments stos_string_constant_comments(std::span<const std::uint32_t> instructions,
                                           std::span<const std::uint8_t> text,
                                           const StosDecodeContext& context) {
  StosComments comments;
  // Worked out once for the whole run, as pool_bounds parses the bank layout on each call.
  const PoolBounds pool = pool_bounds(text);
  for (const std::uint32_t t : instructions) {
    const auto insn = decode_stos_context_at(context, t);
    if (!insn) continue;
    if (auto comment = operand_comment(*insn, text, pool)) comments[t] = std::move(*comment);
  }
  return comments;
}

}  // namespace zuviz
