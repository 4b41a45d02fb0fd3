/*
 * Starting from a GEM trap, this walks backwards through the decoded instructions to recover the
 * call selector from D0 and the parameter block address from D1, then reads the block's pointers
 * out of the image and proposes labels for it. Nothing is proposed unless both registers are
 * resolved and annotation is switched on for the interface the selector picks. The pointer fields
 * decide between the standard names and the plain ones. If the input has no word reader, just the
 * block itself gets a name.
 */
#include "labels/gem_block_rule.hpp"

#include <array>
#include <optional>
#include <string>

namespace zuviz {

namespace m = vq::m68k;
using MC = m::MnemonicClass;

namespace {

// The window is applied twice, once back from the TRAP and once back from a `MOVE.L An,D1`, so the
// load of An may lie up to 16 instructions before the TRAP.
constexpr std::size_t kLoadWindow = 8;  // selector and block loads before the TRAP
constexpr std::uint32_t kGemTrap = 2;
constexpr std::uint32_t kVdiSelector = 0x73;
constexpr std::uint32_t kAesSelector = 0xC8;

bool is_data_reg(const m::Operand& op, std::uint8_t n) {
  const auto* p = op.get<m::DataReg>();
  return p != nullptr && p->reg == n;
}

// The block that address register An received before the load at
// instruction `at`: the first earlier instruction that writes An decides.
std::optional<std::uint32_t> block_through(const SmartLabelScan& scan, std::size_t at,
                                           std::uint8_t n) {
  // `k <= at` keeps the unsigned `at - k` from wrapping at the start of the listing. An
  // instruction that does not decode is passed over here, while the walk in `rule_gem_blocks` ends
  // at one.
  for (std::size_t k = 1; k <= kLoadWindow && k <= at; ++k) {
    const auto e = scan.instruction(at - k);
    if (!e) continue;
    if (is_flow_barrier(*e)) return std::nullopt;
    const auto* dst = e->operands[1].get<m::AddrReg>();
    if (dst == nullptr || dst->reg != n) continue;
    std::optional<std::uint32_t> value;
    if (begins_with_move(*e)) {
      if (const auto* imm = e->operands[0].get<m::Immediate>()) value = imm->value;
    } else if (e->mnemonic_class == MC::Lea) {
      // A PC-relative LEA does not count here.
      value = absolute_address(e->operands[0]);
    }
    // An was written by something other than an immediate MOVE or an absolute LEA, so its value is
    // unknown. Searching further back would find a value that this write has already replaced.
    if (!value) return std::nullopt;
    const auto [found, block] = resolve_data_pointer(scan, *value);
    if (!found) return std::nullopt;
    return block;
  }
  return std::nullopt;
}

// An immediate counts as an address first and as an offset from the text start second. With the
// text at $10000, the value $2000 is tried as $2000 and then as $12000; zero is taken as no block.
std::optional<std::uint32_t> block_of_immediate(const SmartLabelScan& scan, std::uint32_t v) {
  if (v == 0) return std::nullopt;
  if (is_data_address(scan, v)) return v;
  const std::uint32_t text_start = scan.bounds().text_start;
  if (v < text_start && is_data_address(scan, v + text_start)) return v + text_start;
  return std::nullopt;
}

// A pointer field of the block: the long at `field`, valid when it points
// into the data or bss range, where a value below the text start is still
// an offset from it.
std::optional<std::uint32_t> pointer_field(const SmartLabelScan& scan, std::uint32_t field) {
  // The reader is called without a test, so callers must first check that `read_u16` is set, as
  // `name_vdi` and `name_aes` do.
  const auto& read = scan.input().read_u16;
  const auto high = read(field);
  const auto low = read(field + 2);
  if (!high || !low) return std::nullopt;
  // The long is big-endian, so the word at the lower address is the upper half: $0001 followed by
  // $2340 gives $00012340.
  std::uint32_t p = std::uint32_t{*high} << 16 | *low;
  if (p == 0) return std::nullopt;
  const SectionBounds& b = scan.bounds();
  if (p < b.text_start) p += b.text_start;
  // Both range ends are inclusive, so a pointer equal to `data_end` or `bss_end` is accepted. The
  // test comes after the text start is added, because it compares final addresses.
  const bool in_data = p >= b.data_start && p <= b.data_end;
  const bool in_bss = p >= b.bss_start && p <= b.bss_end;
  if (!in_data && !in_bss) return std::nullopt;
  return p;
}

// Reads N consecutive longs starting at `pb`. A field that fails its check stays empty in its own
// place, so an index keeps meaning the same array whatever happens to its neighbours.
template <std::size_t N>
std::array<std::optional<std::uint32_t>, N> pointer_fields(const SmartLabelScan& scan,
                                                           std::uint32_t pb) {
  std::array<std::optional<std::uint32_t>, N> fields{};
  for (std::uint32_t f = 0; f < N; ++f) fields[f] = pointer_field(scan, pb + 4 * f);
  return fields;
}

// A missing pointer on either side makes this false, so one unreadable field is enough to rule out
// the standard layout.
bool at_offset(const std::optional<std::uint32_t>& p, const std::optional<std::uint32_t>& base,
               std::uint32_t offset) {
  return p && base && *p == *base + offset;
}

void name_vdi(const SmartLabelScan& scan, std::uint32_t pb, std::vector<LabelCandidate>& out) {
  if (!scan.input().read_u16) {
    out.push_back({"vdi_pb", pb, kPriorityGemBlock, false});
    return;
  }
  const auto p = pointer_fields<5>(scan, pb);
  const auto& contrl = p[0];
  // Standard means the arrays lie at fixed distances in one area: with field 0 at $12000, field 1
  // must be $1201E and field 3 must be $12126. Fields 2 and 4 are not tested.
  const bool standard = contrl && at_offset(p[1], contrl, 30) && at_offset(p[3], contrl, 294);
  if (standard) {
    out.push_back({"VDI_pb", pb, kPriorityGemStandardBlock, false});
    out.push_back({"_VDIParBlk", *contrl, kPriorityGemStandardArray, false});
  } else {
    out.push_back({"vdi_pb", pb, kPriorityGemBlock, false});
    // A pointer back to the block itself is left out, so that the block's address does not also
    // receive an array name.
    if (contrl && *contrl != pb) out.push_back({"vdi_contrl", *contrl, kPriorityGemArray, false});
  }
  static constexpr const char* kArrays[] = {"vdi_intin", "vdi_ptsin", "vdi_intout", "vdi_ptsout"};
  // Field 0 was handled above, so the loop starts at 1 and `kArrays` is indexed one lower. The
  // order of the names must follow the order of the fields.
  for (std::size_t f = 1; f < p.size(); ++f) {
    if (p[f] && *p[f] != pb) out.push_back({kArrays[f - 1], *p[f], kPriorityGemArray, false});
  }
}

void name_aes(const SmartLabelScan& scan, std::uint32_t pb, std::vector<LabelCandidate>& out) {
  const auto& read = scan.input().read_u16;
  if (!read) {
    out.push_back({"aes_pb", pb, kPriorityGemBlock, false});
    return;
  }
  const auto p = pointer_fields<6>(scan, pb);
  const auto& control = p[0];
  // The same idea as for the VDI but with three distances: with field 0 at $12000, the others must
  // be $1201E, $1203C and $12144.
  const bool standard = control && at_offset(p[1], control, 30) && at_offset(p[2], control, 60) &&
                        at_offset(p[3], control, 324);
  if (standard) {
    out.push_back({"AES_pb", pb, kPriorityGemStandardBlock, false});
    out.push_back({"_GemParBlk", *control, kPriorityGemStandardArray, false});
  } else {
    out.push_back({"aes_pb", pb, kPriorityGemBlock, false});
    if (control && *control != pb) {
      out.push_back({"aes_contrl", *control, kPriorityGemArray, false});
    }
  }
  static constexpr const char* kArrays[] = {"aes_global", "aes_intin", "aes_intout",
                                            "aes_addrin", "aes_addrout"};
  for (std::size_t f = 1; f < p.size(); ++f) {
    if (p[f] && *p[f] != pb) out.push_back({kArrays[f - 1], *p[f], kPriorityGemArray, false});
  }
  // The control words of a call stored after the block: opcode 1 of the
  // AES initialisation and its counts.
  static constexpr std::uint16_t kControl[] = {1, 0, 0x0201, 0x0100};
  // The six longs take 24 bytes, so `pb + 24` is the first word after the block. An unreadable
  // word is an empty optional, which compares unequal and ends the check as well.
  for (std::uint32_t w = 0; w < 4; ++w) {
    if (read(pb + 24 + 2 * w) != kControl[w]) return;
  }
  out.push_back({"aes_ctrl_table", pb + 24, kPriorityGemBlock, false});
}

}  // namespace

// Walks back from the TRAP so that the load nearest to it is met first; once a register's value is
// found, earlier loads of that register are ignored.
void rule_gem_blocks(const SmartLabelScan& scan, std::size_t i, const m::DecodedInstruction& insn,
                     std::vector<LabelCandidate>& out) {
  if (!is_trap(insn)) return;
  const auto* number = insn.operands[0].get<m::Immediate>();
  if (number == nullptr || number->value != kGemTrap) return;

  std::optional<std::uint32_t> selector;
  std::optional<std::uint32_t> block;
  for (std::size_t k = 1; k <= kLoadWindow && k <= i && !(selector && block); ++k) {
    const auto e = scan.instruction(i - k);
    // The loop runs only while a value is still missing, so stopping here means that no label is
    // proposed.
    if (!e || is_flow_barrier(*e)) break;
    if (!begins_with_move(*e)) continue;
    const m::Operand& src = e->operands[0];
    const m::Operand& dst = e->operands[1];
    if (!selector && is_data_reg(dst, 0)) {
      if (const auto* imm = src.get<m::Immediate>()) {
        // MOVEQ sign-extends its byte, so $C8 reaches D0 as $FFFFFFC8; keeping the low byte gives
        // a value that matches `kAesSelector`. Other moves are compared by their low word.
        selector = e->mnemonic_class == MC::Moveq ? imm->value & 0xFFu : imm->value & 0xFFFFu;
        continue;
      }
    }
    if (!block && is_data_reg(dst, 1)) {
      if (const auto* imm = src.get<m::Immediate>()) {
        block = block_of_immediate(scan, imm->value);
      } else if (const auto* a = src.get<m::AddrReg>()) {
        // The search starts at the MOVE into D1, not at the TRAP, because An may be reloaded
        // between the two.
        block = block_through(scan, i - k, a->reg);
      }
    }
  }
  if (!selector || !block) return;
  const SmartLabelInput& input = scan.input();
  if (*selector == kVdiSelector && input.annotate_vdi) name_vdi(scan, *block, out);
  if (*selector == kAesSelector && input.annotate_aes) name_aes(scan, *block, out);
}

}  // namespace zuviz
