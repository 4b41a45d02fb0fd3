/*
 * Explains a TOS program's first instructions by following what its registers hold. StartupWalk
 * tracks the basepage pointer, segment bases and sizes through the start-up code and yields
 * comments and names for the globals they are saved in. SmallModelWalk follows one sum, p_dbase +
 * p_blen, into A4; analyse_small_model_base then describes A4-relative operands and relocations by
 * that layout. Both walks go straight through `starts` without following branches and stop $200
 * bytes past the text start. `starts` must ascend, because it is searched by bisection. Where an
 * address gets several notes the first one written stays, so the order of the steps decides the
 * wording.
 */
#include "annotate/basepage.hpp"

#include <algorithm>
#include <array>
#include <deque>
#include <initializer_list>
#include <string_view>

#include <fmt/format.h>

#include "classify/reg_effects.hpp"
#include "vq/m68k/effects.hpp"
#include "vq/m68k/forms.hpp"

namespace zuviz {

namespace m = vq::m68k;

namespace {

constexpr std::uint8_t kSp = 7;
constexpr std::uint32_t kMshrink = 74;

// --- Instruction shapes ---

std::optional<m::DecodedInstruction> decoded(const InstructionAt& decode_at, std::uint32_t a) {
  // An incomplete decode counts as no instruction. The loops below step over such an address and
  // go on with the next start.
  auto insn = decode_at(a);
  if (!insn || insn->status != m::kStatusComplete) return std::nullopt;
  return insn;
}

bool is_long(const m::DecodedInstruction& insn) {
  // An instruction that carries no size passes as long too.
  return insn.size.kind == m::SizeKind::None ||
         (insn.size.kind == m::SizeKind::Integer && insn.size.code == m::InstructionSize::kLong);
}

bool is_move_family(const m::DecodedInstruction& insn) {
  const m::EffectKey effect = m::class_facts(insn.mnemonic_class).effect;
  return effect == m::EffectKey::Move || effect == m::EffectKey::Movea;
}

// The walks ask for the long form where a pointer or a length is handed on, since a word move
// carries only half of a 32-bit value.
bool is_long_move(const m::DecodedInstruction& insn) {
  return is_move_family(insn) && is_long(insn);
}

// ADD, ADDA, ADDI, ADDQ: the forms that add to what a register holds (ADDX
// takes no immediate, basepage field or register the walk follows).
bool is_add_form(const m::DecodedInstruction& insn) { return m::operation_of(insn) == m::Operation::Add; }

// Matches An only; D0 does not pass for n = 0.
bool is_reg(const m::Operand& op, std::uint8_t n) {
  const auto* a = op.get<m::AddrReg>();
  return a != nullptr && a->reg == n;
}

// Compares the whole operand, so a plain (SP) does not match even for a displacement of 0.
bool is_stack_disp(const m::Operand& op, std::int16_t disp) {
  return op == m::Operand(m::AddrDisp{kSp, disp});
}

bool is_immediate(const m::Operand& op, std::uint32_t value) {
  const auto* i = op.get<m::Immediate>();
  return i != nullptr && i->value == value;
}

std::optional<std::uint32_t> immediate_of(const m::Operand& op) {
  if (const auto* i = op.get<m::Immediate>()) return i->value;
  return std::nullopt;
}

bool is_absolute(const m::Operand& op) { return op.is<m::AbsShort>() || op.is<m::AbsLong>(); }

// MOVE.L 4(SP),An: the basepage pointer the system hands over.
std::optional<std::uint8_t> loads_basepage_from_stack(const m::DecodedInstruction& insn) {
  const auto* an = insn.operands[1].get<m::AddrReg>();
  if (!is_long_move(insn) || an == nullptr || !is_stack_disp(insn.operands[0], 4)) {
    return std::nullopt;
  }
  return an->reg;
}

// Registers of both kinds as one bit mask: D0-D7 are bits 0-7, A0-A7 bits
// 8-15.
using RegMask = std::uint16_t;

// D3 gives 3 and A4 gives 12. A memory operand has no bit, which is how the role masks pass over
// it.
std::optional<unsigned> reg_bit(const m::Operand& op) {
  if (const auto* d = op.get<m::DataReg>()) return d->reg & 7u;
  if (const auto* a = op.get<m::AddrReg>()) return 8u + (a->reg & 7u);
  return std::nullopt;
}

constexpr RegMask bit_mask(unsigned bit) { return static_cast<RegMask>(1u << bit); }
constexpr RegMask data_mask(std::uint8_t n) { return bit_mask(n & 7u); }

bool holds_reg(RegMask set, const m::Operand& op) {
  const auto bit = reg_bit(op);
  return bit && (set & bit_mask(*bit)) != 0;
}

// --- The start-up gate ---

// The address a branch or jump goes to, for the gate's path queue.
std::optional<std::uint32_t> gate_target(const m::DecodedInstruction& insn) {
  // DBcc has its counter in the first operand and the target in the second. A target held in a
  // register gives no address, so no path is queued for it.
  const m::Operand& op =
      insn.mnemonic_class == m::MnemonicClass::Dbcc ? insn.operands[1] : insn.operands[0];
  if (const auto* t = op.get<m::BranchTarget>()) return t->addr;
  if (const auto* t = op.get<m::AbsLong>()) return t->addr;
  if (const auto* t = op.get<m::PcDisp>()) return t->addr;
  return std::nullopt;
}

// A call or a return: the start-up code is over there.
bool calls_or_returns(const m::DecodedInstruction& insn) {
  const m::FlowKind flow = m::flow_of(insn.mnemonic_class);
  return flow == m::FlowKind::Call || flow == m::FlowKind::Return;
}

// Once LINK or another instruction has moved A7, 4(SP) addresses a different long, and a later
// match on it would no longer be the basepage argument.
bool ends_path(const m::DecodedInstruction& insn) {
  return calls_or_returns(insn) || insn.mnemonic_class == m::MnemonicClass::Link ||
         m::instruction_effects(insn).defs.contains(m::RegSet::a(kSp));
}

// Whether the 16 instructions from `s` reach a basepage load or a look at
// A0 before a call, a return or a change of the stack pointer. Branches
// inside the window are followed as further paths; each instruction is
// looked at once.
bool finds_startup(std::span<const std::uint32_t> starts, std::size_t s,
                   const InstructionAt& decode_at) {
  constexpr std::size_t kWindow = 16;
  // The window is counted in instructions, not bytes, and is shorter when the text ends first.
  const std::size_t end = std::min(starts.size(), s + kWindow);
  // Gives an index only for an address that starts an instruction inside the window; targets
  // before `s` or past the window are dropped.
  const auto window_index = [&](std::uint32_t a) -> std::optional<std::size_t> {
    const auto it = std::lower_bound(starts.begin() + static_cast<std::ptrdiff_t>(s),
                                     starts.begin() + static_cast<std::ptrdiff_t>(end), a);
    if (it == starts.begin() + static_cast<std::ptrdiff_t>(end) || *it != a) return std::nullopt;
    return static_cast<std::size_t>(it - starts.begin());
  };
  // Indexed from `s`. Marking each instruction ends loops and also stops a path where it joins one
  // already followed.
  std::array<bool, kWindow> visited{};
  std::deque<std::size_t> paths{s};
  while (!paths.empty()) {
    const std::size_t first = paths.front();
    paths.pop_front();
    for (std::size_t i = first; i < end && !visited[i - s]; ++i) {
      visited[i - s] = true;
      const auto insn = decoded(decode_at, starts[i]);
      if (!insn) continue;
      if (loads_basepage_from_stack(*insn) || looks_at_a0(*insn)) return true;
      const auto cls = insn->mnemonic_class;
      const bool jump = cls == m::MnemonicClass::Bra || cls == m::MnemonicClass::Jmp;
      if (jump || cls == m::MnemonicClass::Bcc || cls == m::MnemonicClass::Dbcc) {
        if (const auto target = gate_target(*insn)) {
          if (const auto j = window_index(*target)) paths.push_back(*j);
        }
        // An unconditional jump has no fall-through. With a BRA at index 2 to index 9,
        // instructions 3 to 8 are looked at only if another path leads there; a conditional branch
        // goes on below as well as queueing its target.
        if (jump) break;
        continue;
      }
      if (ends_path(*insn)) break;
    }
  }
  return false;
}

// The index the analysis starts from: the text start, or the target of a
// short BRA or JMP there that skips a header.
std::size_t startup_index(std::span<const std::uint32_t> starts, std::size_t s,
                          std::uint32_t text_start, const InstructionAt& decode_at) {
  const auto insn = decoded(decode_at, text_start);
  if (!insn) return s;
  if (insn->mnemonic_class != m::MnemonicClass::Bra &&
      insn->mnemonic_class != m::MnemonicClass::Jmp) {
    return s;
  }
  std::optional<std::uint32_t> target;
  if (const auto* t = insn->operands[0].get<m::BranchTarget>()) target = t->addr;
  if (const auto* t = insn->operands[0].get<m::AbsLong>()) target = t->addr;
  // Only a forward jump of at most $100 bytes counts as skipping a header. A target $1C past the
  // start is followed; one $200 past it leaves the analysis at `s`.
  if (!target || *target <= text_start || *target - text_start > 0x100) return s;
  const auto it = std::lower_bound(starts.begin(), starts.end(), *target);
  // The target must be a known instruction start, or the walk would begin between two
  // instructions.
  if (it == starts.end() || *it != *target) return s;
  return static_cast<std::size_t>(it - starts.begin());
}

// --- The start-up walk ---

struct StartupWalk {
  BasepageAnnotations out;

