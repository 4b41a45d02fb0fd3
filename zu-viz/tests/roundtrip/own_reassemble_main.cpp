// zu-viz-own-reassemble: the round trip of one listing through the family's
// own assembler, for scripts (the corpus scoreboard):
//
//   zu-viz-own-reassemble --program|--raw DIALECT LISTING ORIGINAL [--located ANNOTATED [--origin N]]
//   zu-viz-own-reassemble --objects mri|gas LISTING
//
// assembles LISTING as written in the assembler dialect DIALECT (a program
// to an ELF object laid out as the GEMDOS loader places it, an image flat)
// and prints "same program: yes|no" (bytes and, for a program, relocations),
// for programs "relocations kept: N of M", then on a difference "first
// difference: $OFFSET" (program offset: TEXT, then DATA), "refused: LINE"
// for each line the assembler refused, "rule: WHAT" when the difference is
// one the assembler's own encoding rules make, and "difference: ..." with
// the first line of the description. --located names the same listing
// written with --annotate-offsets: "statement: LINE: TEXT" is then its last
// line whose offset field lies at or before the difference (an image's
// fields are addresses from --origin, hexadecimal with 0x or decimal). Status 0 when
// the listing was judged, 1 when an input could not be read, 2 on a usage
// error.
//
// --objects assembles LISTING with GNU as (through scripts/gnu-as-roundtrip)
// and with the family's assembler to ELF objects and prints "same objects:
// yes|no" (each section's bytes and relocations), "relocations: N" (GNU
// as's), "rules: RULE: N; ..." for the differences the assembler's own
// encoding rules make, and "difference: ..." for the first one no rule
// explains.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include <vq/testing/support.hpp>

#include "own_assembly.hpp"

namespace {

using namespace zuviz::roundtrip;
namespace va = vq::assembler;

int fail(const std::string& message) {
  fmt::print(stderr, "zu-viz-own-reassemble: {}\n", message);
  return 1;
}

// The annotated listing's last line whose offset field ("$XXXX |" in its
// comment) lies at or before `offset`, as "LINE: TEXT".
std::optional<std::string> statement_at(const std::string& annotated, std::uint32_t offset) {
  static const std::regex field(R"(\$([0-9A-F]{4,8}) \|)");
  std::istringstream in(annotated);
  std::string line, found;
  std::size_t number = 0;
  while (std::getline(in, line)) {
    ++number;
    std::smatch m;
    if (!std::regex_search(line, m, field)) continue;
    if (std::stoul(m[1].str(), nullptr, 16) > offset) break;
    const std::size_t first = line.find_first_not_of(" \t");
    std::string text = first == std::string::npos ? std::string() : line.substr(first, m.position(0) - first);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == ';' || text.back() == '*' ||
                             text.back() == '|' || text.back() == '!' || text.back() == '/')) {
      text.pop_back();
    }
    found = fmt::format("{}: {}", number, text);
  }
  if (found.empty()) return std::nullopt;
  return found;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string kind, located_path;
  std::uint32_t origin = 0;
  std::vector<std::string> files;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--program" || args[i] == "--raw" || args[i] == "--objects") {
      kind = args[i];
    } else if (args[i] == "--located" && i + 1 < args.size()) {
      located_path = args[++i];
    } else if (args[i] == "--origin" && i + 1 < args.size()) {
      const std::string& text = args[++i];
      const bool dollar = !text.empty() && text[0] == '$';
      char* end = nullptr;
      const unsigned long value = std::strtoul(text.c_str() + (dollar ? 1 : 0), &end, dollar ? 16 : 0);
      if (end == nullptr || *end != '\0' || value > 0xFFFFFFFFul) kind.clear();  // a usage error below
      origin = static_cast<std::uint32_t>(value);
    } else {
      files.push_back(args[i]);
    }
  }
  if (kind == "--objects") {
    const auto dialect = files.size() == 2 ? asm_dialect_named(files[0]) : std::nullopt;
    if (!dialect || (*dialect != va::AsmDialect::Mri && *dialect != va::AsmDialect::Gas)) {
      fmt::print(stderr, "usage: zu-viz-own-reassemble --objects mri|gas LISTING\n");
      return 2;
    }
    const auto listing_bytes = vq::testing::read_file(files[1]);
    if (!listing_bytes) return fail(fmt::format("cannot read {}", files[1]));
    const auto difference =
        compare_with_gnu_as(std::string(listing_bytes->begin(), listing_bytes->end()), files[1], *dialect);
    if (!difference) return fail(difference.error());
    fmt::print("same objects: {}\n", difference->same() ? "yes" : "no");
    fmt::print("relocations: {}\n", difference->relocations);
    if (!difference->rules.empty()) fmt::print("rules: {}\n", rule_summary(difference->rules));
    if (!difference->faults.empty()) {
      fmt::print("difference: {}\n", difference->faults.substr(0, difference->faults.find('\n')));
    }
    return 0;
  }
  const auto dialect = files.size() == 3 ? asm_dialect_named(files[0]) : std::nullopt;
  if (kind.empty() || !dialect) {
    fmt::print(stderr,
               "usage: zu-viz-own-reassemble --program|--raw DIALECT LISTING ORIGINAL [--located ANNOTATED [--origin N]]\n");
    return 2;
  }
  const auto listing_bytes = vq::testing::read_file(files[1]);
  if (!listing_bytes) return fail(fmt::format("cannot read {}", files[1]));
  const auto original = vq::testing::read_file(files[2]);
  if (!original) return fail(fmt::format("cannot read {}", files[2]));
  const std::string listing(listing_bytes->begin(), listing_bytes->end());
  std::string annotated;
  if (!located_path.empty()) {
    const auto bytes = vq::testing::read_file(located_path);
    if (!bytes) return fail(fmt::format("cannot read {}", located_path));
    annotated.assign(bytes->begin(), bytes->end());
  }

  const OwnTrip trip = kind == "--program" ? own_program_trip(listing, files[1], *original, *dialect)
                                           : own_image_trip(listing, files[1], *original, *dialect);
  fmt::print("same program: {}\n", trip.verdict == "exact" ? "yes" : "no");
  if (kind == "--program" && !trip.refused) fmt::print("relocations: {}\n", trip.relocations);
  if (trip.verdict == "exact") return 0;
  for (const std::uint32_t line : trip.refused_lines) fmt::print("refused: {}\n", line);
  if (trip.first_difference) {
    fmt::print("first difference: ${:X}\n", *trip.first_difference);
    if (!annotated.empty()) {
      if (const auto statement = statement_at(annotated, origin + *trip.first_difference)) {
        fmt::print("statement: {}\n", *statement);
      }
    }
    if (const auto rule = encoding_rule(trip.original, trip.assembled, *trip.first_difference)) {
      fmt::print("rule: {}\n", *rule);
    }
  }
  const std::size_t eol = trip.verdict.find('\n');
  fmt::print("difference: {}\n", trip.verdict.substr(0, eol));
  return 0;
}
