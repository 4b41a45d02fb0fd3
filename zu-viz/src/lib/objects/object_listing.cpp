#include "objects/object_listing.hpp"

#include <algorithm>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include <fmt/core.h>

#include "annotate/os_call_switches.hpp"
#include "annotate/render.hpp"
#include "classify/strings.hpp"
#include "core/address_set.hpp"
#include "core/listing_writer.hpp"
#include "core/text_fields.hpp"
#include "input/collections.hpp"
#include "input/decode_front.hpp"
#include "input/numbers.hpp"
#include "labels/label_refs.hpp"
#include "objects/object_code.hpp"
#include "objects/object_data_walk.hpp"
#include "labels/label_interning.hpp"
#include "render/blank_lines.hpp"
#include "render/data_directives.hpp"
#include "render/dialects.hpp"
#include "render/insn_text.hpp"
#include "render/text_walk_items.hpp"
#include "vq/annotate/os_call_pass.hpp"
#include "vq/base/text.hpp"
#include "vq/link/object_rows.hpp"
#include "vq/m68k/pairing.hpp"

namespace zuviz {
namespace {

namespace m = vq::m68k;
namespace lk = vq::link;
namespace an = vq::annotate;

std::uint32_t saturating_add(std::uint32_t a, std::uint64_t b) {
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(std::uint64_t{a} + b, 0xFFFFFFFFu));
}

std::string indent_text(const DisOptions& options) {
  std::string out;
  write_indent(out, options.indent);
  return out;
}

const m::Operand* first_present(const m::DecodedInstruction& insn) {
  for (const m::Operand& op : insn.operands) {
    if (!op.empty()) return &op;
  }
  return nullptr;
}

// A branch or PC-relative operand, whose target the assembler resolves
// inside the section, and no absolute operand, which is a placeholder.
bool names_symbol_targets(const m::DecodedInstruction& insn) {
  bool relative = false;
  for (const m::Operand& op : insn.operands) {
    if (op.is<m::AbsShort>() || op.is<m::AbsLong>()) return false;
    relative = relative || op.is<m::BranchTarget>() || op.is<m::PcDisp>();
  }
  return relative;
}

// What the scan pass hands the annotators and the label interning.
struct SectionScan {
  an::CodeSites sites;
  std::set<std::uint32_t> branch_targets;
};

SectionScan scan_section(std::span<const std::uint8_t> data, std::uint32_t base, const DisOptions& options,
                         const std::set<std::uint32_t>& decode_points, bool record_facts) {
  SectionScan scan;
  for (std::size_t off = 0; off < data.size();) {
    const std::uint32_t a = saturating_add(base, off);
    if (!decode_points.empty() && !decode_points.contains(a)) {
      ++off;
      continue;
    }
    const m::DecodedInstruction insn = decode_insn_at(data.subspan(off), a, options.cpu, options.fpu);
    const m::Operand* first = first_present(insn);
    if (record_facts) {
      scan.sites.code_addresses.push_back(a);
      const auto* imm = first != nullptr ? first->get<m::Immediate>() : nullptr;
      const bool trap = insn.mnemonic_class == m::MnemonicClass::Trap;
      const std::uint16_t opcode = static_cast<std::uint16_t>((insn.bytes[0] << 8) | insn.bytes[1]);
      if (trap && imm != nullptr && (imm->value == 1 || imm->value == 13 || imm->value == 14)) {
        scan.sites.trap_sites.push_back({a, static_cast<std::uint8_t>(imm->value)});
      } else if (trap && imm != nullptr && imm->value == 2) {
        scan.sites.special_sites.push_back({an::SpecialSiteKind::Trap2, 0, opcode, a});
      } else if ((opcode >> 12) == 0xA || (opcode >> 12) == 0xF) {
        scan.sites.special_sites.push_back(
            {an::SpecialSiteKind::LineAOrF, static_cast<std::uint8_t>((opcode >> 12) == 0xF), opcode, a});
      }
      if (const auto call = an::subroutine_call_target(insn)) {
        scan.sites.call_sites.push_back({call->first, call->second});
      }
    }
    if (first != nullptr) {
      if (const auto* t = first->get<m::BranchTarget>()) scan.branch_targets.insert(t->addr);
    }
    if (!insn.operands[0].empty()) {
      if (const auto* t = insn.operands[1].get<m::BranchTarget>()) scan.branch_targets.insert(t->addr);
    }
    off += insn.length < 3 ? 2 : insn.length;
  }
  return scan;
}

// The blank lines around system calls and after returns. Traps 1, 13 and 14
// take their arguments on the stack, GEM's TRAP #2 in D0 and D1, and a
// Line-A word needs no set-up.
BlankLinePlan plan_section_blank_lines(std::span<const std::uint8_t> data, std::uint32_t base,
                                       const DisOptions& options, const an::CodeSites& sites,
                                       const AddressSet& label_addresses) {
  std::vector<std::uint32_t> stack_sites;
  for (const an::TrapSite& t : sites.trap_sites) stack_sites.push_back(t.address);
  std::vector<FlaggedCallSite> flagged;
  for (const an::SpecialSite& s : sites.special_sites) {
    if (s.kind == an::SpecialSiteKind::Trap2) {
      flagged.push_back({0, 0, s.address});
    } else if (s.line_f == 0) {
      flagged.push_back({1, 0, s.address});
    }
  }
  return plan_blank_lines(data, base, options.cpu, options.fpu, sites.code_addresses, stack_sites, flagged,
                          &label_addresses);
}

// The offset of `address` in a section at `base`: 0 below it.
std::size_t offset_of(std::uint32_t address, std::uint32_t base) { return address < base ? 0 : address - base; }

// The relocated longwords of the instruction at `off` that follow a
// full-format extension word with a long base displacement: the
// displacement's placeholder, which the formatter keeps in the instruction
// (as it keeps an absolute operand's) instead of giving way to data words.
void mark_relocated_displacements(LineContext& line, std::span<const std::uint8_t> data, std::size_t off,
                                  std::size_t step, const OrderedAddresses& reloc_offsets, std::uint32_t base) {
  constexpr std::uint16_t kFullFormat = 0x0100;
  constexpr unsigned kLongDisplacement = 3;
  line.relocation_positions.clear();
  for (auto it = reloc_offsets.lower_bound(static_cast<std::uint32_t>(off + 4));
       it != reloc_offsets.end() && std::uint64_t{*it} + 4 <= off + step && *it + 4 <= data.size(); ++it) {
    const std::uint16_t e = static_cast<std::uint16_t>((data[*it - 2] << 8) | data[*it - 1]);
    if ((e & kFullFormat) != 0 && ((e >> 4) & 3) == kLongDisplacement) {
      line.relocation_positions.insert(saturating_add(base, *it));
    }
  }
}

// A table of 16-bit case offsets that the code analysis found after a
// PC-indexed jump: each entry is its case's address less the base.
struct CaseTable {
  std::uint32_t start = 0;
  std::uint32_t base = 0;
  std::vector<std::uint32_t> targets;
};

std::vector<CaseTable> read_case_tables(const FunctionDiscovery& discovery, std::span<const std::uint8_t> data,
                                        std::uint32_t section_base) {
  std::vector<CaseTable> out;
  for (const auto& [start, span] : discovery.offset_tables) {
    const auto [stop, table_base] = span;
    if (start < section_base || stop < start || stop - section_base > data.size()) continue;
    CaseTable table{start, table_base, {}};
    for (std::uint32_t at = start - section_base; at + 2 <= stop - section_base; at += 2) {
      const auto offset = static_cast<std::int16_t>((data[at] << 8) | data[at + 1]);
      table.targets.push_back(static_cast<std::uint32_t>(std::int64_t{table_base} + offset));
    }
    if (!table.targets.empty()) out.push_back(std::move(table));
  }
  return out;
}

// The table as "dc.w case-base" lines, four entries a line, up to the next
// symbol inside it; the bytes it took, 0 when a name is missing or a case
// starts no line (its label would never be written; the bytes are then
// plain data).
std::size_t write_case_table(std::string& listing, std::string_view indent, const CaseTable& table,
                             const AddressNameMap& names, const std::set<std::uint32_t>& line_starts,
                             std::optional<std::uint32_t> next_symbol) {
  constexpr std::size_t kEntriesPerLine = 4;
  const auto base_name = names.find(table.base);
  if (base_name == names.end()) return 0;
  std::size_t count = table.targets.size();
  if (next_symbol && *next_symbol > table.start) {
    count = std::min<std::size_t>(count, (*next_symbol - table.start) / 2);
  }
  std::vector<std::string_view> cases;
  for (std::size_t i = 0; i < count; ++i) {
    const auto found = names.find(table.targets[i]);
    if (found == names.end() || !line_starts.contains(table.targets[i])) return 0;
    cases.push_back(found->second);
  }
  for (std::size_t first = 0; first < cases.size(); first += kEntriesPerLine) {
    listing += indent;
    listing += "dc.w    ";
    for (std::size_t i = first; i < std::min(cases.size(), first + kEntriesPerLine); ++i) {
      if (i != first) listing += ',';
      listing += fmt::format("{}-{}", cases[i], base_name->second);
    }
    listing += '\n';
  }
  return 2 * cases.size();
}

void write_label_line(std::string& listing, std::string_view name) {
  listing += name;
  listing += ":\n";
}

}  // namespace