  std::uint8_t basepage = 0;  // address registers, bit n = An
  // Registers that hold a program size or part of one. The masks below work alike: a step sets a
  // register's bit when it gains the role and clears it when the role passes on.
  RegMask size = 0;
  // The three base roles survive the ADD of the segment's length, so a register keeps its role
  // while it goes from the segment's start to its end.
  RegMask text_base = 0;
  RegMask data_base = 0;
  RegMask bss_base = 0;
  // Bits are added here and not taken away, even when bss_base loses them. A p_blen added after a
  // constant was subtracted is thus still recognised as reaching the end of the bss.
  RegMask ever_bss_base = 0;
  RegMask environment = 0;
  RegMask command_line = 0;
  RegMask flag = 0;
  // Address of a MOVEQ #1 for each data register, held back until a later zero or a save shows
  // that the 1 was a flag.
  std::array<std::optional<std::uint32_t>, 8> app_flag_moveq{};

  bool basepage_loaded = false;
  bool basepage_saved = false;
  // True from the push of the function number until the next TRAP #1, or until another nonzero
  // constant is put on the stack.
  bool mshrink_pushed = false;
  bool mshrink_called = false;
  unsigned field_reads = 0;

  bool is_basepage(const m::Operand& op) const {
    const auto* a = op.get<m::AddrReg>();
    return a != nullptr && (basepage & (1u << a->reg)) != 0;
  }
  // Takes only operands with a displacement; a plain (An) is not seen as a field access.
  std::optional<std::uint8_t> basepage_base(const m::Operand& op) const {
    if (const auto* d = op.get<m::AddrDisp>(); d != nullptr && (basepage & (1u << d->an)) != 0) {
      return d->an;
    }
    return std::nullopt;
  }

