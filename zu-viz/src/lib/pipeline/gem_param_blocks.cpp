#include "pipeline/gem_param_blocks.hpp"

#include <algorithm>
#include <array>
#include <optional>

#include "classify/reg_effects.hpp"
#include "core/dis_options.hpp"
#include "input/decode_front.hpp"
#include "vq/m68k/forms.hpp"

namespace zuviz {
namespace {

namespace m = vq::m68k;

constexpr std::uint16_t kVdiSelector = 0x73;
constexpr std::uint16_t kAesSelector = 0xC8;
// How far back from the TRAP (and from the MOVE An,D1) the search reaches.
constexpr std::size_t kLookBack = 8;
// The control array that the AES bindings keep right behind their parameter
// block: 1 intin, 0 intout, 2 addrin... read as four big-endian words.
constexpr std::uint32_t kControlOffset = 24;
constexpr std::array<std::uint8_t, 8> kControlBytes = {0x00, 0x01, 0x00, 0x00,
                                                        0x02, 0x01, 0x01, 0x00};

bool is_data_reg(const m::Operand& op, std::uint8_t reg) {
  const auto* d = op.get<m::DataReg>();
  return d != nullptr && d->reg == reg;
}

// Flow changes and traps: what the registers held before them says nothing
// about this call.
bool ends_look_back(const m::DecodedInstruction& insn) { return m::ends_straight_line(insn.mnemonic_class); }

class BlockFinder {
 public:
  explicit BlockFinder(const GemBlockSearch& s) : s_(s) {}

  GemBlocks run() {
    GemBlocks out;
    const auto starts = s_.instruction_starts;
    for (std::size_t i = 0; i < starts.size(); ++i) {
      if (!may_be_trap_2(starts[i])) continue;
      const auto t = decode(starts[i]);
      // The words let through decode as TRAP, TRAPcc or (on ColdFire) TPF,
      // which goes on.
      if (!t || !m::ends_straight_line(t->mnemonic_class)) continue;
      const auto* n = t->operands[0].get<m::Immediate>();
      if (n == nullptr || n->value != 2) continue;
      record(i, out);
    }
    return out;
  }

 private:
  // The instruction at `a` when it lies in TEXT and decodes completely from
  // the bytes that are there.
  std::optional<m::DecodedInstruction> decode(std::uint32_t a) const {
    if (a < s_.text_start || a >= s_.text_end) return std::nullopt;
    const std::size_t off = a - s_.text_start;
    if (off >= s_.image.size()) return std::nullopt;
    const std::size_t n = std::min<std::size_t>(s_.image.size() - off, s_.text_end - a);
    auto insn = decode_insn_at(s_.image.subspan(off, n), a, s_.cpu, s_.fpu);
    if (insn.status != m::kStatusComplete || insn.length < 2 || insn.length > n) return std::nullopt;
    return insn;
  }

  // TRAP #n and the TRAPcc forms with an immediate: the only words whose
  // decoding can be a TRAP with the immediate 2. Most instructions are not,
  // and are never decoded here.
  bool may_be_trap_2(std::uint32_t a) const {
    if (a < s_.text_start) return false;
    const std::uint64_t off = a - s_.text_start;
    if (off + 2 > s_.image.size()) return false;
    const auto word = static_cast<std::uint16_t>((s_.image[off] << 8) | s_.image[off + 1]);
    return word == 0x4E42 || (word & 0xF0FE) == 0x50FA;
  }

  // The address that the instruction list puts into An before position `at`:
  // the nearest write to An decides.
  std::optional<std::uint32_t> address_in(std::uint8_t an, std::size_t at) const {
    for (std::size_t k = 1; k <= kLookBack && k <= at; ++k) {
      const auto p = decode(s_.instruction_starts[at - k]);
      if (!p) return std::nullopt;
      const auto* dst = p->operands[1].get<m::AddrReg>();
      if (dst == nullptr || dst->reg != an) continue;
      const m::Operation op = m::operation_of(*p);
      if (op == m::Operation::LoadAddress) {
        if (const auto* a = p->operands[0].get<m::AbsShort>()) return a->addr;
        if (const auto* a = p->operands[0].get<m::AbsLong>()) return a->addr;
        return std::nullopt;
      }
      if (op == m::Operation::Move) {
        if (const auto* v = p->operands[0].get<m::Immediate>()) return v->value;
      }
      return std::nullopt;
    }
    return std::nullopt;
  }