CViewServices default_c_view_services() { return CViewServices{render_c_view, annotate_listing_with_c_view}; }

std::uint8_t pairing_class_index(std::uint8_t mnemonic_class_id) {
  return m::pairing_class(static_cast<m::MnemonicClass>(mnemonic_class_id));
}

std::vector<CAnnotation> write_object_code_section(const lk::ObjectFile& object, std::size_t section_index,
                                                   const DisOptions& options, const FunctionDiscovery* discovery,
                                                   NamesInUse& names_in_use, std::string& listing,
                                                   const CViewServices& c_view,
                                                   std::optional<m::CpuModel> cycle_model) {
  const lk::ObjectSection& section = object.sections[section_index];
  const std::span<const std::uint8_t> data = section.data;
  const std::size_t len = data.size();
  const std::uint32_t base = section.addr;
  const std::uint32_t end = saturating_add(base, section.size);
  const std::string indent = indent_text(options);
  // No blank line directly after the section's own directive.
  const std::string text_directive_line =
      fmt::format("{}\n", dialect_traits(options.dialect).directives.text.in(options.letter_case == LetterCase::Lower));

  const std::vector<const lk::ObjectSymbol*> symbols = lk::section_symbols(object, section_index);

  // Every reached instruction start is a decode point, except inside the
  // strings that a routine's C facts say it uses: those bytes are data.
  std::set<std::uint32_t> decode_points;
  std::map<std::uint32_t, std::vector<CAnnotation>> before_notes;
  std::map<std::uint32_t, std::vector<CAnnotation>> after_notes;
  if (discovery != nullptr) {
    decode_points = collect_listed_addresses(static_cast<const RoutineRecord*>(nullptr), discovery->routines,
                                             [](const RoutineRecord& r) -> const auto& { return r.instructions; });
    for (const RoutineRecord& routine : discovery->routines) {
      if (!routine.c_facts) continue;
      for (const auto& [start, stop] : routine.c_facts->strings) {
        if (start < stop) decode_points.erase(decode_points.lower_bound(start), decode_points.lower_bound(stop));
      }
    }
    const CStringReader read_string = [&object](std::uint32_t a) { return object_string_at(object, a); };
    for (CAnnotation& note : c_view.render(*discovery, read_string, {})) {
      const bool before = note.kind == CAnnotationKind::Context || note.kind == CAnnotationKind::Function;
      (before ? before_notes : after_notes)[note.address].push_back(std::move(note));
    }
  }
  const lk::RelocationNotes reloc_notes =
      options.annotate_externs ? lk::relocation_notes(object, section_index) : lk::RelocationNotes{};
  OrderedAddresses reloc_offsets;
  for (const lk::ObjectReloc& r : object.relocs) {
    if (r.section == section_index) reloc_offsets.insert(lk::relocation_position(object, r));
  }

  const bool record_facts = options.annotate_traps || options.annotate_hw || options.spacing;
  SectionScan scan = scan_section(data, base, options, decode_points, record_facts);
  // A case table names its cases and the address they count from, so both
  // need labels as any branch target does.
  const std::vector<CaseTable> case_tables =
      discovery != nullptr ? read_case_tables(*discovery, data, base) : std::vector<CaseTable>{};
  for (const CaseTable& t : case_tables) {
    scan.branch_targets.insert(t.base);
    scan.branch_targets.insert(t.targets.begin(), t.targets.end());
  }

  OrderedAddresses symbol_addresses;
  for (const lk::ObjectSymbol* s : symbols) symbol_addresses.insert(s->value);
  const OrderedAddresses label_targets = collect_unclaimed_in_range(scan.branch_targets, base, end, symbol_addresses);

  std::unordered_map<std::uint32_t, std::string> label_names;
  {
    NameOwners used;
    for (const std::string& n : names_in_use) used.add(n, std::nullopt);
    const AddressSet no_symbol_addresses;
    LabelState state{label_names, used, no_symbol_addresses, {}, label_form_of(options, base)};
    for (const std::uint32_t t : label_targets) (void)intern_label_for_address(t, state);
    for (const auto& [address, name] : label_names) names_in_use.insert(ascii_lowered(name));
  }

  an::CommentMap os_comments;
  if (record_facts) {
    const ObjectCodeContext context = object_code_context(object, section_index, options.cpu, options.fpu);
    const an::DecodeAt decode_at = [&context](std::uint32_t a) { return object_instruction_at(context, a); };
    // An object carries no memory image beyond its sections: the word lookup
    // finds nothing.
    const an::ReadWord read_word = [](std::uint32_t) -> std::optional<std::uint16_t> { return std::nullopt; };
    const an::SymbolAt symbol_at = [&symbols](std::uint32_t a) { return object_symbol_name_at(symbols, a); };
    const an::AnnotationSwitches switches = os_call_switches(options);
    const std::vector<std::uint32_t> labels(scan.branch_targets.begin(), scan.branch_targets.end());
    os_comments = an::os_call_comment_map(scan.sites, switches, labels, decode_at, read_word, symbol_at);
  }

  BlankLinePlan blanks;
  if (options.spacing) {
    AddressSet label_addresses;
    for (const std::uint32_t t : label_targets) label_addresses.insert(t);
    for (const std::uint32_t a : symbol_addresses) label_addresses.insert(a);
    blanks = plan_section_blank_lines(data, base, options, scan.sites, label_addresses);
  }

  // What the formatter names: the interned labels and, for branch and
  // PC-relative targets at the addresses of symbols, the first symbol's name. An absolute
  // operand is a relocation placeholder, so a symbol's address in it is
  // left as a number: only the relocation comment says what it stands for.
  AddressNameMap operand_names = label_names;
  LabelTargets plain_targets(label_targets.begin(), label_targets.end());
  LabelTargets branch_targets = plain_targets;
  for (const lk::ObjectSymbol* s : symbols) {
    if (operand_names.try_emplace(s->value, s->name).second) branch_targets.insert(s->value);
  }
  InstructionTextOptions text_options = instruction_text_options(options);
  text_options.indent = indent;
  text_options.lenient = true;
  const m::CpuModel timed =
      cycle_model ? *cycle_model
                  : object_cycle_model(discovery != nullptr ? std::span(discovery, 1) : std::span<const FunctionDiscovery>(),
                                       options);
  const bool pairing = options.cycle_pairing && timed == m::CpuModel::M68000;

  std::vector<CAnnotation> result;
  LineContext relocated_fields;
  std::size_t pending = 0;  // the symbol cursor: it never skips
  std::optional<PreviousTiming> previous;
  std::size_t off = 0;
  while (off < len) {
    const std::uint32_t a = saturating_add(base, off);
    if (blanks.blank_before.contains(a) && !listing.empty() && !listing.ends_with("\n\n") &&
        !listing.ends_with(text_directive_line)) {
      listing += '\n';
    }
    if (const auto it = before_notes.find(a); it != before_notes.end()) {
      for (const CAnnotation& note : it->second) {
        listing += fmt::format("; {}\n", note.text);
        result.push_back(note);
      }
    }
    bool labelled = false;
    while (pending < symbols.size() && symbols[pending]->value == a) {
      write_label_line(listing, symbols[pending]->name);
      ++pending;
      labelled = true;
    }
    if (const auto it = label_names.find(a); it != label_names.end()) {
      write_label_line(listing, it->second);
      labelled = true;
    } else if (label_targets.contains(a)) {
      std::string name;
      write_label_ref(name, a, base, options.letter_case == LetterCase::Lower, options.label_prefix,
                      options.label_start);
      write_label_line(listing, name);
      labelled = true;
    }
    if (labelled) previous.reset();

    if (const auto table = std::ranges::find(case_tables, a, &CaseTable::start); table != case_tables.end()) {
      if (const std::size_t taken = write_case_table(listing, indent, *table, operand_names, decode_points, pending < symbols.size()
                                                         ? std::optional<std::uint32_t>(symbols[pending]->value)
                                                         : std::nullopt);
          taken != 0) {
        previous.reset();
        off += taken;
        continue;
      }
    }
    if (!decode_points.empty() && !decode_points.contains(a)) {
      std::size_t run_end = std::min(off + 16, len);
      const auto next_point = decode_points.upper_bound(a);
      run_end = std::min(run_end, next_point == decode_points.end() ? offset_of(end, base)
                                                                    : offset_of(*next_point, base));
      run_end = std::min(run_end, pending < symbols.size() ? offset_of(symbols[pending]->value, base)
                                                           : offset_of(end, base));
      run_end = std::max(run_end, off + 1);
      run_end = std::min(run_end, len);
      const std::span<const std::uint8_t> run = data.subspan(off, run_end - off);
      // Bytes the analysis did not reach may still be relocated (a table of
      // addresses in the text): their notes stay with them.
      listing += fmt::format("{}dc.b    {}{}\n", indent,
                             options.strings ? format_string_operands_quoted(run, dialect_text_quoting(options.dialect)) : join_hex_bytes(run),
                             lk::relocation_comment(reloc_notes, static_cast<std::uint32_t>(off),
                                                    static_cast<std::uint32_t>(run_end)));
      previous.reset();
      off = run_end;
      continue;
    }

    const std::span<const std::uint8_t> rest = data.subspan(off);
    const m::DecodedInstruction insn = decode_insn_at(rest, a, options.cpu, options.fpu);
    const std::size_t step = insn.length < 3 ? 2 : insn.length;
    if (off + step > len) {
      const auto notes = [&](std::size_t from, std::size_t to) {
        return lk::relocation_comment(reloc_notes, static_cast<std::uint32_t>(from), static_cast<std::uint32_t>(to));
      };
      for (; off + 2 <= len; off += 2) {
        listing += fmt::format("{}dc.w    ${:04X}{}\n", indent, (data[off] << 8) | data[off + 1], notes(off, off + 2));
      }
      if (off < len) listing += fmt::format("{}dc.b    ${:02X}{}\n", indent, data[off], notes(off, off + 1));
      break;
    }

    // A target inside this very instruction never starts a line, so its
    // label is never written: the placeholder of a PC-relative relocation
    // (BSR.L or BRA.L to another module holds displacement 0) points there.
    // Its name would stay undefined; the formatter writes the address.
    std::vector<std::pair<std::uint32_t, std::string>> inside;
    for (auto it = label_targets.upper_bound(a); it != label_targets.end() && *it - a < step; ++it) {
      if (const auto named = operand_names.find(*it); named != operand_names.end()) {
        inside.emplace_back(*it, std::move(named->second));
        operand_names.erase(named);
      } else {
        inside.emplace_back(*it, std::string());
      }
      plain_targets.erase(*it);
      branch_targets.erase(*it);
    }
    mark_relocated_displacements(relocated_fields, data, off, step, reloc_offsets, base);
    auto text = format_instruction_with_symbols(insn, {}, base, options.label_prefix, options.label_start,
                                                &operand_names, text_options,
                                                names_symbol_targets(insn) ? &branch_targets : &plain_targets,
                                                &relocated_fields);
    for (auto& [target, name] : inside) {
      if (!name.empty()) operand_names.emplace(target, std::move(name));
      plain_targets.insert(target);
      branch_targets.insert(target);
    }
    std::string line = indent;
    if (text) {
      line += *text;
    } else {
      // The formatter refuses only records longer than an instruction can
      // be; the bytes are still listed, as words.
      line += "dc.w    ";
      for (std::size_t i = 0; i + 1 < step; i += 2) {
        line += fmt::format("{}${:04X}", i == 0 ? "" : ",", (rest[i] << 8) | rest[i + 1]);
      }
    }
    line += lk::relocation_comment(reloc_notes, static_cast<std::uint32_t>(off),
                                   static_cast<std::uint32_t>(off + step));
    line += '\n';

    const bool data_line = !is_not_data_directive(line);
    const bool truncated = insn.length > rest.size();
    const auto os = os_comments.find(a);
    const bool wants_cycles = options.annotate_cycles && !truncated && !data_line;
    std::optional<std::uint32_t> cycles;
    if (wants_cycles) cycles = instruction_cycle_count(insn, timed);
    if (cycles) {
      const CycleTiming self{insn.mnemonic_class, *cycles, extra_cycles(insn)};
      ShownCycles shown{*cycles, false};
      if (pairing) {
        const auto next = [&]() -> std::optional<CycleTiming> {
          const std::uint32_t next_a = saturating_add(a, step);
          if (label_targets.contains(next_a) || symbol_addresses.contains(next_a)) return std::nullopt;
          if (!decode_points.empty() && !decode_points.contains(next_a)) return std::nullopt;
          if (off + step + 2 > len) return std::nullopt;
          const auto tail = data.subspan(off + step);
          const m::DecodedInstruction n = decode_insn_at(tail, next_a, m::CpuModel::M68000, options.fpu);
          if (n.length > tail.size()) return std::nullopt;
          const auto c = instruction_cycle_count(n, m::CpuModel::M68000);
          if (!c) return std::nullopt;
          return CycleTiming{n.mnemonic_class, *c, extra_cycles(n)};
        };
        shown = shown_cycle_count(self, previous, a, labelled, next);
      }
      std::string comment;
      const std::optional<std::string_view> detail =
          os != os_comments.end() ? std::optional<std::string_view>(os->second) : std::nullopt;
      format_cycle_comment(comment, shown.cycles, shown.paired, detail);
      append_aligned_comment(line, comment);
      if (never_pairs(insn.mnemonic_class)) {
        previous.reset();
      } else {
        previous = PreviousTiming{self, saturating_add(a, step)};
      }
    } else if (os != os_comments.end() && (!data_line || os->second.starts_with("Line-A"))) {
      append_aligned_comment(line, os->second);
    }
    if (data_line) previous.reset();

    if (const auto it = after_notes.find(a); it != after_notes.end()) {
      ListingWriter writer;
      writer.track_addresses = true;
      writer.pending_address = a;
      if (data_line) {
        push_listing_data(writer, line);
      } else {
        push_listing_str(writer, line);
      }
      auto [rewritten, produced] = c_view.annotate(std::move(writer), it->second);
      listing += rewritten.text;
      for (CAnnotation& note : produced) result.push_back(std::move(note));
    } else {
      listing += line;
    }
    if (blanks.blank_after.contains(a) && !(listing.size() >= 2 && listing.ends_with("\n\n"))) listing += '\n';
    off += step;
  }
  pending = walk_object_zero_tail(
      section, symbols, pending, [&](std::string_view name) { write_label_line(listing, name); },
      [&](std::size_t, std::size_t count) { listing += fmt::format("{}ds.b    {}\n", indent, count); });
  for (; pending < symbols.size(); ++pending) write_label_line(listing, symbols[pending]->name);
  return result;
}