  void note(std::uint32_t a, std::string text) { out.comments.emplace_back(a, std::move(text)); }
  // The destination must be absolute, which save_step tests first; any other operand would put the
  // name at address 0.
  void name(std::string text, const m::Operand& destination) {
    std::uint32_t a = 0;
    if (const auto* p = destination.get<m::AbsShort>()) a = p->addr;
    if (const auto* p = destination.get<m::AbsLong>()) a = p->addr;
    const std::uint8_t priority = text.starts_with("END_OF_") ? 25 : 30;
    out.symbols.push_back(LabelCandidate{std::move(text), a, priority, false});
  }

  // Keeps the notes only on enough evidence. A pointer loaded from the stack needs at least one
  // field read beside it, while a saved pointer or an Mshrink call is enough alone.
  bool result_counts() const {
    return mshrink_called || basepage_saved || (basepage_loaded && field_reads > 0);
  }

  // A system call returns its result in D0 and may change D1-D2 and
  // A0-A2: what they held before is gone.
  void forget_call_scratch() {
    // Bits 0-2 are D0-D2 and bits 8-10 are A0-A2. The basepage mask counts address registers from
    // bit 0, so it needs $07 instead.
    constexpr RegMask kScratch = 0x0707;
    for (RegMask* role : {&size, &text_base, &data_base, &bss_base, &environment, &command_line,
                          &flag}) {
      *role = static_cast<RegMask>(*role & ~kScratch);
    }
    for (std::size_t n = 0; n < 3; ++n) app_flag_moveq[n].reset();
    basepage = static_cast<std::uint8_t>(basepage & ~0x07u);
  }

