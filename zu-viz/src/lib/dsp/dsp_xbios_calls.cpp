/*
 * Recognises where 68k code passes a DSP program to XBIOS and finds the program images behind
 * those calls. From each TRAP #14, or call of a routine that soon reaches one, it reads back over
 * the preceding instructions for a function number and a program pointer. The pointers, turned
 * into image offsets, then serve twice: as cuts for the scan of the whole image, and as places to
 * probe where the scan gave nothing.
 */
#include "dsp/dsp_xbios_calls.hpp"

#include <algorithm>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "dsp/dsp_evidence.hpp"
#include "dsp/dsp_image_scan.hpp"
#include "dsp/dsp_input.hpp"
#include "input/decode_front.hpp"
#include "vq/dsp_dis/probe.hpp"
#include "vq/dsp_dis/readers.hpp"
#include "vq/m68k/forms.hpp"

namespace zuviz {

namespace {

using vq::m68k::DecodedInstruction;
using vq::m68k::Operand;

// These three limits count instructions, not bytes: how far a called routine is followed to its
// trap, how far it is searched for its own function number, and how much before a call is read for
// arguments.
constexpr std::size_t kWrapperWalk = 12;
constexpr std::size_t kPresetWalk = 4;
constexpr std::size_t kArgumentScan = 8;
constexpr std::uint64_t kProgramHeader = 28;

// Gives nothing for an address outside the text, an incomplete decode or a length of zero, so
// callers may walk to wherever a jump leads without testing the range first.
std::optional<DecodedInstruction> decode_text_at(const DspDecodeContext& c, std::uint32_t address) {
  if (address < c.text_start) return std::nullopt;
  const std::uint64_t at = std::uint64_t{address} - c.text_start;
  if (at >= c.text.size()) return std::nullopt;
  DecodedInstruction insn = decode_insn_at(c.text.subspan(static_cast<std::size_t>(at)), address, c.cpu, c.fpu);
  if (insn.status != vq::m68k::kStatusComplete || insn.length == 0) return std::nullopt;
  return insn;
}

// Never less than one 68k opcode word, so a walk advances on every turn: a length of 1 or 2 gives
// 2, a length of 6 gives 6.
std::uint32_t step_of(const DecodedInstruction& insn) { return insn.length < 3 ? 2u : insn.length; }

vq::m68k::FlowKind flow_kind_of(const DecodedInstruction& insn) { return vq::m68k::flow_of(insn.mnemonic_class); }

// MOVE and MOVEQ (and MOVEA, MOVE to or from SR): a register or memory given
// its source.
bool moves_a_value(const DecodedInstruction& insn) {
  const vq::m68k::Operation op = vq::m68k::operation_of(insn);
  return op == vq::m68k::Operation::Move || op == vq::m68k::Operation::MoveSpecial;
}

// A return, a trap or a jump: the straight line that leads to a call ends.
bool ends_the_line(const DecodedInstruction& insn) {
  const vq::m68k::FlowKind flow = flow_kind_of(insn);
  return flow == vq::m68k::FlowKind::Return || flow == vq::m68k::FlowKind::Trap || flow == vq::m68k::FlowKind::Jump;
}

std::optional<std::uint32_t> immediate_of(const Operand& op) {
  if (const auto* p = op.get<vq::m68k::Immediate>()) return p->value;
  return std::nullopt;
}

bool is_trap14(const DecodedInstruction& insn) {
  const auto v = immediate_of(insn.operands[0]);
  return flow_kind_of(insn) == vq::m68k::FlowKind::Trap && v && *v == 14;
}

bool is_predec_a7(const Operand& op) {
  const auto* p = op.get<vq::m68k::AddrPreDec>();
  return p != nullptr && (p->reg & 7u) == 7;
}
bool is_data_reg(const Operand& op, unsigned n) {
  const auto* p = op.get<vq::m68k::DataReg>();
  return p != nullptr && (p->reg & 7u) == n;
}
std::optional<unsigned> address_reg(const Operand& op) {
  if (const auto* p = op.get<vq::m68k::AddrReg>()) return p->reg & 7u;
  return std::nullopt;
}

std::optional<std::uint32_t> jump_target(const DecodedInstruction& insn) {
  const Operand& op = insn.operands[1].empty() ? insn.operands[0] : insn.operands[1];
  if (const auto* p = op.get<vq::m68k::AbsShort>()) return p->addr;
  if (const auto* p = op.get<vq::m68k::AbsLong>()) return p->addr;
  if (const auto* p = op.get<vq::m68k::SymBase>()) return static_cast<std::uint32_t>(p->disp);
  if (const auto* p = op.get<vq::m68k::BranchTarget>()) return p->addr;
  return std::nullopt;
}

// The value of an AbsShort, AbsLong, PcDisp or Immediate operand.
std::optional<std::uint32_t> pointer_operand(const Operand& op, bool immediate_too) {
  if (const auto* p = op.get<vq::m68k::AbsShort>()) return p->addr;
  if (const auto* p = op.get<vq::m68k::AbsLong>()) return p->addr;
  if (const auto* p = op.get<vq::m68k::PcDisp>()) return p->addr;
  if (immediate_too) return immediate_of(op);
  return std::nullopt;
}

// Only the low word is compared, so $0001006D counts as 109 just as $006D does. Other numbers give
// none, which is how the call search leaves out the rest of XBIOS.
std::optional<std::string_view> dsp_function_name(std::uint32_t value) {
  switch (value & 0xFFFFu) {
    case 108: return "Dsp_LoadProg";
    case 109: return "Dsp_ExecProg";
    case 110: return "Dsp_ExecBoot";
    case 111: return "Dsp_LodToBinary";
    case 116: return "Dsp_LoadSubroutine";
    default: return std::nullopt;
  }
}

// Walks the routine as straight code, except that a jump is followed to its target; anything else
// but a return, nested calls included, is stepped over. The instruction limit also ends a routine
// that jumps to itself. A return met before the trap, an unknown jump target or a failed decode
// answers false.
bool reaches_trap14(const DspDecodeContext& c, std::uint32_t w) {
  std::uint32_t at = w;
  for (std::size_t n = 0; n < kWrapperWalk; ++n) {
    const auto insn = decode_text_at(c, at);
    if (!insn) return false;
    if (is_trap14(*insn)) return true;
    if (flow_kind_of(*insn) == vq::m68k::FlowKind::Jump) {
      const auto t = jump_target(*insn);
      if (!t) return false;
      at = *t;
      continue;
    }
    if (flow_kind_of(*insn) == vq::m68k::FlowKind::Return) return false;
    at += step_of(*insn);
  }
  return false;
}

// Looks for a function number that the wrapper sets itself, such as MOVEQ #109,D0 near its start,
// which gives 109. None means that the instructions before the call must supply it.
std::optional<std::uint32_t> preset_opcode(const DspDecodeContext& c, std::uint32_t w) {
  std::uint32_t at = w;
  for (std::size_t n = 0; n < kPresetWalk; ++n) {
    const auto insn = decode_text_at(c, at);
    if (!insn) return std::nullopt;
    const vq::m68k::FlowKind flow = flow_kind_of(*insn);
    if (flow == vq::m68k::FlowKind::Trap || flow == vq::m68k::FlowKind::Return) return std::nullopt;
    const auto v = immediate_of(insn->operands[0]);
    if (moves_a_value(*insn) && !insn->operands[1].empty() && v &&
        is_data_reg(insn->operands[1], 0) && dsp_function_name(*v)) {
      return *v & 0xFFFFu;
    }
    at += step_of(*insn);
  }
  return std::nullopt;
}

// The lower bound is tested before the subtraction, which is unsigned. With a header, a load base
// of $1000 and text of $200 bytes, $1010 gives 28 + 16 = 44.
std::optional<std::uint64_t> address_to_offset(const ImageLayout& l, std::uint32_t a) {
  const std::uint64_t h = l.is_program ? kProgramHeader : 0;
  if (a >= l.load_base && std::uint64_t{a} - l.load_base < l.text_length) return h + (a - l.load_base);
  if (a >= l.data_start && std::uint64_t{a} - l.data_start < l.data_size) {
    return h + l.text_length + (a - l.data_start);
  }
  return std::nullopt;
}

// The reverse mapping: under the same layout 44 gives $1010 again, while an offset inside the
// header, such as 10, has no 68k address.
std::optional<std::uint32_t> offset_to_address(const ImageLayout& l, std::uint64_t o) {
  const std::uint64_t h = l.is_program ? kProgramHeader : 0;
  if (o >= h && o - h < l.text_length) return static_cast<std::uint32_t>(l.load_base + (o - h));
  if (o >= h + l.text_length && o - h - l.text_length < l.data_size) {
    return static_cast<std::uint32_t>(l.data_start + (o - h - l.text_length));
  }
  return std::nullopt;
}

// The header holds three offsets at bytes 0, 4 and 8 and their sizes at 12, 16 and 20; the image
// ends where the furthest section does. Code at 28 of 300 bytes, X at 328 of 60 and an empty Y at
// 388 give max(328, 388, 388) = 388. The sums are 64-bit, so large fields do not wrap. `b` must
// hold at least 24 bytes.
std::uint64_t cooked_length(std::span<const std::uint8_t> b) {
  const auto be32 = [&](std::size_t at) {
    return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) | (std::uint32_t{b[at + 2]} << 8) | b[at + 3];
  };
  std::uint64_t end = 0;
  for (std::size_t s = 0; s < 3; ++s) end = std::max(end, std::uint64_t{be32(4 * s)} + be32(12 + 4 * s));
  return end;
}

bool renders(std::span<const std::uint8_t> bytes, std::uint8_t format) {
  return render_dsp_input_listing(bytes, DspSniff{format, 0}, DspListingOptions{}).has_value();
}

// The opcode word at `address`, when the text holds one there.
std::optional<std::uint16_t> opcode_word_at(const DspDecodeContext& c, std::uint32_t address) {
  if (address < c.text_start) return std::nullopt;
  const std::uint64_t at = std::uint64_t{address} - c.text_start;
  if (at + 2 > c.text.size()) return std::nullopt;
  return static_cast<std::uint16_t>((c.text[static_cast<std::size_t>(at)] << 8) |
                                    c.text[static_cast<std::size_t>(at) + 1]);
}

}  // namespace

