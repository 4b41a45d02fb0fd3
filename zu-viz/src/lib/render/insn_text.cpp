#include "render/insn_text.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <initializer_list>
#include <iterator>

#include <fmt/format.h>

#include "classify/cpu_detect.hpp"
#include "core/dis_options.hpp"
#include "core/analysis_context.hpp"
#include "input/data_like.hpp"
#include "input/decode_front.hpp"
#include "render/ea_syntax.hpp"
#include "render/fpu_text.hpp"
#include "render/insn_checks.hpp"
#include "render/dialects.hpp"
#include "render/mac_text.hpp"
#include "input/tos_loader.hpp"
#include "labels/symbol_labels.hpp"
#include "vq/base/ascii.hpp"
#include "vq/m68k/cpu.hpp"
#include "vq/m68k/fpu.hpp"

namespace zuviz {

bool instruction_tab_layout(const InstructionTextOptions& options) {
  return !options.indent.empty() && options.indent.front() == '\t';
}

namespace {

// The operand column of the space layout.
constexpr std::size_t kMnemonicColumn = 8;

// Pads the mnemonic field, in the space layout, to the operand column.
// Mnemonics are ASCII, so padding by bytes is padding by columns; this runs
// once per line of the listing, where a format string costs more than the
// line.
void pad_mnemonic_field(std::string& out, std::size_t mnemonic_size, bool tabs) {
  if (!tabs && mnemonic_size < kMnemonicColumn) out.append(kMnemonicColumn - mnemonic_size, ' ');
}

// Lowers A-Z in the text from `from` on.
void lower_from(std::string& out, std::size_t from) {
  for (std::size_t i = from; i < out.size(); ++i) out[i] = vq::ascii_lower(out[i]);
}

std::string_view operand_separator(bool tabs) {
  return tabs ? std::string_view("\t") : std::string_view("  ");
}

}  // namespace

void lay_out_instruction(std::string& out, std::string_view mnemonic, std::string_view operands,
                         bool tabs) {
  out += mnemonic;
  pad_mnemonic_field(out, mnemonic.size(), tabs);
  if (!operands.empty()) {
    out += operand_separator(tabs);
    out += operands;
  }
}

std::string_view size_code_suffix(std::uint8_t code) {
  static constexpr std::array<std::string_view, 7> kSuffixes = {".B", ".W", ".L", ".S",
                                                                ".D", ".X", ".P"};
  return code < kSuffixes.size() ? kSuffixes[code] : std::string_view{};
}

namespace {

namespace m = vq::m68k;
using m::Operand;

constexpr std::uint8_t kByte = 0;

bool tab_layout(const InstructionTextOptions& o) { return instruction_tab_layout(o); }

void lay_out(std::string& out, std::string_view mnemonic, std::string_view operands, bool tabs) {
  lay_out_instruction(out, mnemonic, operands, tabs);
}

std::string_view size_suffix(std::uint8_t code) { return size_code_suffix(code); }

bool is_memory_operand(const Operand& op) {
  const std::uint8_t tag = op.tag();
  return tag >= Operand::kAddrInd && tag <= Operand::kAbsLong;
}

bool is_pc_relative(const Operand& op) { return op.is<m::PcDisp>() || op.is<m::PcIdx>(); }

bool is_68020_class(m::CpuModel cpu) {
  return cpu == m::CpuModel::M68020 || cpu == m::CpuModel::M68030 || cpu == m::CpuModel::M68040 ||
         cpu == m::CpuModel::M68060;
}

// What the checks below ask of a mnemonic, by name: its base (the text
// before any ".") or the whole text. Looked up once per instruction, where
// asking each check's list in turn compared the text some seventy times.
enum MnemonicFact : std::uint32_t {
  kAluBase = 1u << 0,          // ADD SUB AND OR EOR CMP
  kLogicalBase = 1u << 1,      // OR AND EOR
  kAddSubCmpBase = 1u << 2,    // ADD SUB CMP
  kBitFieldBase = 1u << 3,
  kMacBase = 1u << 4,          // MAC MSAC
  kMovesBase = 1u << 5,
  kChk2Cmp2Base = 1u << 6,
  kCasBase = 1u << 7,
  kCas2Base = 1u << 8,
  kMovemBase = 1u << 9,
  kLoneImmediateBase = 1u << 10,  // an immediate as the only operand
  kLinkBase = 1u << 11,
  kImmediateToAnBase = 1u << 12,  // an immediate into an address register
  kMov3qBase = 1u << 13,
  kShiftBase = 1u << 14,
  kBitTestBase = 1u << 15,     // BTST BSET BCLR BCHG
  kLineaBase = 1u << 16,
  kShortenedAluBase = 1u << 17,  // ADD SUB AND OR CMP: GNU as picks the I or Q form
  kMulDivLong = 1u << 18,      // whole text, MULS.L ... DIVUL.L
  kMulLong = 1u << 19,         // whole text, MULS.L MULU.L
  kChk = 1u << 20,             // whole text
  kMove = 1u << 21,            // whole text
  kByteImmediate = 1u << 22,   // whole text: a byte immediate may hold a whole word
  kExtendedForm = 1u << 23,    // whole text, OR SUB AND ADD: register forms of ADDX and kin
};

// The facts of each named mnemonic in an open-addressed table, keyed by the
// text's bytes packed into one number: every name is at most 8 letters, so a
// probe compares two integers, and most mnemonics are in no list and end at
// the first empty slot.
class MnemonicFactTable {
 public:
  void mark(std::initializer_list<std::string_view> names, std::uint32_t fact) {
    for (const std::string_view name : names) slot_for(name).facts |= fact;
  }
  std::uint32_t find(std::string_view text) const {
    if (text.empty() || text.size() > sizeof(std::uint64_t)) return 0;
    const std::uint64_t key = packed(text);
    for (std::size_t i = hash(key);; i = (i + 1) % kSlots) {
      const Slot& slot = slots_[i];
      if (slot.size == 0) return 0;
      if (slot.key == key && slot.size == text.size()) return slot.facts;
    }
  }

 private:
  struct Slot {
    std::uint64_t key = 0;
    std::uint32_t facts = 0;
    std::uint8_t size = 0;  // 0: an empty slot
  };
  static constexpr std::size_t kSlots = 256;  // a power of two, well above the names listed

