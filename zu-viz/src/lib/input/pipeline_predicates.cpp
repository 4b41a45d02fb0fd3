/*
 * Gathers addresses from symbol tables, relocations and runs of zero-immediate instructions,
 * adding them to a set that the caller owns. The collectors insert into that set without clearing
 * it, so several can fill the same one in turn. A separate helper recognises the text of a call by
 * name.
 */
#include "input/pipeline_predicates.hpp"

#include "core/label_names.hpp"
#include "input/data_like.hpp"
#include "vq/base/bytes.hpp"

namespace zuviz {

void collect_unreserved_symbol_addresses(std::span<const ProgramSymbol> first,
                                         std::span<const ProgramSymbol> second,
                                         std::span<const ProgramSymbol> third, AddressSet& out) {
  for (const std::span<const ProgramSymbol> list : {first, second, third}) {
    for (const ProgramSymbol& s : list) {
      if (!is_reserved_label_name(s.name)) out.insert(s.value);
    }
  }
}

void collect_text_symbol_addresses(std::span<const ProgramSymbol> symbols,
                                   const std::set<std::uint32_t>& given, AddressSet& out) {
  for (const ProgramSymbol& s : symbols) {
    if (s.segment == SymbolSegment::Text && !is_reserved_label_name(s.name)) out.insert(s.value);
  }
  // The given addresses go in as they are, without the segment and name tests that the symbols
  // above must pass.
  out.insert(given.begin(), given.end());
}

void collect_relocation_targets(std::span<const std::uint32_t> relocations,
                                std::uint32_t text_start, std::span<const std::uint8_t> file,
                                AddressSet& out) {
  for (const std::uint32_t r : relocations) {
    // Wrapping: a relocation below the text start gives a huge offset that
    // fails the bounds test.
    const std::uint64_t offset = std::uint64_t{28} + static_cast<std::uint32_t>(r - text_start);
    // The whole long must lie in the file: a relocation 6 bytes into the text is read at byte 34
    // and needs a file of at least 38 bytes. Others are skipped without ending the loop.
    if (offset + 4 > file.size()) continue;
    if (const auto value = vq::read_be32(file, static_cast<std::size_t>(offset))) {
      out.insert(*value + text_start);
    }
  }
}

namespace {

// The section's bytes from `a` on; none when `a` lies outside it.
std::span<const std::uint8_t> bytes_from(const ZeroImmediateRunScan& scan, std::uint32_t a) {
  if (a < scan.base) return {};
  const std::uint64_t offset = std::uint64_t{a} - scan.base;
  if (offset >= scan.section.size()) return {};
  return scan.section.subspan(static_cast<std::size_t>(offset));
}

// Steps from one matching instruction to the next by its length and stops at the first that does
// not match. It returns as soon as min_run is reached, so a long run is not walked to its end.
bool starts_zero_immediate_run(std::span<const std::uint8_t> bytes, std::uint64_t min_run) {
  std::uint64_t count = 0;
  while (const std::optional<std::size_t> len = zero_immediate_logic_len(bytes)) {
    if (++count >= min_run) return true;
    bytes = bytes.subspan(*len);
  }
  return false;
}

void consider_zero_immediate_run(const ZeroImmediateRunScan& scan, std::uint32_t a, AddressSet& out) {
  const std::span<const std::uint8_t> bytes = bytes_from(scan, a);
  // A guarded address is considered only if it is also a map key, is in neither excluded set and
  // begins with a zero word. An unguarded address goes straight to the run test; the excluded sets
  // are not consulted for it.
  if (scan.guarded.contains(a)) {
    const bool zero_word = bytes.size() >= 2 && bytes[0] == 0 && bytes[1] == 0;
    if (!scan.map_keys.contains(a) || scan.excluded.contains(a) || scan.excluded_too.contains(a) ||
        !zero_word) {
      return;
    }
  }
  if (starts_zero_immediate_run(bytes, scan.min_run)) out.insert(a);
}

}  // namespace

void find_zero_immediate_runs(const ZeroImmediateRunScan& scan, AddressSet& out) {
  // A minimum of zero turns the search off; without this test, a single matching instruction would
  // already count as a run.
  if (scan.min_run == 0) return;
  for (const std::uint32_t a : scan.candidates) consider_zero_immediate_run(scan, a, out);
  for (const std::uint32_t a : scan.map_keys) consider_zero_immediate_run(scan, a, out);
}

bool text_begins_with_named_call(std::string_view text, std::string_view name) {
  if (text == name) return true;
  // The name must be followed by a space and an opening parenthesis, so for the name "Foo" the
  // text "Foo (1)" matches, but "Foobar (1)" and "Foo(1)" do not.
  return text.size() >= name.size() + 2 && text.starts_with(name) &&
         text.substr(name.size(), 2) == " (";
}

}  // namespace zuviz