  void record(std::size_t trap, GemBlocks& out) const {
    std::optional<std::uint32_t> selector;
    std::optional<std::uint32_t> block;
    for (std::size_t k = 1; k <= kLookBack && k <= trap && !(selector && block); ++k) {
      const std::size_t at = trap - k;
      const auto p = decode(s_.instruction_starts[at]);
      if (!p || ends_look_back(*p)) break;
      if (m::operation_of(*p) != m::Operation::Move) continue;
      const auto* imm = p->operands[0].get<m::Immediate>();
      // Other writes to D0 (from a register, say) do not hide an earlier
      // immediate: bindings often copy the selector around before loading it.
      if (!selector && imm != nullptr && is_data_reg(p->operands[1], 0)) {
        const bool quick = m::class_facts(*p).effect == m::EffectKey::Moveq;
        selector = quick ? imm->value & 0xFFu : imm->value & 0xFFFFu;
      }
      if (!block && is_data_reg(p->operands[1], 1)) {
        if (imm != nullptr) {
          block = imm->value;
        } else if (const auto* an = p->operands[0].get<m::AddrReg>()) {
          block = address_in(an->reg, at);
        }
      }
    }
    if (!selector || !block) return;
    const auto address = block_address(*block);
    if (!address) return;
    switch (*selector & 0xFFFFu) {
      case kVdiSelector:
        if (s_.vdi) out.vdi.insert(*address);
        break;
      case kAesSelector:
        if (!s_.aes) break;
        out.aes.insert(*address);
        if (has_control_array(*address)) out.aes_control.insert(*address + kControlOffset);
        break;
      default:
        break;
    }
  }

  // The block's address in the program, or none: a value below the text
  // start (other than 0) is an offset from it, and a block never lies in
  // code.
  std::optional<std::uint32_t> block_address(std::uint32_t value) const {
    const auto in_program = [&](std::uint64_t a) {
      return a >= s_.text_start && a < s_.program_end;
    };
    std::uint64_t b = value;
    if (!in_program(b)) {
      if (value == 0 || value >= s_.text_start) return std::nullopt;
      b += s_.text_start;
      if (!in_program(b)) return std::nullopt;
    }
    const auto a = static_cast<std::uint32_t>(b);
    if (a < s_.text_end) {
      if (s_.code_ref_targets != nullptr && s_.code_ref_targets->contains(a)) return std::nullopt;
      const std::size_t text_bytes =
          std::min<std::size_t>(s_.image.size(), s_.text_end - s_.text_start);
      const CodeSection text{s_.text_start, s_.image.first(text_bytes), s_.cpu, s_.fpu};
      static const AddressSet kNone;
      const AddressSet& labelled = s_.code_ref_targets != nullptr ? *s_.code_ref_targets : kNone;
      if (enclosing_labelled_start(a, s_.instruction_starts, labelled, s_.text_start, s_.text_end,
                                   text)) {
        return std::nullopt;
      }
    }
    return a;
  }

  // Whether the eight bytes at block + 24 lie in the image and hold the
  // standard control array.
  bool has_control_array(std::uint32_t block) const {
    const std::uint64_t off = std::uint64_t{block} - s_.text_start + kControlOffset;
    if (off + kControlBytes.size() > s_.image.size()) return false;
    return std::equal(kControlBytes.begin(), kControlBytes.end(),
                      s_.image.begin() + static_cast<std::ptrdiff_t>(off));
  }

  const GemBlockSearch& s_;
};

}  // namespace

GemBlocks find_gem_param_blocks(const GemBlockSearch& search) { return BlockFinder(search).run(); }

}  // namespace zuviz
