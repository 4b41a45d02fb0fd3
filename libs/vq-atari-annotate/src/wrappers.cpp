/*
 * Recognises calls to routines that wrap TRAP #1, #13 or #14 and annotates each as the OS call it
 * makes, with notes on the instructions that supply the arguments. The target first gets a
 * verdict, from its code and then its symbol, kept in a cache that call sites share. A nonzero
 * trap number there means arguments pushed on the stack, so the window before the call is resolved
 * like one before a TRAP. With zero, the target is tried as a routine taking arguments in
 * registers, and a backward walk looks for their loads. Entries and labels must be sorted by
 * address, since both are binary searched.
 */
#include <algorithm>
#include <bit>
#include <fmt/format.h>

#include "instruction_text.hpp"
#include "vq/annotate/notes.hpp"
#include "vq/annotate/os_call_pass.hpp"
#include "vq/annotate/result_store.hpp"
#include "vq/annotate/stack_tracker.hpp"
#include "vq/base/ascii.hpp"
#include "vq/tos/os_calls.hpp"
#include "vq/m68k/forms.hpp"

namespace vq::annotate {
namespace {

using m68k::DecodedInstruction;
using m68k::Operand;

// MOVE and MOVEA: the moves that hand an argument over from a register.
bool moves_data(const DecodedInstruction& insn) {
  const m68k::EffectKey effect = m68k::class_facts(insn.mnemonic_class).effect;
  return effect == m68k::EffectKey::Move || effect == m68k::EffectKey::Movea;
}

// Counted in instructions, not bytes. A TRAP beyond the first 24 instructions of a target is not
// found, and the target is then no stack wrapper by its code.
constexpr std::size_t kStackWrapperReach = 24;
constexpr std::size_t kRegisterWrapperReach = 16;
// Counts window entries back from the call: a register loaded 17 entries earlier gets no note.
constexpr std::size_t kArgumentWalkReach = 16;

// Folds ASCII letters only. A byte of 0x80 or above makes the names unequal even if both sides
// hold the same byte. The cast matters where plain char is signed, since such a byte would then be
// negative and never reach 0x80.
bool equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (static_cast<unsigned char>(a[i]) >= 0x80 || static_cast<unsigned char>(b[i]) >= 0x80) return false;
    if (vq::ascii_lower(a[i]) != vq::ascii_lower(b[i])) return false;
  }
  return true;
}

// Removes a single mark: `_gemdos` becomes `gemdos`, while `__gemdos` keeps one underscore and
// matches no wrapper name. The result is a view into the caller's text, which must outlive it.
std::string_view drop_one_prefix_mark(std::string_view name) {
  if (!name.empty() && (name.front() == '_' || name.front() == '@')) name.remove_prefix(1);
  return name;
}

bool is_return(const DecodedInstruction& insn) {
  return m68k::flow_of(insn.mnemonic_class) == m68k::FlowKind::Return;
}

// A return, or a jump or branch that always goes elsewhere.
bool ends_routine(const DecodedInstruction& insn) {
  const m68k::FlowKind flow = m68k::flow_of(insn.mnemonic_class);
  return flow == m68k::FlowKind::Return || flow == m68k::FlowKind::Jump;
}

// MOVE, MOVEA and MOVEQ, and the moves from SR, CCR and USP.
bool moves_a_value(const DecodedInstruction& insn) {
  const m68k::Operation op = m68k::operation_of(insn);
  return op == m68k::Operation::Move || op == m68k::Operation::MoveSpecial;
}

// Up to `reach` instructions from `target`, each after the previous, ending
// after a return or jump and before an address that does not decode.
std::vector<DecodedInstruction> decode_routine(std::uint32_t target, std::size_t reach, const DecodeAt& decode) {
  std::vector<DecodedInstruction> out;
  // One allocation for the whole reach, not one per doubling.
  out.reserve(reach);
  // Held in 64 bits so that stepping past 0xFFFFFFFF ends the loop and does not wrap round to
  // address 0.
  std::uint64_t address = target;
  while (out.size() < reach && address <= 0xFFFFFFFFu) {
    auto insn = decode(static_cast<std::uint32_t>(address));
    if (!insn) break;
    const bool last = ends_routine(*insn);
    // The minimum of 2, one opcode word, keeps the walk moving if an instruction reports length 0.
    // The length and `last` are read before push_back moves the instruction out.
    address += std::max<std::uint32_t>(insn->length, 2);
    out.push_back(std::move(*insn));
    if (last) break;
  }
  return out;
}