  // The 1 to 8 bytes of `text` in one number, from two loads that overlap
  // in the middle: no loop over the letters.
  static std::uint64_t packed(std::string_view text) {
    const char* p = text.data();
    const std::size_t n = text.size();
    const auto load = [&](std::size_t at, std::size_t width) {
      std::uint64_t v = 0;
      std::memcpy(&v, p + at, width);
      return v;
    };
    if (n >= 4) return load(0, 4) | (load(n - 4, 4) << (8 * (n - 4)));
    if (n >= 2) return load(0, 2) | (load(n - 2, 2) << (8 * (n - 2)));
    return load(0, 1);
  }
  static std::size_t hash(std::uint64_t key) {
    return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> 56) % kSlots;
  }
  Slot& slot_for(std::string_view name) {
    const std::uint64_t key = packed(name);
    for (std::size_t i = hash(key);; i = (i + 1) % kSlots) {
      Slot& slot = slots_[i];
      if (slot.size == 0) {
        slot.key = key;
        slot.size = static_cast<std::uint8_t>(name.size());
      }
      if (slot.key == key && slot.size == name.size()) return slot;
    }
  }

  std::array<Slot, kSlots> slots_{};
};

std::uint32_t mnemonic_facts(std::string_view text) {
  static const MnemonicFactTable kFacts = [] {
    MnemonicFactTable facts;
    const auto mark = [&](std::initializer_list<std::string_view> names, std::uint32_t fact) {
      facts.mark(names, fact);
    };
    mark({"ADD", "SUB", "AND", "OR", "EOR", "CMP"}, kAluBase);
    mark({"OR", "AND", "EOR"}, kLogicalBase);
    mark({"ADD", "SUB", "CMP"}, kAddSubCmpBase);
    mark({"BFTST", "BFCHG", "BFCLR", "BFSET", "BFFFO", "BFINS", "BFEXTU", "BFEXTS"}, kBitFieldBase);
    mark({"MAC", "MSAC"}, kMacBase);
    mark({"MOVES"}, kMovesBase);
    mark({"CHK2", "CMP2"}, kChk2Cmp2Base);
    mark({"CAS"}, kCasBase);
    mark({"CAS2"}, kCas2Base);
    mark({"MOVEM"}, kMovemBase);
    mark({"TRAP", "STOP", "BKPT", "RTD", "LINEA", "TPF", "STLDSR"}, kLoneImmediateBase);
    mark({"LINK"}, kLinkBase);
    mark({"ADDA", "SUBA", "CMPA", "MOVEA", "ADDQ", "SUBQ", "MOV3Q"}, kImmediateToAnBase);
    mark({"MOV3Q"}, kMov3qBase);
    mark({"ROL", "ROR", "ASL", "ASR", "LSL", "LSR", "ROXL", "ROXR"}, kShiftBase);
    mark({"BTST", "BSET", "BCLR", "BCHG"}, kBitTestBase);
    mark({"LINEA"}, kLineaBase);
    mark({"ADD", "SUB", "AND", "OR", "CMP"}, kShortenedAluBase);
    mark({"MULS.L", "MULU.L", "DIVS.L", "DIVU.L", "DIVSL.L", "DIVUL.L"}, kMulDivLong);
    mark({"MULS.L", "MULU.L"}, kMulLong);
    mark({"CHK"}, kChk);
    mark({"MOVE"}, kMove);
    mark({"ORI", "ANDI", "EORI", "CMPI", "ADDI", "SUBI", "MOVE", "ADD", "SUB", "AND", "OR", "CMP"},
         kByteImmediate);
    mark({"OR", "SUB", "AND", "ADD"}, kExtendedForm);
    return facts;
  }();
  return kFacts.find(text);
}

// Reads the instruction's own bytes; words past its length read as none.
struct Words {
  const m::DecodedInstruction& insn;
  std::optional<std::uint16_t> at(std::size_t offset) const {
    const std::size_t limit = std::min<std::size_t>(insn.length, m::kMaxInstructionBytes);
    if (offset + 2 > limit) return std::nullopt;
    return static_cast<std::uint16_t>((insn.bytes[offset] << 8) | insn.bytes[offset + 1]);
  }
};

// The number of extension words of an indexed operand whose extension word
// is at `offset`; 0 when they do not fit in the instruction.
std::uint32_t full_extension_size(const m::DecodedInstruction& insn, std::uint32_t offset) {
  const Words words{insn};
  const auto e = words.at(offset);
  if (!e) return 0;
  if ((*e & 0x0100) == 0) return 1;
  std::uint32_t count = 1;
  const unsigned bd = (*e >> 4) & 3u;
  const unsigned od = *e & 3u;
  count += bd == 2 ? 1 : bd == 3 ? 2 : 0;
  count += od == 2 ? 1 : od == 3 ? 2 : 0;
  if (std::uint64_t{offset} + 2 * count > std::min<std::size_t>(insn.length, m::kMaxInstructionBytes)) {
    return 0;
  }
  return count;
}

// The shifts and rotates whose one-operand form acts on a memory word.
bool is_memory_shift_opcode(std::uint16_t w0) { return (w0 & 0xF8C0) == 0xE0C0; }

// The text of a bit-field instruction, or none when the encoding cannot be
// written. Always upper case and the space layout.
std::optional<std::string> bit_field_text(const m::DecodedInstruction& insn, std::string_view base) {
  const Words words{insn};
  const auto ext = words.at(2);
  if (!ext) return std::nullopt;
  const std::uint8_t b1 = insn.bytes[1];
  const unsigned mode = (b1 >> 3) & 7u;
  const unsigned reg = b1 & 7u;
  std::string ea;
  switch (mode) {
    case 0: ea = fmt::format("D{}", reg); break;
    case 2: ea = fmt::format("(A{})", reg); break;
    case 3: ea = fmt::format("(A{})+", reg); break;
    case 4: ea = fmt::format("-(A{})", reg); break;
    default: return std::nullopt;
  }
  const std::uint16_t e = *ext;
  if ((e & 0x8000) != 0) return std::nullopt;
  const unsigned dn = (e >> 12) & 7u;
  const bool no_register = base == "BFTST" || base == "BFCHG" || base == "BFCLR" || base == "BFSET";
  if (no_register && dn != 0) return std::nullopt;
  std::string offset;
  if ((e & 0x0800) != 0) {
    if ((e & 0x0600) != 0) return std::nullopt;
    offset = fmt::format("D{}", (e >> 6) & 7u);
  } else {
    offset = fmt::format("{}", (e >> 6) & 31u);
  }
  std::string width;
  if ((e & 0x0020) != 0) {
    if ((e & 0x0018) != 0) return std::nullopt;
    width = fmt::format("D{}", e & 7u);
  } else {
    const unsigned w = e & 31u;
    width = fmt::format("{}", w == 0 ? 32u : w);
  }
  const std::string operand = fmt::format("{}{{{}:{}}}", ea, offset, width);
  std::string operands;
  if (base == "BFINS") {
    operands = fmt::format("D{},{}", dn, operand);
  } else if (base == "BFEXTU" || base == "BFEXTS" || base == "BFFFO") {
    operands = fmt::format("{},D{}", operand, dn);
  } else {
    operands = operand;
  }
  std::string out;
  lay_out(out, insn.mnemonic, operands, false);
  return out;
}

// Whether the listing's processor lacks the instruction. The decoding front
// reads bit fields, long multiplies and full-format indexes as a 68030
// whatever the model, and the decoder takes any MOVEC control register, so
// the text is where a model's gaps are kept out of the listing. ColdFire has
// its own decoder and is not checked here.
// `level` is the instruction's level when the caller knows it.
bool processor_lacks(const m::DecodedInstruction& insn, m::CpuModel cpu,
                     std::optional<CpuLevel> level) {
  if (cpu == m::CpuModel::ColdFire) return false;
  if (insn.mnemonic_class == m::MnemonicClass::Movec) {
    for (const Operand& op : insn.operands) {
      if (const auto* reg = op.get<m::CtrlReg>()) return !m::control_register_on(reg->code, cpu);
    }
  }
  return static_cast<unsigned>(level ? *level : cpu_level_of(insn)) > static_cast<unsigned>(cpu);
}

// Whether the step from `address` to `target` (a displacement of at most
// 32 bits either way) passes address 0 or 2^32: no assembler writes a branch
// out of the address space.
bool wraps_around(std::uint32_t address, std::uint32_t target) {
  const auto distance = static_cast<std::int32_t>(target - address);
  const std::int64_t reached = std::int64_t{address} + distance;
  return reached < 0 || reached > std::int64_t{0xFFFFFFFF};
}

// Register fields of CAS and CAS2 extension words that must be zero.
constexpr std::uint16_t kCasUnused = 0xFE38;
constexpr std::uint16_t kCas2Unused = 0x0E38;

class Renderer {
 public:
  Renderer(std::string& out, const m::DecodedInstruction& insn, const SymbolLabels& labels,
           LabelTargetView index, const LineContext& line, std::uint32_t lowest_target,
           const AnalysisContext* analysis, const InstructionTextOptions& options,
           std::optional<CpuLevel> cpu_level = std::nullopt)
      : out_(out),
        insn_(insn),
        labels_(labels),
        index_(index),
        lowest_target_(lowest_target),
        analysis_(analysis),
        o_(options),
        cpu_level_(cpu_level),
        ctx_{.mnemonic = insn.mnemonic,
             .analysis = analysis,
             .line = line,
             .insn_address = insn.address,
             .lowest_target = lowest_target,
             .insn_length = insn.length,
             .whole_word = false,
             .extension_word = Words{insn}.at(2).value_or(0),
             .size_code = size_code(insn),
             .imm_format = options.imm_format,
             .abs_parens = options.abs_parens,
             .lower_case = options.lower_case,
             .sp_for_a7 = options.sp_for_a7,
             .relative_branch_targets = dialect_sections_linked(options.dialect)} {}

