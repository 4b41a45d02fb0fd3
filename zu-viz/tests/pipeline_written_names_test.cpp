// The names the writers of a listing note as they write it, against what the
// verification reader finds in the same text: the label strip, the equate
// block and a raw image's equates take the noted names, so a name a writer forgets to note would strip
// a label still in use or leave a name undefined, and a name noted but never
// written would keep a label or write an equate nothing needs.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <iterator>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "corpus_programs.hpp"
#include "listing_definitions_reader.hpp"
#include "annotate/user_comments.hpp"
#include "core/dis_options.hpp"
#include "cview/c_render.hpp"
#include "core/listing_readback.hpp"
#include "core/listing_writer.hpp"
#include "drivers/listing_driver.hpp"
#include "core/text_fields.hpp"
#include "input/tos_loader.hpp"
#include "labels/label_refs.hpp"
#include "labels/label_strip.hpp"
#include "pipeline/pipeline.hpp"
#include "pipeline/pipeline_state.hpp"
#include "pipeline/prologue.hpp"
#include "pipeline/raw_branch.hpp"
#include "pipeline/stage_runner.hpp"
#include "render/processor_directives.hpp"
#include "report/verify.hpp"
#include "vq/testing/support.hpp"
#include "vq/testing/sweep_scope.hpp"

