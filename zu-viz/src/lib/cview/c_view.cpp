#include "cview/c_view.hpp"

#include <algorithm>
#include <array>
#include <deque>
#include <initializer_list>
#include <map>
#include <set>
#include <string_view>

#include <fmt/format.h>

#include "core/label_names.hpp"
#include "crt/contract_texts.hpp"
#include "cview/c_expression.hpp"
#include "cview/c_flow_infer.hpp"
#include "cview/c_instruction_findings.hpp"
#include "cview/runtime_helpers.hpp"
#include "stos/text_utilities.hpp"

namespace zuviz {

namespace {

namespace m68k = vq::m68k;

constexpr std::string_view kCvGenericPurpose = "VBCC runtime / library function";
constexpr std::string_view kCvUserSource = "User contract:";
// The search for main looks at no more routines than this, along paths of
// at most kCvPathLength routines.
constexpr std::size_t kCvVisitLimit = 128;
constexpr std::size_t kCvPathLength = 6;
constexpr std::size_t kCvShownNames = 6;
constexpr std::size_t kCvEvidence = 8;

struct CvFamily {
  std::string_view word;
  std::vector<std::string> names;
};

const std::vector<CvFamily>& cv_call_families() {
  static const std::vector<CvFamily> families = {
      {"file", {"fopen", "fread", "fwrite", "fclose", "fseek", "ftell", "remove", "rename"}},
      {"heap", {"malloc", "calloc", "realloc", "free"}},
      {"standard stream", {"printf", "puts", "putchar", "getchar", "gets"}},
  };
  return families;
}

// The routines a wrapper may only set up the arguments for.
constexpr std::array<std::string_view, 5> kCvWrapped = {"memset", "memcpy", "strcpy", "memmove", "strncpy"};

std::string_view cv_stripped(std::string_view name) {
  const std::size_t first = name.find_first_not_of("_@");
  return first == std::string_view::npos ? std::string_view{} : name.substr(first);
}

bool cv_stripped_is(const std::optional<std::string>& name, std::string_view wanted) {
  return name && cv_stripped(*name) == wanted;
}

// The first six names joined by ", ", and ", ..." when there were more.
std::string cv_name_list(const std::set<std::string>& names) {
  std::string out;
  std::size_t shown = 0;
  for (const std::string& name : names) {
    if (shown == kCvShownNames) {
      out += ", ...";
      break;
    }
    if (shown++ != 0) out += ", ";
    out += name;
  }
  return out;
}

std::vector<std::uint32_t> cv_first_evidence(std::vector<std::uint32_t> addresses) {
  if (addresses.size() > kCvEvidence) addresses.resize(kCvEvidence);
  return addresses;
}

bool cv_has_class(const FunctionDiscovery& unit, const RoutineRecord& routine,
                  std::initializer_list<m68k::MnemonicClass> classes) {
  return std::ranges::any_of(routine.instructions, [&](std::uint32_t a) {
    const auto it = unit.instructions.find(a);
    return it != unit.instructions.end() && std::ranges::find(classes, it->second.mnemonic_class) != classes.end();
  });
}

std::string cv_result_type_text(const CType& type) {
  if (std::holds_alternative<CTypeVoid>(type)) return "void";
  if (const auto* i = std::get_if<CTypeInteger>(&type)) {
    if (!i->bytes) return "unspecified";
    const std::string_view sign = !i->is_signed ? "" : *i->is_signed ? "signed " : "unsigned ";
    return fmt::format("{}{}-bit", sign, unsigned{*i->bytes} * 8u);
  }
  if (const auto* p = std::get_if<CTypePointer>(&type)) {
    std::string role(pointer_role_display_name(p->role));
    for (char& c : role) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return role + " pointer";
  }
  if (const auto* f = std::get_if<CTypeFloat>(&type)) return fmt::format("{}-bit float", unsigned{f->bytes} * 8u);
  if (const auto* g = std::get_if<CTypeAggregate>(&type)) return fmt::format("{}-byte struct", g->bytes);
  return "unspecified";
}

class CViewRenderer {
 public:
  CViewRenderer(const FunctionDiscovery& unit, const CStringReader& string_at, std::span<const AnnotationRecord> records)
      : unit_(unit), string_at_(string_at), records_(records) {}