  // Steps that decide an instruction return true; the rest let it go on.
  bool step(const m::DecodedInstruction& insn);
  bool flag_step(const m::DecodedInstruction& insn);
  bool copy_step(const m::DecodedInstruction& insn);
  bool field_read(const m::DecodedInstruction& insn);
  bool sizing_step(const m::DecodedInstruction& insn);
  bool save_step(const m::DecodedInstruction& insn);
  void mshrink_step(const m::DecodedInstruction& insn);
};

bool StartupWalk::flag_step(const m::DecodedInstruction& insn) {
  const m::Operand& src = insn.operands[0];
  const auto* dn = insn.operands[1].get<m::DataReg>();
  // A 1 by itself could be any constant, so its address is only remembered and no comment is
  // written yet.
  if (insn.mnemonic_class == m::MnemonicClass::Moveq && dn != nullptr && is_immediate(src, 1)) {
    flag |= data_mask(dn->reg);
    app_flag_moveq[dn->reg] = insn.address;
    return true;
  }
  const auto* cleared = src.get<m::DataReg>();
  const bool clear_word = insn.mnemonic_class == m::MnemonicClass::Clr && cleared != nullptr &&
                          insn.size == m::InstructionSize::word();
  // A zero counts only after some register has received a 1. CLR has to be word-sized to count;
  // MOVEQ #0 carries no size test.
  if (flag == 0 || !((insn.mnemonic_class == m::MnemonicClass::Moveq && dn != nullptr && is_immediate(src, 0)) ||
                     clear_word)) {
    return false;
  }
  // The zero confirms the pending ones of all data registers, not just its own. After MOVEQ #1,D7
  // and CLR.W D7, the first gets the application comment and the second the accessory one.
  for (auto& moveq : app_flag_moveq) {
    if (moveq) note(*moveq, "application flag = 1");
    moveq.reset();
  }
  flag |= data_mask(clear_word ? cleared->reg : dn->reg);
  note(insn.address, "accessory flag = 0");
  return true;
}

bool StartupWalk::copy_step(const m::DecodedInstruction& insn) {
  const auto* from = insn.operands[0].get<m::AddrReg>();
  const auto* to = insn.operands[1].get<m::AddrReg>();
  if (!is_long_move(insn) || from == nullptr || to == nullptr || from->reg == to->reg ||
      !is_basepage(insn.operands[0])) {
    return false;
  }
  // Source and copy both hold the pointer from here on. A copy into a register that already had it
  // is accepted without a note.
  if ((basepage & (1u << to->reg)) == 0) {
    basepage |= static_cast<std::uint8_t>(1u << to->reg);
    note(insn.address, "copy basepage pointer");
  }
  return true;
}

bool StartupWalk::field_read(const m::DecodedInstruction& insn) {
  if (!basepage_base(insn.operands[0])) return false;
  // Counted before the exception below, so storing the environment pointer straight into a global
  // is evidence for result_counts too.
  ++field_reads;
  const auto disp = insn.operands[0].get<m::AddrDisp>()->disp;
  // The environment pointer stored straight into a global is a save, which
  // the save step names.
  if (disp == 0x2C && is_move_family(insn) && is_absolute(insn.operands[1])) return false;
  // For a destination in memory `rm` is 0, and every role update below then changes nothing.
  const auto r = reg_bit(insn.operands[1]);
  const RegMask rm = r ? bit_mask(*r) : RegMask{0};
  const bool add = is_add_form(insn);
  // Gives the destination a new role and takes away those the loaded value replaces.
  const auto become = [&](RegMask& role, std::initializer_list<RegMask*> leave) {
    for (RegMask* l : leave) *l = static_cast<RegMask>(*l & ~rm);
    role |= rm;
  };
  // A segment size: added to the segment's base it is that segment's end;
  // read or added elsewhere it counts towards the program's size.
  const auto segment_size = [&](RegMask bases, const char* field, const char* what) {
    if (add) {
      // MOVEA.L 8(A5),A0 followed by ADDA.L $C(A5),A0 reaches this as the end of the text. With
      // p_tlen loaded into D0 first, adding $14(A5) finds no data base there and extends a size
      // instead.
      if ((bases & rm) != 0) {
        note(insn.address, fmt::format("+ basepage.{} = end of {} segment", field, what));
      } else {
        size |= rm;
        note(insn.address, fmt::format("+ basepage.{} ({} segment size)", field, what));
      }
      return;
    }
    note(insn.address, fmt::format("basepage.{} ({} segment size)", field, what));
  };
  switch (disp) {
    case 0x00: note(insn.address, "basepage.p_lowtpa (TPA start / self)"); break;
    case 0x04: note(insn.address, "basepage.p_hitpa (TPA end / memory limit)"); break;
    case 0x08:
      become(text_base, {&data_base, &bss_base, &size});
      note(insn.address, "basepage.p_tbase (text segment base)");
      break;
    case 0x0C:
      // Only a load starts a new size. An ADD must leave text_base as it is, because segment_size
      // tests it on the next line to recognise the end of the text.
      if (!add) become(size, {&text_base, &data_base, &bss_base});
      segment_size(text_base, "p_tlen", "text");
      break;
    case 0x10:
      become(data_base, {&text_base, &bss_base, &size});
      note(insn.address, "basepage.p_dbase (data segment base)");
      break;
    case 0x14: segment_size(data_base, "p_dlen", "data"); break;
    case 0x18:
      become(bss_base, {&text_base, &data_base, &size});
      ever_bss_base |= rm;
      note(insn.address, "basepage.p_bbase (bss segment base)");
      break;
    // The wider mask keeps a register eligible after sizing_step has moved it from bss base to
    // size.
    case 0x1C: segment_size(bss_base | ever_bss_base, "p_blen", "bss"); break;
    case 0x20: note(insn.address, "basepage.p_dta (default DTA pointer)"); break;
    case 0x24: note(insn.address, "basepage.p_parent (parent basepage)"); break;
    case 0x2C:
      environment |= rm;
      note(insn.address, "basepage.p_env (environment string pointer)");
      break;
    case 0x80:
      // LEA takes the address of the command line, while a read fetches the length byte that
      // stands at its start.
      if (insn.mnemonic_class == m::MnemonicClass::Lea) {
        command_line |= rm;
        note(insn.address, "basepage.p_cmdlin (command line tail)");
      } else {
        note(insn.address, "basepage.p_cmdlin (command line length)");
      }
      break;
    // Another displacement gets no comment, yet it has been counted and the instruction goes to no
    // later step.
    default: break;
  }
  return true;
}

bool is_stack_alignment_mask(std::uint32_t v) {
  // The masks ending in E clear bit 0 and those ending in C clear bits 0 and 1, each in a 16-bit
  // and a 32-bit form: $1237 becomes $1236 or $1234.
  return v == 0x0000FFFC || v == 0x0000FFFE || v == 0xFFFFFFFC || v == 0xFFFFFFFE;
}

bool StartupWalk::sizing_step(const m::DecodedInstruction& insn) {
  const m::Operand& src = insn.operands[0];
  const m::Operand& dst = insn.operands[1];
  const auto r = reg_bit(dst);
  const auto value = immediate_of(src);
  const bool into_sp = is_reg(dst, kSp);
  const bool into_size_data = dst.is<m::DataReg>() && holds_reg(size, dst);

  if (is_add_form(insn) && value) {
    // $100 is the length of the basepage itself. Constants from $200 to $100000 are read as stack
    // space, so adding $1000 gives "4096 bytes"; the values between the two cases and below $100
    // fall through.
    if (*value == 0x100 || (*value >= 0x200 && *value <= 0x100000)) {
      note(insn.address, *value == 0x100
                             ? std::string("+ $0100 bytes (basepage size)")
                             : fmt::format("+ stack reservation ({} bytes)", *value));
      if (r) size |= bit_mask(*r);
      return true;
    }
    // Adding 1 is the first half of rounding up to an even number: 1001 becomes 1002, and 1000
    // becomes 1001, which the AND then takes back to 1000.
    if (insn.mnemonic_class == m::MnemonicClass::Addq && *value == 1 && is_long(insn) &&
        (into_size_data || into_sp)) {
      note(insn.address, "align stack to even address");
      return true;
    }
  }
  // Limited to the stack pointer and to sizes in data registers, so that an ordinary AND with such
  // a mask gets no alignment comment.
  if (m::operation_of(insn) == m::Operation::And && value && is_stack_alignment_mask(*value) &&
      (into_sp || into_size_data)) {
    note(insn.address, "align stack to even address");
    return true;
  }
  if (is_move_family(insn) && into_sp) {
    note(insn.address, "relocate stack pointer");
    return true;
  }
  if (m::operation_of(insn) == m::Operation::Subtract && r) {
    const RegMask rm = bit_mask(*r);
    // A constant taken off a bss address gives the heap break. The register trades its bss role
    // for a size, and save_step will name it accordingly.
    if (value && (bss_base & rm) != 0) {
      bss_base = static_cast<RegMask>(bss_base & ~rm);
      size |= rm;
      note(insn.address, fmt::format("- ${:X} = initial heap break", *value));
      return true;
    }
    // An end address less the basepage address is a length: $12000 - $10000 leaves $2000 bytes to
    // keep.
    if (is_basepage(src)) {
      size |= rm;
      note(insn.address, "total retained size relative to basepage");
      return true;
    }
  }
  // A copy of a size is a size too; what it becomes is for the later steps.
  if (insn.mnemonic_class == m::MnemonicClass::Move && is_long(insn) && src.is<m::DataReg>() &&
      holds_reg(size, src) &&
      dst.is<m::DataReg>()) {
    size |= bit_mask(*r);
  }
  return false;
}

bool StartupWalk::save_step(const m::DecodedInstruction& insn) {
  const m::Operand& src = insn.operands[0];
  const m::Operand& dst = insn.operands[1];
  if (!is_move_family(insn) || !is_absolute(dst)) return false;
  const auto save = [&](const char* text, const char* symbol) {
    note(insn.address, text);
    name(symbol, dst);
    return true;
  };
  // The tests run in order of precedence, and the first role that fits names the global, since a
  // register can carry more than one.
  if (is_basepage(src)) {
    basepage_saved = true;
    return save("save basepage pointer", "SAVED_BASEPAGE");
  }
  if (holds_reg(size, src)) return save("save total program size", "PROGRAM_SIZE");
  const auto* env = src.get<m::AddrDisp>();
  // The first half takes the direct store from $2C(An), which field_read passed on; the second
  // takes a pointer that went through a register.
  if ((env != nullptr && env->disp == 0x2C && basepage_base(src)) || holds_reg(environment, src)) {
    return save("save environment pointer", "SAVED_ENV_PTR");
  }
  if (holds_reg(command_line, src)) return save("save command line pointer", "SAVED_CMDLINE");
  if (const auto* d = src.get<m::DataReg>(); d != nullptr && holds_reg(flag, src)) {
    // The store proves the earlier 1 was a flag, so that MOVEQ gets its comment now. Its address
    // lies behind the current one, which is one reason the notes are sorted at the end.
    if (const auto moveq = app_flag_moveq[d->reg]) note(*moveq, "application flag = 1");
    return save("save application flag", "APP_FLAG");
  }
  // Segment ends are named from address registers only; a data register with a base role is passed
  // over.
  if (src.is<m::AddrReg>()) {
    if (holds_reg(text_base, src)) return save("save end of text segment", "END_OF_TEXT");
    if (holds_reg(data_base, src)) return save("save end of data segment", "END_OF_DATA");
    if (holds_reg(bss_base, src)) return save("save end of bss segment", "END_OF_BSS");
  }
  return false;
}

// The Mshrink call, its arguments pushed last to first: Mshrink(0, block,
// newsiz) as words and longs on the stack, then TRAP #1.
void StartupWalk::mshrink_step(const m::DecodedInstruction& insn) {
  const m::Operand& src = insn.operands[0];
  const m::Operand& dst = insn.operands[1];
  const m::Operand push = m::AddrPreDec{kSp};
  if (insn.mnemonic_class == m::MnemonicClass::Clr && (src == push || dst == push)) {
    note(insn.address, "zero - reserved, must be 0");
    return;
  }
  if (insn.mnemonic_class == m::MnemonicClass::Pea) {
    // PEA (An) pushes the register's value, here the basepage address, which is where the
    // program's memory block starts.
    if (const auto* p = src.get<m::AddrInd>(); p != nullptr && (basepage & (1u << p->reg)) != 0) {
      note(insn.address, "block - start of the block to shrink");
    }
    return;
  }
  // -(SP), (SP) and 0(SP) all leave the value on top of the stack, where GEMDOS looks for the
  // function number.
  const bool onto_stack = dst == m::Operand(m::AddrInd{kSp}) || dst == push || is_stack_disp(dst, 0);
  if (is_move_family(insn) && onto_stack) {
    if (const auto value = immediate_of(src)) {
      if (*value == kMshrink) {
        note(insn.address, "Mshrink - shrink a memory block");
        mshrink_pushed = true;
      } else if (*value == 0 && dst == push) {
        note(insn.address, "zero - reserved, must be 0");
      } else {
        // Another constant now stands where the function number was, so the next TRAP #1 is not
        // taken for Mshrink.
        mshrink_pushed = false;
      }
    } else if (dst == push && is_basepage(src)) {
      note(insn.address, "block - start of the block to shrink");
    } else if (dst == push && src.is<m::DataReg>() && holds_reg(size, src)) {
      note(insn.address, "newsiz - new size in bytes");
    }
    return;
  }
  if (insn.mnemonic_class == m::MnemonicClass::Trap && is_immediate(src, 1)) {
    if (mshrink_pushed) {
      note(insn.address, fmt::format("GEMDOS #{} (Mshrink)", kMshrink));
      mshrink_called = true;
    }
    // Any TRAP #1 uses up the pushed number, so a second one needs a push of its own.
    mshrink_pushed = false;
    return;
  }
  if (mshrink_called && pops_mshrink_frame(insn)) note(insn.address, "restore stack frame");
}

bool StartupWalk::step(const m::DecodedInstruction& insn) {
  // The only false result: a call or a return ends the walk in annotate_basepage_startup, because
  // the walk does not follow it and cannot tell what the registers hold afterwards.
  if (calls_or_returns(insn)) return false;
  if (mshrink_called && pops_mshrink_frame(insn)) {
    note(insn.address, "restore stack frame");
    return true;
  }
  if (const auto an = loads_basepage_from_stack(insn)) {
    basepage |= static_cast<std::uint8_t>(1u << *an);
    basepage_loaded = true;
    note(insn.address, "TOS basepage pointer from stack");
    return true;
  }
  // A0 matters only until some register is known to hold the basepage. MOVEA.L A0,A5 marks A5; a
  // bare test marks no register.
  if (basepage == 0 && looks_at_a0(insn)) {
    if (const auto* an = insn.operands[1].get<m::AddrReg>(); an != nullptr && is_move_family(insn)) {
      basepage |= static_cast<std::uint8_t>(1u << an->reg);
    }
    note(insn.address, "test desk accessory basepage (A0 != 0)");
    return true;
  }
  // Both run before the clearing of written registers below. MOVEA.L A5,A3 writes A3, which would
  // otherwise lose the pointer it is just receiving.
  if (flag_step(insn) || copy_step(insn)) return true;

  // A register loaded from memory it points into no longer holds the
  // basepage afterwards; its old value still addresses this operand.
  std::optional<std::uint8_t> base;
  if (const auto* p = insn.operands[0].get<m::AddrInd>()) base = p->reg;
  if (const auto* p = insn.operands[0].get<m::AddrDisp>()) base = p->an;
  const RegisterNumbers written = written_address_regs(insn);
  for (const std::uint8_t n : written) {
    // `base` is spared for now so that field_read can still recognise the operand. Without a
    // memory operand it is empty, and every written address register is cleared.
    if (n != base) basepage = static_cast<std::uint8_t>(basepage & ~(1u << n));
  }
  const bool read = field_read(insn);
  // Loaded through itself (MOVEA.L $24(A5),A5), the register now holds
  // what it pointed at, a field read or not.
  if (base && std::find(written.begin(), written.end(), *base) != written.end()) {
    basepage = static_cast<std::uint8_t>(basepage & ~(1u << *base));
  }
  if (read) return true;
  // Sizing comes first so that a change to a size is noted as such; it returns false for a plain
  // copy, which the later steps may still describe.
  if (sizing_step(insn) || save_step(insn)) return true;
  mshrink_step(insn);
  if (insn.mnemonic_class == m::MnemonicClass::Trap) forget_call_scratch();
  return true;
}

// Ascending by address, the first comment of an address kept.
void keep_first_per_address(AddressNotes& notes) {
  // The sort must be stable: notes of one address stay in the order written, and the erase below
  // then keeps the earliest.
  std::stable_sort(notes.begin(), notes.end(),
                   [](const auto& x, const auto& y) { return x.first < y.first; });
  notes.erase(std::unique(notes.begin(), notes.end(),
                          [](const auto& x, const auto& y) { return x.first == y.first; }),
              notes.end());
}

// Finds exact matches only; an address inside an instruction gives nothing.
std::optional<std::size_t> index_of(std::span<const std::uint32_t> starts, std::uint32_t a) {
  const auto it = std::lower_bound(starts.begin(), starts.end(), a);
  if (it == starts.end() || *it != a) return std::nullopt;
  return static_cast<std::size_t>(it - starts.begin());
}

// The walks look no further than this past the text start.
constexpr std::uint32_t kStartupBytes = 0x200;

bool within_startup_bytes(std::uint32_t a, std::uint32_t text_start) {
  // The first test keeps the unsigned difference from wrapping. The last offset accepted is $1FF.
  return a >= text_start && a - text_start < kStartupBytes;
}

}  // namespace

bool looks_at_a0(const m::DecodedInstruction& insn) {
  const m::Operand& src = insn.operands[0];
  const m::Operand& dst = insn.operands[1];
  // TOS starts a desk accessory with its basepage in A0 and a program with A0 at zero, so a test,
  // a copy to a register or a compare of A0 tells them apart. A store of A0 to memory does not
  // count.
  if (insn.mnemonic_class == m::MnemonicClass::Tst) return is_reg(src, 0);
  if (is_move_family(insn)) return is_reg(src, 0) && (dst.is<m::DataReg>() || dst.is<m::AddrReg>());
  return insn.mnemonic_class == m::MnemonicClass::Cmpa && is_reg(dst, 0);
}

bool pops_mshrink_frame(const m::DecodedInstruction& insn) {
  // The frame is 12 bytes: a long for the new size, a long for the block, a word of zero and a
  // word for the function number. Both LEA 12(SP),SP and an ADD of 12 remove it.
  if (!is_reg(insn.operands[1], kSp)) return false;
  if (insn.mnemonic_class == m::MnemonicClass::Lea) return is_stack_disp(insn.operands[0], 12);
  return is_add_form(insn) && is_immediate(insn.operands[0], 12);
}

BasepageAnnotations annotate_basepage_startup(std::span<const std::uint32_t> starts,
                                              std::uint32_t text_start, std::uint32_t text_end,
                                              const InstructionAt& decode_at) {
  if (text_start >= text_end || !decode_at) return {};
  const auto first = index_of(starts, text_start);
  if (!first) return {};
  const std::size_t s = startup_index(starts, *first, text_start, decode_at);
  // The gate keeps the walk off programs that show no start-up code, where its pattern matches
  // would describe unrelated instructions.
  if (!finds_startup(starts, s, decode_at)) return {};

  constexpr std::size_t kWalkLength = 48;
  StartupWalk walk;
  const std::size_t end = std::min(starts.size(), s + kWalkLength);
  // The instruction count runs from `s` but the byte limit from the text start, so a skipped
  // header of $80 bytes leaves $180 bytes to walk.
  for (std::size_t i = s; i < end && within_startup_bytes(starts[i], text_start); ++i) {
    const auto insn = decoded(decode_at, starts[i]);
    if (insn && !walk.step(*insn)) break;
  }
  if (!walk.result_counts()) return {};
  keep_first_per_address(walk.out.comments);
  return std::move(walk.out);
}

// --- Small-model base ---

namespace {

// What a register holds on the way to A4's small-model base.
struct BaseRecord {
  bool data_base = false;
  std::optional<std::uint32_t> bss_length_add;  // the ADD of p_blen
  std::optional<std::uint32_t> window_add;      // the ADD of $8000
};

struct SmallModelWalk {
  std::uint8_t basepage = 0;
  // An empty entry means the register's value does not descend from p_dbase. A copy between
  // registers copies the record with its addresses, so the sum may be built in D0 and moved to A4
  // last.
  std::array<std::optional<BaseRecord>, 16> records{};  // by reg_bit