  std::expected<void, DisError> render() {
    if (insn_.length > m::kMaxInstructionBytes) return words();
    const std::string_view mn = insn_.mnemonic;
    if (mn.size() >= 2 && mn.front() == 'F' && !mnemonic_is(mn, "FF1")) {
      if (auto text = format_fpu_instruction(insn_, labels_, index_, ctx_, o_)) {
        out_ += *text;
        return {};
      }
      return lacking_fpu_words();
    }
    if (mnemonic_is(mn, "PACK") || mnemonic_is(mn, "UNPK")) return pack_form();
    if (insn_.status == m::kStatusComplete && mmu_or_cache_class()) {
      if (analysis_ != nullptr && insn_.bytes[0] == 0xF0 &&
          coprocessor_site_unconfirmed(insn_, *analysis_)) {
        return words();
      }
      // A listing of an earlier processor reads them too (its code may test
      // for an MMU behind a trap handler), and writes them as words, with
      // the instruction in a comment.
      if (!o_.lenient && processor_lacks(insn_, o_.cpu, cpu_level_)) return lacking_words();
      format_generic_instruction(out_, insn_, labels_, index_, ctx_, o_);
      return {};
    }
    return validated();
  }

 private:
  std::expected<void, DisError> words() {
    return emit_instruction_as_words(out_, o_.indent, o_.indent, insn_);
  }

  // The words, with the instruction they hold in a comment: for a dialect
  // whose assembler would turn the text into other words.
  std::expected<void, DisError> words_noting(std::string_view text) {
    const std::size_t mark = out_.size();
    if (auto r = words(); !r) return r;
    const std::string note = fmt::format("  ; {}", text);
    out_.insert(std::min(out_.find('\n', mark), out_.size()), note);
    return {};
  }

  // The MMU and cache families (PMOVE, PTEST, PFLUSH, CINV, CPUSH and the
  // built-in MMU forms).
  bool mmu_or_cache_class() const {
    const auto cls = static_cast<unsigned>(insn_.mnemonic_class);
    return cls >= 100 && cls <= 104;
  }

  // The words of an instruction the listing's processor lacks. A MOVEC of
  // a later processor's control register (the 68040's transparent
  // translation registers in a ROM that sets up every model) keeps the
  // instruction and the processor it needs in a comment: one processor
  // line cannot name both the 68030 whose PMOVE such code also holds and
  // the 68040, so the words are what re-assembles. The MMU and cache
  // instructions keep theirs the same way.
  std::expected<void, DisError> lacking_words() {
    if ((insn_.mnemonic_class != m::MnemonicClass::Movec && !mmu_or_cache_class()) ||
        o_.cpu == m::CpuModel::ColdFire) {
      return words();
    }
    const CpuLevelReason need = cpu_requirement_of(insn_);
    if (static_cast<unsigned>(need.level) > static_cast<unsigned>(m::CpuModel::M68060)) return words();
    InstructionTextOptions on_model = o_;
    on_model.cpu = static_cast<m::CpuModel>(need.level);
    if (processor_lacks(insn_, on_model.cpu, std::nullopt)) return words();
    std::string text;
    Renderer renderer(text, insn_, labels_, index_, ctx_.line, lowest_target_, analysis_, on_model);
    if (!renderer.render() || text.find('\n') != std::string::npos || text.find("dc.") != std::string::npos) {
      return words();
    }
    while (text.ends_with(' ')) text.pop_back();
    return words_noting(fmt::format("{} ({})", text, need.reason));
  }