  std::vector<CAnnotation> run() {
    program_findings();
    for (const RoutineRecord& routine : unit_.routines) {
      if (routine.c_facts) routine_findings(routine, *routine.c_facts);
    }
    finish();
    return std::move(out_);
  }

 private:
  // --- Program findings ---

  void program_findings() {
    const auto entry = std::ranges::find_if(unit_.routines, [](const RoutineRecord& r) {
      return std::ranges::find(r.evidence, FunctionEvidence::ProgramEntry) != r.evidence.end();
    });
    if (entry == unit_.routines.end()) return;
    path_to_main(*entry);
    call_families(entry->address);
    os_calls(entry->address);
  }

  void context(std::uint32_t entry, std::string text, std::vector<std::uint32_t> evidence) {
    push_c_annotation(out_, entry, entry, CAnnotationKind::Context, Certainty::Observed, std::move(text),
                      std::move(evidence));
  }

  void path_to_main(const RoutineRecord& entry) {
    std::map<std::uint32_t, const RoutineRecord*> by_address;
    for (const RoutineRecord& r : unit_.routines) by_address.emplace(r.address, &r);
    const auto mains = std::ranges::count_if(by_address, [](const auto& e) { return is_main_routine(*e.second); });
    if (mains != 1) return;
    std::deque<std::pair<std::uint32_t, std::vector<std::uint32_t>>> queue;
    queue.emplace_back(entry.address, std::vector<std::uint32_t>{entry.address});
    std::set<std::uint32_t> visited;
    while (!queue.empty()) {
      auto [address, path] = std::move(queue.front());
      queue.pop_front();
      if (visited.size() >= kCvVisitLimit) return;
      if (!visited.insert(address).second) continue;
      const auto found = by_address.find(address);
      if (found == by_address.end()) continue;
      const RoutineRecord& routine = *found->second;
      if (is_main_routine(routine)) {
        if (path.size() == 1) {
          context(entry.address, "Program entry is main.", path);
        } else {
          std::string names;
          for (const std::uint32_t step : path) {
            if (!names.empty()) names += " -> ";
            names += by_address.at(step)->name;
          }
          context(entry.address, fmt::format("Known path to main: {}.", names), path);
        }
        return;
      }
      if (path.size() >= kCvPathLength) continue;
      for (const FunctionCall& call : routine.calls) {
        if (!call.target || !by_address.contains(*call.target)) continue;
        std::vector<std::uint32_t> longer = path;
        longer.push_back(*call.target);
        queue.emplace_back(*call.target, std::move(longer));
      }
    }
  }

  void call_families(std::uint32_t entry) {
    for (const CvFamily& family : cv_call_families()) {
      std::set<std::string> names;
      std::vector<std::uint32_t> evidence;
      for (const RoutineRecord& routine : unit_.routines) {
        if (!routine.c_facts) continue;
        for (const CallFact& call : routine.c_facts->calls) {
          if (call.user_declared || !routine_name_is_listed(family.names, RoutineEntry{call.name, 0, false})) continue;
          names.emplace(cv_stripped(*call.name));
          if (evidence.size() < kCvEvidence) evidence.push_back(call.address);
        }
      }
      if (names.empty()) continue;
      context(entry, fmt::format("Known {} calls: {}.", family.word, cv_name_list(names)), std::move(evidence));
    }
  }