namespace {

std::expected<ObjectListing, DisError> render_object_listing_of_shown_names(const lk::ObjectFile& object,
                                                                            const DisOptions& options,
                                                                            std::string_view format_name,
                                                                            const CViewServices& c_view);

}  // namespace

std::expected<ObjectListing, DisError> render_object_listing(const lk::ObjectFile& object, const DisOptions& options,
                                                             std::string_view format_name,
                                                             const CViewServices& c_view) {
  // A symbol name is the file's own bytes and reaches labels, operands and
  // relocation comments; one with control characters is listed in the shown
  // form every report gives it, so that no byte of it acts on a terminal.
  const auto needs_escape = [](const lk::ObjectSymbol& s) { return vq::escape_terminal_controls(s.name) != s.name; };
  const bool placed = symbols_need_placing(object);
  if (!placed && std::ranges::none_of(object.symbols, needs_escape)) {
    return render_object_listing_of_shown_names(object, options, format_name, c_view);
  }
  std::vector<std::string> shown_names;
  shown_names.reserve(object.symbols.size());  // the views below point into it: no reallocation
  lk::ObjectFile shown = placed ? placed_symbols(object) : object;
  for (lk::ObjectSymbol& s : shown.symbols) {
    if (!needs_escape(s)) continue;
    shown_names.push_back(vq::escape_terminal_controls(s.name));
    s.name = shown_names.back();
  }
  return render_object_listing_of_shown_names(shown, options, format_name, c_view);
}