  // The words of a single- or double-rounding operation (FSADD, FDMUL, ...)
  // on a listing whose processor has no unit for it, with the instruction
  // and the processor it needs in a comment, as for MOVEC above.
  std::expected<void, DisError> lacking_fpu_words() {
    const std::span<const std::uint8_t> bytes(insn_.bytes.data(),
                                              std::min<std::size_t>(insn_.length, insn_.bytes.size()));
    if (!o_.fixed_processor || o_.cpu == m::CpuModel::M68040 || o_.cpu == m::CpuModel::M68060 ||
        o_.cpu == m::CpuModel::ColdFire || !m::is_fpu_rounding_operation(bytes)) {
      return words();
    }
    InstructionTextOptions on_model = o_;
    on_model.cpu = m::CpuModel::M68040;
    const auto text = format_fpu_instruction(insn_, labels_, index_, ctx_, on_model);
    if (!text || text->find('\n') != std::string::npos) return words();
    std::string shown = *text;
    while (shown.ends_with(' ')) shown.pop_back();
    return words_noting(fmt::format("{} ({})", shown, cpu_requirement_of(insn_).reason));
  }

  std::expected<void, DisError> pack_form() {
    if ((!is_68020_class(o_.cpu) && !o_.lenient) || insn_.length < 4) return words();
    const std::string src = format_pack_operand(o_.lower_case, o_.sp_for_a7, insn_.operands[0]);
    const std::string dst = format_pack_operand(o_.lower_case, o_.sp_for_a7, insn_.operands[1]);
    if (src.empty() || dst.empty()) return words();
    const std::uint16_t adjust = Words{insn_}.at(2).value_or(0);
    const std::string operands = o_.lower_case ? fmt::format("{},{},#${:04x}", src, dst, adjust)
                                               : fmt::format("{},{},#${:04X}", src, dst, adjust);
    lay_out(out_, ascii_lowered(std::string(insn_.mnemonic), o_.lower_case), operands,
            tab_layout(o_));
    return {};
  }

  // The extension bytes an operand takes after its own extension offset.
  std::uint32_t extension_bytes(const Operand& op, std::uint32_t offset, bool memory_shift_form) const {
    if (op.is<m::AddrDisp>() || op.is<m::AbsShort>() || op.is<m::PcDisp>()) return 2;
    if (op.is<m::AbsLong>()) return 4;
    if (op.is<m::AddrIdx>() || op.is<m::PcIdx>()) return 2 * full_extension_size(insn_, offset);
    if (const auto* imm = op.get<m::Immediate>()) {
      if (immediate_in_opcode_word(base_) || memory_shift_form) return 0;
      if (size_code(insn_) == 2) return 4;
      return imm->value < 0x10000 ? 2 : 4;
    }
    return 0;
  }