  void os_calls(std::uint32_t entry) {
    if (records_.empty()) return;
    // One list of every routine's instructions: each record is then one
    // search, however many routines the unit has.
    struct AllInstructions {
      std::vector<std::uint32_t> instructions;
    };
    std::array<AllInstructions, 1> all;
    for (const RoutineRecord& routine : unit_.routines) {
      all[0].instructions.insert(all[0].instructions.end(), routine.instructions.begin(), routine.instructions.end());
    }
    std::ranges::sort(all[0].instructions);
    std::set<std::string> names;
    std::vector<std::uint32_t> evidence;
    for (const AnnotationRecord& record : records_) {
      if (!routine_address_is_listed(all, record)) continue;
      if (record.call) names.insert(*record.call);
      if (evidence.size() < kCvEvidence) evidence.push_back(record.address);
    }
    if (names.empty()) return;
    context(entry, fmt::format("Known OS calls: {}.", cv_name_list(names)), std::move(evidence));
  }

  // --- Routine findings ---

  void routine_findings(const RoutineRecord& routine, const RoutineFlow& flow) {
    const std::size_t start = out_.size();
    const CRoutineView view{unit_, string_at_, routine, flow};
    const auto push = [&](Certainty certainty, std::string text, std::vector<std::uint32_t> evidence) {
      push_c_annotation(out_, routine.address, routine.address, CAnnotationKind::Function, certainty, std::move(text),
                        std::move(evidence));
    };
    const FunctionContract* contract = flow.contract ? &*flow.contract : nullptr;
    const bool observed_contract = contract != nullptr && contract->machine_observed;
    const Certainty contract_certainty = observed_contract ? Certainty::Observed : Certainty::Declared;

    ForwardedArguments forwarded;
    const bool forwards = forwarding_wrapper(routine, flow, forwarded);
    const bool wrapper = forwards && (contract == nullptr || observed_contract);

    if (routine.library_candidates.size() >= 2) {
      std::string joined;
      for (const std::string& candidate : routine.library_candidates) {
        if (!joined.empty()) joined += " / ";
        joined += candidate;
      }
      push(Certainty::Unresolved, fmt::format("C identity unresolved: {}.", joined), {routine.address});
    }

    append_frame_findings(out_, view);

    if (contract != nullptr) {
      const bool user = contract->source.starts_with(kCvUserSource);
      if (user) {
        std::string type = cv_result_type_text(contract->result_type);
        if (!std::holds_alternative<CTypeUnknown>(contract->result_type) &&
            !std::holds_alternative<CTypeVoid>(contract->result_type)) {
          type += " at " + render_value_location(contract->result);
        }
        push(Certainty::Declared, fmt::format("User result: {}.", type), {});
        if (contract->parameters && contract->parameters->empty()) push(Certainty::Declared, "User inputs: none.", {});
      }
      if (contract->purpose && !contract->machine_observed && *contract->purpose != kCvGenericPurpose) {
        push(contract_certainty, user ? "User: " + *contract->purpose : *contract->purpose, {routine.address});
      } else if (flow.calls.size() == 1 && !wrapper && flow.calls[0].name) {
        if (auto text = single_call_description(routine, flow, flow.calls[0])) {
          push(contract_certainty, std::move(*text), {flow.calls[0].address});
        }
      }
      const auto& parameters = contract->parameters;
      if (parameters && !parameters->empty() && !wrapper &&
          (user || (observed_contract && std::ranges::any_of(*parameters, [](const ContractParameter& p) {
                      return !p.name.starts_with("stack+");
                    })))) {
        std::string list;
        for (const ContractParameter& parameter : *parameters) {
          if (!list.empty()) list += ", ";
          list += contract_parameter_text(parameter, flow, render_value_location, incoming_argument_name);
        }
        std::vector<std::uint32_t> evidence;
        for (const InputFact& input : flow.inputs) evidence.push_back(input.at);
        push(contract_certainty, fmt::format("{}: {}.", observed_contract ? "Inputs observed" : "User inputs", list),
             cv_first_evidence(std::move(evidence)));
      }
    } else if (!wrapper && flow.calls.size() == 1) {
      const CallFact& call = flow.calls[0];
      std::optional<std::string> text;
      if (!call.name) {
        if (call.target_value) {
          // An unknown target has no text to call through.
          if (!std::holds_alternative<SymUnknown>(call.target_value->kind)) {
            text = fmt::format("Calls through {}.", c_expression_text(unit_, flow, *call.target_value));
          }
        } else if (!call.target) {
          text = "Calls an unresolved target.";
        }
      } else if (!is_generated_label_name(*call.name)) {
        text = fmt::format("Calls {}.", *call.name);
      }
      if (text) push(Certainty::Observed, std::move(*text), {call.address});
    }

    if (flow.calls.size() > 1 && (contract == nullptr || observed_contract)) call_list(routine, flow);

    for (const FunctionBlock& block : routine.blocks) {
      if (block.successors.size() > 2) {
        push(Certainty::Observed,
             fmt::format("Control flow: {} recovered dispatch targets.", block.successors.size()), {block.start});
      }
    }

    append_call_findings(out_, view, forwarded);
    append_condition_findings(out_, view, start);
    memory_writes(routine, flow);
    std::vector<Register> returned;
    if ((contract == nullptr || observed_contract) && flow.calls.empty() && !flow.incomplete) {
      returned = returned_values(routine, flow);
    }
    append_exit_findings(out_, view, returned, start);
  }

