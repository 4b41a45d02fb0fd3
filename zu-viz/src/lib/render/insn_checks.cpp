/*
 * Tests that inspect a decoded instruction, its operands or the bytes around an address, together
 * with the fallback that writes an instruction as data words. The operand tests scan the operand
 * list and answer on the first match. The address tests consult the sets, ranges and section bytes
 * handed to them, mostly through the analysis context. No state is kept between calls, and apart
 * from the data-word writer, which appends to the caller's string, the functions just return an
 * answer.
 */
#include "core/address_set.hpp"
#include "render/insn_checks.hpp"

#include <algorithm>
#include <array>
#include <limits>

#include <fmt/format.h>

#include "crt/lib_signatures.hpp"
#include "core/analysis_context.hpp"
#include "classify/boundary_scans.hpp"
#include "render/data_directives.hpp"
#include "labels/label_refs.hpp"
#include "labels/symbol_labels.hpp"
#include "vq/base/ascii.hpp"
#include "vq/base/bytes.hpp"

namespace zuviz {

namespace {

using vq::m68k::Operand;

// The range with the greatest start at or below `address`; null when none.
template <typename Map>
const typename Map::value_type* range_at_or_below(const Map& ranges, std::uint32_t address) {
  // With starts $100 and $200, address $180 finds $200 and steps back to $100. The range found may
  // end before the address, so the caller has to test its end.
  auto it = ranges.upper_bound(address);
  if (it == ranges.begin()) return nullptr;
  return &*std::prev(it);
}

}  // namespace

// No value comes back both when there is no branch operand and when every branch target has a
// name.
std::optional<std::uint32_t> first_unnamed_branch_target(std::span<const Operand> operands,
                                                         const SymbolLabels& labels,
                                                         LabelTargetView targets,
                                                         const AnalysisContext* analysis) {
  for (const Operand& op : operands) {
    const auto* b = op.get<vq::m68k::BranchTarget>();
    if (b == nullptr) continue;
    // A label target is named whether or not its label is written, so only
    // a symbol is looked up, and no text is made.
    if (targets.contains(b->addr)) continue;
    if (usable_section_symbol_at(labels, targets, b->addr, analysis) != nullptr) continue;
    return b->addr;
  }
  return std::nullopt;
}

bool has_extended_control_register(std::span<const Operand> operands) {
  return std::ranges::any_of(operands, [](const Operand& op) {
    const auto* c = op.get<vq::m68k::CtrlReg>();
    // Clearing bit 11 folds $800 to $808 onto $000 to $008, so both groups pass as ordinary: $801
    // becomes 1, while $009 and $80A count as extended.
    return c != nullptr && (c->code & ~0x0800u) > 8;
  });
}

bool has_repeated_register_pair(std::span<const Operand> operands) {
  return std::ranges::any_of(operands, [](const Operand& op) {
    const auto* p = op.get<vq::m68k::RegPair>();
    return p != nullptr && p->hi == p->lo;
  });
}

bool has_raw_word_operand(std::span<const Operand> operands) {
  return std::ranges::any_of(operands, [](const Operand& op) { return op.is<vq::m68k::RawWord>(); });
}

bool branch_into_data_symbol(std::span<const Operand> operands, LabelTargetView targets,
                             const SymbolLabels& labels) {
  if (!labels.has_data_symbols) return false;
  for (const Operand& op : operands) {
    const auto* b = op.get<vq::m68k::BranchTarget>();
    // A target that already has a label is passed over, whatever symbols share its address.
    if (b == nullptr || targets.contains(b->addr)) continue;
    // Several symbols may sit at one address; a single data or BSS symbol whose name is not
    // reserved is enough.
    for (const auto& [order, symbol] : labels.symbols_at(b->addr)) {
      if ((symbol->segment == SymbolSegment::Data || symbol->segment == SymbolSegment::Bss) &&
          !is_reserved_label_name(symbol->name)) {
        return true;
      }
    }
  }
  return false;
}

std::optional<Operand> first_byte_immediate(std::span<const Operand> operands) {
  for (const Operand& op : operands) {
    const auto* i = op.get<vq::m68k::Immediate>();
    // 255 qualifies and 256 does not; a larger immediate is skipped and the scan goes on to the
    // next operand.
    if (i != nullptr && i->value < 256) return op;
  }
  return std::nullopt;
}

std::optional<std::uint32_t> branch_target_of(const vq::m68k::DecodedInstruction& insn) {
  for (const Operand& op : insn.operands) {
    if (const auto* b = op.get<vq::m68k::BranchTarget>()) return b->addr;
  }
  return std::nullopt;
}

bool is_known_code_address(const AnalysisContext& analysis, std::uint32_t address) {
  if (analysis.code_addresses.contains(address)) return true;
  // Range ends are exclusive, while the start itself counts as inside.
  if (const auto* r = range_at_or_below(analysis.code_ranges, address); r && address < r->second) {
    return true;
  }
  // Strictly inside: the greatest start below the address.
  auto it = analysis.inner_code_ranges.lower_bound(address);
  // Stepping back from the first start not below the address leaves one strictly below it. For an
  // inner range $100 to $110, $102 matches, but $100 and $110 do not.
  if (it != analysis.inner_code_ranges.begin()) {
    --it;
    if (address < it->second) return true;
  }
  return false;
}

// Answers true for a known code address as well. False needs both: the address is not known code,
// and the confirmed set contains it.
bool coprocessor_site_unconfirmed(const vq::m68k::DecodedInstruction& insn,
                                  const AnalysisContext& analysis) {
  return is_known_code_address(analysis, insn.address) || analysis.confirmed_addresses.empty() ||
         !analysis.confirmed_addresses.contains(insn.address);
}

bool looks_like_text_branch(const AnalysisContext& analysis, std::uint32_t address,
                            std::uint8_t first_byte, std::uint8_t displacement) {
  // Opcode bytes $60 to $6F are the short branches but also the characters from the backquote to
  // "o". The bytes "x", $6F, $0D, $0A decode at $6F as a branch with displacement 13, yet they are
  // the end of a text line, and this returns true for them.
  if (displacement < 1 || displacement > 31 || (first_byte >> 4) != 6) return false;
  const std::uint32_t offset = address - analysis.section_base;
  const auto& bytes = analysis.section_bytes;
  if (offset == 0) return false;
  // An address below the section base has made the offset wrap, so it is turned away before the
  // offset indexes anything. The 64-bit sum keeps the bound check itself from wrapping.
  if (address < analysis.section_base || std::uint64_t{offset} + 2 >= bytes.size()) return false;
  if (!vq::is_ascii_printable(bytes[offset - 1])) return false;
  const std::uint8_t after = bytes[offset + 2];
  return after == 0x0D || after == 0x0A;
}

bool has_pointer_into_set_near(std::uint32_t section_base, std::span<const std::uint8_t> section_bytes,
                               std::span<const std::uint32_t> relocations,
                               const AddressSet& target_set,
                               std::uint32_t address) {
  if (target_set.empty()) return false;
  // The window reaches 128 bytes either way, ends included, and is clamped at both ends of the
  // address space: address $50 gives 0 to $D0.
  const std::uint32_t low = address < 128 ? 0 : address - 128;
  const std::uint32_t high = address > std::numeric_limits<std::uint32_t>::max() - 128
                                 ? std::numeric_limits<std::uint32_t>::max()
                                 : address + 128;
  // The binary search and the early stop both rely on the relocations being in ascending order.
  for (auto it = std::ranges::lower_bound(relocations, low);
       it != relocations.end() && *it <= high; ++it) {
    const std::uint32_t r = *it;
    if (r < section_base) continue;
    const std::uint64_t offset = r - section_base;
    if (offset + 4 > section_bytes.size()) continue;
    const auto value = vq::read_be32(section_bytes, static_cast<std::size_t>(offset));
    // The longword is compared as stored, with no base added, so the set must hold addresses in
    // that same form.
    if (value && target_set.contains(*value)) return true;
  }
  return false;
}

bool looks_like_text_at(std::span<const std::uint8_t> bytes, std::uint32_t region_start,
                        std::uint32_t address, std::uint32_t region_end, vq::m68k::CpuModel cpu,
                        vq::m68k::FpuKind fpu) {
  if (region_end < region_start || address < region_start || address >= region_end) return false;
  if (bytes.size() < std::size_t{region_end - region_start}) return false;
  const auto rest =
      bytes.subspan(address - region_start, static_cast<std::size_t>(region_end - address));
  // This has to come before the character test, since code can be printable: RTS followed by NOP
  // is $4E75 $4E71, which reads as "NuNq".
  if (match_library_signature(rest, true, true) != nullptr) return false;

  std::size_t run = 0;
  while (run < rest.size() && vq::is_ascii_printable(rest[run])) ++run;
  // Four printable characters count as text only if the region ends there or a NUL, LF or CR
  // follows. "Quit" and a zero byte pass; "Quit" and $80 fall through to the instruction-run test.
  if (run >= 4) {
    if (run == rest.size()) return true;
    const std::uint8_t next = rest[run];
    if (next == 0x00 || next == 0x0A || next == 0x0D) return true;
  }
  return is_short_insn_run(rest, address, cpu, fpu);
}

bool immediate_in_opcode_word(std::string_view base_mnemonic) {
  static constexpr std::array<std::string_view, 15> kNames = {
      "ASL",  "ASR",  "LSL", "LSR",  "ROL",   "ROR",   "ROXL", "ROXR",
      "ADDQ", "SUBQ", "TRAP", "BKPT", "MOVEQ", "MOV3Q", "LINEA"};
  // The comparison is exact, so the name must come in upper case and without a size suffix: "ASL"
  // matches, "ASL.W" does not.
  return std::ranges::find(kNames, base_mnemonic) != kNames.end();
}

bool immediate_is_plain_number(std::string_view mnemonic) {
  static constexpr std::array<std::string_view, 12> kNames = {
      "LINE_A", "LINE_F", "LINEA", "ALINE", "LINEF", "FLINE",
      "TRAP",   "BKPT",   "BSET",  "BCLR",  "BCHG",  "BTST"};
  // Without a dot, find gives npos and the whole mnemonic is kept; "btst.b" becomes "btst".
  const std::string_view base = mnemonic.substr(0, mnemonic.find('.'));
  // Asked of every immediate operand: the lengths and first letters of the
  // names turn nearly every mnemonic away before any name is compared.
  const char first = base.empty() ? '\0' : vq::ascii_upper(base.front());
  // This filter must admit every entry of kNames: a new name whose length and first letter fit no
  // clause would never be found.
  const bool candidate = (base.size() == 4 && (first == 'T' || first == 'B')) ||
                         (base.size() == 5 && (first == 'L' || first == 'A' || first == 'F')) ||
                         (base.size() == 6 && first == 'L');
  if (!candidate) return false;
  // Only the mnemonic is folded to upper case, so the table entries have to be upper case
  // themselves.
  return std::ranges::any_of(kNames, [&](std::string_view name) {
    return name.size() == base.size() &&
           std::ranges::equal(name, base, {}, {}, [](char c) { return vq::ascii_upper(c); });
  });
}

std::expected<void, DisError> emit_instruction_as_words(std::string& out, std::string_view indent,
                                                        std::string_view prefix,
                                                        const vq::m68k::DecodedInstruction& insn) {
  // Checked before a span of that length is laid over the bytes, and before anything is appended,
  // so on failure the output is unchanged.
  if (insn.length > vq::m68k::kMaxInstructionBytes) {
    return std::unexpected(DisError::message(fmt::format(
        "internal: an instruction of {} bytes at ${:08X} cannot be written as data words",
        insn.length, insn.address)));
  }
  const std::string_view separator = !indent.empty() && indent.front() == '\t' ? "\t" : "    ";
  const std::size_t even = insn.length & ~std::size_t{1};
  const std::span<const std::uint8_t> bytes(insn.bytes.data(), insn.length);
  out += format_raw_words(bytes.first(even), prefix, separator);
  // An odd last byte gets its own directive. Five bytes give the words of the first four, then a
  // new line with the prefix and a dc.b; a single byte has no words before it and needs no line
  // break.
  if (even != insn.length) {
    if (even != 0) {
      out += '\n';
      out += prefix;
    }
    fmt::format_to(std::back_inserter(out), "dc.b{}${:02X}", separator, bytes[even]);
  }
  return {};
}

std::string escape_double_quotes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    if (c == '"') out += '\\';
    out += c;
  }
  return out;
}

}  // namespace zuviz