// True for (SP)+ when post_inc is set and for -(SP) otherwise. Plain (SP) and d(SP) match neither.
bool a7_operand(const Operand& op, bool post_inc) {
  if (post_inc) {
    const auto* r = op.get<m68k::AddrPostInc>();
    return r != nullptr && r->reg == kStackRegister;
  }
  const auto* r = op.get<m68k::AddrPreDec>();
  return r != nullptr && r->reg == kStackRegister;
}

// The vector sits in the source slot as an immediate: 1 is GEMDOS, 13 BIOS, 14 XBIOS. Another
// vector, such as TRAP #2, gives nothing, and the routine is then refused by both shape tests.
std::optional<std::uint8_t> trap_number(const DecodedInstruction& insn) {
  const auto* imm = source_of(insn).get<m68k::Immediate>();
  if (imm == nullptr || (imm->value != 1 && imm->value != 13 && imm->value != 14)) return std::nullopt;
  return static_cast<std::uint8_t>(imm->value);
}

std::optional<std::size_t> first_trap(std::span<const DecodedInstruction> routine) {
  for (std::size_t i = 0; i < routine.size(); ++i) {
    if (m68k::flow_of(routine[i].mnemonic_class) == m68k::FlowKind::Trap) return i;
  }
  return std::nullopt;
}


// A parameter that a register carries into a register wrapper.
struct RegisterParam {
  // A0 and D0 share the number 0 in `reg`; this flag alone tells them apart.
  bool is_address = false;
  std::uint8_t reg = 0;
  const tos::OsCallParam* param = nullptr;
};

// What a caller has to load before the call. `pending` may be empty, and the call itself is still
// annotated then.
struct RegisterWrapper {
  const tos::OsCall* call = nullptr;
  std::vector<RegisterParam> pending;
};

// Accepts MOVEM (SP)+,list, a move from (SP)+ into a register, and an adjustment of SP by a quick
// immediate or LEA. LEA 12(SP),SP passes; LEA 12(SP),A0 does not, as it leaves SP where it was.
bool is_stack_cleanup(const DecodedInstruction& insn) {
  const Operand& s = source_of(insn);
  const Operand& d = destination_of(insn);
  if (is_move_multiple(insn)) return a7_operand(s, true) && d.is<m68k::RegList>();
  if (moves_a_value(insn)) return a7_operand(s, true) && (d.is<m68k::DataReg>() || d.is<m68k::AddrReg>());
  if (m68k::class_facts(insn.mnemonic_class).effect == m68k::EffectKey::Quick || is_load_address(insn)) {
    const auto* dst = d.get<m68k::AddrReg>();
    const auto* disp = s.get<m68k::AddrDisp>();
    return (s.is<m68k::Immediate>() || (disp != nullptr && disp->an == kStackRegister)) && dst != nullptr &&
           dst->reg == kStackRegister;
  }
  return false;
}

