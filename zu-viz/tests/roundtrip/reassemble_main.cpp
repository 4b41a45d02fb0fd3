// zu-viz-reassemble: the round trip of one listing, for scripts (the corpus
// scoreboard). It pre-filters the listing, assembles it with GNU as and
// compares the result with the input it was made from:
//
//   zu-viz-reassemble --program|--raw LISTING ORIGINAL [--line-offsets FILE]
//
// prints "bytes exact: yes|no", for programs "relocations kept: n/m" and
// "relocations added: k", then "prefilter rewrites: n" and the rewrites by
// rule; a difference is described after them. --line-offsets writes, for
// every listing line that assembles to bytes, its line number and its offset
// in its section ("LINE OFFSET", decimal), read from GNU as's own listing.
// Status 0 when the listing was judged, 1 when it could not be assembled or
// an input not read, 2 on a usage error.
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include <vq/testing/support.hpp>

#include "reassembly.hpp"

namespace {

using namespace zuviz::roundtrip;

constexpr std::string_view kMarker = ";@@";

int fail(const std::string& message) {
  fmt::print(stderr, "zu-viz-reassemble: {}\n", message);
  return 1;
}

// The listing with its line number as a trailing comment on every line, so
// that GNU as's listing of the pre-filtered text names the original lines
// (the pre-filter drops some lines and keeps every comment).
std::string mark_lines(std::string_view listing) {
  std::string out;
  std::size_t number = 1;
  for (std::size_t at = 0; at < listing.size(); ++number) {
    const std::size_t nl = std::min(listing.find('\n', at), listing.size());
    out.append(listing.substr(at, nl - at));
    out += fmt::format(" {}{}\n", kMarker, number);
    at = nl + 1;
  }
  return out;
}

// "LINE OFFSET" for each marked line that GNU as gave an offset.
std::string line_offsets(std::string_view as_listing) {
  std::string out;
  for (std::size_t at = 0; at < as_listing.size();) {
    const std::size_t nl = std::min(as_listing.find('\n', at), as_listing.size());
    const std::string_view line = as_listing.substr(at, nl - at);
    at = nl + 1;
    const std::size_t tab = line.find('\t');
    const std::size_t marker = line.rfind(kMarker);
    if (tab == std::string_view::npos || marker == std::string_view::npos || marker < tab) continue;
    // Left of the tab: the line number, then the offset and bytes when the
    // line holds any.
    unsigned long number = 0, offset = 0;
    const std::string left(line.substr(0, tab));
    if (std::sscanf(left.c_str(), "%lu %lx", &number, &offset) != 2) continue;
    out += fmt::format("{} {}\n", std::string(line.substr(marker + kMarker.size())), offset);
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string kind, offsets_path;
  std::vector<std::string> files;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--program" || args[i] == "--raw") {
      kind = args[i];
    } else if (args[i] == "--line-offsets" && i + 1 < args.size()) {
      offsets_path = args[++i];
    } else {
      files.push_back(args[i]);
    }
  }
  if (kind.empty() || files.size() != 2) {
    fmt::print(stderr,
               "usage: zu-viz-reassemble --program|--raw LISTING ORIGINAL [--line-offsets FILE]\n");
    return 2;
  }
  const auto listing_bytes = vq::testing::read_file(files[0]);
  if (!listing_bytes) return fail(fmt::format("cannot read {}", files[0]));
  const auto original = vq::testing::read_file(files[1]);
  if (!original) return fail(fmt::format("cannot read {}", files[1]));
  const std::string listing(listing_bytes->begin(), listing_bytes->end());

  const AssemblySource source = prefilter_listing(listing);
  std::optional<Sections> expected;
  std::uint32_t base = 0;
  if (kind == "--program") {
    expected = gemdos_sections(*original);
    if (!expected) return fail(fmt::format("{} is not a GEMDOS program", files[1]));
  } else {
    expected = Sections{*original, {}, 0};
    base = source.origin.value_or(0);
  }
  const auto assembled = assemble_listing(source, base);
  if (!assembled) return fail(assembled.error());

  std::string difference;
  for (const auto& [what, want, got] :
       {std::tuple{"TEXT", &expected->text, &assembled->text},
        std::tuple{"DATA", &expected->data, &assembled->data}}) {
    if (const auto d = describe_difference(what, *want, *got); d != "exact" && difference.empty()) {
      difference = d;
    }
  }
  if (difference.empty() && assembled->bss_size != expected->bss_size) {
    difference = fmt::format("BSS: {} bytes expected, {} assembled", expected->bss_size,
                             assembled->bss_size);
  }
  fmt::print("bytes exact: {}\n", difference.empty() ? "yes" : "no");

  if (kind == "--program") {
    const auto relocations = compare_program_relocations(*original, source);
    if (!relocations) return fail(relocations.error());
    fmt::print("relocations kept: {}/{}\nrelocations added: {}\n", relocations->kept,
               relocations->original, relocations->added.size());
  }

  std::map<std::string, std::size_t> by_rule;
  for (const auto& line : source.explained) ++by_rule[line.substr(0, line.find(':'))];
  std::string rules;
  for (const auto& [rule, n] : by_rule) rules += fmt::format("{}{} {}", rules.empty() ? "" : ", ", rule, n);
  fmt::print("prefilter rewrites: {}\nrewrites by rule: {}\n", source.explained.size(),
             rules.empty() ? "none" : rules);
  if (!difference.empty()) fmt::print("difference: {}\n", difference);

  if (!offsets_path.empty()) {
    const auto as_listing = assembler_listing(prefilter_listing(mark_lines(listing)));
    if (!as_listing) return fail(as_listing.error());
    std::ofstream out(offsets_path, std::ios::binary);
    out << line_offsets(*as_listing);
    if (!out) return fail(fmt::format("cannot write {}", offsets_path));
  }
  return 0;
}