  // Whether the routine only pushes the arguments of one memory or string
  // routine and calls it; fills which instruction pushes which argument.
  bool forwarding_wrapper(const RoutineRecord& routine, const RoutineFlow& flow, ForwardedArguments& forwarded) const {
    if (routine.incomplete || flow.incomplete || flow.calls.size() != 1) return false;
    const CallFact& call = flow.calls[0];
    if (call.user_declared || !call.name) return false;
    if (std::ranges::find(kCvWrapped, cv_stripped(*call.name)) == kCvWrapped.end()) return false;
    const std::size_t n = call.arguments.size();
    if (n == 0 || routine.instructions.empty()) return false;
    using CvClass = m68k::MnemonicClass;
    if (cv_has_class(unit_, routine, {CvClass::Bra, CvClass::Bcc, CvClass::Dbcc, CvClass::Jmp})) return false;
    const auto at = std::ranges::find(routine.instructions, call.address);
    if (at == routine.instructions.end()) return false;
    const auto i = static_cast<std::size_t>(at - routine.instructions.begin());
    if (i < n) return false;
    ForwardedArguments found;
    std::uint32_t expected = 4;
    for (std::size_t k = 0; k < n; ++k) {
      const CallArgument& argument = call.arguments[k];
      const auto* stack = std::get_if<LocationStack>(&argument.location.where);
      if (stack == nullptr || stack->slot_bytes < stack->bytes) return false;
      if (stack->offset != expected + (stack->slot_bytes - stack->bytes)) return false;
      if (std::holds_alternative<SymUnknown>(argument.value.kind)) return false;
      const std::uint32_t setup = routine.instructions[i - 1 - k];
      if (std::ranges::find(argument.value.evidence, setup) == argument.value.evidence.end()) return false;
      const auto it = unit_.instructions.find(setup);
      if (it == unit_.instructions.end()) return false;
      const m68k::DecodedInstruction& insn = it->second;
      std::uint32_t slot = 0;
      if (insn.mnemonic_class == CvClass::Pea) {
        slot = 4;
      } else if (insn.mnemonic_class == CvClass::Move || insn.mnemonic_class == CvClass::Clr) {
        const m68k::Operand& destination = insn.operands[insn.mnemonic_class == CvClass::Clr ? 0 : 1];
        const auto* push = destination.get<m68k::AddrPreDec>();
        if (push == nullptr || push->reg != 7 || insn.size.kind != m68k::SizeKind::Integer) return false;
        if (insn.size.code == m68k::InstructionSize::kWord) slot = 2;
        if (insn.size.code == m68k::InstructionSize::kLong) slot = 4;
      }
      if (slot == 0 || slot != stack->slot_bytes) return false;
      found.emplace(argument.parameter, setup);
      expected += slot;
    }
    forwarded = std::move(found);
    return true;
  }

