// zu-viz-reassemble: the round trip of one listing, for scripts (the corpus
// scoreboard). It hands the listing to scripts/gnu-as-roundtrip, exactly as
// the README tells a user to, and compares the result with the input it was
// made from:
//
//   zu-viz-reassemble --program|--raw LISTING ORIGINAL [--line-offsets FILE]
//
// prints "bytes exact: yes|no" (an image whole; a program's TEXT, DATA and
// BSS size), for programs "relocations kept: N of M", "relocations added: k"
// and "program file exact: yes|no" (the rebuilt file against the original,
// header and relocation table included, which holds only when the original
// carries no symbol table), then "bridged lines: n" and one "bridged: ..."
// line for each line the script bridged; a difference is described after
// them. --line-offsets writes, for every listing line that assembles to
// bytes, its line number and its offset in its section ("LINE OFFSET",
// decimal), read from GNU as's own listing. Status 0 when the listing was
// judged, 1 when it could not be assembled or an input not read, 2 on a
// usage error.
#include <cstdio>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include <vq/testing/support.hpp>

#include "reassembly.hpp"

namespace {

using namespace zuviz::roundtrip;

int fail(const std::string& message) {
  fmt::print(stderr, "zu-viz-reassemble: {}\n", message);
  return 1;
}

// "LINE OFFSET" for each line that GNU as gave an offset: its listing
// starts a line with the source line number, then the offset when the line
// holds bytes, then a tab and the source line.
std::string line_offsets(std::string_view as_listing) {
  std::string out;
  for (std::size_t at = 0; at < as_listing.size();) {
    const std::size_t nl = std::min(as_listing.find('\n', at), as_listing.size());
    const std::string_view line = as_listing.substr(at, nl - at);
    at = nl + 1;
    const std::size_t tab = line.find('\t');
    if (tab == std::string_view::npos) continue;
    unsigned long number = 0, offset = 0;
    const std::string left(line.substr(0, tab));
    if (std::sscanf(left.c_str(), "%lu %lx", &number, &offset) != 2) continue;
    out += fmt::format("{} {}\n", number, offset);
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
  if (kind == "--program") {
    expected = gemdos_sections(*original);
    if (!expected) return fail(fmt::format("{} is not a GEMDOS program", files[1]));
    if (source.origin) return fail(fmt::format("{} has an origin line: it is the listing of an image", files[0]));
  } else {
    expected = Sections{*original, {}, 0, {}, {}};
    if (!source.origin) return fail(fmt::format("{} has no origin line: it is the listing of a program", files[0]));
  }
  const auto assembled = assemble_listing(source, source.origin.value_or(0));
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
    fmt::print("relocations kept: {} of {}\nrelocations added: {}\n", relocations->kept,
               relocations->original, relocations->added.size());
    fmt::print("program file exact: {}\n", assembled->file == *original ? "yes" : "no");
  }

  fmt::print("bridged lines: {}\n", assembled->bridged.size());
  for (const auto& line : assembled->bridged) fmt::print("bridged: {}\n", line);
  if (!difference.empty()) fmt::print("difference: {}\n", difference);

  if (!offsets_path.empty()) {
    const auto as_listing = assembler_listing(source);
    if (!as_listing) return fail(as_listing.error());
    std::ofstream out(offsets_path, std::ios::binary);
    out << line_offsets(*as_listing);
    if (!out) return fail(fmt::format("cannot write {}", offsets_path));
  }
  return 0;
}