  std::expected<void, DisError> validated() {
    const Operand& op0 = insn_.operands[0];
    const Operand& op1 = insn_.operands[1];
    const auto ops = checked_operands(insn_);
    const std::string_view mn = insn_.mnemonic;
    base_ = mn.substr(0, mn.find('.'));
    base_facts_ = mnemonic_facts(base_);
    const std::uint32_t facts = base_.size() == mn.size() ? base_facts_ : mnemonic_facts(mn);
    const auto is = [&](std::uint32_t fact) { return (base_facts_ & fact) != 0; };
    const auto whole_is = [&](std::uint32_t fact) { return (facts & fact) != 0; };
    const std::string_view suffix = mn.size() > base_.size() ? mn.substr(base_.size()) : "";
    const bool bwl_suffix = suffix.empty() || suffix == ".B" || suffix == ".W" || suffix == ".L";
    const std::uint8_t sz = size_code(insn_);
    const Words words_at{insn_};
    const std::uint16_t w0 = words_at.at(0).value_or(0);
    const std::uint8_t b0 = insn_.bytes[0];
    const std::uint8_t b1 = insn_.bytes[1];
    const std::uint32_t len = insn_.length;
    const auto ext = words_at.at(2);
    const bool move_opcode = b0 >= 0x10 && b0 <= 0x3F;
    const bool memory_shift_form = is_memory_shift_opcode(w0) && op0.is<m::Immediate>() &&
                                   is_memory_operand(op1);
    // The kinds of the two checked operands, one bit each: a check that looks
    // for operands of one kind is not asked when there is none.
    const auto kind_bit = [](const Operand& op) {
      return op.empty() ? std::uint64_t{0} : std::uint64_t{1} << op.tag();
    };
    const std::uint64_t kinds = kind_bit(op0) | kind_bit(op1);
    const auto has_kind = [&](std::uint8_t tag) {
      return (kinds & (std::uint64_t{1} << tag)) != 0;
    };

    // 0. What the listing's processor lacks, and branches to odd addresses
    // (no processor runs them and no assembler writes them).
    if (!o_.lenient && processor_lacks(insn_, o_.cpu, cpu_level_)) return lacking_words();
    if (const auto target = branch_target_of(insn_);
        target && ((*target & 1u) != 0 || wraps_around(insn_.address, *target))) {
      return words();
    }
    // 1. MOVE shorter than its addressing modes need.
    if (move_opcode) {
      const unsigned smode = (w0 >> 3) & 7u, sreg = w0 & 7u;
      const unsigned dmode = (w0 >> 6) & 7u, dreg = (w0 >> 9) & 7u;
      std::uint32_t need = 2;
      if (smode == 5 || smode == 6) need += 2;
      if (smode == 7) {
        if (sreg == 0 || sreg == 2 || sreg == 3) need += 2;
        if (sreg == 1) need += 4;
        if (sreg == 4) need += ((w0 >> 12) & 3u) == 2 ? 4 : 2;
      }
      if (dmode == 5 || dmode == 6) need += 2;
      if (dmode == 7) {
        if (dreg == 0 || dreg == 2) need += 2;
        if (dreg == 1) need += 4;
      }
      if (len < need) return words();
    }
    // 2, 3. An indexed operand without a base register where the encoding
    // says otherwise.
    const auto baseless_index = [](const Operand& op, unsigned reg_field) {
      const auto* idx = op.get<m::AddrIdx>();
      return idx != nullptr && idx->an == m::kSuppressedBase && reg_field != 0;
    };
    if (baseless_index(op0, w0 & 7u)) return words();
    if (baseless_index(op1, move_opcode ? (w0 >> 9) & 7u : w0 & 7u)) return words();
    // 4. A destination an ALU operation cannot write.
    if (is(kAluBase) && bwl_suffix && (is_pc_relative(op1) || op1.is<m::Immediate>())) {
      return words();
    }
    // 5. An address register as the source of a logical or byte operation.
    if (op0.is<m::AddrReg>()) {
      const bool logical = is(kLogicalBase);
      const bool byte_arith = is(kAddSubCmpBase) &&
                              (suffix == ".B" || (suffix.empty() && sz == kByte));
      if (logical || byte_arith) return words();
    }
    // 6. Bit fields.
    if (is(kBitFieldBase) && len >= 4) {
      if (auto text = bit_field_text(insn_, base_)) {
        out_ += *text;
        return {};
      }
      return words();
    }
    // 7. ColdFire MAC.
    if (is(kMacBase) && (suffix.empty() || suffix == ".W" || suffix == ".L") &&
        len >= 4) {
      if (auto text = format_mac_instruction(insn_, dialect_upper_mac_halves(o_.dialect))) {
        out_ += *text;
        return {};
      }
      return words();
    }
    // 8. MOVES: a clean extension word, a register on one side and memory on
    // the other.
    if (is(kMovesBase) && bwl_suffix) {
      if (len >= 4 && ext && (*ext & 0x07FF) != 0) return words();
      const auto is_reg = [](const Operand& op) { return op.is<m::DataReg>() || op.is<m::AddrReg>(); };
      const auto is_mem = [](const Operand& op) {
        if (const auto* idx = op.get<m::AddrIdx>()) return idx->an != m::kSuppressedBase;
        return op.is<m::AddrInd>() || op.is<m::AddrPostInc>() || op.is<m::AddrPreDec>() ||
               op.is<m::AddrDisp>() || op.is<m::AbsShort>() || op.is<m::AbsLong>();
      };
      if (!((is_reg(op0) && is_mem(op1)) || (is_mem(op0) && is_reg(op1)))) return words();
    }
    // 9. Long multiply and divide.
    const bool muldiv_long = whole_is(kMulDivLong);
    if (muldiv_long && len >= 4 && ext) {
      if ((*ext & 0x03F8) != 0) return words();
      // The 32-bit product leaves the high-register field unused: assemblers
      // write 0 there (GNU as) or the product register.
      const unsigned high = *ext & 7u;
      if (whole_is(kMulLong) && (*ext & 0x0400) == 0 && high != 0 &&
          (high != ((*ext >> 12) & 7u) || dialect_assembler_shortens(o_.dialect))) {
        return words();
      }
    }
    if (muldiv_long && !o_.lenient &&
        (o_.cpu == m::CpuModel::M68000 || o_.cpu == m::CpuModel::M68010)) {
      return words();
    }
    // 10. Forms no assembler writes back the same way.
    if (!o_.lenient) {
      if (is(kChk2Cmp2Base) && (op0.is<m::AddrPostInc>() || op0.is<m::AddrPreDec>())) {
        return words();
      }
      if ((has_kind(Operand::kCtrlReg) && has_extended_control_register(ops)) ||
          (has_kind(Operand::kRegPair) && has_repeated_register_pair(ops))) {
        return words();
      }
    }
    // 11. A word the decoder left undecoded. CAS and CAS2 keep their
    // register fields in raw words; they are written from their extension
    // words below.
    const bool compare_and_swap = is(kCasBase | kCas2Base);
    if (has_kind(Operand::kRawWord) && has_raw_word_operand(ops) && !compare_and_swap) {
      return words();
    }
    // 12. Indexed operands, from their extension words. The first operand's
    // extension follows the opcode word, or a second word that the
    // instruction itself carries (MOVEM mask, CHK2/CMP2, long multiply and
    // divide, MOVES, CAS).
    const bool leading_extension =
        is(kMovemBase | kChk2Cmp2Base | kMovesBase | kCasBase) || muldiv_long;
    std::array<std::optional<std::string>, 2> overrides;
    const std::uint32_t offset0 = leading_extension ? 4 : 2;
    const std::uint32_t offset1 = offset0 + extension_bytes(op0, offset0, memory_shift_form);
    const bool shortens = dialect_assembler_shortens(o_.dialect);
    const EaContext ea{insn_, o_.cpu,
                       ValueContext{labels_, index_, ctx_.line, lowest_target_, o_.lower_case, analysis_},
                       o_.sp_for_a7, shortens};
    for (std::size_t slot = 0; slot < 2; ++slot) {
      const Operand& op = insn_.operands[slot];
      if (shortens) shortening_proof_text(op, slot == 0 ? offset0 : offset1, overrides[slot]);
      if (!op.is<m::AddrIdx>() && !op.is<m::PcIdx>()) continue;
      if (overrides[slot]) continue;
      if (!format_effective_address(ea, overrides[slot], slot == 0 ? offset0 : offset1, op)) {
        return words();
      }
    }
    // 13. Immediates where no assembler puts them.
    if (op0.is<m::Immediate>() && op1.empty() && !is(kLoneImmediateBase)) return words();
    if (op1.is<m::Immediate>() && !is(kLinkBase)) return words();
    if (whole_is(kChk) && op0.is<m::Immediate>()) return words();
    if (op0.is<m::Immediate>() && op1.is<m::AddrReg>() && !is(kImmediateToAnBase)) {
      return words();
    }
    if (whole_is(kMove) && op1.is<m::AddrReg>() && (sz == 0 || sz == 1)) return words();
    // 14. MOV3Q and MOVEM operand shapes.
    if (is(kMov3qBase) && (is_pc_relative(op1) || op1.is<m::Immediate>())) return words();
    if (is(kMovemBase)) {
      const auto bad = [](const Operand& op) {
        return op.is<m::DataReg>() || op.is<m::AddrReg>() || op.is<m::Immediate>();
      };
      const auto empty_mask = [](const Operand& op) {
        const auto* list = op.get<m::RegList>();
        return list != nullptr && list->mask == 0;
      };
      if (bad(op0) || bad(op1) || empty_mask(op0) || empty_mask(op1)) return words();
    }
    // 15. Shifts and rotates.
    if (is(kShiftBase)) {
      if (op1.is<m::AddrReg>()) return words();
      if (op0.is<m::Immediate>() && !op1.empty() && !op1.is<m::DataReg>() && !memory_shift_form) {
        return words();
      }
    }
    // 16. Branches that cannot be trusted.
    if (!branch_trusted(ops, has_kind(Operand::kBranchTarget), b0, b1)) return words();
    // 17. What the decoder marked as no instruction.
    if (insn_.status != m::kStatusComplete) {
      const std::string_view separator = tab_layout(o_) ? "\t" : "    ";
      fmt::format_to(std::back_inserter(out_), "dc.w{}${:04X}", separator, w0);
      return {};
    }
    if (compare_and_swap) return compare_and_swap_form(overrides[0]);
    // 18. Encodings assemblers never produce.
    if ((b0 & 0xF1) == 0x71 && len >= 2) return words();
    if ((w0 & 0xF8C0) == 0xE8C0) return words();
    if ((w0 & 0xF0C0) == 0xE0C0 && ((w0 >> 3) & 7u) == 0 && len >= 2) return words();
    // 19. The register-to-register encodings of the extended forms.
    if (whole_is(kExtendedForm) && ((w0 >> 6) & 3u) < 3 &&
        (w0 & 0x0100) != 0 && ((w0 >> 3) & 7u) == 0) {
      return words();
    }
    // 20. A bit number with junk in the high byte of its word.
    if (is(kBitTestBase) &&
        (suffix.empty() || suffix == ".B" || suffix == ".L") && op0.is<m::Immediate>() && ext &&
        (*ext & 0xFF00) != 0) {
      return words();
    }
    // 21. A byte immediate whose word has a non-zero high byte. Only vq-asm
    // writes the whole word as a byte immediate; GNU as writes a negative
    // byte sign-extended, as a compiler's ADDI.B #-34 comes out ($FFDE);
    // every other assembler would store the low byte alone, so there the
    // bytes are written as data.
    if (whole_is(kByteImmediate) && sz == kByte && ext && (*ext & 0xFF00) != 0 &&
        first_byte_immediate(ops)) {
      const DialectTraits& traits = dialect_traits(o_.dialect);
      if (traits.sign_extended_byte_immediates && (*ext & 0xFF80) == 0xFF80) {
        ctx_.negative_byte = true;
      } else {
        if (!traits.word_byte_immediates) return words();
        if (w0 == 0x0000 && *ext >= 0xF000 && *ext <= 0xFF7F) return words();
        ctx_.whole_word = true;
      }
    }

    // Mnemonic and suffix, then the layout's padding and operand separator,
    // made up on the stack and put into the line in one piece.
    MnemonicField field;
    if (b0 >= 0x60 && b0 <= 0x6F && sz == 0xFF) {
      field.put(base_);
      field.put(len == 2  ? std::string_view(".S")
                : len < 6 ? std::string_view(".W")
                          : std::string_view(".L"));
    } else {
      field.put(mn);
      if (base_.size() == mn.size()) field.put(size_suffix(sz));
    }
    // GNU as in MRI mode knows ABCD only without the size that SBCD and
    // NBCD may carry.
    if (shortens && field.text() == "ABCD.B") field.size = 4;
    if (o_.lower_case) field.lower();

    const auto write_operands = [&](std::string& out) {
      if (memory_shift_form) {
        operand_text_or_override(out, overrides[1], op1, labels_, index_, ctx_);
        return;
      }
      const std::size_t start = out.size();
      for (std::size_t slot = 0; slot < 2; ++slot) {
        const Operand& op = insn_.operands[slot];
        if (op.empty()) continue;
        if (out.size() != start) out += ',';
        ctx_.extension_offset = slot == 0 ? offset0 : offset1;
        operand_text_or_override(out, overrides[slot], op, labels_, index_, ctx_);
      }
      ctx_.extension_offset = 2;
    };
    if ((shortens && assembler_shortens_text()) ||
        ((base_facts_ & kLineaBase) != 0 && !dialect_has_linea(o_.dialect))) {
      const std::string mnemonic(field.text());
      std::string operands;
      write_operands(operands);
      std::string text;
      lay_out(text, mnemonic, operands, false);
      while (text.ends_with(' ')) text.pop_back();
      return words_noting(text);
    }
    // The operands follow the separator of the layout, which is taken back
    // when there are none.
    const bool tabs = tab_layout(o_);
    const std::size_t field_end = out_.size() + field.padded(tabs);
    field.put(operand_separator(tabs));
    out_.append(field.chars.data(), field.size);
    const std::size_t separator_end = out_.size();
    write_operands(out_);
    if (out_.size() == separator_end) out_.resize(field_end);
    return {};
  }

