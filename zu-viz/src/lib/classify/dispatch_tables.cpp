/*
 * Recognises the table that directly follows a PC-indexed jump or call and turns its entries into
 * target addresses. The recent instructions are decoded again, newest first, for two hints: what
 * was done to the index register and how many entries a bound check allows. The bytes after the
 * jump are then tried as short branches, as word branches and last as 16-bit offsets; the scaling
 * hint matters to the last form alone. Reading ends at the first entry that does not fit, so the
 * bytes decide the length of a table below the limit.
 */
#include "classify/dispatch_tables.hpp"

#include <string_view>

#include "input/decode_front.hpp"
#include "vq/m68k/forms.hpp"

namespace zuviz {

namespace m = vq::m68k;

namespace {

// What the newest deciding instruction before the jump did to the index register. `relative` means
// that something other than an immediate was added to the index, so the position of each entry
// counts in its target as well.
struct Scaling {
  bool doubled = false;
  bool relative = false;
  // The index was shifted right: a multiple of a block's length worked out
  // from another value (an interrupt level out of SR), which steps through
  // blocks of code after the jump, not through a table of offsets.
  bool computed = false;
};

// Holds when the operand is the index register itself; a memory operand that merely addresses
// through that register does not count. Kind 0 is a data register, any other kind an address
// register.
bool names_index(const m::Operand& op, const m::IndexReg& idx) {
  if (idx.kind == 0) {
    const auto* d = op.get<m::DataReg>();
    return d != nullptr && d->reg == idx.reg;
  }
  const auto* a = op.get<m::AddrReg>();
  return a != nullptr && a->reg == idx.reg;
}

// The recent instructions, newest first, at most `count` of them, skipping
// offsets with fewer than two section bytes behind them.
template <typename F>
void for_recent(std::span<const std::uint64_t> recent, std::size_t count,
                std::span<const std::uint8_t> section, std::uint32_t base, m::CpuModel cpu,
                m::FpuKind fpu, F&& decide) {
  std::size_t seen = 0;
  for (auto it = recent.rbegin(); it != recent.rend() && seen < count; ++it, ++seen) {
    // The first test keeps the subtraction from wrapping for an offset past the section's end. A
    // skipped offset still uses up one of the `count` steps.
    if (*it > section.size() || section.size() - *it < 2) continue;
    const auto offset = static_cast<std::size_t>(*it);
    const auto insn = decode_insn_at(section.subspan(offset),
                                     base + static_cast<std::uint32_t>(offset), cpu, fpu);
    if (decide(insn)) return;
  }
}

// Lets the newest of four instructions that has the index as its second operand and is an add, a
// move or a shift decide; others are passed over. ADD.W D0,D0 gives `doubled`, ADD.W (A0),D0 gives
// `relative`, and ADD.W #2,D0 gives neither but still ends the search.
Scaling index_scaling(std::span<const std::uint64_t> recent, std::span<const std::uint8_t> section,
                      std::uint32_t base, m::CpuModel cpu, m::FpuKind fpu, const m::IndexReg& idx) {
  Scaling s;
  for_recent(recent, 4, section, base, cpu, fpu, [&](const m::DecodedInstruction& insn) {
    if (!names_index(insn.operands[1], idx)) return false;
    const std::string_view t = insn.mnemonic;
    const bool addition = mnemonic_begins(t, "ADD.") || mnemonic_is(t, "ADDA") || mnemonic_is(t, "ADD") ||
                          (t.size() > 4 && mnemonic_begins(t, "ADDA."));
    if (addition) {
      if (names_index(insn.operands[0], idx)) {
        s.doubled = true;
      } else {
        s.relative = !insn.operands[0].is<m::Immediate>();
      }
      return true;
    }
    // A move overwrites the index, so whatever older instructions did to it no longer matters and
    // the search ends with no scaling.
    if (t.size() >= 4 && mnemonic_begins(t, "MOVE")) {
      s = {};
      return true;
    }
    if (mnemonic_begins(t, "LSL") || mnemonic_begins(t, "ASL")) {
      s.doubled = true;
      return true;
    }
    if (mnemonic_begins(t, "LSR") || mnemonic_begins(t, "ASR")) {
      s.computed = true;
      return true;
    }
    return false;
  });
  return s;
}

// The bound is read as the highest index, hence the added one: CMPI.W #5,D0 allows 6 entries. The
// newest fitting instruction among eight decides, and without one the limit stays at 256.
std::size_t entry_limit(std::span<const std::uint64_t> recent, std::span<const std::uint8_t> section,
                        std::uint32_t base, m::CpuModel cpu, m::FpuKind fpu) {
  std::size_t n = 256;
  for_recent(recent, 8, section, base, cpu, fpu, [&](const m::DecodedInstruction& insn) {
    const auto* imm = insn.operands[0].get<m::Immediate>();
    if (imm == nullptr) return false;
    // CMP, CMPA or CMPI of the bound (TST names one operand).
    if (m::compares_or_tests(insn) && !insn.operands[1].empty() && imm->value >= 1 && imm->value <= 1024) {
      n = std::size_t{imm->value} + 1;
      return true;
    }
    if (m::class_facts(insn).effect == m::EffectKey::Moveq && imm->value >= 1 && imm->value <= 256) {
      n = std::size_t{imm->value} + 1;
      return true;
    }
    return false;
  });
  return n;
}

}  // namespace

std::optional<BraJumpTable> match_bra_jump_table(const m::DecodedInstruction& insn,
                                                 std::uint32_t base, std::uint32_t section_end,
                                                 std::span<const std::uint8_t> section,
                                                 std::span<const std::uint64_t> recent,
                                                 std::uint64_t insn_offset, std::uint32_t insn_length,
                                                 m::CpuModel cpu, m::FpuKind fpu) {
  const auto* pc = insn.operands[0].get<m::PcIdx>();
  if (!m::jumps_by_address(insn.mnemonic_class) || pc == nullptr) {
    return std::nullopt;
  }
  const std::uint64_t t64 = insn_offset + insn_length;
  // At least one word must follow the jump. Comparing before subtracting keeps the unsigned
  // difference from wrapping.
  if (t64 > section.size() || section.size() - t64 < 2) return std::nullopt;
  const auto t = static_cast<std::size_t>(t64);
  const auto f = static_cast<std::uint32_t>(base + t);
  const std::uint32_t u = pc->addr;
  const Scaling scaling = index_scaling(recent, section, base, cpu, fpu, pc->idx);
  const std::size_t n = entry_limit(recent, section, base, cpu, fpu);
  // Instructions start at even addresses, so an odd target rules an entry out just as one outside
  // the section does.
  const auto in_section = [&](std::uint64_t target) {
    return target >= base && target < section_end && target % 2 == 0;
  };
  const auto byte = [&](std::size_t at) { return section[at]; };

  // 0x60 is the opcode byte of BRA. A low byte of 0x00 or 0xFF announces a longer displacement, so
  // neither can be a short branch.
  if (byte(t) == 0x60 && byte(t + 1) != 0x00 && byte(t + 1) != 0xFF) {
    BraJumpTable table;
    for (std::size_t i = 0; i < n; ++i) {
      const std::size_t at = t + 2 * i;
      // Each accepted entry had its two bytes, so `at` reaches the section's end at most and the
      // subtraction cannot wrap.
      if (section.size() - at < 2 || byte(at) != 0x60 || byte(at + 1) == 0x00 || byte(at + 1) == 0xFF) break;
      const auto d = static_cast<std::int8_t>(byte(at + 1));
      // A branch counts from two bytes past its own start: entry 1 with displacement 4 leads to f
      // + 4 + 4, that is f + 8.
      const std::int64_t target = std::int64_t{f} + static_cast<std::int64_t>(2 * i + 2) + d;
      if (target < 0 || !in_section(static_cast<std::uint64_t>(target))) break;
      table.entries.push_back(f + static_cast<std::uint32_t>(2 * i));
      table.entries.push_back(static_cast<std::uint32_t>(target));
    }
    // Each branch adds two values, its address and its target, so four values are two branches. A
    // single branch is no table, and its bytes are tried as offsets below.
    if (table.entries.size() >= 4) {
      table.start = f;
      table.end = f + static_cast<std::uint32_t>(table.entries.size());  // 2 bytes per entry
      table.kind = 0;
      return table;
    }
  } else if (byte(t) == 0x60 && byte(t + 1) == 0x00 && section.size() - t >= 4) {
    BraJumpTable table;
    for (std::size_t i = 0; i < n; ++i) {
      const std::size_t at = t + 4 * i;
      if (section.size() - at < 4 || byte(at) != 0x60 || byte(at + 1) != 0x00) break;
      const auto d = static_cast<std::int16_t>((byte(at + 2) << 8) | byte(at + 3));
      // The word displacement also counts from two bytes past the opcode, not from the end of the
      // four-byte branch: entry 1 with displacement 16 leads to f + 22.
      const std::int64_t target = std::int64_t{f} + static_cast<std::int64_t>(4 * i + 2) + d;
      if (target < 0 || !in_section(static_cast<std::uint64_t>(target))) break;
      table.entries.push_back(f + static_cast<std::uint32_t>(4 * i));
      table.entries.push_back(static_cast<std::uint32_t>(target));
    }
    if (table.entries.size() >= 4) {
      table.start = f;
      table.end = f + static_cast<std::uint32_t>(2 * table.entries.size());  // 4 bytes per entry
      table.kind = 0;
      return table;
    }
  }
  // An index that was last doubled or shifted right is a position and not an offset fetched from
  // memory, so the words here are not read as offsets. The branch forms above hold for any scaling
  // and are therefore tried first.
  if (scaling.doubled || scaling.computed) return std::nullopt;

  BraJumpTable table;
  // The lowest target at or past the table's start. Code begins there, so the table has to end
  // before it: a target at f + 8 leaves room for four words.
  std::optional<std::uint64_t> lowest_inside;
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t at = t + 2 * i;
    if (section.size() - at < 2) break;
    if (lowest_inside && std::uint64_t{f} + 2 * i >= *lowest_inside) break;
    const auto w = static_cast<std::uint16_t>((byte(at) << 8) | byte(at + 1));
    // The sum wraps at 16 bits and is then sign-extended, like an index held in a word register.
    // With `relative` set, entry 2 holding 0x0010 gives 4 + 16, so the target is u + 20.
    const auto sum = static_cast<std::uint16_t>((scaling.relative ? 2 * i : 0) + w);
    const std::int64_t target = std::int64_t{u} + static_cast<std::int16_t>(sum);
    const bool bad = target < 0 || !in_section(static_cast<std::uint64_t>(target));
    const auto target_u = static_cast<std::uint64_t>(target);
    const bool into_table = !bad && target_u >= f && target_u < std::uint64_t{f} + 2 * i + 2;
    // A target among the words read so far, this one included, would make table bytes into code.
    // As the first entry it means there is no table; later it marks the table's end.
    if (bad || into_table) {
      if (i == 0) return std::nullopt;
      break;
    }
    if (target_u >= f && (!lowest_inside || target_u < *lowest_inside)) lowest_inside = target_u;
    table.entries.push_back(static_cast<std::uint32_t>(target_u));
  }
  if (table.entries.size() < 2) return std::nullopt;
  table.start = f;
  table.end = f + static_cast<std::uint32_t>(2 * table.entries.size());
  table.kind = 1;
  if (!scaling.relative) table.base = u;
  return table;
}

}  // namespace zuviz