namespace zuviz {
namespace {

struct Setting {
  std::string name;
  DisOptions options;
};

DisOptions with_dialect(ListingDialect dialect, bool lower) {
  DisOptions o;
  o.dialect = dialect;
  o.letter_case = lower ? LetterCase::Lower : LetterCase::Upper;
  return o;
}

// Every dialect (in turn upper and lower case), then the options that change
// which names a listing writes or how: a label prefix in both cases, a label
// start, every equate written, and every annotation on and off.
std::vector<Setting> program_settings() {
  std::vector<Setting> out;
  for (std::uint8_t d = 0; d < kDialectCount; ++d) {
    const bool lower = d % 2 == 1;
    out.push_back({"dialect " + std::to_string(d) + (lower ? " lower" : " upper"),
                   with_dialect(static_cast<ListingDialect>(d), lower)});
  }
  out.push_back({"vq-asm lower", with_dialect(ListingDialect::VqAsm, true)});
  out.push_back({"gas upper", with_dialect(ListingDialect::Gas, false)});
  DisOptions prefix = with_dialect(ListingDialect::Devpac3, false);
  prefix.label_prefix = "Lab_";
  out.push_back({"label prefix", prefix});
  prefix.letter_case = LetterCase::Lower;
  out.push_back({"label prefix lower", prefix});
  DisOptions start = with_dialect(ListingDialect::Mri, false);
  start.label_start = 0x100;
  out.push_back({"label start", start});
  DisOptions unused = with_dialect(ListingDialect::VqAsm, false);
  unused.unused_equates = true;
  out.push_back({"unused equates", unused});
  DisOptions annotated = with_dialect(ListingDialect::Gas, true);
  annotated.annotate_cycles = true;
  annotated.annotate_offsets = true;
  out.push_back({"every annotation", annotated});
  DisOptions bare = with_dialect(ListingDialect::VqAsm, false);
  bare.annotate_externs = bare.annotate_traps = bare.annotate_stos = bare.annotate_hw = false;
  bare.annotate_vt52 = bare.annotate_vdi = bare.annotate_aes = bare.annotate_gfa = false;
  bare.annotate_embedded_executables = bare.annotate_stdlib = bare.annotate_basepage = false;
  out.push_back({"no annotation", bare});
  return out;
}

// The names among `names` that the equate block or the label strip can act
// on: generated labels, and the names of the run's symbols and symbol
// equates. The reader also takes register names and mnemonic-like words for
// names, which neither step ever defines.
std::set<std::string> that_matter(const NameSet& names, const PipelineState& st) {
  std::optional<std::string_view> prefix;
  if (st.options.label_prefix) prefix = *st.options.label_prefix;
  NameSet symbols;
  for (const auto& s : st.listing.labelling_symbols) symbols.insert(s.name);
  for (const auto& s : st.listing.label_symbols) symbols.insert(s.name);
  for (const auto& [name, value] : st.listing.symbol_equates) symbols.insert(name);
  std::set<std::string> out;
  for (const auto& name : names) {
    if (is_generated_label_name(name, prefix) || symbols.contains(name)) out.insert(name);
  }
  return out;
}

std::vector<std::string> only_in(const std::set<std::string>& a, const std::set<std::string>& b) {
  std::vector<std::string> out;
  std::ranges::set_difference(a, b, std::back_inserter(out));
  return out;
}

std::vector<std::string> lines_only_in(std::string_view a, std::string_view b) {
  // The same text holds the same lines: nothing to sort. The two strips
  // agree on every run that passes, and each listing's lines sorted twice
  // cost a large share of this sweep under the sanitizers.
  if (a == b) return {};
  const auto sorted_lines = [](std::string_view text) {
    std::vector<std::string> lines;
    for (const auto line : collect_lines(text)) lines.emplace_back(line);
    std::ranges::sort(lines);
    return lines;
  };
  const auto la = sorted_lines(a);
  const auto lb = sorted_lines(b);
  std::vector<std::string> out;
  std::ranges::set_difference(la, lb, std::back_inserter(out));
  return out;
}

std::set<std::string> sorted_names(const NotedNames& names) {
  std::set<std::string> out;
  names.for_each([&](std::string_view name) { out.emplace(name); });
  return out;
}

// What a first run hands the listing driver as the names its listing
// defines, against what a reader of the finished text finds; returns how
// many labels and equates were compared.
std::pair<std::size_t, std::size_t> compare_finished_definitions(const PipelineOutput& out, const std::string& what) {
  const ListingDefinitions read = testing::read_listing_definitions(out.listing);
  const auto noted_labels = sorted_names(out.definitions.labels);
  const auto noted_equates = sorted_names(out.definitions.equates);
  const auto read_labels = sorted_names(read.labels);
  const auto read_equates = sorted_names(read.equates);
  EXPECT_EQ(only_in(noted_labels, read_labels), std::vector<std::string>{}) << what << ": labels noted, not shown";
  EXPECT_EQ(only_in(read_labels, noted_labels), std::vector<std::string>{}) << what << ": labels shown, not noted";
  EXPECT_EQ(only_in(noted_equates, read_equates), std::vector<std::string>{}) << what << ": equates noted, not shown";
  EXPECT_EQ(only_in(read_equates, noted_equates), std::vector<std::string>{}) << what << ": equates shown, not noted";
  return {read_labels.size(), read_equates.size()};
}

// The same for a whole run of `build_listing`, with the caller's
// address-keyed lines.
std::pair<std::size_t, std::size_t> compare_definitions(std::span<const std::uint8_t> bytes,
                                                        const TosProgram& program, const DisOptions& options,
                                                        std::span<const ListingInsertion> extra_lines,
                                                        const std::string& what) {
  // The program as the driver hands it to its first run: with the user's
  // names among its symbols.
  const UserNamedProgram named = with_user_names(program, options);
  RunSwitches switches;
  const PipelineOutput out = build_listing(bytes, named.used(program), options, std::nullopt, {},
                                           named.label_addresses, extra_lines, {}, switches,
                                           default_pipeline_services());
  return compare_finished_definitions(out, what);
}

// What one checked run had to compare: the label lines the strip took out,
// the equate lines of a raw image, the generated label lines the writer
// recorded, the runs whose section line the writer placed.
struct Checked {
  std::size_t stripped = 0;
  std::size_t raw_equates = 0;
  std::size_t label_lines = 0;
  std::size_t section_lines = 0;
  std::size_t tracked_lines = 0;  // lines of tracked listings whose records were compared
  std::size_t head_lines = 0;     // among them, the label and source-note lines
  std::size_t defined_labels = 0;   // labels and equates the finished listing defines
  std::size_t defined_equates = 0;
  std::size_t data_lines = 0;     // addressed lines written as data statements
  std::size_t view_findings = 0;  // C view findings placed in tracked listings
  std::size_t user_comments = 0;  // user comments put on their lines after the C view
};

// A label line by where its name starts and the name.
using LabelAt = std::pair<std::size_t, std::string>;

// The generated label lines of `text` as a reader finds them: a line whose
// trimmed text ends in a colon defines the name before it.
std::vector<LabelAt> generated_label_lines_read(std::string_view text, std::optional<std::string_view> prefix) {
  std::vector<LabelAt> out;
  for (const auto line : collect_lines(text)) {
    const std::string_view trimmed = trim_white(line);
    if (trimmed.size() < 2 || trimmed.back() != ':') continue;
    const std::string_view name = trimmed.substr(0, trimmed.size() - 1);
    if (!is_generated_label_name(name, prefix)) continue;
    out.emplace_back(static_cast<std::size_t>(name.data() - text.data()), std::string(name));
  }
  return out;
}

// The same lines as the writers recorded them, each checked against the text.
std::vector<LabelAt> generated_label_lines_recorded(const ListingWriter& w, std::optional<std::string_view> prefix,
                                                    const std::string& what) {
  std::vector<LabelAt> out;
  for (const ListingLabelLine& line : w.label_lines) {
    const std::string_view name = listing_label_name(w, line);
    EXPECT_EQ(w.text.substr(line.begin, line.name_size + 2), std::string(name) + ":\n") << what;
    if (is_generated_label_name(name, prefix)) out.emplace_back(line.begin, std::string(name));
  }
  return out;
}

// The line the late header lines go in front of, as the first occurrence of
// the indented section directive finds it (the line holding it when it
// starts inside one; the top when there is none), and as the writer placed it.
std::size_t section_line_read(std::string_view text, const PipelineState& st) {
  const std::string marker = st.listing.line_indent +
                             std::string(text_section_directive_for(
                                 st.options.dialect, st.options.letter_case == LetterCase::Lower)) +
                             "\n";
  const std::size_t pos = text.find(marker);
  return pos == std::string_view::npos ? 0 : count_listing_lines(text.substr(0, pos));
}
std::size_t section_line_recorded(const ListingWriter& w) {
  return w.section_line ? count_listing_lines(std::string_view(w.text).substr(0, *w.section_line)) : 0;
}

// Where each line starts and which lines head a routine, as a reader finds
// them: a line whose text, trimmed at its end, ends in a colon.
std::vector<std::pair<std::size_t, bool>> line_heads_read(std::string_view text) {
  std::vector<std::pair<std::size_t, bool>> out;
  for (const auto line : collect_lines(text)) {
    const std::string_view trimmed = trim_white(line);
    out.emplace_back(static_cast<std::size_t>(line.data() - text.data()), trimmed.ends_with(':'));
  }
  return out;
}
std::vector<std::pair<std::size_t, bool>> line_heads_recorded(const ListingWriter& w, const std::string& what) {
  EXPECT_EQ(w.line_starts.size(), w.line_kinds.size()) << what;
  std::vector<std::pair<std::size_t, bool>> out;
  for (std::size_t i = 0; i < w.line_starts.size() && i < w.line_kinds.size(); ++i) {
    const ListingLineKind kind = w.line_kinds[i];
    out.emplace_back(w.line_starts[i], kind == ListingLineKind::Label || kind == ListingLineKind::SourceNote);
  }
  return out;
}

// Whether a line is a data statement, as a reader finds it: its first word,
// after an optional label ending in a colon, is dc, ds or dcb with or
// without a size, in either case.
bool data_statement_read(std::string_view line) {
  const auto word = [&](std::size_t from) {
    while (from < line.size() && (line[from] == ' ' || line[from] == '\t')) ++from;
    std::size_t to = from;
    while (to < line.size() && line[to] != ' ' && line[to] != '\t' && line[to] != ';') ++to;
    return line.substr(from, to - from);
  };
  std::string_view first = word(0);
  if (first.ends_with(':')) first = word(static_cast<std::size_t>(first.data() - line.data()) + first.size());
  std::string stem(first.substr(0, first.find('.')));
  for (char& c : stem) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return stem == "dc" || stem == "ds" || stem == "dcb";
}

// The addressed lines recorded as data statements against those a reader
// finds, as "address: line" (the lines without an address carry no finding).
std::pair<std::vector<std::string>, std::vector<std::string>> data_lines_compared(const ListingWriter& w,
                                                                                  std::size_t& data_lines) {
  std::vector<std::string> recorded_only;
  std::vector<std::string> read_only;
  const std::size_t n = std::min({w.line_starts.size(), w.line_kinds.size(), w.line_addresses.size()});
  for (std::size_t i = 0; i < n; ++i) {
    if (!w.line_addresses[i]) continue;
    const std::string_view line = listing_line(w, i);
    const bool recorded = w.line_kinds[i] == ListingLineKind::Data;
    const bool read = data_statement_read(line);
    if (recorded) ++data_lines;
    if (recorded == read) continue;
    (recorded ? recorded_only : read_only).push_back(fmt::format("{:X}: {}", *w.line_addresses[i], line));
  }
  return {recorded_only, read_only};
}

// Where each line starts, as a reader of the text finds it.
std::vector<std::size_t> line_starts_read(std::string_view text) {
  std::vector<std::size_t> out;
  for (const auto line : collect_lines(text)) out.push_back(static_cast<std::size_t>(line.data() - text.data()));
  return out;
}

// A comment for every fifth address the listing renders, in the order of
// its lines, and every address at which a line-level finding of the C view
// is placed: the lines that take both put the user's text after the view's.
std::vector<UserComment> comments_on_lines(const ListingWriter& w, std::span<const CAnnotation> placed) {
  std::vector<UserComment> out;
  std::size_t n = 0;
  for (const auto& a : w.line_addresses) {
    if (a && n++ % 5 == 0) out.push_back(UserComment{"user " + std::to_string(n), "--comment", 0, *a});
  }
  for (const CAnnotation& f : placed) out.push_back(UserComment{"after the view", "--comment", 0, f.address});
  return out;
}

// The line records the C view places its findings by, against the reader's
// lines, in the listing as the C view gets it: after the processor
// directives and the equate block went in before the section line. Then
// the records the C view hands on and the user comments find their lines
// by, against the reader's lines of the text each step leaves.
void compare_c_view_lines(const PipelineState& st, const std::string& what, Checked& checked) {
  if (!st.listing.writer.track_addresses) return;
  ListingWriter w = st.listing.writer;
  emit_cpu_directives(w, st.options, st.listing.line_indent, st.listing.required_cpu, st.listing.fpu_used);
  insert_lines_before_section(w, st.listing.equate_text);
  const auto recorded = line_heads_recorded(w, what);
  EXPECT_EQ(recorded, line_heads_read(w.text)) << what;
  checked.tracked_lines += recorded.size();
  checked.head_lines += static_cast<std::size_t>(std::ranges::count(recorded, true, &std::pair<std::size_t, bool>::second));
  // The C view keeps a finding off a line that shows bytes by the line's
  // kind: a data writer that forgets it would put the finding there.
  const auto [recorded_data, read_data] = data_lines_compared(w, checked.data_lines);
  EXPECT_EQ(recorded_data, std::vector<std::string>{}) << what << ": recorded as data, not read as data";
  EXPECT_EQ(read_data, std::vector<std::string>{}) << what << ": read as data, not recorded as data";

  auto [viewed, placed] = annotate_listing_with_c_view(std::move(w), st.functions.c_view);
  EXPECT_EQ(viewed.line_starts, line_starts_read(viewed.text)) << what << " (after the C view)";
  EXPECT_EQ(viewed.line_kinds.size(), viewed.line_starts.size()) << what << " (after the C view)";
  EXPECT_EQ(viewed.line_addresses.size(), viewed.line_starts.size()) << what << " (after the C view)";
  checked.view_findings += placed.size();
  const std::vector<UserComment> comments = comments_on_lines(viewed, placed);
  const std::size_t before = viewed.text.size();
  const UserCommentedListing commented = apply_user_comments(std::move(viewed), comments, st.setup.text_start);
  EXPECT_EQ(commented.listing.line_starts, line_starts_read(commented.listing.text)) << what << " (user comments)";
  EXPECT_EQ(commented.listing.line_addresses.size(), commented.listing.line_starts.size())
      << what << " (user comments)";
  if (!comments.empty()) {
    EXPECT_GT(commented.listing.text.size(), before) << what << " (user comments)";
  }
  checked.user_comments += comments.size();
}

// The writer's records against what a reader finds in its text.
void compare_line_records(const PipelineState& st, const std::string& what, Checked& checked) {
  std::optional<std::string_view> prefix;
  if (st.options.label_prefix) prefix = *st.options.label_prefix;
  const ListingWriter& w = st.listing.writer;
  const auto recorded = generated_label_lines_recorded(w, prefix, what);
  EXPECT_EQ(recorded, generated_label_lines_read(w.text, prefix)) << what;
  EXPECT_EQ(section_line_recorded(w), section_line_read(w.text, st)) << what;
  checked.label_lines += recorded.size();
  if (w.section_line) ++checked.section_lines;
}

// Runs `bytes` as `build_listing` does, with the user's names among the
// program's symbols as the driver hands it to its first run; at the label
// strip and the equate block compares what the writers noted with what the
// reader finds, and at the end the names the run hands the driver as those
// its listing defines with what a reader of the finished text finds. One
// run makes the listing both checks read: the corpus sweep in every dialect
// and setting is the largest cost of these tests under the sanitizers.
Checked check_run(std::span<const std::uint8_t> bytes, const TosProgram& given, const Setting& setting,
                      const std::string& what) {
  const std::optional<std::unordered_set<std::string>> no_names;
  const UserNamedProgram named = with_user_names(given, setting.options);
  const TosProgram& program = named.used(given);
  RunSwitches switches;
  PipelineState st;
  st.inputs = RunInputs{bytes, &program, &no_names, {}, named.label_addresses, {}, &switches};
  st.options = setting.options;
  const PipelineServices services = default_pipeline_services();
  Checked checked;
  for (const PipelineStage stage : stage_sequence(RegionWalkRoad::Fresh, program.kind)) {
    if (stage == PipelineStage::Finishing) {
      // The section line and the label lines after the strip and the
      // equate block, where the late header lines go in.
      compare_line_records(st, what + " (finishing)", checked);
      compare_c_view_lines(st, what + " (C view)", checked);
      run_pipeline_stage(stage, st, services);
      continue;
    }
    if (stage == PipelineStage::LabelStrip) {
      compare_line_records(st, what + " (strip)", checked);
      // The reader's references of the text before the strip, handed to
      // the strip in place of the noted names, must strip the same lines.
      const ListingWriter before = st.listing.writer;
      NotedNames read;
      for (const auto& [name, count] : read_back_listing(before.text).references) read.note(name);
      std::optional<std::string_view> prefix;
      if (st.options.label_prefix) prefix = *st.options.label_prefix;
      std::vector<std::string> by_reader;
      const ListingWriter expected =
          strip_unreferenced_auto_labels(before, st.listing.kept_label_names, prefix, read, &by_reader);
      run_pipeline_stage(stage, st, services);
      // The lines one strip left and the other took out, if any.
      EXPECT_EQ(lines_only_in(st.listing.writer.text, expected.text), std::vector<std::string>{})
          << what << ": kept by the noted names alone";
      EXPECT_EQ(lines_only_in(expected.text, st.listing.writer.text), std::vector<std::string>{})
          << what << ": kept by the names read alone";
      checked.stripped = by_reader.size();
      const ListingNames written = written_listing_names(st.listing, true);
      const ListingNames reader = read_listing_names(st.listing.writer.text, true);
      EXPECT_EQ(written.defined, reader.defined) << what;
      const auto noted = that_matter(*written.referenced, st);
      const auto shown = that_matter(*reader.referenced, st);
      EXPECT_EQ(only_in(noted, shown), std::vector<std::string>{}) << what << ": noted, not shown";
      EXPECT_EQ(only_in(shown, noted), std::vector<std::string>{}) << what << ": shown, not noted";
      if (program.kind != InputKind::Raw) {
        const bool with_references = !st.options.unused_equates;
        const EquateBlock from_writers =
            equate_block_from(st.listing, st.options, st.setup.text_start,
                              written_listing_names(st.listing, with_references));
        const EquateBlock from_reader =
            equate_block_from(st.listing, st.options, st.setup.text_start,
                              read_listing_names(st.listing.writer.text, with_references));
        EXPECT_EQ(from_writers.text, from_reader.text) << what;
        EXPECT_EQ(from_writers.warnings, from_reader.warnings) << what;
      }
      continue;
    }
    if (stage == PipelineStage::RawImageEquates) {
      // The raw image's equates from the noted names, from the names the
      // reader finds (its label lines in order, the names its statements
      // refer to), and as the stage writes them: all three alike.
      RawEquateInputs in{.symbol_equates = st.listing.symbol_equates,
                         .user_equate_names = &st.pre_walk.user_equate_names,
                         .keyword = st.pre_walk.equate_keyword,
                         .label_base = program.load_base,
                         .label_prefix = std::nullopt,
                         .label_start = st.options.label_start,
                         .walk_labels = st.functions.walk_labels};
      if (st.options.label_prefix) in.label_prefix = *st.options.label_prefix;
      NotedNames defined;
      NotedNames used;
      for (const auto line : collect_lines(st.listing.writer.text)) {
        if (const auto name = label_of_listing_line(line)) defined.note(*name);
      }
      for (const auto& [name, count] : read_back_listing(st.listing.writer.text).references) used.note(name);
      const std::string from_writers = raw_image_equates(st.listing.defined_names, st.listing.used_names, in);
      EXPECT_EQ(from_writers, raw_image_equates(defined, used, in)) << what;
      run_pipeline_stage(stage, st, services);
      EXPECT_EQ(st.listing.equate_text, from_writers) << what;
      checked.raw_equates = static_cast<std::size_t>(std::ranges::count(from_writers, '\n'));
      continue;
    }
    run_pipeline_stage(stage, st, services);
  }
  std::tie(checked.defined_labels, checked.defined_equates) = compare_finished_definitions(st.output, what);
  return checked;
}

TEST(NotedNames, LinesTakeBackTheirNamesAcrossGrowth) {
  NotedNames used;
  used.note("KEPT");
  used.open_line();
  // Enough names inside one line to make the table grow twice.
  for (int i = 0; i < 200; ++i) used.note("_L" + std::to_string(1000 + i));
  used.note("KEPT");  // noted before the line: not the line's to take back
  EXPECT_EQ(used.size(), 201u);
  used.drop_line();
  EXPECT_EQ(used.size(), 1u);
  EXPECT_TRUE(used.contains("KEPT"));
  EXPECT_FALSE(used.contains("_L1000"));
  EXPECT_FALSE(used.contains("_L1199"));
  // Letter case: exact, or as the assembler compares labels.
  used.note("_L12ab");
  EXPECT_FALSE(used.contains("_L12AB"));
  EXPECT_TRUE(used.contains_ignoring_case("_L12AB"));
  EXPECT_FALSE(used.contains_ignoring_case("_L12AC"));
  std::vector<std::string> all;
  used.for_each([&](std::string_view name) { all.emplace_back(name); });
  std::ranges::sort(all);
  EXPECT_EQ(all, (std::vector<std::string>{"KEPT", "_L12ab"}));
}

// The raw image's equates take the labels in the order the lines define
// them: the order stays through the table's growth, and a name taken back
// or noted again leaves it as it was.
TEST(NotedNames, InOrderListsNamesAsFirstNoted) {
  NotedNames defined;
  std::vector<std::string> expected;
  for (int i = 0; i < 150; ++i) {
    const std::string name = "_L" + std::to_string(9000 - 7 * i);
    defined.note(name);
    if (i != 40) expected.push_back(name);
  }
  defined.note("_L9000");
  defined.erase("_L" + std::to_string(9000 - 7 * 40));
  std::vector<std::string> listed;
  defined.for_each_in_order([&](std::string_view name) { listed.emplace_back(name); });
  EXPECT_EQ(listed, expected);
}

using vq::testing::SweepScope;
using vq::testing::sweep_scope_name;
using vq::testing::takes;

// A sweep's inputs are corpus programs by their path under hatari-tests,
// its settings those of program_settings() by name.
class WrittenNamesOverTheCorpus : public ::testing::TestWithParam<SweepScope> {};

// Every corpus program in every setting (`Whole`), or the named few of them;
// each run is also held to the names its finished listing defines.
TEST_P(WrittenNamesOverTheCorpus, MatchWhatTheListingShows) {
  VQ_REQUIRE_CORPUS();
  const SweepScope& scope = GetParam();
  auto settings = program_settings();
  // The user's equates stay in the equate block even where nothing uses
  // them, in every dialect's keyword.
  for (const ListingDialect dialect : {ListingDialect::VqAsm, ListingDialect::Gas}) {
    DisOptions user = with_dialect(dialect, dialect == ListingDialect::Gas);
    user.equates = {UserEquate{"USER_ONE", "5", "--equate", 0}, UserEquate{"USER_TWO", "$44E", "--equate", 0}};
    settings.push_back({std::string("user equates ") + (dialect == ListingDialect::Gas ? "gas" : "vq-asm"), user});
  }
  std::erase_if(settings, [&](const Setting& s) { return !takes(scope.settings, s.name); });
  // A setting the scope names but the table lost would leave its path unrun.
  if (!scope.settings.empty()) {
    ASSERT_EQ(settings.size(), scope.settings.size());
  }
  std::size_t programs = 0;
  std::size_t runs = 0;
  Checked total;
  testing::for_each_corpus_program(
      [&](const std::filesystem::path& path, std::span<const std::uint8_t> bytes, const TosProgram& program) {
        if (!takes(scope.inputs, testing::corpus_program_name(path))) return;
        ++programs;
        for (const Setting& s : settings) {
          const Checked c = check_run(bytes, program, s, path.string() + ": " + s.name);
          total.stripped += c.stripped;
          total.label_lines += c.label_lines;
          total.section_lines += c.section_lines;
          total.tracked_lines += c.tracked_lines;
          total.head_lines += c.head_lines;
          total.defined_labels += c.defined_labels;
          total.defined_equates += c.defined_equates;
          total.data_lines += c.data_lines;
          total.view_findings += c.view_findings;
          total.user_comments += c.user_comments;
          ++runs;
        }
      });
  if (scope.inputs.empty()) {
    EXPECT_GT(programs, 10u);
  } else {
    EXPECT_EQ(programs, scope.inputs.size());
  }
  // The strip has lines to take out, so both ways of choosing them are put
  // to the test; the records have lines to place.
  EXPECT_GT(total.stripped, 0u);
  EXPECT_GT(total.label_lines, 0u);
  EXPECT_GT(total.head_lines, 0u);
  EXPECT_GT(total.tracked_lines, total.head_lines);
  EXPECT_GT(total.data_lines, 0u);
  EXPECT_GT(total.view_findings, 0u);
  EXPECT_GT(total.user_comments, 0u);
  // Every run wrote its section line, at the strip and at the finishing.
  EXPECT_EQ(total.section_lines, 2 * runs);
  // The finished listings define names of both kinds to compare.
  EXPECT_GT(total.defined_labels, 0u);
  EXPECT_GT(total.defined_equates, 0u);
}

// `Whole` runs once, in the optimised stage; the sanitizer stage runs the
// `Quick` rows (cmake/vq.cmake): every setting over one program, and the
// options that change which names are written over a few more.
INSTANTIATE_TEST_SUITE_P(Whole, WrittenNamesOverTheCorpus,
                         ::testing::Values(SweepScope{"EveryProgramInEverySetting", {}, {}}), sweep_scope_name);
INSTANTIATE_TEST_SUITE_P(
    Quick, WrittenNamesOverTheCorpus,
    ::testing::Values(SweepScope{"GmdosTestInEverySetting", {"gemdos/gmdostst.tos"}, {}},
                      SweepScope{"ThreeProgramsInTheNameOptions",
                                 {"keymap/keytest.prg", "cpu/int_test.tos", "autostart/4s_sleep.prg"},
                                 {"dialect 0 upper", "dialect 9 lower", "label prefix", "label prefix lower",
                                  "label start", "unused equates", "every annotation", "no annotation",
                                  "user equates gas"}}),
    sweep_scope_name);

TEST(WrittenNames, MatchWhatTheListingShowsOverTheEmuTosRom) {
  VQ_LOAD_CORPUS(rom, "emutos/etos192uk.img");
  std::vector<std::uint8_t> bytes(kTosHeaderSize, 0);
  bytes.insert(bytes.end(), rom.begin(), rom.end());
  const TosProgram program = raw_image_program(0xFC0000, static_cast<std::uint32_t>(rom.size()));
  const auto all = program_settings();
  Checked total;
  for (const char* name : {"dialect 0 upper", "dialect 9 lower", "label prefix", "label prefix lower",
                           "label start", "every annotation"}) {
    const auto it = std::ranges::find(all, std::string_view(name), &Setting::name);
    ASSERT_NE(it, all.end()) << name;
    const Checked c = check_run(bytes, program, *it, std::string("EmuTOS: ") + name);
    total.stripped += c.stripped;
    total.label_lines += c.label_lines;
    total.section_lines += c.section_lines;
    total.head_lines += c.head_lines;
    total.data_lines += c.data_lines;
    total.view_findings += c.view_findings;
    total.user_comments += c.user_comments;
  }
  EXPECT_GT(total.stripped, 0u);
  EXPECT_GT(total.label_lines, 0u);
  EXPECT_GT(total.head_lines, 0u);
  EXPECT_GT(total.data_lines, 0u);
  EXPECT_GT(total.view_findings, 0u);
  EXPECT_GT(total.user_comments, 0u);
  EXPECT_EQ(total.section_lines, 2u * 6u);
}

// `visit(path, bytes, raw)` for every corpus program read as a raw image at
// $10000: its whole file behind a zeroed header.
template <typename Visit>
void for_each_corpus_program_as_raw_image(Visit&& visit) {
  testing::for_each_corpus_program(
      [&](const std::filesystem::path& path, std::span<const std::uint8_t> file, const TosProgram&) {
        std::vector<std::uint8_t> bytes(kTosHeaderSize, 0);
        bytes.insert(bytes.end(), file.begin(), file.end());
        visit(path, std::span<const std::uint8_t>(bytes),
              raw_image_program(0x10000, static_cast<std::uint32_t>(file.size())));
      });
}

// A program read as a raw image at $10000: its header and relocation table
// decode as code that names places inside lines the walk writes whole, so
// the raw image's equates have generated labels to define, counted from a
// label nearby and (with a label prefix) from the full list of labels.
TEST(WrittenNames, MatchWhatTheListingShowsOverTheCorpusProgramsAsRawImages) {
  VQ_REQUIRE_CORPUS();
  const auto all = program_settings();
  std::size_t equates = 0;
  for_each_corpus_program_as_raw_image(
      [&](const std::filesystem::path& path, std::span<const std::uint8_t> bytes, const TosProgram& raw) {
        for (const char* name : {"dialect 0 upper", "dialect 9 lower", "label prefix"}) {
          const auto it = std::ranges::find(all, std::string_view(name), &Setting::name);
          ASSERT_NE(it, all.end()) << name;
          equates += check_run(bytes, raw, *it, path.string() + " as a raw image: " + name).raw_equates;
        }
      });
  EXPECT_GT(equates, 0u);
}

// The sweep's inputs are the corpus programs read as raw images, its
// settings those the ROM is listed in.
class ListingDefinitionsOverRawImages : public ::testing::TestWithParam<SweepScope> {};

// A raw image writes its own equates; the caller's address-keyed lines
// define a label where a line starts at their address and an equate where
// none does (the second byte of the image is inside its first line).
TEST_P(ListingDefinitionsOverRawImages, MatchWhatTheFinishedListingShows) {
  const SweepScope& scope = GetParam();
  VQ_LOAD_CORPUS(rom, "emutos/etos192uk.img");
  std::vector<std::uint8_t> bytes(kTosHeaderSize, 0);
  bytes.insert(bytes.end(), rom.begin(), rom.end());
  const TosProgram program = raw_image_program(0xFC0000, static_cast<std::uint32_t>(rom.size()));
  const std::vector<ListingInsertion> marks = {
      {0xFC0000, "MARK_A:\n", "MARK_A EQU $00FC0000\n", "MARK_A"},
      {0xFC0001, "MARK_B:\n", "MARK_B EQU $00FC0001\n", "MARK_B"},
  };
  const auto all = program_settings();
  for (const char* name : {"dialect 0 upper", "dialect 9 lower", "label prefix", "every annotation"}) {
    if (!takes(scope.settings, name)) continue;
    const auto it = std::ranges::find(all, std::string_view(name), &Setting::name);
    ASSERT_NE(it, all.end()) << name;
    const auto [labels, equates] = compare_definitions(bytes, program, it->options, marks, std::string("EmuTOS: ") + name);
    EXPECT_GT(labels, 0u) << name;
    EXPECT_GT(equates, 0u) << name;
  }
  std::size_t programs = 0;
  std::size_t equates = 0;
  for_each_corpus_program_as_raw_image(
      [&](const std::filesystem::path& path, std::span<const std::uint8_t> raw_bytes, const TosProgram& raw) {
        if (!takes(scope.inputs, testing::corpus_program_name(path))) return;
        ++programs;
        for (const char* name : {"dialect 0 upper", "label prefix"}) {
          const auto it = std::ranges::find(all, std::string_view(name), &Setting::name);
          ASSERT_NE(it, all.end()) << name;
          equates += compare_definitions(raw_bytes, raw, it->options, {}, path.string() + " as a raw image: " + name).second;
        }
      });
  // A program the scope names but the corpus lost would leave its rows unrun.
  if (!scope.inputs.empty()) {
    EXPECT_EQ(programs, scope.inputs.size());
  }
  EXPECT_GT(equates, 0u);
}

// `Whole` runs once, in the optimised stage; the sanitizer stage runs the
// `Quick` rows (cmake/vq.cmake): the ROM with a label prefix, and a few
// programs read as raw images.
INSTANTIATE_TEST_SUITE_P(Whole, ListingDefinitionsOverRawImages,
                         ::testing::Values(SweepScope{"RomInEverySettingAndEveryProgram", {}, {}}),
                         sweep_scope_name);
INSTANTIATE_TEST_SUITE_P(Quick, ListingDefinitionsOverRawImages,
                         ::testing::Values(SweepScope{"RomWithLabelPrefixAndThreePrograms",
                                                      {"gemdos/gmdostst.tos", "cpu/int_test.tos", "keymap/keytest.prg"},
                                                      {"label prefix"}}),
                         sweep_scope_name);

}  // namespace
}  // namespace zuviz
