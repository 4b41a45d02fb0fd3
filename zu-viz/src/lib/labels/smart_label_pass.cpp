#include "labels/smart_label_pass.hpp"

#include <algorithm>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>

#include "classify/code_discovery_decode.hpp"
#include "crt/startup_recognisers.hpp"
#include "labels/call_result_rules.hpp"
#include "labels/gem_block_rule.hpp"
#include "labels/palette_rule.hpp"
#include "labels/routine_shape_rules.hpp"
#include "labels/smart_label_windows.hpp"
#include "labels/text_rules.hpp"
#include "labels/vector_rules.hpp"
#include "vq/base/ascii.hpp"

namespace zuviz {

namespace m = vq::m68k;

namespace {

using ContextRule = void (*)(const SmartLabelScan&, std::size_t, const m::DecodedInstruction&,
                             std::vector<LabelCandidate>&);

// The rules that look at each decoded instruction, in the order that
// decides ties between their candidates.
constexpr ContextRule kContextRules[] = {
    rule_old_copy,
    rule_installed_handler,
    rule_call_routine,
    rule_call_result,
    rule_linea_saves,
    rule_setscreen_buffers,
    rule_loaded_text,
    rule_dma_sound,
    rule_palette,
    rule_gem_blocks,
    rule_trap_wrapper,
    rule_jump_table,
};

void append_startup_labels(const SmartLabelInput& input, std::vector<LabelCandidate>& out) {
  const SectionBounds& b = input.bounds;
  const StartupProgramView program{input.instruction_starts, b.text_start, b.text_end,
                                   b.bss_start, b.bss_end, input.decode_at, input.read_u16,
                                   input.bytes_from};
  for (const auto detect : {detect_pure_c_startup, detect_ahcc_startup, detect_lattice_startup,
                            detect_vbcc_startup}) {
    const auto match = detect(program);
    if (!match) continue;
    for (const StartupLabel& label : match->labels) {
      out.push_back({label.name, label.address, label.priority, true});
    }
  }
}

struct RepeatedRun {
  std::size_t end = 0;
  bool whole = false;  // the rules may take it at once
};

// The run of instructions from index i on that are one repeated word at
// consecutive starts in the text (a fill of TRAP words, of NOPs), at least
// that one: its end, and whether it is longer than the rules' reach on both
// sides and its instruction one word that reads nothing from where it lies.
RepeatedRun repeated_run(const SmartLabelScan& scan, std::size_t i) {
  const SmartLabelInput& input = scan.input();
  const std::span<const std::uint32_t> starts = input.instruction_starts;
  const std::uint32_t first = starts[i];
  const SectionBounds& b = scan.bounds();
  if (i + 1 >= starts.size() || starts[i + 1] != first + 2 || !input.bytes_from || !in_text_section(b, first)) {
    return {i + 1, false};
  }
  const auto bytes = input.bytes_from(first);
  if (!bytes || bytes->size() < 4 || (*bytes)[2] != (*bytes)[0] || (*bytes)[3] != (*bytes)[1]) return {i + 1, false};
  const std::uint64_t room = std::min<std::uint64_t>(bytes->size(), std::uint64_t{b.text_end} - first) / 2;
  std::size_t n = 1;
  while (n < room && i + n < starts.size() && starts[i + n] == first + 2 * n &&
         (*bytes)[2 * n] == (*bytes)[0] && (*bytes)[2 * n + 1] == (*bytes)[1]) {
    ++n;
  }
  if (n <= 2 * SmartLabelScan::kReach) return {i + n, false};
  const auto insn = scan.instruction(i);
  return {i + n, insn && insn->length == 2 && vq::m68k::reads_nothing_of_its_place(*insn)};
}

// The rules over the run [first, end) of one repeated instruction. An
// instruction whose every neighbour within the rules' reach is the same
// instruction, none of them a place where code begins or a label, shows the
// rules what every other such one shows, but for addresses the rules do not
// look at: when the first of them gives no name, none does, and the rest
// are passed over. The others (near the ends of the run, near an entry or a
// label) are looked at one by one.
template <typename Apply>
void apply_rules_over_run(const SmartLabelScan& scan, std::size_t first, std::size_t end,
                          const Apply& apply_rules, const std::vector<LabelCandidate>& out) {
  const SmartLabelInput& input = scan.input();
  constexpr std::size_t reach = SmartLabelScan::kReach;
  const auto marked = [&](std::size_t k) {
    const std::uint32_t a = input.instruction_starts[k];
    return a == scan.bounds().text_start || input.code_entry_points.contains(a) ||
           input.label_addresses.contains(a);
  };
  // The last marked index seen so far, looking `reach` places ahead.
  std::optional<std::size_t> last_mark;
  std::size_t looked = first;
  std::optional<bool> nameless;  // what the first inner instruction gave
  for (std::size_t i = first; i < end; ++i) {
    for (; looked < end && looked <= i + reach; ++looked) {
      if (marked(looked)) last_mark = looked;
    }
    const bool inner = i >= first + reach && i + reach < end && (!last_mark || *last_mark + reach < i);
    if (!inner || nameless == false) {
      apply_rules(i);
      continue;
    }
    if (nameless == true) continue;
    const std::size_t before = out.size();
    apply_rules(i);
    nameless = out.size() == before;
  }
}

std::vector<LabelCandidate> collect_candidates(const SmartLabelScan& scan) {
  const SmartLabelInput& input = scan.input();
  std::vector<LabelCandidate> out;
  if (input.smart_labels) {
    out = input.earlier_candidates;
    if (input.analyse_basepage && input.basepage_symbols && input.decode_at) {
      const SectionBounds& b = input.bounds;
      for (LabelCandidate& c : input.basepage_symbols(input.instruction_starts, b.text_start,
                                                       b.text_end, input.decode_at)) {
        out.push_back(std::move(c));
      }
    }
    if (input.include_c_libraries) append_startup_labels(input, out);
    const auto apply_rules = [&](std::size_t i) {
      const auto insn = scan.instruction(i);
      if (!insn) return;
      for (const ContextRule rule : kContextRules) rule(scan, i, *insn, out);
    };
    for (std::size_t i = 0; i < scan.size();) {
      const RepeatedRun run = repeated_run(scan, i);
      if (run.whole) {
        apply_rules_over_run(scan, i, run.end, apply_rules, out);
      } else {
        for (std::size_t k = i; k < run.end; ++k) apply_rules(k);
      }
      i = run.end;
    }
  }
  // Library routine names are no guess from context: they come even with
  // smart labels off.
  rule_library_routines(scan, out);
  if (input.smart_labels) rule_labelled_text(scan, out);
  return out;
}

// Whether `a` lies inside an instruction that straight-line decoding
// reaches: a label there would cut the instruction in two.
bool splits_straight_code(const SmartLabelScan& scan, std::uint32_t a) {
  if (!in_text_section(scan.bounds(), a) || scan.is_instruction_start(a)) return false;
  const auto s = scan.last_start_at_or_below(a);
  if (!s) return false;
  const auto insn = scan.instruction(*s);
  if (!insn || std::uint64_t{a} >= std::uint64_t{insn->address} + insn->length) return false;
  return scan.reached_straight(*s);
}

bool is_reserved_word(std::string_view upper) {
  static const std::unordered_set<std::string_view> kReserved = {
      "D0", "D1", "D2", "D3", "D4", "D5", "D6", "D7", "A0", "A1", "A2", "A3", "A4", "A5",
      "A6", "A7", "SP", "PC", "SR", "DC", "DS", "OR", "SSP", "USP", "CCR", "BSS", "ORG", "EQU",
      "END", "ADD", "SUB", "CLR", "NEG", "NOT", "EXT", "TST", "CMP", "AND", "ORI", "EOR", "LSL",
      "LSR", "ASL", "ASR", "ROL", "ROR", "JSR", "JMP", "BSR", "BRA", "BNE", "BEQ", "BGT", "BLT",
      "BGE", "BLE", "BPL", "BMI", "BHI", "BLS", "BCC", "BCS", "BVC", "BVS", "RTS", "RTE", "RTR",
      "RTD", "NOP", "TEXT", "DATA", "EVEN", "MOVE", "ADDA", "ADDI", "ADDQ", "ADDX", "SUBA",
      "SUBI", "SUBQ", "SUBX", "NEGX", "EXTB", "CMPA", "CMPI", "CMPM", "ANDI", "EORI", "ROXL",
      "ROXR", "BSET", "BCLR", "BCHG", "BTST", "TRAP", "GLOBL", "ALIGN", "MOVEA", "MOVEM",
      "MOVEP", "MOVEQ", "RESET", "GLOBAL", "INCBIN", "INCLUDE", "ILLEGAL",
  };
  return kReserved.contains(upper);
}

// A name an assembler reads as a symbol: register names and reserved words
// (whatever their case), and names that begin with neither a letter nor
// "_", get "SYM_" in front.
std::string clean_name(const std::string& name) {
  if (is_reserved_word(vq::ascii_uppercase(name))) return "SYM_" + name;
  if (name.empty() || !(name.front() == '_' || vq::is_ascii_letter(name.front()))) {
    return "SYM_" + name;
  }
  return name;
}

// The next numbered form of `name`: "OLD_VBL_0", "STR_LEVEL_2_0" where a
// bare number would run into the name, else "STR_HELLO0".
std::string numbered(std::string_view name, std::uint32_t n) {
  const bool separated = name.starts_with("OLD_") || name.starts_with("SAVED_") ||
                         (!name.empty() && (vq::is_ascii_digit(name.back()) || name.back() == '_'));
  if (!separated) return fmt::format("{}{}", name, n);
  const std::size_t keep = name.find_last_not_of('_');
  return fmt::format("{}_{}", name.substr(0, keep == std::string_view::npos ? 0 : keep + 1), n);
}

}  // namespace

SmartLabels name_smart_labels(const SmartLabelInput& input) {
  const SmartLabelScan scan(input);
  std::vector<LabelCandidate> candidates = collect_candidates(scan);

  // Highest priority first, then lowest address; equal ones stay in the
  // order they were collected.
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const LabelCandidate& a, const LabelCandidate& b) {
                     if (a.priority != b.priority) return a.priority > b.priority;
                     return a.address < b.address;
                   });
  std::vector<LabelCandidate> kept;
  std::unordered_set<std::uint32_t> taken;
  for (LabelCandidate& c : candidates) {
    if (input.named_addresses.contains(c.address) || taken.contains(c.address) ||
        splits_straight_code(scan, c.address)) {
      continue;
    }
    taken.insert(c.address);
    c.name = clean_name(c.name);
    kept.push_back(std::move(c));
  }

  std::unordered_map<std::string, std::uint32_t> occurrences;
  for (const LabelCandidate& c : kept) ++occurrences[c.name];
  std::unordered_set<std::string> used = input.names_in_use;
  std::unordered_map<std::string, std::uint32_t> counters;
  SmartLabels result;
  for (LabelCandidate& c : kept) {
    std::string final_name;
    if (occurrences[c.name] == 1 && !used.contains(c.name)) {
      final_name = c.name;
    } else {
      // One counter per distinct name, shared by all its candidates.
      std::uint32_t& counter = counters[c.name];
      do {
        final_name = numbered(c.name, counter++);
      } while (used.contains(final_name));
    }
    used.insert(final_name);
    if (c.c_runtime) result.c_runtime_addresses.insert(c.address);
    result.names.emplace(c.address, std::move(final_name));
  }
  return result;
}

std::unordered_map<std::uint32_t, std::string> smart_label_names(const SmartLabelInput& input) {
  return name_smart_labels(input).names;
}

}  // namespace zuviz