  // The mnemonic field of a line: mnemonics are short static texts, so the
  // field never fills its buffer; what would not fit is cut, never written
  // past the end.
  struct MnemonicField {
    std::array<char, 32> chars;  // the first `size` are written
    std::size_t size = 0;

    [[gnu::always_inline]] void put(std::string_view text) {
      const std::size_t n = std::min(text.size(), chars.size() - size);
      char* to = chars.data() + size;
      // Two fixed-size copies that overlap in the middle cover any short
      // length without a call or a loop.
      if (n >= 8 && n <= 16) {
        std::memcpy(to, text.data(), 8);
        std::memcpy(to + n - 8, text.data() + n - 8, 8);
      } else if (n >= 4 && n < 8) {
        std::memcpy(to, text.data(), 4);
        std::memcpy(to + n - 4, text.data() + n - 4, 4);
      } else if (n >= 2 && n < 4) {
        std::memcpy(to, text.data(), 2);
        std::memcpy(to + n - 2, text.data() + n - 2, 2);
      } else if (n == 1) {
        *to = text.front();
      } else if (n > 16) {
        std::memcpy(to, text.data(), n);
      }
      size += n;
    }
    std::string_view text() const { return {chars.data(), size}; }
    void lower() {
      for (std::size_t i = 0; i < size; ++i) chars[i] = vq::ascii_lower(chars[i]);
    }
    // Pads the space layout's mnemonic to the operand column; answers the
    // padded size.
    std::size_t padded(bool tabs) {
      if (!tabs && size < kMnemonicColumn) {
        // A whole column of blanks from the end of the text: one store, and
        // the buffer has room for it.
        static_assert(2 * kMnemonicColumn <= std::tuple_size_v<decltype(chars)>);
        std::memcpy(chars.data() + size, "        ", kMnemonicColumn);
        size = kMnemonicColumn;
      }
      return size;
    }
  };