namespace {

// Text in a data section: printable characters, tabs and line ends in runs
// that a NUL ends, nothing after the last run but NUL padding, and one run
// of two characters at least. A table of numbers holds other bytes, which
// a quoted line would show as letters.
bool holds_object_text(std::span<const std::uint8_t> bytes) {
  bool has_text = false;
  std::size_t run = 0;
  for (const std::uint8_t b : bytes) {
    if (b == 0) {
      has_text = has_text || run >= 2;
      run = 0;
      continue;
    }
    if (!is_printable_byte(b) && b != '\t' && b != '\r' && b != '\n') return false;
    ++run;
  }
  return has_text && run == 0;
}

// A line of text holds one string with the NULs after it, so that no
// string is cut between two lines; only a string longer than this is.
constexpr std::size_t kLongestTextPiece = 64;

// The end of the piece of text from `p`, below `end`.
std::size_t object_string_piece_end(std::span<const std::uint8_t> data, std::size_t p, std::size_t end) {
  std::size_t q = p;
  while (q < end && data[q] != 0 && q - p < kLongestTextPiece) ++q;
  while (q < end && data[q] == 0) ++q;
  return std::max(q, p + 1);
}

// A relocated long of a data section names what it points to, so that the
// table assembles to the same pointers: a symbol by its name, a place in a
// data section that no symbol names by a label made for it there.
struct DataPointers {
  // (section, position) of each relocated long that is written as "dc.l".
  std::map<std::pair<std::size_t, std::uint32_t>, std::string> operands;
  // (section, position) of each place that gets a made label.
  std::map<std::pair<std::size_t, std::uint32_t>, std::string> labels;
};

// The section's name as the letters, digits and underscores of a label.
std::string label_part_of(std::string_view section_name) {
  std::string part;
  for (const char c : section_name) {
    const bool word = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    part += word ? c : '_';
  }
  while (part.starts_with('_')) part.erase(0, 1);
  return part.empty() ? std::string("data") : part;
}

// The first of `symbols` (a section's, in value order) at `value`.
const lk::ObjectSymbol* named_symbol_at(std::span<const lk::ObjectSymbol* const> symbols, std::uint32_t value) {
  const auto it = std::ranges::lower_bound(symbols, value, {}, [](const lk::ObjectSymbol* s) { return s->value; });
  return it != symbols.end() && (*it)->value == value ? *it : nullptr;
}

// A section name that an assembler reads as one word; anything else
// could break the directive line (or, with a line end, add lines of its
// own).
bool spellable_section_name(std::string_view name) {
  if (name.empty() || name.size() > 64) return false;
  return std::ranges::all_of(name, [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.';
  });
}

// What opens a data section: the data directive for the data section
// itself, the section's own name where the dialect can name one (gcc's
// .rodata and its string sections stay apart from .data), else the data
// directive with the name it stands for in a comment.
std::string data_section_directive(const lk::ObjectSection& section, const DialectDirectives& directives,
                                   bool lower) {
  const std::string_view plain = directives.data.in(lower);
  std::string_view bare = section.name;
  while (bare.starts_with('.')) bare.remove_prefix(1);
  if (bare.empty() || ascii_lowered(std::string(bare)) == "data") return std::string(plain);
  if (!spellable_section_name(section.name)) return fmt::format("{}  ; a data section of another name", plain);
  const std::string_view named = directives.named_data.in(lower);
  if (named.empty()) {
    return fmt::format("{}  ; {}: the assembler names no other sections", plain, section.name);
  }
  constexpr std::uint32_t kWritable = 1;  // SHF_WRITE
  const std::string_view flags = (section.flags & kWritable) != 0 ? "aw" : "a";
  return fmt::format(fmt::runtime(named), section.name, flags);
}

DataPointers find_data_pointers(const lk::ObjectFile& object, bool lower, NamesInUse& names_in_use) {
  DataPointers out;
  // Each target section's symbols, sorted once.
  std::map<std::size_t, std::vector<const lk::ObjectSymbol*>> symbols_of;
  for (const lk::ObjectReloc& r : object.relocs) {
    if (r.rtype.code != lk::RelocKind::k32 || r.section >= object.sections.size()) continue;
    const lk::ObjectSection& holder = object.sections[r.section];
    if (holder.kind != lk::SectionKind::Data) continue;
    const std::uint32_t at = lk::relocation_position(object, r);
    if (std::uint64_t{at} + 4 > holder.data.size() || r.symbol >= object.symbols.size()) continue;
    const lk::ObjectSymbol& target = object.symbols[r.symbol];
    if (!target.name.empty()) {
      out.operands[{r.section, at}] = lk::symbol_with_addend(object, r);
      continue;
    }
    // A section symbol: the place is the addend into that section.
    if (target.section.tag != lk::SectionIndex::Tag::Idx || target.section.index >= object.sections.size()) continue;
    const std::size_t t = target.section.index;
    const lk::ObjectSection& into = object.sections[t];
    // A linked file's section symbol holds the section's address.
    const std::int64_t offset = std::int64_t{target.value} + r.addend - std::int64_t{into.addr};
    if (into.kind != lk::SectionKind::Data || offset < 0 || offset >= static_cast<std::int64_t>(into.data.size())) continue;
    const auto place = static_cast<std::uint32_t>(offset);
    const auto value = static_cast<std::uint32_t>(std::min<std::uint64_t>(std::uint64_t{into.addr} + place, 0xFFFFFFFFu));
    auto [symbols, fresh] = symbols_of.try_emplace(t);
    if (fresh) symbols->second = lk::section_symbols(object, t);
    if (const lk::ObjectSymbol* named = named_symbol_at(symbols->second, value)) {
      out.operands[{r.section, at}] = std::string(named->name);
      continue;
    }
    auto [label, made] = out.labels.try_emplace({t, place});
    if (made) {
      std::string name = fmt::format("_{}_{:04X}", label_part_of(into.name), place);
      if (lower) name = ascii_lowered(name);
      while (names_in_use.contains(ascii_lowered(name))) name += '_';
      names_in_use.insert(ascii_lowered(name));
      label->second = std::move(name);
    }
    out.operands[{r.section, at}] = label->second;
  }
  return out;
}



std::expected<ObjectListing, DisError> render_object_listing_of_shown_names(const lk::ObjectFile& object,
                                                                            const DisOptions& options,
                                                                            std::string_view format_name,
                                                                            const CViewServices& c_view) {
  if (options.label_prefix) {
    if (auto checked = check_label_prefix(*options.label_prefix); !checked) {
      return std::unexpected(DisError::message(checked.error()));
    }
  }
  ObjectListing out;
  std::string& listing = out.listing;
  if (object.e_type == 2 || object.e_type == 3) {
    listing += fmt::format("; zu-viz disassembly -- {} executable\n", format_name);
    if (options.input_name) listing += fmt::format("; input: {}\n", vq::escape_terminal_controls(*options.input_name));
    listing += fmt::format("; entry: 0x{:08X}\n", object.entry);
  } else {
    listing += fmt::format("; zu-viz disassembly -- {} object\n", format_name);
    if (options.input_name) listing += fmt::format("; input: {}\n", vq::escape_terminal_controls(*options.input_name));
    listing += "; listing: absolute operands are relocation placeholders (see diagnostics)\n";
  }
  listing += '\n';
  const std::string indent = indent_text(options);

  std::vector<FunctionDiscovery> analysis = analyse_placed_object_code(object, options.cpu, options.fpu);
  const m::CpuModel cycle_model = object_cycle_model(analysis, options);
  if (options.annotate_stdlib) {
    const CStringReader read_string = [&object](std::uint32_t a) { return object_string_at(object, a); };
    if (auto applied = apply_c_contracts(analysis, options.c_contracts, options.abi, read_string); !applied) {
      return std::unexpected(applied.error());
    }
  } else if (!options.c_contracts.empty()) {
    return std::unexpected(DisError::message("C contracts require C annotations"));
  }

  NamesInUse names_in_use;
  for (const lk::ObjectSymbol& s : object.symbols) {
    if (!s.name.empty()) names_in_use.insert(ascii_lowered(std::string(s.name)));
  }
  for (const UserLabel& label : options.labels) {
    names_in_use.insert(ascii_lowered(label.name));
    if (!parse_guest_address(label.location)) names_in_use.insert(ascii_lowered(label.location));
  }

  // The section directives are the chosen assembler's, so its listing
  // assembles under it.
  const DialectDirectives& directives = dialect_traits(options.dialect).directives;
  const bool lower = options.letter_case == LetterCase::Lower;
  const DataPointers pointers = find_data_pointers(object, lower, names_in_use);
  for (std::size_t i = 0; i < object.sections.size(); ++i) {
    const lk::ObjectSection& section = object.sections[i];
    switch (section.kind) {
      case lk::SectionKind::Text: {
        listing += fmt::format("{}{}\n", indent, directives.text.in(lower));
        const auto found = std::find_if(analysis.begin(), analysis.end(),
                                        [i](const FunctionDiscovery& d) { return d.section == i; });
        const FunctionDiscovery* discovery = found == analysis.end() ? nullptr : &*found;
        for (CAnnotation& note :
             write_object_code_section(object, i, options, discovery, names_in_use, listing, c_view, cycle_model)) {
          out.c_annotations.push_back(std::move(note));
        }
        break;
      }
      case lk::SectionKind::Data: {
        listing += fmt::format("\n{}{}\n", indent, data_section_directive(section, directives, lower));
        std::vector<const lk::ObjectSymbol*> symbols = lk::section_symbols(object, i);
        // The made labels join the walk as symbols of their own.
        std::vector<lk::ObjectSymbol> made;
        for (auto it = pointers.labels.lower_bound({i, 0}); it != pointers.labels.end() && it->first.first == i; ++it) {
          made.push_back(lk::ObjectSymbol{.name = it->second, .value = section.addr + it->first.second,
                                          .section = lk::SectionIndex::idx(static_cast<std::uint16_t>(i))});
        }
        for (const lk::ObjectSymbol& m : made) symbols.push_back(&m);
        std::ranges::stable_sort(symbols, {}, [](const lk::ObjectSymbol* s) { return s->value; });
        std::vector<std::uint32_t> longs;
        for (auto it = pointers.operands.lower_bound({i, 0}); it != pointers.operands.end() && it->first.first == i; ++it) {
          longs.push_back(it->first.second);
        }
        const auto pointer_at = [&](std::size_t p) -> const std::string* {
          const auto found = pointers.operands.find({i, static_cast<std::uint32_t>(p)});
          return found == pointers.operands.end() ? nullptr : &found->second;
        };
        const lk::RelocationNotes notes =
            options.annotate_externs ? lk::relocation_notes(object, i) : lk::RelocationNotes{};
        const auto label = [&](std::string_view name) { write_label_line(listing, name); };
        // Whether the stretch up to the next symbol holds text, found once
        // per stretch: its pieces are its strings, quoted.
        std::size_t stretch_end = 0;
        bool stretch_text = false;
        const auto piece_end = [&](std::size_t p, std::size_t end) {
          if (pointer_at(p) != nullptr && p + 4 <= end) return p + 4;
          if (end != stretch_end || p == 0) {
            stretch_end = end;
            stretch_text = options.strings && holds_object_text(section.data.subspan(p, end - p));
          }
          std::size_t piece = stretch_text ? object_string_piece_end(section.data, p, end) : std::min(end, p + 16);
          // A run stops where a relocated long begins.
          if (const auto next = std::ranges::upper_bound(longs, static_cast<std::uint32_t>(p)); next != longs.end()) {
            piece = std::min<std::size_t>(piece, *next);
          }
          return piece;
        };
        std::size_t left = walk_object_data(
            section, symbols, label,
            [&](std::size_t start, std::size_t stop) {
              const auto run = section.data.subspan(start, stop - start);
              const std::string comment =
                  lk::relocation_comment(notes, static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(stop));
              if (const std::string* target = pointer_at(start); target != nullptr && stop == start + 4) {
                listing += fmt::format("{}dc.l    {}{}\n", indent, *target, comment);
                return;
              }
              listing += fmt::format("{}dc.b    {}{}\n", indent,
                                     stretch_text ? format_string_operands_quoted(run, dialect_text_quoting(options.dialect)) : join_hex_bytes(run),
                                     comment);
            },
            section.data.size(), piece_end);
        left = walk_object_zero_tail(section, symbols, left, label, [&](std::size_t, std::size_t count) {
          listing += fmt::format("{}ds.b    {}\n", indent, count);
        });
        for (std::size_t k = left; k < symbols.size(); ++k) write_label_line(listing, symbols[k]->name);
        break;
      }
      case lk::SectionKind::Bss:
        listing += fmt::format("\n{}{}\n", indent, directives.bss.in(lower));
        for (const lk::ObjectSymbol* s : lk::section_symbols(object, i)) write_label_line(listing, s->name);
        if (section.size != 0) listing += fmt::format("{}ds.b    {}\n", indent, section.size);
        break;
      case lk::SectionKind::Other:
        break;
    }
  }
  listing += '\n';
  for (FunctionDiscovery& d : analysis) {
    for (RoutineRecord& r : d.routines) out.routines.push_back(std::move(r));
  }
  return out;
}

}  // namespace

}  // namespace zuviz