// Judges by code. The TRAP is resolved as if it stood in ordinary code, and each argument's push
// is then examined for the register it reads.
std::optional<RegisterWrapper> register_wrapper_shape(std::uint32_t target, const DecodeAt& decode) {
  const auto routine = decode_routine(target, kRegisterWrapperReach, decode);
  const auto t = first_trap(routine);
  if (!t) return std::nullopt;
  // Only stack clean-up and a final return may follow the TRAP. A TST.L D0 there, for instance,
  // disqualifies the routine.
  for (std::size_t i = *t + 1; i < routine.size(); ++i) {
    if (is_return(routine[i])) {
      if (i + 1 != routine.size()) return std::nullopt;
      continue;
    }
    if (!is_stack_cleanup(routine[i])) return std::nullopt;
  }
  const auto trap = trap_number(routine[*t]);
  if (!trap) return std::nullopt;
  std::span<const DecodedInstruction> upto(routine.data(), *t + 1);
  const ResolvedOsCall resolved = resolve_os_call(*trap, upto, track_stack_pushes(upto));
  if (resolved.call == nullptr) return std::nullopt;
  RegisterWrapper w{resolved.call, {}};
  for (const ResolvedArg& arg : resolved.args) {
    // An argument carries the address of the instruction that pushed it, which finds that
    // instruction again. A pushed constant adds nothing to `pending`, because no register carries
    // it.
    for (const DecodedInstruction& insn : upto) {
      if (insn.address != arg.address) continue;
      const Operand& s = source_of(insn);
      if (moves_data(insn)) {
        if (const auto* d = s.get<m68k::DataReg>()) w.pending.push_back({false, d->reg, arg.param});
        if (const auto* a = s.get<m68k::AddrReg>()) w.pending.push_back({true, a->reg, arg.param});
      } else if (is_push_address(insn)) {
        // PEA (An) and PEA 0(An) push the register's own value. With another displacement the
        // argument differs from what An holds, so no entry is made.
        if (const auto* a = s.get<m68k::AddrInd>()) w.pending.push_back({true, a->reg, arg.param});
        if (const auto* a = s.get<m68k::AddrDisp>(); a != nullptr && a->disp == 0) w.pending.push_back({true, a->an, arg.param});
      }
      break;
    }
  }
  return w;
}

// Fallback when the code does not have the shape. `_GEMDOS_fopen` loses its mark, matches
// `gemdos_` and leaves `fopen` to be compared with the trap 1 names. Registers are then assumed
// from the parameter order, as no code confirms them.
std::optional<RegisterWrapper> register_wrapper_by_name(std::uint32_t target, const SymbolAt& symbol_at) {
  if (!symbol_at) return std::nullopt;
  const auto symbol = symbol_at(target);
  if (!symbol) return std::nullopt;
  const std::string_view name = drop_one_prefix_mark(*symbol);
  struct Prefix {
    std::string_view text;
    std::uint8_t trap;
  };
  static constexpr Prefix kPrefixes[] = {{"gemdos_", 1}, {"bios_", 13}, {"xbios_", 14}};
  for (const Prefix& p : kPrefixes) {
    // The + 1 asks for at least one character after the prefix, so a bare `gemdos_` is refused.
    if (name.size() < p.text.size() + 1 || !equal_ignoring_case(name.substr(0, p.text.size()), p.text)) continue;
    const std::string_view rest = name.substr(p.text.size());
    for (const tos::OsCall& call : tos::os_calls()) {
      const bool same_table = p.trap == 1 ? call.trap == 1 : p.trap == 13 ? call.trap == 13 : call.trap == 14;
      if (!same_table || !equal_ignoring_case(rest, call.name)) continue;
      RegisterWrapper w{&call, {}};
      // Pointers take A0 and A1, other parameters D0 to D3, counted separately: pointer, word,
      // pointer, word gives A0, D0, A1, D1. Parameters beyond these registers are left out.
      std::uint8_t next_address = 0;
      std::uint8_t next_data = 0;
      // Bound by reference because its address is stored in `pending`; the address of a loop copy
      // would dangle.
      for (const tos::OsCallParam& param : call.params) {
        if (param.kind == tos::ParamKind::Pointer) {
          if (next_address < 2) w.pending.push_back({true, next_address++, &param});
        } else if (next_data < 4) {
          w.pending.push_back({false, next_data++, &param});
        }
      }
      return w;
    }
  }
  return std::nullopt;
}

// Other forms, such as d(An), depend on a register's value and give nothing.
std::optional<std::uint32_t> operand_address_constant(const Operand& op) {
  if (const auto* a = op.get<m68k::AbsLong>()) return a->addr;
  if (const auto* a = op.get<m68k::PcDisp>()) return a->addr;
  return std::nullopt;
}

// Takes the first pending entry of that kind and register out of the list.
std::optional<RegisterParam> take(std::vector<RegisterParam>& pending, bool is_address, std::uint8_t reg) {
  auto it = std::find_if(pending.begin(), pending.end(),
                         [&](const RegisterParam& p) { return p.is_address == is_address && p.reg == reg; });
  if (it == pending.end()) return std::nullopt;
  RegisterParam p = *it;
  pending.erase(it);
  return p;
}