  std::optional<std::string> single_call_description(const RoutineRecord& routine, const RoutineFlow& flow,
                                                     const CallFact& call) const {
    if (flow.non_returning) return fmt::format("Does not return; calls {}.", *call.name);
    std::optional<std::string> helper = describe_runtime_helper_call(unit_, flow, call);
    if (!helper) {
      if (is_generated_label_name(*call.name)) return std::nullopt;
      return fmt::format("Calls {}.", *call.name);
    }
    using CvClass = m68k::MnemonicClass;
    if (routine.incomplete || cv_has_class(unit_, routine, {CvClass::Bra, CvClass::Bcc, CvClass::Dbcc, CvClass::Jmp, CvClass::Trap})) {
      if (!helper->empty() && (*helper)[0] >= 'A' && (*helper)[0] <= 'Z') {
        (*helper)[0] = static_cast<char>((*helper)[0] - 'A' + 'a');
      }
      return "May " + *helper;
    }
    return helper;
  }

  void call_list(const RoutineRecord& routine, const RoutineFlow& flow) {
    std::set<std::string> names;
    for (const CallFact& call : flow.calls) {
      if (call.name && !is_generated_label_name(*call.name)) names.insert(*call.name);
    }
    if (names.empty()) return;
    const auto result_of = [](const CallArgument& argument, std::uint32_t at) {
      const auto* result = std::get_if<SymCallResult>(&argument.value.kind);
      return result != nullptr && result->call == at;
    };
    for (const CallFact& open : flow.calls) {
      if (open.user_declared || !cv_stripped_is(open.name, "fopen")) continue;
      const auto read = std::ranges::find_if(flow.calls, [&](const CallFact& c) {
        return !c.user_declared && cv_stripped_is(c.name, "fread") && c.arguments.size() >= 4 &&
               result_of(c.arguments[3], open.address);
      });
      const auto close = std::ranges::find_if(flow.calls, [&](const CallFact& c) {
        return !c.user_declared && cv_stripped_is(c.name, "fclose") && !c.arguments.empty() &&
               result_of(c.arguments[0], open.address);
      });
      if (read == flow.calls.end() || close == flow.calls.end()) continue;
      push_c_annotation(out_, routine.address, routine.address, CAnnotationKind::Function, Certainty::Observed,
                        "File flow: fopen result feeds fread and fclose.",
                        {open.address, read->address, close->address});
      return;
    }
    std::vector<std::uint32_t> evidence;
    for (const CallFact& call : flow.calls) evidence.push_back(call.address);
    push_c_annotation(out_, routine.address, routine.address, CAnnotationKind::Function, Certainty::Observed,
                      fmt::format("Calls: {}.", cv_name_list(names)), cv_first_evidence(std::move(evidence)));
  }

  // The writes the routine's calls make; those of an unknown extent are
  // told three times at most.
  void memory_writes(const RoutineRecord& routine, const RoutineFlow& flow) {
    std::size_t unknown_extents = 0;
    for (const MemoryWrite& write : flow.writes) {
      if (std::holds_alternative<SymUnknown>(write.destination.kind)) continue;
      const auto call = std::ranges::find(flow.calls, write.at, &CallFact::address);
      if (call == flow.calls.end()) continue;
      if (flow.calls.size() == 1 && describe_runtime_helper_call(unit_, flow, *call)) continue;
      std::string extent;
      if (write.bytes) {
        extent = fmt::format("{} bytes", *write.bytes);
      } else if (!write.length || std::holds_alternative<SymUnknown>(write.length->kind)) {
        if (++unknown_extents > 3) continue;
        extent = "unresolved extent";
      } else {
        extent = fmt::format("{} bytes", c_expression_text(unit_, flow, *write.length));
      }
      push_c_annotation(out_, routine.address, routine.address, CAnnotationKind::Function, Certainty::Observed,
                        fmt::format("May write {}{} at {}.", write.exact ? "" : "up to ", extent,
                                    c_expression_text(unit_, flow, write.destination)),
                        write.destination.evidence.to_vector());
    }
  }