// May let too much through, but must not refuse a real call, since what it refuses is not decoded.
// The last mask ignores the condition and the low three bits, so Scc with an absolute address
// ($50F8) passes too and is dropped after decoding.
bool may_start_dsp_xbios_call(std::uint16_t opcode) {
  return opcode == 0x4E4E || (opcode & 0xFFC0) == 0x4E80 || (opcode & 0xFF00) == 0x6100 ||
         (opcode & 0xF0F8) == 0x50F8;
}

// Arguments are gathered by reading backwards, so the function number nearest the call wins.
// `instruction_starts` must be ascending, because the entries before index i are taken as the
// instructions that lead up to it.
std::vector<DspXbiosCall> find_xbios_dsp_calls(std::span<const std::uint32_t> instruction_starts,
                                               const DspDecodeContext& context) {
  std::vector<DspXbiosCall> calls;
  // Whether each routine called reaches a TRAP #14, walked once per routine:
  // a program calls its helpers from many sites.
  std::unordered_map<std::uint32_t, bool> reaches;
  const auto reaches_trap14_once = [&](std::uint32_t routine) {
    const auto [at, made] = reaches.try_emplace(routine, false);
    if (made) at->second = reaches_trap14(context, routine);
    return at->second;
  };
  for (std::size_t i = 0; i < instruction_starts.size(); ++i) {
    // The search visits all of the text: what cannot start a call is not decoded.
    if (const auto w = opcode_word_at(context, instruction_starts[i]); w && !may_start_dsp_xbios_call(*w)) continue;
    const auto insn = decode_text_at(context, instruction_starts[i]);
    if (!insn) continue;
    std::optional<std::uint32_t> opcode;
    if (!is_trap14(*insn)) {
      if (flow_kind_of(*insn) != vq::m68k::FlowKind::Call) continue;
      const auto w = jump_target(*insn);
      if (!w || !reaches_trap14_once(*w)) continue;
      // A wrapper that sets its own number leaves only the pointer to be found; otherwise the
      // number is looked for among the arguments as well.
      opcode = preset_opcode(context, *w);
    }
    std::optional<std::uint32_t> pointer;
    std::optional<unsigned> pending_push;
    std::optional<std::pair<unsigned, std::uint32_t>> load;
    for (std::size_t back = 1; back <= kArgumentScan && back <= i; ++back) {
      const auto prev = decode_text_at(context, instruction_starts[i - back]);
      if (!prev) break;
      if (ends_the_line(*prev)) break;
      const Operand& a = prev->operands[0];
      const Operand& b = prev->operands[1];
      const bool move = moves_a_value(*prev);
      const vq::m68k::Operation op = vq::m68k::operation_of(*prev);
      const bool lea = op == vq::m68k::Operation::LoadAddress;
      const bool movea = vq::m68k::class_facts(prev->mnemonic_class).effect == vq::m68k::EffectKey::Movea;
      const auto imm = immediate_of(a);
      // 1. The function number.
      if (!opcode && move && imm && dsp_function_name(*imm) &&
          ((!b.empty() && is_predec_a7(b)) || is_data_reg(b, 0))) {
        opcode = *imm & 0xFFFFu;
        // Leaving the turn here keeps the function number from being read as a pushed pointer in
        // step 5.
        continue;
      }
      if (pointer) continue;
      // 2. A pointer loaded into A0 or pushed.
      if ((lea || move) && address_reg(b) == 0u) {
        if (const auto v = pointer_operand(a, true)) {
          pointer = v;
          continue;
        }
      }
      if (op == vq::m68k::Operation::PushAddress) {
        if (const auto v = pointer_operand(a, false)) {
          pointer = v;
          continue;
        }
      }
      // 3. A pushed address register.
      if (!pending_push && move && address_reg(a) && is_predec_a7(b)) {
        const unsigned n = *address_reg(a);
        if (load && load->first == n) {
          pointer = load->second;
        } else {
          // Read backwards, the push comes before the load that gives the register its value, so
          // the register is remembered until then. For LEA $12340,A1; MOVE.L A1,-(A7); MOVE.W
          // #109,-(A7); TRAP #14 the walk sees 109, then the push of A1, and step 4 turns the LEA
          // into the pointer $12340.
          pending_push = n;
        }
        continue;
      }
      // 4. An address register loaded.
      if ((lea || movea) && address_reg(b)) {
        if (const auto v = pointer_operand(a, true)) {
          if (pending_push && *pending_push == *address_reg(b)) {
            pointer = v;
          } else {
            load = std::pair{*address_reg(b), *v};
          }
          continue;
        }
      }
      // 5. A pushed immediate.
      if (!pending_push && move && !b.empty() && imm && is_predec_a7(b)) {
        // Only while no register push is waiting: an immediate further back was pushed earlier and
        // is another argument.
        pointer = imm;
        continue;
      }
    }
    std::optional<std::uint32_t> program = pointer;
    // A register load with no push seen still serves as the pointer, but not when the pushed
    // register was a different one.
    if (!program && load && (!pending_push || load->first == *pending_push)) program = load->second;
    if (!program || !opcode) continue;
    calls.push_back({std::string(*dsp_function_name(*opcode)), insn->address, *program});
  }
  return calls;
}