// Unlike take, this removes every entry for the register, and it reports nothing.
void drop_named(std::vector<RegisterParam>& pending, const Operand& op) {
  if (const auto* d = op.get<m68k::DataReg>()) std::erase_if(pending, [&](const RegisterParam& p) { return !p.is_address && p.reg == d->reg; });
  if (const auto* a = op.get<m68k::AddrReg>()) std::erase_if(pending, [&](const RegisterParam& p) { return p.is_address && p.reg == a->reg; });
}

std::string value_detail(const tos::OsCallParam& p, std::int32_t value) {
  if (p.values != nullptr) {
    if (auto named = describe_named_value(*p.values, value)) return fmt::format("{} - {}: {}", p.name, p.description, *named);
  }
  return fmt::format("{} - {}: {}", p.name, p.description, value);
}

// The call's record is written first, so the call is named even if no argument load is found. The
// walk then runs backwards and an entry leaves the list at its first hit, so the load nearest the
// call claims it and not an older one.
void annotate_register_wrapper(const CallSite& call, const RegisterWrapper& w, std::span<const WindowEntry> entries,
                               std::span<const std::uint32_t> labels, const PassCallbacks& cb,
                               std::vector<Annotation>& out) {
  const tos::OsCall& oc = *w.call;
  const auto trap = static_cast<std::uint8_t>(oc.trap);
  Annotation rec;
  rec.address = call.site;
  rec.kind = AnnotationKind::TrapCall;
  rec.trap = trap_word(trap);
  rec.call = oc.name;
  rec.opcode = oc.function;
  rec.value = oc.function;
  rec.text = fmt::format("{} {}", trap_title(trap), oc.name);
  rec.detail = rec.text;
  out.push_back(std::move(rec));

  std::vector<RegisterParam> pending = w.pending;
  if (pending.empty()) return;
  const auto found = std::lower_bound(entries.begin(), entries.end(), call.site,
                                   [](const WindowEntry& e, std::uint32_t a) { return e.address < a; });
  if (found == entries.end() || found->address != call.site) return;
  const std::optional<std::size_t> site = static_cast<std::size_t>(found - entries.begin());

  auto arg_record = [&](const DecodedInstruction& insn, std::optional<std::string_view> arg, std::string detail) {
    Annotation a;
    a.address = insn.address;
    a.kind = AnnotationKind::TrapArg;
    a.trap = trap_word(trap);
    a.call = oc.name;
    a.opcode = oc.function;
    a.arg = arg;
    a.text = shorten_comment(detail);
    a.detail = std::move(detail);
    out.push_back(std::move(a));
  };

  // The test against *site keeps the index from passing below 0: with the call at index 3, entries
  // 2, 1 and 0 are visited.
  for (std::size_t k = 1; k <= kArgumentWalkReach && k <= *site && !pending.empty(); ++k) {
    const WindowEntry& e = entries[*site - k];
    // Control can join at a label, and a call or a flow end cuts off what came before, so register
    // loads further back cannot be tied to this call.
    if (std::binary_search(labels.begin(), labels.end(), e.address) || e.ends_flow || e.is_call) break;
    const auto insn = cb.decode_at(e.address);
    if (!insn) break;
    const Operand& s = source_of(*insn);
    const Operand& d = destination_of(*insn);

    if (is_move_multiple(*insn)) {
      const auto* list = d.is<m68k::RegList>() ? d.get<m68k::RegList>() : s.get<m68k::RegList>();
      if (list == nullptr) continue;
      std::vector<RegisterParam> taken;
      std::erase_if(pending, [&](const RegisterParam& p) {
        // Data registers use bits 0 to 7 and address registers bits 8 to 15: D3 is bit 3, A1 is
        // bit 9.
        const unsigned bit = p.is_address ? 8u + p.reg : p.reg;
        if ((list->mask >> bit) & 1u) {
          taken.push_back(p);
          return true;
        }
        return false;
      });
      if (taken.empty()) continue;
      // Orders the names as registers, not as parameters: false sorts before true, so data
      // registers come first, each kind ascending.
      std::stable_sort(taken.begin(), taken.end(), [](const RegisterParam& a, const RegisterParam& b) {
        return std::pair{a.is_address, a.reg} < std::pair{b.is_address, b.reg};
      });
      std::vector<std::string> names;
      std::vector<std::string> details;
      for (const RegisterParam& p : taken) {
        names.emplace_back(p.param->name);
        details.push_back(fmt::format("{} - {}", p.param->name, p.param->description));
      }
      // One record serves the whole MOVEM. `arg` is not set here, since several parameters may be
      // covered.
      Annotation a;
      a.address = insn->address;
      a.kind = AnnotationKind::TrapArg;
      a.trap = trap_word(trap);
      a.call = oc.name;
      a.opcode = oc.function;
      a.text = shorten_comment(fmt::format("{}", fmt::join(names, ", ")));
      a.detail = fmt::format("{}", fmt::join(details, ", "));
      out.push_back(std::move(a));
      continue;
    }

    std::optional<RegisterParam> hit;
    if (is_load_address(*insn)) {
      // take runs only after the destination is known to be an address register. On a miss,
      // control falls through to drop_named below.
      if (const auto* an = d.get<m68k::AddrReg>(); an != nullptr && (hit = take(pending, true, an->reg))) {
        std::string detail = fmt::format("{} - {}", hit->param->name, hit->param->description);
        if (auto at = operand_address_constant(s); at && cb.symbol_at) {
          if (auto sym = cb.symbol_at(*at)) detail = fmt::format("{} - {} \u2192 {}", hit->param->name, hit->param->description, *sym);
        }
        arg_record(*insn, hit->param->name, std::move(detail));
        continue;
      }
    } else if (moves_a_value(*insn) && (d.is<m68k::DataReg>() || d.is<m68k::AddrReg>())) {
      const bool is_address = d.is<m68k::AddrReg>();
      const std::uint8_t reg = is_address ? d.get<m68k::AddrReg>()->reg : d.get<m68k::DataReg>()->reg;
      if ((hit = take(pending, is_address, reg))) {
        const tos::OsCallParam& p = *hit->param;
        std::string detail = fmt::format("{} - {}", p.name, p.description);
        // An immediate gives its value, by name where one is known. A fixed source address gives
        // its symbol, and any other source still names the parameter.
        if (const auto* imm = s.get<m68k::Immediate>()) {
          detail = value_detail(p, static_cast<std::int32_t>(imm->value));
        } else if (auto at = operand_address_constant(s); at && cb.symbol_at) {
          if (auto sym = cb.symbol_at(*at)) detail = fmt::format("{} - {} \u2192 {}", p.name, p.description, *sym);
        }
        arg_record(*insn, p.name, std::move(detail));
        continue;
      }
    } else if (is_clear(*insn)) {
      // CLR has its operand in the source slot, and the value it loads is 0.
      if (const auto* dn = s.get<m68k::DataReg>(); dn != nullptr && (hit = take(pending, false, dn->reg))) {
        arg_record(*insn, hit->param->name, value_detail(*hit->param, 0));
        continue;
      }
    }
    // Reached when no load was recognised. If the instruction names a pending register, as ADDQ.L
    // #1,D0 does, that register is given up: a MOVEQ #5,D0 further back no longer shows what the
    // call receives.
    drop_named(pending, s);
    drop_named(pending, d);
  }
}

}  // namespace