  // Texts that keep an assembler that shortens from choosing other words:
  // a zero displacement sized as a word, and a zero PC-index displacement as
  // the number (GNU as refuses a PC-relative expression that comes out as a
  // zero byte displacement).
  void shortening_proof_text(const Operand& op, std::uint32_t offset,
                             std::optional<std::string>& text) const {
    const bool lower = o_.lower_case;
    if (const auto* d = op.get<m::AddrDisp>(); d != nullptr && d->disp == 0) {
      text = fmt::format("(0.{},{})", lower ? 'w' : 'W', address_register_name(o_.sp_for_a7, lower, d->an));
      return;
    }
    const auto* pc = op.get<m::PcIdx>();
    const auto e = Words{insn_}.at(offset);
    if (pc == nullptr || !e || (*e & 0x0100) != 0 || (*e & 0xFF) != 0) return;
    if (const auto index = format_index_register(pc->idx, lower)) {
      text = fmt::format("0({},{})", lower ? "pc" : "PC", *index);
    }
  }

  // Instructions whose text GNU as in MRI mode writes as other words: MOVE.L
  // of a byte-sized immediate to a data register (MOVEQ), and ADD, SUB, AND,
  // OR and CMP of an immediate to a data register (the I or Q forms).
  bool assembler_shortens_text() const {
    const Operand& op0 = insn_.operands[0];
    const Operand& op1 = insn_.operands[1];
    const auto* imm = op0.get<m::Immediate>();
    if (imm == nullptr || !op1.is<m::DataReg>()) return false;
    const std::uint16_t w0 = Words{insn_}.at(0).value_or(0);
    if ((w0 & 0xF1FF) == 0x203C) {
      const auto v = static_cast<std::int32_t>(imm->value);
      return v >= -128 && v <= 127;
    }
    return (base_facts_ & kShortenedAluBase) != 0 && (w0 & 0x3F) == 0x3C;
  }

  // CAS Dc,Du,<ea> and CAS2 Dc1:Dc2,Du1:Du2,(Rn1):(Rn2), from their
  // extension words; unused fields that are not zero, or an operand CAS
  // cannot take, leave the words as data.
  std::expected<void, DisError> compare_and_swap_form(const std::optional<std::string>& ea_text) {
    const Words at{insn_};
    const auto w1 = at.at(2);
    if (!w1) return words();
    const bool lower = o_.lower_case;
    const auto dreg = [&](unsigned n) { return data_register_name(lower, static_cast<std::uint8_t>(n & 7u)); };
    std::string mnemonic = std::string(base_) + std::string(size_suffix(size_code(insn_)));
    std::string operands;
    if ((base_facts_ & kCasBase) != 0) {
      const Operand& ea = insn_.operands[0];
      const bool memory_alterable = ea.is<m::AddrInd>() || ea.is<m::AddrPostInc>() ||
                                    ea.is<m::AddrPreDec>() || ea.is<m::AddrDisp>() ||
                                    ea.is<m::AddrIdx>() || ea.is<m::AbsShort>() ||
                                    ea.is<m::AbsLong>();
      if ((*w1 & kCasUnused) != 0 || !memory_alterable) return words();
      operands = dreg(*w1) + "," + dreg(*w1 >> 6) + ",";
      operand_text_or_override(operands, ea_text, ea, labels_, index_, ctx_);
    } else {
      const auto w2 = at.at(4);
      if (!w2 || (*w1 & kCas2Unused) != 0 || (*w2 & kCas2Unused) != 0) return words();
      const auto rn = [&](std::uint16_t w) {
        const auto n = static_cast<std::uint8_t>((w >> 12) & 7u);
        operands += '(';
        operands += (w & 0x8000) != 0 ? address_register_name(o_.sp_for_a7, lower, n)
                                      : data_register_name(lower, n);
        operands += ')';
      };
      operands = dreg(*w1) + ":" + dreg(*w2) + "," + dreg(*w1 >> 6) + ":" + dreg(*w2 >> 6) + ",";
      rn(*w1);
      operands += ':';
      rn(*w2);
    }
    lay_out(out_, ascii_lowered(std::move(mnemonic), lower), operands, tab_layout(o_));
    return {};
  }

  // Test 16: false when the branch must be written as data. `has_target`
  // tells whether one of `ops` is a branch target.
  bool branch_trusted(std::span<const Operand> ops, bool has_target, std::uint8_t b0,
                      std::uint8_t b1) const {
    const bool branch_opcode = (b0 >> 4) == 6;
    if (branch_opcode && has_target && branch_into_data_symbol(ops, index_, labels_)) return false;
    if (o_.lenient) return true;
    const std::uint32_t address = insn_.address;
    const bool printable_displacement = b1 >= 0x20 && b1 <= 0x7E;
    const auto reaches_by_byte = [&](std::uint32_t target) {
      return target == address + 2 + static_cast<std::uint32_t>(static_cast<std::int8_t>(b1));
    };
    const auto referenced = [&](std::uint32_t target) {
      return analysis_->reference_pairs.contains({address, target});
    };
    // The first two analysis checks: a known code site must have recorded
    // the reference, and a displacement byte that reads as a character needs
    // a reference or a relocated pointer into confirmed code nearby.
    const auto analysis_checks = [&](std::uint32_t target) {
      if (is_known_code_address(*analysis_, address) && !referenced(target)) return false;
      if (branch_opcode && printable_displacement && !referenced(target) &&
          !has_pointer_into_set_near(analysis_->section_base, analysis_->section_bytes,
                                     analysis_->relocations, analysis_->confirmed_addresses,
                                     address)) {
        return false;
      }
      return true;
    };

    const std::optional<std::uint32_t> unnamed =
        has_target ? first_unnamed_branch_target(ops, labels_, index_, analysis_) : std::nullopt;
    if (const auto target = unnamed) {
      if (analysis_ != nullptr) {
        if (!analysis_checks(*target)) return false;
        if (looks_like_text_branch(*analysis_, address, b0, b1)) return false;
      }
      if (*target < lowest_target_) return false;
      if (insn_.length == 2 && !reaches_by_byte(*target)) return false;
    }
    if (insn_.length == 2 && insn_.mnemonic.starts_with('B')) {
      if (const auto target = branch_target_of(insn_)) {
        if (analysis_ != nullptr) {
          if (!analysis_checks(*target)) return false;
          const bool vouched =
              analysis_->confirmed_addresses.contains(*target) && index_.contains(*target);
          if (!vouched && looks_like_text_branch(*analysis_, address, b0, b1)) return false;
        }
        if (!reaches_by_byte(*target)) return false;
      }
    }
    return true;
  }