std::vector<std::uint64_t> dsp_call_offsets(std::span<const DspXbiosCall> calls, const ImageLayout& layout) {
  std::vector<std::uint64_t> out;
  for (const DspXbiosCall& c : calls) {
    if (const auto o = address_to_offset(layout, c.program_address)) out.push_back(*o);
  }
  return out;
}

// Works in two passes over one map keyed by 68k address. The first takes the images that the scan
// finds, the second probes the address of each call that the first left without an image. The
// calls must be found before the scan, as their offsets are its cuts.
std::unordered_map<std::uint32_t, EmbeddedDspProgram> find_embedded_dsp_programs(
    std::span<const std::uint8_t> image, const DspImageLayout& layout,
    std::span<const std::uint32_t> instruction_starts, const DspDecodeContext& context) {
  // Every value an operand of the text names; made only when an image is
  // found that needs one to point at it: most texts hold none, and the set
  // costs a decode of every instruction.
  std::optional<std::unordered_set<std::uint32_t>> referenced;
  const auto is_referenced = [&](std::uint32_t address) {
    if (!referenced) {
      referenced.emplace();
      for (const std::uint32_t a : instruction_starts) {
        const auto insn = decode_text_at(context, a);
        if (!insn) continue;
        for (std::size_t k = 0; k < 3; ++k) {
          const Operand& op = insn->operands[k];
          std::optional<std::uint32_t> v;
          if (const auto* p = op.get<vq::m68k::AbsShort>()) v = p->addr;
          if (const auto* p = op.get<vq::m68k::AbsLong>()) v = p->addr;
          if (v) {
            // An absolute operand may count from the start of the program or from address zero, so
            // both readings are recorded: with the text at $10000, the operand $240 names $10240
            // and $240.
            referenced->insert(*v + context.text_start);
            referenced->insert(*v);
          }
          if (const auto* p = op.get<vq::m68k::PcDisp>()) referenced->insert(p->addr);
          if (const auto imm = immediate_of(op)) referenced->insert(*imm);
        }
      }
    }
    return referenced->contains(address);
  };
  // Without a TRAP #14 word in the text no call site can be found, and the
  // search would decode every instruction for nothing.
  const std::vector<DspXbiosCall> calls =
      may_call_xbios(context.text) ? find_xbios_dsp_calls(instruction_starts, context) : std::vector<DspXbiosCall>{};
  std::vector<std::uint64_t> cuts = dsp_call_offsets(calls, layout);
  std::ranges::sort(cuts);
  cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());

  const auto call_for = [&](std::uint32_t address) -> std::optional<DspProgramReference> {
    for (const DspXbiosCall& c : calls) {
      if (c.program_address == address) return DspProgramReference{c.call_address, c.function_name};
    }
    return std::nullopt;
  };
  const auto store = [](EmbeddedDspProgram& p, std::uint32_t address, std::string_view kind, std::uint64_t offset,
                        std::uint64_t length) {
    p.finding.address = address;
    p.finding.format = std::string(kind);
    p.finding.byte_size = static_cast<std::uint32_t>(std::min<std::uint64_t>(length, 0xFFFFFFFFu));
    p.offset = offset;
  };

  std::unordered_map<std::uint32_t, EmbeddedDspProgram> found;
  for (const DspImageHit& hit : scan_embedded_dsp_images(image, cuts)) {
    const auto address = offset_to_address(layout, hit.offset);
    // A hit in the header or behind the data has no 68k address, and one that runs past the image
    // cannot be cut out of it.
    if (!address || hit.length > image.size() - hit.offset) continue;
    const auto bytes = image.subspan(static_cast<std::size_t>(hit.offset), static_cast<std::size_t>(hit.length));
    if (!renders(bytes, hit.kind == "cooked" ? 5 : 6)) continue;
    // A cooked hit stands by itself; another kind also needs an operand in the text that names its
    // address. Tested last, since the first query decodes every instruction start.
    if (hit.kind != "cooked" && !is_referenced(*address)) continue;
    EmbeddedDspProgram p;
    store(p, *address, hit.kind, hit.offset, hit.length);
    p.reference = call_for(*address);
    p.entry = hit.entry;
    p.p_words = hit.p_words;
    p.x_words = hit.x_words;
    p.y_words = hit.y_words;
    found.insert_or_assign(*address, std::move(p));
  }

  for (const DspXbiosCall& c : calls) {
    if (found.contains(c.program_address)) continue;
    const auto offset = address_to_offset(layout, c.program_address);
    if (!offset || *offset >= image.size()) continue;
    // `upper_bound` and not `lower_bound`, because the offset of this call is itself a cut and
    // would give an empty segment. With cuts 100, 400 and 900, the program at 400 is probed up to
    // 900 and the one at 900 up to the image's end.
    const auto next_cut = std::ranges::upper_bound(cuts, *offset);
    const std::uint64_t end = std::min<std::uint64_t>(next_cut == cuts.end() ? image.size() : *next_cut, image.size());
    const auto segment = image.subspan(static_cast<std::size_t>(*offset), static_cast<std::size_t>(end - *offset));
    EmbeddedDspProgram p;
    if (vq::dsp_dis::probe_cooked_dsp_image(segment)) {
      const auto read = vq::dsp_dis::read_dsp_program(segment, 0, vq::dsp_dis::DspInputFormat::Cooked);
      if (!read) continue;
      const std::uint64_t length = cooked_length(segment);
      // Measured against the image and not the segment, so a header may describe sections that
      // reach beyond the next cut.
      if (length > image.size() - *offset) continue;
      if (!renders(image.subspan(static_cast<std::size_t>(*offset), static_cast<std::size_t>(length)), 5)) continue;
      store(p, c.program_address, "cooked", *offset, length);
      p.p_words = read->p_words.size();
      p.x_words = read->x_words.size();
      p.y_words = read->y_words.size();
      p.entry = read->start ? read->start->entry : 0;
    } else {
      const auto probe = vq::dsp_dis::probe_p56_image(segment, true);
      if (!probe) continue;
      if (probe->bytes > image.size() - *offset) continue;
      if (!renders(image.subspan(static_cast<std::size_t>(*offset), static_cast<std::size_t>(probe->bytes)), 6)) {
        continue;
      }
      store(p, c.program_address, "p56", *offset, probe->bytes);
      p.p_words = probe->p_words;
      p.x_words = probe->x_words;
      p.y_words = probe->y_words;
    }
    p.reference = DspProgramReference{c.call_address, c.function_name};
    found.emplace(c.program_address, std::move(p));
  }
  return found;
}

}  // namespace zuviz