// Returns 0 for no match. `gemdos_fopen` gives 0 here and is left to register_wrapper_by_name,
// which reads it as one particular call with register arguments.
std::uint8_t wrapper_trap_for_name(std::string_view name) {
  const std::string n = vq::ascii_lowercase(drop_one_prefix_mark(name));
  if (n == "gemdos" || n == "gemdos_dispatch" || n == "dos_call" || n.starts_with("call_gemdos") ||
      n.starts_with("gemdos_call")) {
    return 1;
  }
  if (n == "bios" || n == "bios_dispatch" || n.starts_with("call_bios") || n.starts_with("bios_call")) return 13;
  if (n == "xbios" || n == "xbios_dispatch" || n.starts_with("call_xbios") || n.starts_with("xbios_call")) return 14;
  return 0;
}

// Looks for a routine that takes its return address off the stack, so that the caller's function
// number and arguments are on top at the TRAP. MOVE.L (SP)+,A2 / TRAP #1 / JMP (A2) gives 1.
std::uint8_t classify_wrapper_routine(std::uint32_t target, const DecodeAt& decode) {
  const auto routine = decode_routine(target, kStackWrapperReach, decode);
  const auto t = first_trap(routine);
  if (!t) return 0;
  const auto trap = trap_number(routine[*t]);
  if (!trap) return 0;
  for (const DecodedInstruction& insn : routine) {
    if (is_subroutine_call(insn)) return 0;
  }
  // The routine holds at least the TRAP, so back() is valid. A jump through (An) counts as a
  // return because the popped address may wait in a register; a jump to a fixed address does not.
  const DecodedInstruction& last = routine.back();
  const bool returns = is_return(last) || (m68k::flow_of(last.mnemonic_class) == m68k::FlowKind::Jump &&
                                           source_of(last).is<m68k::AddrInd>());
  if (!returns || *t == 0) return 0;
  bool pops_return_address = false;
  for (std::size_t i = 0; i < *t; ++i) {
    const DecodedInstruction& insn = routine[i];
    // A push before the TRAP would put the routine's own data on top of the caller's arguments.
    if ((moves_a_value(insn) || is_move_multiple(insn)) && a7_operand(destination_of(insn), false)) return 0;
    if (is_clear(insn) && a7_operand(source_of(insn), false)) return 0;
    if (a7_operand(source_of(insn), true)) pops_return_address = true;
  }
  return pops_return_address ? *trap : 0;
}