  // "Returns D0 = 0 or 1." where every return leaves a value in the
  // register; the registers told so.
  std::vector<Register> returned_values(const RoutineRecord& routine, const RoutineFlow& flow) {
    std::vector<Register> returned;
    for (const Register reg : {Register{RegisterBank::Data, 0}, Register{RegisterBank::Address, 0},
                               Register{RegisterBank::Float, 0}}) {
      std::set<std::uint32_t> exits_at;
      std::set<std::string> texts;
      std::vector<std::uint32_t> evidence;
      for (const ExitValue& exit : flow.exits) {
        if (exit.reg != reg) continue;
        exits_at.insert(exit.at);
        texts.insert(c_expression_text(unit_, flow, exit.value));
        evidence.push_back(exit.at);
      }
      if (exits_at.empty() || exits_at.size() != flow.returns.size()) continue;
      const auto unclear = [](const std::string& t) { return t.empty() || t == "unknown" || t == "?"; };
      std::string text;
      if (texts.size() == 1) {
        text = fmt::format("Returns {} = {}.", format_register(reg), *texts.begin());
      } else if (texts.size() == 2 && std::ranges::none_of(texts, unclear)) {
        text = fmt::format("Returns {} = {} or {}.", format_register(reg), *texts.begin(), *std::next(texts.begin()));
      } else {
        continue;
      }
      push_c_annotation(out_, routine.address, routine.address, CAnnotationKind::Function, Certainty::Observed,
                        std::move(text), cv_first_evidence(std::move(evidence)));
      returned.push_back(reg);
    }
    return returned;
  }

  // --- Finishing ---

  void finish() {
    for (CAnnotation& note : out_) {
      const auto it = std::ranges::lower_bound(unit_.routines, note.function, {}, &RoutineRecord::address);
      note.section = it != unit_.routines.end() && it->address == note.function ? it->section : std::nullopt;
    }
    std::ranges::stable_sort(out_, [](const CAnnotation& x, const CAnnotation& y) {
      return std::pair(x.address, x.function) < std::pair(y.address, y.function);
    });
    const auto repeats = std::ranges::unique(out_, [](const CAnnotation& x, const CAnnotation& y) {
      return x.address == y.address && x.kind == y.kind && x.text == y.text;
    });
    out_.erase(repeats.begin(), repeats.end());
  }

  const FunctionDiscovery& unit_;
  const CStringReader& string_at_;
  std::span<const AnnotationRecord> records_;
  std::vector<CAnnotation> out_;
};

}  // namespace

std::vector<CAnnotation> render_c_view(const FunctionDiscovery& discovery, const CStringReader& read_string,
                                       std::span<const AnnotationRecord> records) {
  return CViewRenderer(discovery, read_string, records).run();
}

std::expected<void, DisError> apply_c_contracts(std::vector<FunctionDiscovery>& discoveries,
                                                std::span<const FunctionContract> contracts,
                                                const std::optional<AbiProfile>& abi,
                                                const CStringReader& read_string) {
  for (FunctionDiscovery& unit : discoveries) infer_routine_contract(unit, abi, read_string, {}, {});
  // PENDING: the user's contracts cannot be sorted into the units' tables
  // and checked yet; refusing a list of them is the honest answer, and
  // every routine keeps what the inference settled without them.
  if (!contracts.empty()) return std::unexpected(DisError::message("C contracts are not available in this build"));
  return {};
}

}  // namespace zuviz
