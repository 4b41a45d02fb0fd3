#include "drivers/listing_driver.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "core/dis_options.hpp"
#include "input/tos_loader.hpp"
#include "core/text_fields.hpp"
#include "render/comment_align.hpp"
#include "render/dialects.hpp"
#include "labels/label_refs.hpp"
#include "vq/base/ascii.hpp"

namespace zuviz {
namespace {

bool is_name_char(char c) { return vq::is_ascii_alnum(c) || c == '.' || c == '_'; }

bool is_wide_name_char(char c) { return is_name_char(c) || c == '@' || c == '$'; }

// The longest run of characters of the class that ends right before `end`.
template <typename Pred>
std::string_view run_ending_at(std::string_view line, std::size_t end, Pred pred) {
  std::size_t begin = end;
  while (begin > 0 && pred(line[begin - 1])) --begin;
  return line.substr(begin, end - begin);
}

template <typename Fn>
void for_each_occurrence(std::string_view line, std::string_view needle, Fn fn) {
  for (auto p = line.find(needle); p != std::string_view::npos; p = line.find(needle, p + 1)) {
    fn(p);
  }
}

// Where the line holding `pos` begins, in `text`.
std::size_t line_start_of(std::string_view text, std::size_t pos) {
  const auto lf = text.rfind('\n', pos == 0 ? 0 : pos - 1);
  return pos == 0 || lf == std::string_view::npos ? 0 : lf + 1;
}

// The tests look for their marks in the whole text at once: a line holds
// none of them but seldom, and walking the lines one by one cost several
// times the search. A mark never spans a line end, and the name before one
// stops at the line's start, since a line end is no name character.
template <typename Equated>
bool pc_relative_name_test(std::string_view text, const NameSet& defined, Equated&& equated) {
  for (auto p = text.find("(PC)"); p != std::string_view::npos; p = text.find("(PC)", p + 1)) {
    if (p == 0 || text[p - 1] == '\n') continue;  // at the start of a line
    if (text[p - 1] == ')') return true;
    const auto name = run_ending_at(text, p, is_name_char);
    if (name.empty()) continue;
    const std::size_t begin = p - name.size();
    if (begin > 0 && text[begin - 1] == '$') continue;
    // A decimal displacement ("*-4(PC)") is a number, whatever labels
    // the second run would be told.
    if (std::all_of(name.begin(), name.end(), vq::is_ascii_digit)) continue;
    if (!defined.contains(name) && !equated().contains(name)) return true;
  }
  return false;
}

constexpr std::array<std::string_view, 35> kBranchMnemonics = {
    "bra",  "bsr",  "bt",   "bf",   "bhi",  "bls",  "bcc",  "bcs",  "bne",
    "beq",  "bvc",  "bvs",  "bpl",  "bmi",  "bge",  "blt",  "bgt",  "ble",
    "dbra", "dbf",  "dbt",  "dbhi", "dbls", "dbcc", "dbcs", "dbne", "dbeq",
    "dbvc", "dbvs", "dbpl", "dbmi", "dbge", "dblt", "dbgt", "dble"};

bool is_branch_mnemonic(std::string_view mnemonic) {
  const std::string_view base = mnemonic.substr(0, mnemonic.find('.'));
  return std::any_of(kBranchMnemonics.begin(), kBranchMnemonics.end(), [&](std::string_view b) {
    return base.size() == b.size() && std::equal(base.begin(), base.end(), b.begin(),
                                                 [](char x, char y) { return vq::ascii_lower(x) == y; });
  });
}

std::vector<std::string_view> hex_equate_names(std::string_view text) {
  std::vector<std::string_view> names;
  // The first " = $" of a line: looked for from its "=", which few lines
  // hold; the rest of a line that has one is not searched again.
  for (auto p = text.find("= $"); p != std::string_view::npos; p = text.find("= $", p + 1)) {
    const std::size_t start = line_start_of(text, p);
    if (p == start || text[p - 1] != ' ') continue;
    const auto lf = text.find('\n', p);
    std::string_view line = text.substr(start, lf == std::string_view::npos ? lf : lf - start);
    if (lf != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    const std::size_t at = p - 1 - start;
    p = lf == std::string_view::npos ? text.size() : lf;
    const auto name = trim_white(line.substr(0, at));
    // Only trailing white space leaves the value; a blank after the "$" is
    // no hexadecimal digit.
    const auto value = line.substr(at + 4);
    const auto digits = trim_white(value);
    if (!digits.empty() && digits.data() != value.data()) continue;
    if (name.empty() || !std::all_of(name.begin(), name.end(), is_name_char)) continue;
    if (!std::all_of(digits.begin(), digits.end(), vq::is_ascii_hex)) continue;
    names.push_back(name);
  }
  return names;
}

bool branch_to_equate_test(std::string_view text, const LineViews& lines) {
  const auto names = hex_equate_names(text);
  if (names.empty()) return false;
  // An equate name counts where no name character stands right before or
  // after it, that is as a whole run of name characters: one lookup per run
  // keeps the test linear in the listing, however many equates it has.
  const std::unordered_set<std::string_view> equates(names.begin(), names.end());
  for (const auto whole : lines) {
    const auto line = trim_white_start(whole);
    if (line.empty()) continue;
    const auto white = find_white(line);
    if (!white) continue;
    if (!is_branch_mnemonic(line.substr(0, white->pos))) continue;
    const auto rest = line.substr(white->pos + white->len);
    for (std::size_t i = 0; i < rest.size();) {
      if (!is_name_char(rest[i])) {
        ++i;
        continue;
      }
      std::size_t end = i;
      while (end < rest.size() && is_name_char(rest[end])) ++end;
      if (equates.contains(rest.substr(i, end - i))) return true;
      i = end;
    }
  }
  return false;
}

// The operands of the ").L" and ").W" forms of a line that are in `names`.
bool absolute_operand_hit(std::string_view line, const NameSet& names) {
  bool fired = false;
  for (const std::string_view suffix : {std::string_view(").L"), std::string_view(").W")}) {
    for_each_occurrence(line, suffix, [&](std::size_t p) {
      if (fired) return;
      const auto open = line.rfind('(', p);
      if (open == std::string_view::npos) return;
      const auto operand = label_base_name(line.substr(open + 1, p - open - 1));
      if (names.contains(operand)) fired = true;
    });
  }
  return fired;
}

bool ambiguous_label_test(const LineViews& lines, const NameSet& ambiguous) {
  if (ambiguous.empty()) return false;
  for (const auto line : lines) {
    if (absolute_operand_hit(line, ambiguous)) return true;
    bool fired = false;
    for_each_occurrence(line, "#", [&](std::size_t p) {
      std::size_t end = p + 1;
      while (end < line.size() && is_wide_name_char(line[end])) ++end;
      const auto name = line.substr(p + 1, end - p - 1);
      if (!name.empty() && ambiguous.contains(name)) fired = true;
    });
    for_each_occurrence(line, "(PC)", [&](std::size_t p) {
      const auto name = run_ending_at(line, p, is_wide_name_char);
      if (!name.empty() && ambiguous.contains(name)) fired = true;
    });
    if (fired) return true;
  }
  return false;
}

std::optional<SymbolSegment> label_segment(const TosProgram& p, std::uint32_t a) {
  if (p.bss_size != 0 && p.bss_start <= a && a <= p.bss_end) return SymbolSegment::Bss;
  if (p.data_size != 0 && p.data_start <= a && a <= p.data_end) return SymbolSegment::Data;
  if (p.text_size != 0 && p.text_start <= a && a < p.text_end) return SymbolSegment::Text;
  return std::nullopt;
}

NameSet name_set_of(const NotedNames& names) {
  NameSet set;
  set.reserve(names.size());
  names.for_each([&](std::string_view name) { set.emplace(name); });
  return set;
}

// The facts but the equated names, which only a PC-relative name that no
// label defines asks for: they are gathered then. The listing's own names
// are those its writers noted, not read back from its text.
FirstListingFacts first_listing_facts(const PipelineOutput& first, const TosProgram& program) {
  FirstListingFacts facts;
  facts.defined_labels = name_set_of(first.definitions.labels);
  for (const auto& name : facts.defined_labels) {
    if (first.symbol_names.contains(name)) facts.symbol_labels.insert(name);
  }
  std::unordered_map<std::string_view, std::uint32_t> first_value;
  for (const auto& s : program.symbols) {
    if (is_reserved_label_name(s.name)) continue;
    const auto [it, inserted] = first_value.emplace(s.name, s.value);
    if (!inserted && it->second != s.value) facts.ambiguous_names.insert(s.name);
    if (s.segment == SymbolSegment::Text && !facts.defined_labels.contains(s.name)) {
      facts.missing_text_symbols.insert(s.name);
    }
  }
  return facts;
}

// A run frees its state as many small blocks spread over the heap, whose
// pages glibc keeps while a block above them is in use; the listing's big
// buffers that come next cannot use those holes and would be added on top.
// Handing the free pages back keeps the peak at what is in use. A short
// listing comes from a run that held little, and the call walks the whole
// heap: below a megabyte of listing it is not made.
constexpr std::size_t kReleaseFloor = std::size_t{1} << 20;

void release_free_pages(std::string_view listing) {
#if defined(__GLIBC__)
  if (listing.size() >= kReleaseFloor) malloc_trim(0);
#else
  (void)listing;
#endif
}

}  // namespace

UserNamedProgram with_user_names(const TosProgram& program, const DisOptions& options) {
  // A listing without the user's names is still a listing.
  const ResolvedNames names = resolve_user_names(program, options).value_or(ResolvedNames{});
  UserNamedProgram named;
  named.label_addresses.reserve(names.labels.size());
  for (const auto& label : names.labels) named.label_addresses.push_back(label.address);
  std::sort(named.label_addresses.begin(), named.label_addresses.end());
  named.copy = program_with_user_names(program, names);
  return named;
}

std::optional<TosProgram> program_with_user_names(const TosProgram& program,
                                                  const ResolvedNames& names) {
  if (names.labels.empty() && names.equates.empty()) return std::nullopt;
  TosProgram copy = program;
  std::vector<ProgramSymbol> added;
  added.reserve(names.labels.size() + names.equates.size() + copy.symbols.size());
  for (const auto& label : names.labels) {
    const auto segment = label_segment(program, label.address);
    if (!segment) continue;
    bool renamed = false;
    if (label.key) {
      for (auto& s : copy.symbols) {
        if (s.name == *label.key && s.value == label.address) {
          s.name = label.name;
          renamed = true;
        }
      }
    }
    if (!renamed) added.push_back(ProgramSymbol{label.name, label.address, 0, false, *segment});
  }
  for (const auto& equate : names.equates) {
    added.push_back(ProgramSymbol{equate.name, equate.value, 0x0800, false, SymbolSegment::Abs});
  }
  added.insert(added.end(), std::make_move_iterator(copy.symbols.begin()),
               std::make_move_iterator(copy.symbols.end()));
  copy.symbols = std::move(added);
  return copy;
}

namespace {

template <typename Equated>
bool second_run_called_for(std::string_view text, const FirstListingFacts& facts, Equated&& equated) {
  if (pc_relative_name_test(text, facts.defined_labels, equated)) return true;
  if (!find_referenced_label_names(text, facts.symbol_labels).empty()) return true;
  const LineViews lines(text);
  if (branch_to_equate_test(text, lines)) return true;
  NameSet ambiguous_labels;
  for (const auto& name : facts.ambiguous_names) {
    if (facts.symbol_labels.contains(name)) ambiguous_labels.insert(name);
  }
  if (ambiguous_label_test(lines, ambiguous_labels)) return true;
  if (!facts.missing_text_symbols.empty()) {
    for (const auto line : lines) {
      if (absolute_operand_hit(line, facts.missing_text_symbols)) return true;
    }
  }
  return false;
}

}  // namespace

bool needs_second_run(std::string_view text, const FirstListingFacts& facts) {
  return second_run_called_for(text, facts, [&]() -> const NameSet& { return facts.equated_names; });
}

BuildListingFn pipeline_with_services(PipelineServices services) {
  return [services = std::move(services)](
             std::span<const std::uint8_t> bytes, const TosProgram& program,
             const DisOptions& options,
             const std::optional<std::unordered_set<std::string>>& label_names,
             std::span<const std::uint32_t> extra_seeds,
             std::span<const std::uint32_t> user_label_addresses,
             std::span<const ListingInsertion> extra_lines, RunCache cache,
             RunSwitches& switches) {
    return build_listing(bytes, program, options, label_names, extra_seeds, user_label_addresses,
                         extra_lines, std::move(cache), switches, services);
  };
}

ListingResult disassemble_image_with(std::span<const std::uint8_t> bytes,
                                     const TosProgram& program, const DisOptions& options,
                                     std::span<const std::uint32_t> extra_seeds,
                                     std::span<const ListingInsertion> extra_lines,
                                     const BuildListingFn& build, RunSwitches& switches) {
  const UserNamedProgram named = with_user_names(program, options);
  const std::vector<std::uint32_t>& label_addresses = named.label_addresses;
  const TosProgram& used = named.used(program);

  set_region_walk_cache_used(switches, false);
  PipelineOutput first = build(bytes, used, options, std::nullopt, extra_seeds, label_addresses,
                               extra_lines, {}, switches);
  release_free_pages(first.listing);
  // The facts are dropped before the listing is aligned: only the labels
  // the second run is told about outlive the test.
  std::optional<std::unordered_set<std::string>> known;
  {
    // The facts and the tests find the lines as they read them: a list of
    // them all cost more than the readings and, for a large listing, tens
    // of megabytes beside it.
    const auto facts = first_listing_facts(first, used);
    std::optional<NameSet> equated;
    const auto equated_names = [&]() -> const NameSet& {
      if (!equated) equated = name_set_of(first.definitions.equates);
      return *equated;
    };
    if (second_run_called_for(first.listing, facts, equated_names)) {
      known.emplace(facts.defined_labels.begin(), facts.defined_labels.end());
    }
  }
  // The readings above know the stages' own spelling; the dialect's comes
  // last, before the comments line up on the widened statements.
  const auto finish = [&](PipelineOutput&& out) {
    std::string text = std::move(out.listing);
    respell_listing_operands(text, options.dialect);
    align_listing_comments_in_place(text);
    return result_from_output(std::move(out), std::move(text), options.comments, used.text_start);
  };
  if (!known) return finish(std::move(first));
  RunCache shared = std::move(first.run_cache);
  first = PipelineOutput{};  // nothing of the first run reaches the caller
  PipelineOutput second = build(bytes, used, options, known, extra_seeds, label_addresses,
                                extra_lines, std::move(shared), switches);
  release_free_pages(second.listing);
  // Whatever the second listing holds, it is final: there is no third run.
  return finish(std::move(second));
}

ListingResult disassemble_image_with(std::span<const std::uint8_t> bytes,
                                     const TosProgram& program, const DisOptions& options,
                                     std::span<const std::uint32_t> extra_seeds,
                                     std::span<const ListingInsertion> extra_lines,
                                     const PipelineServices& services) {
  RunSwitches switches;
  return disassemble_image_with(bytes, program, options, extra_seeds, extra_lines,
                                pipeline_with_services(services), switches);
}

ListingResult disassemble_image_with(std::span<const std::uint8_t> bytes,
                                     const TosProgram& program, const DisOptions& options,
                                     std::span<const std::uint32_t> extra_seeds,
                                     std::span<const ListingInsertion> extra_lines) {
  return disassemble_image_with(bytes, program, options, extra_seeds, extra_lines,
                                default_pipeline_services());
}

ListingResult disassemble_image(std::span<const std::uint8_t> bytes, const TosProgram& program,
                                const DisOptions& options) {
  return disassemble_image_with(bytes, program, options, {}, {});
}

std::expected<TosProgram, DisError> parse_tos_program_default_base(
    std::span<const std::uint8_t> bytes) {
  return parse_tos_program(bytes, kDefaultLoadBase);
}

std::string_view label_base_name(std::string_view text) {
  return text.substr(0, text.find_first_of("+-"));
}

}  // namespace zuviz