namespace {

// The entry is made on the first request for a target, so later sites reuse the result, zero
// included. The reference is not const because annotate_call_site clears a flag through it.
WrapperVerdict& verdict_of(std::uint32_t target, WrapperCache& cache, const PassCallbacks& cb) {
  auto [it, inserted] = cache.try_emplace(target);
  WrapperVerdict& verdict = it->second;
  if (inserted) {
    std::uint8_t trap = classify_wrapper_routine(target, cb.decode_at);
    // The name is asked only when the code gave 0, so it cannot override a trap number read from
    // the code.
    if (trap == 0 && cb.symbol_at) {
      if (auto name = cb.symbol_at(target)) trap = wrapper_trap_for_name(*name);
    }
    verdict.trap = trap;
  }
  return verdict;
}

}  // namespace

// Makes the entry if it is absent. A trap of 0 does not rule out a register wrapper, as that test
// runs in annotate_call_site.
const WrapperVerdict& wrapper_verdict(std::uint32_t target, WrapperCache& cache, const PassCallbacks& cb) {
  return verdict_of(target, cache, cb);
}

void annotate_call_site(const CallSite& call, std::span<const WindowEntry> entries,
                        std::span<const std::uint32_t> labels, WrapperCache& cache, const PassCallbacks& cb,
                        std::vector<Annotation>& out) {
  WrapperVerdict& verdict = verdict_of(call.target, cache, cb);
  const std::uint8_t trap = verdict.trap;
  if (trap != 0) {
    const auto site = std::lower_bound(entries.begin(), entries.end(), call.site,
                                       [](const WindowEntry& e, std::uint32_t a) { return e.address < a; });
    if (site == entries.end() || site->address != call.site) return;
    const auto index = static_cast<std::size_t>(site - entries.begin());
    const auto window = decode_site_window(entries, index, labels, cb.decode_at);
    if (!window) return;
    // The trap number comes from the wrapper, the function number and arguments from the pushes
    // before the call.
    const ResolvedOsCall resolved = resolve_os_call(trap, *window, track_stack_pushes(*window));
    if (resolved.call == nullptr) return;
    annotate_trap_call(resolved, call.site, cb.symbol_at, cb.string_at, out);
    if (auto store = annotate_call_result_store(resolved, entries, index, labels, cb.decode_at)) out.push_back(std::move(*store));
    return;
  }
  // Only failure is remembered: the flag is cleared once both tests below fail, while a wrapper
  // that was found is worked out again at each site.
  if (!verdict.may_be_register_wrapper) return;
  auto wrapper = register_wrapper_shape(call.target, cb.decode_at);
  if (!wrapper) wrapper = register_wrapper_by_name(call.target, cb.symbol_at);
  if (!wrapper) {
    verdict.may_be_register_wrapper = false;
    return;
  }
  annotate_register_wrapper(call, *wrapper, entries, labels, cb, out);
}

}  // namespace vq::annotate