  std::string& out_;
  const m::DecodedInstruction& insn_;
  const SymbolLabels& labels_;
  LabelTargetView index_;
  std::uint32_t lowest_target_;
  const AnalysisContext* analysis_;
  const InstructionTextOptions& o_;
  std::optional<CpuLevel> cpu_level_;
  OperandContext ctx_;
  std::string_view base_;
  std::uint32_t base_facts_ = 0;
};

}  // namespace

bool lacks_on_68040(const m::DecodedInstruction& insn) {
  if (insn.status != m::kStatusComplete) return false;
  if (insn.mnemonic_class == m::MnemonicClass::Movec) {
    for (const Operand& op : insn.operands) {
      if (const auto* reg = op.get<m::CtrlReg>()) return !m::control_register_on(reg->code, m::CpuModel::M68040);
    }
    return false;
  }
  return !m::class_allowed_on(insn.mnemonic_class, m::CpuModel::M68040);
}

InstructionTextOptions instruction_text_options(const DisOptions& options) {
  InstructionTextOptions o;
  o.lower_case = options.letter_case == LetterCase::Lower;
  o.sp_for_a7 = options.sp_name;
  o.indent.assign(static_cast<std::size_t>(options.indent.width),
                  options.indent.use_tabs ? '\t' : ' ');
  o.cpu = options.cpu;
  o.fixed_processor = !options.auto_target;
  o.fpu_mode = options.fpu;
  o.imm_format = options.imm_format;
  o.float_format = options.float_format;
  o.abs_parens = options.abs_parens;
  o.dialect = options.dialect;
  return o;
}

std::expected<void, DisError> format_instruction(std::string& out, const m::DecodedInstruction& insn,
                                                 const SymbolLabels& labels,
                                                 LabelTargetView symbol_index,
                                                 const LineContext& line,
                                                 std::uint32_t lowest_target,
                                                 const AnalysisContext* analysis,
                                                 const InstructionTextOptions& options) {
  return Renderer(out, insn, labels, symbol_index, line, lowest_target, analysis, options).render();
}

bool is_data_directive_line(std::string_view line) {
  // Plain loops and byte tests: this is asked of every listing line.
  const char* p = line.data();
  const char* const end = p + line.size();
  while (p != end && (*p == ' ' || *p == '\t')) ++p;
  return end - p > 2 && p[0] == 'd' && (p[1] == 'c' || p[1] == 's') && p[2] == '.';
}

std::expected<LineForm, DisError> emit_instruction_line(std::string& line,
                                                        InstructionLineContext& ctx,
                                                        const m::DecodedInstruction& insn,
                                                        LabelTargetView symbol_index,
                                                        std::optional<CpuLevel> cpu_level) {
  // The text is written straight after the prefix: the writers only append.
  line.clear();
  line.append(ctx.prefix);
  NotedNames* const used = ctx.labels.used_names;
  if (used != nullptr) used->open_line();
  if (insn.length > 1 && is_data_like_insn(insn)) {
    if (auto r = emit_instruction_as_words(line, ctx.options.indent, ctx.prefix, insn); !r) {
      if (used != nullptr) used->drop_line();
      return std::unexpected(r.error());
    }
  } else {
    std::optional<InstructionTextOptions> strict;
    if (ctx.options.lenient) {
      strict = ctx.options;
      strict->lenient = false;
    }
    if (auto r = Renderer(line, insn, ctx.labels, symbol_index, ctx.line, ctx.lowest_target,
                          ctx.analysis, strict ? *strict : ctx.options, cpu_level)
                     .render();
        !r) {
      if (used != nullptr) used->drop_line();
      return std::unexpected(r.error());
    }
  }
  line += '\n';
  if (is_data_directive_line(line)) {
    if (used != nullptr) used->drop_line();
    ctx.data_ranges.emplace_back(insn.address, insn.address + insn.length);
    return LineForm::DataWords;
  }
  if (ctx.record_instructions && insn.status == m::kStatusComplete) {
    ctx.instructions.insert_or_assign(insn.address, insn);
  }
  if (used != nullptr) used->keep_line();
  return LineForm::Instruction;
}

void format_generic_instruction(std::string& out, const m::DecodedInstruction& insn,
                                const SymbolLabels& labels, LabelTargetView symbol_index,
                                const OperandContext& ctx, const InstructionTextOptions& options) {
  const std::size_t mnemonic_start = out.size();
  out += insn.mnemonic;
  if (options.lower_case) lower_from(out, mnemonic_start);
  const bool tabs = tab_layout(options);
  pad_mnemonic_field(out, insn.mnemonic.size(), tabs);
  const std::size_t field_end = out.size();
  out += operand_separator(tabs);
  const std::size_t separator_end = out.size();
  for (const m::Operand& op : insn.operands) {
    if (op.empty()) continue;
    if (out.size() != separator_end) out += ',';
    format_operand(out, op, labels, symbol_index, ctx);
  }
  if (out.size() == separator_end) out.resize(field_end);
}

void operand_text_or_override(std::string& out, const std::optional<std::string>& override_text,
                              const m::Operand& operand, const SymbolLabels& labels,
                              LabelTargetView symbol_index, const OperandContext& ctx) {
  if (override_text) {
    out += *override_text;
  } else {
    format_operand(out, operand, labels, symbol_index, ctx);
  }
}

std::expected<std::string, DisError> format_instruction_with_symbols(
    const m::DecodedInstruction& insn, std::span<const ProgramSymbol> symbols,
    std::uint32_t label_base, std::optional<std::string> label_prefix,
    std::optional<std::uint32_t> label_start, const AddressNameMap* label_texts,
    const InstructionTextOptions& options, const LabelTargets* label_targets, const LineContext* line) {
  SymbolLabels labels =
      build_symbol_labels(symbols, label_base, static_cast<std::int32_t>(label_base));
  labels.label_prefix = std::move(label_prefix);
  labels.label_start = label_start;
  labels.lowercase = options.lower_case;
  if (label_texts != nullptr) labels.label_names = AddressNameTable(*label_texts);
  const LabelTargets no_targets;
  const LineContext no_line;
  std::string out;
  if (auto r = format_instruction(out, insn, labels, label_targets != nullptr ? *label_targets : no_targets,
                                 line != nullptr ? *line : no_line, label_base, nullptr, options);
      !r) {
    return std::unexpected(r.error());
  }
  return out;
}

}  // namespace zuviz
