/*
 * Recognises compiled GFA-BASIC code by fixed byte sequences and by the shape of decoded
 * instructions. The byte tests take a span, check its bounds before each read and keep no state.
 * The pattern lookup goes from the first code word through an index to candidate table entries,
 * then compares those under their masks. The instruction tests work on one decoded instruction at
 * a time, and annotate_gfa_program combines them across neighbouring instructions.
 */
#include "gfa/gfa_patterns.hpp"

#include <algorithm>
#include <array>

#include "vq/m68k/forms.hpp"

namespace zuviz {
namespace {

namespace m = vq::m68k;

constexpr std::array<std::uint8_t, 22> kGfaRunOnlyBanner = {
    0x1B, 'H', 'G', 'F', 'A', ' ', 'B', 'A', 'S', 'I', 'C', ' ',
    'R',  'U', 'N', ' ', 'O', 'N', 'L', 'Y', 0x0D, 0x0A};
constexpr std::array<std::uint8_t, 4> kGfaSignatureHead = {'G', 'f', 'A', 'B'};
constexpr std::array<std::uint8_t, 4> kGfaSignatureTail = {'A', 'S', 'I', 'C'};
// The CMPI opcode, its word, and how far after the "GfAB" the "ASIC" may end.
constexpr std::size_t kGfaCmpiWindow = 14;
// Counted from the CMPI opcode itself: two opcode bytes and the four of "GfAB" leave 34, so "ASIC"
// can start at offset 36 at the latest.
constexpr std::size_t kGfaAsicEnd = 40;
// LEA encodes as 0100 rrr 111 mode reg; A6, mode 101 for d16(An) and A5 give 0100 1101 1110 1101.
// The displacement is the word that follows.
constexpr std::uint16_t kLeaA5ToA6 = 0x4DED;

bool gfa_bytes_at(std::span<const std::uint8_t> bytes, std::size_t at,
                  std::span<const std::uint8_t> wanted) {
  return at + wanted.size() <= bytes.size() &&
         std::equal(wanted.begin(), wanted.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
}

// The second byte of a CMPI whose size and destination can hold the
// signature word's compare.
bool gfa_cmpi_mode_byte(std::uint8_t b) {
  // With 0x0C in front, 0x90 to 0x97 is CMPI.L to (An), 0xA8 to 0xAF to d16(An), 0xB0 to 0xB7 to
  // an indexed address, and 0xB8 and 0xB9 to an absolute one.
  return (b >= 0x90 && b <= 0x97) || (b >= 0xA8 && b <= 0xAF) || (b >= 0xB0 && b <= 0xB9) ||
         b == 0x39;
}

bool gfa_pattern_entry_matches(const GfaPatternEntry& e, std::span<const std::uint8_t> code) {
  const LibrarySignature& s = e.signature;
  // The minimum length can exceed the pattern's, and the second test keeps code[i] in range below.
  if (code.size() < s.min_length || code.size() < s.pattern.size()) return false;
  for (std::size_t i = 0; i < s.pattern.size(); ++i) {
    // A mask shorter than its pattern leaves the remaining bytes to match exactly. Under mask
    // 0xF0, pattern 0x4E accepts 0x41, since the two differ in the low four bits alone.
    const std::uint8_t mask = i < s.mask.size() ? s.mask[i] : std::uint8_t{0xFF};
    if ((mask & (code[i] ^ s.pattern[i])) != 0) return false;
  }
  return true;
}

bool gfa_is_absolute(const m::Operand& op) { return op.is<m::AbsShort>() || op.is<m::AbsLong>(); }

std::optional<std::uint32_t> gfa_absolute_of(const m::Operand& op) {
  if (const auto* a = op.get<m::AbsShort>()) return a->addr;
  if (const auto* a = op.get<m::AbsLong>()) return a->addr;
  return std::nullopt;
}

bool gfa_is_address_register(const m::Operand& op, std::uint8_t reg) {
  const auto* a = op.get<m::AddrReg>();
  return a != nullptr && a->reg == reg;
}

}  // namespace

bool has_gfa_runtime_marker(std::span<const std::uint8_t> bytes) {
  if (std::search(bytes.begin(), bytes.end(), kGfaRunOnlyBanner.begin(), kGfaRunOnlyBanner.end()) !=
      bytes.end()) {
    return true;
  }
  // Instructions are word-aligned, so the scan steps by two, whereas the banner is text and may
  // start at an odd offset.
  for (std::size_t i = 0; i + kGfaCmpiWindow <= bytes.size(); i += 2) {
    if (bytes[i] != 0x0C || !gfa_cmpi_mode_byte(bytes[i + 1]) ||
        !gfa_bytes_at(bytes, i + 2, kGfaSignatureHead)) {
      continue;
    }
    const std::size_t end = std::min(bytes.size(), i + kGfaAsicEnd);
    for (std::size_t q = i + 6; q + kGfaSignatureTail.size() <= end; ++q) {
      if (gfa_bytes_at(bytes, q, kGfaSignatureTail)) return true;
    }
  }
  return false;
}

std::optional<GfaA6BaseSetup> find_gfa_a6_base_setup(std::span<const std::uint8_t> bytes) {
  // Steps from the start of the span, so the span must begin on an even address for the LEA to be
  // found.
  for (std::size_t i = 0; i + 4 <= bytes.size(); i += 2) {
    const auto word = static_cast<std::uint16_t>((bytes[i] << 8) | bytes[i + 1]);
    if (word != kLeaA5ToA6) continue;
    const auto disp = static_cast<std::uint16_t>((bytes[i + 2] << 8) | bytes[i + 3]);
    const auto signed_disp = static_cast<std::int16_t>(disp);
    // For example 0x7FFE is taken as 32766, while 0x8002 reads as -32766 and the scan goes on to
    // the next word.
    if (signed_disp > 0 && (disp & 1u) == 0) {
      return GfaA6BaseSetup{disp, static_cast<std::uint32_t>(i)};
    }
  }
  return std::nullopt;
}

std::optional<GfaSignatureVariants> gfa_pattern_flags_in(std::span<const std::uint8_t> code,
                                                         std::span<const GfaPatternEntry> table,
                                                         const GfaPatternIndex& index) {
  if (code.size() < 2) return std::nullopt;
  const auto key = static_cast<std::uint16_t>((code[0] << 8) | code[1]);
  const auto it = index.find(key);
  if (it == index.end()) return std::nullopt;
  std::size_t longest = 0;
  std::optional<GfaSignatureVariants> flags;
  for (const std::uint32_t i : it->second) {
    // An index built for a longer table cannot lead to a read past this one.
    if (i >= table.size()) continue;
    const GfaPatternEntry& e = table[i];
    if (!gfa_pattern_entry_matches(e, code)) continue;
    const std::size_t length = e.signature.pattern.size();
    // Testing for empty flags first lets the first match in whatever its length. Matches of 8
    // bytes with bits 1, then 12 with bits 2, then 12 with bits 4 give 6: the longer drops the
    // 8-byte bits, the equal one is merged.
    if (!flags || length > longest) {
      longest = length;
      flags = e.variants;
    } else if (length == longest) {
      flags = static_cast<GfaSignatureVariants>(*flags | e.variants);
    }
  }
  return flags;
}

std::optional<GfaSignatureVariants> gfa_pattern_flags_at(std::span<const std::uint8_t> code) {
  return gfa_pattern_flags_in(code, gfa_pattern_table(), gfa_pattern_index());
}

std::optional<std::string_view> gfa_signature_object(std::size_t index) {
  const auto table = gfa_pattern_table();
  if (index >= table.size()) return std::nullopt;
  return table[index].object;
}

// The result is a candidate address; annotate_gfa_program checks it against the image before
// reading there.
std::optional<std::uint32_t> string_pointer_setup_value(const m::DecodedInstruction& insn) {
  const m::Operand& src = insn.operands[0];
  const m::Operand& dst = insn.operands[1];
  const m::EffectKey effect = m::class_facts(insn).effect;
  if (effect == m::EffectKey::Lea) {
    if (gfa_is_absolute(src) && gfa_is_address_register(dst, 2)) return gfa_absolute_of(src);
    return std::nullopt;
  }
  // A PEA of anything but an absolute address gives none here.
  if (effect == m::EffectKey::Pea) return gfa_absolute_of(src);
  if (effect == m::EffectKey::Move || effect == m::EffectKey::Movea) {
    const auto* imm = src.get<m::Immediate>();
    if (imm == nullptr) return std::nullopt;
    const auto* push = dst.get<m::AddrPreDec>();
    if ((push != nullptr && push->reg == 7) || gfa_is_address_register(dst, 2)) return imm->value;
  }
  return std::nullopt;
}

std::optional<std::int32_t> loaded_constant_value(const m::DecodedInstruction& insn) {
  const m::ClassFacts& facts = m::class_facts(insn);
  const auto* imm = insn.operands[0].get<m::Immediate>();
  if (facts.effect == m::EffectKey::Moveq) {
    if (imm == nullptr) return std::nullopt;
    // Narrowing to eight signed bits does the sign extension: 0xFF becomes -1 and 0x7F stays 127.
    return static_cast<std::int32_t>(static_cast<std::int8_t>(imm->value & 0xFFu));
  }
  if (m::clears_operand(facts)) return 0;
  // A move of an immediate: into a register, memory, or the status register.
  const bool moves = facts.effect == m::EffectKey::Move || facts.effect == m::EffectKey::Movea ||
                     facts.condition == m::ConditionUse::Replaces;
  if (moves && imm != nullptr) return static_cast<std::int32_t>(imm->value);
  return std::nullopt;
}

bool gfa_ends_straight_line_flow(const m::DecodedInstruction& insn) {
  return m::ends_straight_line(insn.mnemonic_class);
}

}  // namespace zuviz