  bool is_basepage(const m::Operand& op) const {
    const auto* a = op.get<m::AddrReg>();
    return a != nullptr && (basepage & (1u << a->reg)) != 0;
  }
  bool is_field(const m::Operand& op, std::int16_t disp) const {
    const auto* d = op.get<m::AddrDisp>();
    return d != nullptr && d->disp == disp && (basepage & (1u << d->an)) != 0;
  }

  void step(const m::DecodedInstruction& insn);
};

void SmallModelWalk::step(const m::DecodedInstruction& insn) {
  const m::Operand& src = insn.operands[0];
  const m::Operand& dst = insn.operands[1];
  const auto r = reg_bit(dst);
  // The destination this instruction gave a record (a reg_bit), or none.
  constexpr unsigned kNone = 16;
  unsigned assigned = kNone;
  bool made_basepage = false;

  if (is_long_move(insn) && r) {
    assigned = *r;
    const auto* an = dst.get<m::AddrReg>();
    // Covers both the load from 4(SP) and a copy of the pointer. The register now holds the
    // basepage, so any record of a data base is dropped.
    if (an != nullptr && (is_stack_disp(src, 4) || is_basepage(src))) {
      basepage |= static_cast<std::uint8_t>(1u << an->reg);
      made_basepage = true;
      records[*r].reset();
    } else if (is_field(src, 0x10)) {
      records[*r] = BaseRecord{true, std::nullopt, std::nullopt};
    } else if (const auto from = reg_bit(src)) {
      records[*r] = records[*from];
    } else {
      records[*r].reset();
    }
  } else if (is_add_form(insn) && r) {
    auto& record = records[*r];
    // The length counts only on top of a data base already in the register; the $8000 below has
    // the same condition. Any other ADD makes the value unknown and clears the record.
    if (is_long(insn) && record && record->data_base && is_field(src, 0x1C)) {
      record->bss_length_add = insn.address;
      assigned = *r;
    } else if (is_long(insn) && record && record->data_base && is_immediate(src, 0x8000)) {
      record->window_add = insn.address;
      assigned = *r;
    } else {
      record.reset();
    }
  }

  for (const std::uint8_t n : written_address_regs(insn)) {
    // The register handled above keeps its record, while every other written one loses both record
    // and basepage bit.
    if (assigned == 8u + n) continue;
    records[8u + n].reset();
    basepage = static_cast<std::uint8_t>(basepage & ~(1u << n));
  }
  // The loop above skipped this register, so its old basepage bit is cleared here, unless the move
  // has just set it.
  if (assigned != kNone && assigned >= 8 && !made_basepage) {
    basepage = static_cast<std::uint8_t>(basepage & ~(1u << (assigned - 8)));
  }
  for (const std::uint8_t n : written_data_regs(insn)) {
    if (assigned != n) records[n].reset();
  }
}

// The upper bound is exclusive, so a section with equal ends contains nothing.
bool in_range(std::uint32_t a, std::uint32_t lo, std::uint32_t hi) { return a >= lo && a < hi; }

std::optional<std::uint32_t> immediate_or_absolute_long(const m::Operand& op) {
  if (const auto* i = op.get<m::Immediate>()) return i->value;
  if (const auto* p = op.get<m::AbsLong>()) return p->addr;
  return std::nullopt;
}

}  // namespace

std::optional<SmallModelBase> analyse_small_model_base(
    std::span<const std::uint32_t> starts, const SectionBounds& b,
    std::span<const std::uint32_t> relocations, const InstructionAt& decode_at,
    const RelocatedLongAt& relocated_long_at) {
  if (b.text_start >= b.text_end || !decode_at) return std::nullopt;
  const auto first = index_of(starts, b.text_start);
  if (!first) return std::nullopt;

  constexpr std::size_t kWalkLength = 64;
  SmallModelWalk walk;
  const std::size_t end = std::min(starts.size(), *first + kWalkLength);
  for (std::size_t i = *first; i < end && within_startup_bytes(starts[i], b.text_start); ++i) {
    if (const auto insn = decoded(decode_at, starts[i])) walk.step(*insn);
  }
  const auto& a4 = walk.records[8 + 4];
  // Both the data base and the added bss length must have reached A4; the $8000 is optional.
  if (!a4 || !a4->data_base || !a4->bss_length_add) return std::nullopt;

  SmallModelBase out;
  out.notes.emplace_back(*a4->bss_length_add,
                         "Alcyon small-model A4 base = p_dbase + p_blen ([TEXT][BSS][DATA])");
  // A displacement runs from -$8000 to $7FFF, so with $8000 added, A4 reaches the whole 64 KB
  // above the base.
  if (a4->window_add) {
    out.notes.emplace_back(*a4->window_add, "Alcyon small-model A4 += $8000 (64 KB signed window)");
  }

  // Relocations that point into the data or the bss are fixed up for the
  // file's [TEXT][DATA][BSS] order, which the small model does not keep.
  const std::uint32_t lo = std::min(b.data_start, b.bss_start);
  const std::uint32_t hi = std::max(b.data_end, b.bss_end);
  const bool bss_empty = b.bss_end <= b.bss_start;
  for (const std::uint32_t x : relocations) {
    std::optional<std::uint32_t> site;
    std::optional<std::uint32_t> value;
    if (in_range(x, b.text_start, b.text_end)) {
      // One step back from the first start beyond `x` is the last start at or before it. The
      // length test then rejects a fixup lying past that instruction: for 6 bytes at $100, a fixup
      // at $102 passes and one at $106 does not.
      const auto it = std::upper_bound(starts.begin(), starts.end(), x);
      if (it != starts.begin()) {
        const std::uint32_t at = *std::prev(it);
        if (const auto insn = decoded(decode_at, at); insn && x - at < insn->length) {
          site = at;
          value = immediate_or_absolute_long(insn->operands[0]);
          if (!value) value = immediate_or_absolute_long(insn->operands[1]);
        }
      }
    }
    if (relocated_long_at) {
      // A value found here replaces the one read from the operands, where only the first long
      // operand is considered.
      if (const auto v = relocated_long_at(x)) value = v;
    }
    bool invalid = in_range(x, b.bss_start, b.bss_end);
    // With an empty bss both layouts put the data at the same place, so targets need no test.
    // Where no value is known, the fixup's own address is tested instead.
    if (!invalid && !bss_empty) invalid = in_range(value.value_or(x), lo, hi);
    if (!invalid) continue;
    out.invalid_relocations.push_back(x);
    out.notes.emplace_back(
        site.value_or(x),
        fmt::format("warning: DRI relocation fixup at ${:06X} invalid under [TEXT][BSS][DATA] "
                    "small-model layout",
                    x));
  }

  // The [TEXT][BSS][DATA] layout: the bss from the data start, the data
  // after it.
  const std::uint32_t data_size = b.data_end > b.data_start ? b.data_end - b.data_start : 0;
  const std::uint32_t bss_size = b.bss_end > b.bss_start ? b.bss_end - b.bss_start : 0;
  // Kept in 64 bits so the sums cannot wrap. With data at $1000, $200 bytes of data and $400 of
  // bss, the bss runs from $1000, the data from $1400 to $1600, and A4 is $1400, or $9400 with the
  // window.
  const std::uint64_t bss_lo = b.data_start;
  const std::uint64_t data_lo = bss_lo + bss_size;
  const std::uint64_t data_hi = data_lo + data_size;
  const std::uint32_t a4_value =
      static_cast<std::uint32_t>(data_lo) + (a4->window_add ? 0x8000u : 0u);
  for (const std::uint32_t at : starts) {
    const auto insn = decoded(decode_at, at);
    if (!insn) continue;
    const m::AddrDisp* global = nullptr;
    for (const std::size_t slot : {0u, 1u}) {
      const auto* d = insn->operands[slot].get<m::AddrDisp>();
      // The first operand based on A4 is described, so an instruction with two of them gets one
      // note.
      if (d != nullptr && d->an == 4) {
        global = d;
        break;
      }
    }
    if (global == nullptr) continue;
    // The displacement is sign-extended and the 32-bit sum wraps, so negative values subtract.
    // With A4 at $1400, -$10 gives $13F0, which is BSS+$3F0, and $20 gives $1420, which is
    // DATA+$20.
    const std::uint32_t t = a4_value + static_cast<std::uint32_t>(std::int32_t{global->disp});
    if (t >= bss_lo && t < data_lo) {
      out.notes.emplace_back(at, fmt::format("Alcyon A4 global -> BSS+${:X} (${:06X})",
                                             t - b.data_start, t));
    } else if (t >= data_lo && t < data_hi) {
      out.notes.emplace_back(at, fmt::format("Alcyon A4 global -> DATA+${:X} (${:06X})",
                                             t - static_cast<std::uint32_t>(data_lo), t));
    } else {
      out.notes.emplace_back(at, fmt::format("Alcyon A4 global (disp {})", global->disp));
    }
  }
  // The notes on A4's base were written first and the relocation warnings second, so either
  // outranks a global's note at the same address.
  keep_first_per_address(out.notes);
  return out;
}

}  // namespace zuviz
