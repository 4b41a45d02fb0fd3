/*
 * Builds small TOS programs in memory, has their DATA segment written as listing lines, and checks
 * the text, the split into runs and the line addresses. A Fixture holds bytes, symbols,
 * relocations and options; its run() derives the label names first and then hands everything to
 * emit_data_segment. Where the split into runs matters more than the printed form, a Recorder
 * supplies writers that note their calls and leave a placeholder line. The last cases go further
 * out: a program from a corpus file, a full build_listing call, and the pipeline stage that
 * appends DATA and BSS.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/dis_options.hpp"
#include "input/tos_loader.hpp"
#include "pipeline/data_segment.hpp"
#include "render/bss_segment.hpp"
#include "pipeline/pipeline.hpp"
#include "pipeline/pipeline_state.hpp"
#include "pipeline/stage_runner.hpp"
#include "labels/label_refs.hpp"
#include "render/dialects.hpp"
#include "core/listing_writer.hpp"
#include "vq/testing/support.hpp"

namespace zuviz {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t kSegmentBase = 0x10000;
constexpr std::uint32_t kTextSize = 4;
// 0x10000 + 4 = 0x10004 is even, so an odd DATA offset is also an odd address. The cases about odd
// relocations and odd program starts depend on that; an odd kTextSize would turn them around.
constexpr std::uint32_t kDataStart = kSegmentBase + kTextSize;

// Copies by the view's length, so NULs survive if the caller gives the size: string_view("Word\0",
// 5) yields five bytes, while the bare literal would stop at the NUL and yield four.
Bytes bytes_of(std::string_view text) { return Bytes(text.begin(), text.end()); }

// A program of 4 text bytes (RTS, NOP) and the given DATA; the file holds
// `file_data` of it (all of it when not given).
struct Fixture {
  TosProgram program;
  Bytes file;
  // Read afresh by run(), so a case can change an option and run the same fixture again to
  // compare.
  DisOptions options = default_dis_options();
  std::vector<ProgramSymbol> symbols;
  CommentTable comments;
  std::vector<std::uint32_t> dsp_starts;
  AddressSet vdi_blocks;
  AddressSet aes_blocks;
  AddressSet aes_control_blocks;
  AddressNameMap named_labels;
  // Mutable because run() is const but leaves the segment's return value here. It belongs to the
  // latest run, so read it before running again.
  mutable DataSegmentResult result;

  // Lays out text, DATA and an empty BSS back to back from the load base, so bss_start and bss_end
  // both equal data_end. data_size comes from the whole of `data` even if `file_data` is smaller,
  // which is how a truncated file is made: 32 bytes with file_data 6 announces 32 and stores 6.
  // file_data must not exceed data.size(), since it is used as an iterator offset into `data`.
  explicit Fixture(const Bytes& data, std::optional<std::size_t> file_data = std::nullopt) {
    program.kind = InputKind::Tos;
    program.load_base = kSegmentBase;
    program.text_start = kSegmentBase;
    program.text_size = kTextSize;
    program.text_end = kDataStart;
    program.data_start = kDataStart;
    program.data_size = static_cast<std::uint32_t>(data.size());
    program.data_end = kDataStart + program.data_size;
    program.bss_start = program.data_end;
    program.bss_end = program.data_end;
    // The header stays zero because the fields of `program` carry the layout. It still has to be
    // there, so that text and DATA lie behind it as they would in a real file.
    file.assign(kTosHeaderSize, 0);
    file.insert(file.end(), {0x4E, 0x75, 0x4E, 0x71});
    const std::size_t held = file_data.value_or(data.size());
    file.insert(file.end(), data.begin(), data.begin() + static_cast<std::ptrdiff_t>(held));
  }

  // The offset is not checked against the DATA size; several cases place symbols at or past the
  // end on purpose.
  void data_symbol(std::string name, std::uint32_t offset) {
    symbols.push_back({std::move(name), kDataStart + offset, 0, false, SymbolSegment::Data});
  }
  // Appends as called, without sorting or removing duplicates, so a case can pass an unordered or
  // repeated list.
  void reloc(std::uint32_t offset) { program.relocs.push_back(kDataStart + offset); }

  // Returns the whole text of `w`, including anything it held before the call. The writer stays
  // with the caller, who can set track_addresses beforehand and read line_addresses afterwards.
  std::string run(const DataWriters& writers, ListingWriter& w) const {
    // The names are worked out on every run, not in the constructor, because symbols and options
    // change between construction and run. The fixture's symbols fill both symbol arguments.
    const LabelNaming naming =
        map_symbol_names_by_address(program, options, symbols, std::nullopt, symbols, {}, {}, {});
    // The table addresses are taken here and not stored in the fixture, so a fixture can be
    // returned by value from a helper and still run correctly.
    DataSegmentInputs in{.program = program,
                         .options = options,
                         .file = file,
                         .indent = "    ",
                         .symbols = symbols,
                         .naming = naming,
                         .comments = &comments,
                         .dsp_program_starts = dsp_starts,
                         .vdi_blocks = &vdi_blocks,
                         .aes_blocks = &aes_blocks,
                         .aes_control_blocks = &aes_control_blocks,
                         .named_labels = &named_labels};
    result = emit_data_segment(w, in, writers);
    return w.text;
  }
  std::string run(const DataWriters& writers = default_data_writers()) const {
    ListingWriter w;
    return run(writers, w);
  }
};

// What the segment handed to the writers.
struct Call {
  enum Kind { Region, Text } kind;
  std::uint32_t offset;  // from DATA start
  std::uint32_t length;
  DataWidth data_width = DataWidth::Auto;
  // Holds the suffix passed to a text call. It is empty for regions and for text written without a
  // suffix, and that is how the cases tell VT-52 text from plain text.
  std::optional<std::string> comment{};
};

// Stands in for the real writers to show where the segment cut its runs and which writer it chose.
// Calls pile up over successive runs, so a case that looks at calls again after a second run needs
// a fresh Recorder.
struct Recorder {
  std::uint32_t base = kDataStart;  // DATA start: offsets count from here
  std::vector<Call> calls;
  // Starts as the real search for the next string. Cases that need a run boundary at offset 1
  // replace it with a function returning 1, so the filler byte in front is split off.
  std::function<std::size_t(std::span<const std::uint8_t>)> cut =
      default_data_writers().find_string_start;

  // The returned functions capture `this`, so the Recorder must outlive them and must not be moved
  // or copied in between; a copy's functions would still write to the original.
  DataWriters writers() {
    DataWriters d;
    d.emit_data_region = [this](ListingWriter& w, std::span<const std::uint8_t>, std::size_t start,
                                std::size_t end, std::uint32_t address, const DisOptions& o) {
      // The run is the part from start to end, so its length is the difference and not the size of
      // the span. The text writer below is given the run itself as its span.
      calls.push_back({Call::Region, address - base, static_cast<std::uint32_t>(end - start),
                       o.data_width});
      // One placeholder line per call keeps the order of runs and labels visible in the listing.
      push_listing_str(w, "REGION\n");
    };
    d.emit_text_data = [this](ListingWriter& w, std::span<const std::uint8_t> bytes,
                              std::uint32_t address, std::string_view,
                              std::optional<std::string_view> suffix) {
      calls.push_back({Call::Text, address - base, static_cast<std::uint32_t>(bytes.size()),
                       DataWidth::Auto, suffix ? std::optional<std::string>(*suffix) : std::nullopt});
      push_listing_str(w, "TEXT\n");
    };
    // Looks up `cut` when called, so a replacement set after writers() still takes effect.
    d.find_string_start = [this](std::span<const std::uint8_t> b) { return cut(b); };
    return d;
  }

  // Finds a run that starts exactly at `offset`; null means that no run began there, even if one
  // covers that byte. The pointer goes into `calls` and is invalid once another run appends to it.
  const Call* at(std::uint32_t offset) const {
    for (const auto& c : calls) {
      if (c.offset == offset) return &c;
    }
    return nullptr;
  }
};

// A final newline does not produce an extra empty line: "\n    .data\n" gives "" and "    .data".
// That keeps the indices in step with the writer's line_addresses, which several cases read with
// the same index.
std::vector<std::string> lines_of(std::string_view text) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    const auto nl = text.find('\n');
    lines.emplace_back(text.substr(0, nl));
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return lines;
}

// Counts commas, so "dc.b $80,$81" gives 2. A comma inside a quoted string or a comment would
// count too, and a fill directive gives its operand count and not its bytes; use it on plain
// number lines.
std::size_t operand_count(std::string_view line) {
  return static_cast<std::size_t>(std::count(line.begin(), line.end(), ',')) + 1;
}

// The data lines of a listing ("dc.", "ds.", "dcb." after the indent).
std::vector<std::string> data_lines(std::string_view text) {
  std::vector<std::string> out;
  for (auto& l : lines_of(text)) {
    // "    dc" takes in both dc. and dcb. lines. The match is case-sensitive, which keeps out the
    // directive "    DSEG" of dialect 22; in lower case it would begin with "    ds" and be taken
    // for data.
    if (l.starts_with("    dc") || l.starts_with("    ds")) out.push_back(l);
  }
  return out;
}

// The table groups dialect codes by the directives they share and checks both segments in both
// letter cases. The codes 0 to 24 each stand in one row, 25 in all.
TEST(DataSegment, SectionDirectivesByDialectAndCase) {
  struct Row {
    std::vector<std::uint8_t> codes;
    std::string_view data, data_lower, bss, bss_lower;
  };
  const Row rows[] = {
      {{0, 9, 10, 11, 12, 13, 14, 15, 24}, ".data", ".data", ".bss", ".bss"},
      {{1, 2, 3, 4, 5, 8, 16, 17, 18, 19, 20, 21, 23},
       "SECTION DATA", "section data", "SECTION BSS", "section bss"},
      {{6}, "CSECT data,data", "csect data,data", "CSECT bss,bss", "csect bss,bss"},
      {{7}, "SECTION DATA,data", "section data,data", "SECTION BSS,bss", "section bss,bss"},
      {{22}, "DSEG", "dseg", "BSS", "bss"},
  };
  // Counting the codes and comparing with kDialectCount makes the test fail when a dialect is
  // added without a row here.
  std::size_t covered = 0;
  for (const auto& row : rows) {
    for (const auto code : row.codes) {
      ++covered;
      const ListingDialect dialect{code};
      EXPECT_EQ(segment_directive(false, dialect, false), row.data) << int{code};
      EXPECT_EQ(segment_directive(false, dialect, true), row.data_lower) << int{code};
      EXPECT_EQ(segment_directive(true, dialect, false), row.bss) << int{code};
      EXPECT_EQ(segment_directive(true, dialect, true), row.bss_lower) << int{code};
    }
  }
  EXPECT_EQ(covered, kDialectCount);

  // The segment opens with an empty line and the indented directive.
  Fixture f(Bytes{0x80});
  f.options.dialect = ListingDialect::Lattice;
  EXPECT_TRUE(f.run().starts_with("\n    CSECT data,data\n    dc.b")) << f.run();
}

// With no DATA bytes the start is also the end, yet labels at that address are still written.
// "Alpha" comes before "zeta" because names sort by byte value. The "code" symbol has the same
// address but belongs to TEXT, so the address alone does not make a DATA label.
TEST(DataSegment, EmptyDataKeepsTheLabelsAtItsStart) {
  Fixture f(Bytes{});
  f.data_symbol("zeta", 0);
  f.data_symbol("Alpha", 0);
  f.data_symbol(".local", 0);  // never a label
  f.symbols.push_back({"code", kDataStart, 0, false, SymbolSegment::Text});
  f.data_symbol("later", 2);  // not at DATA start
  EXPECT_EQ(f.run(), "\n    .data\nAlpha:\nzeta:\n");
}

// Covers which symbols become labels and how they cut the data. The reserved name at offset 6
// neither prints nor cuts, so the second run goes from 4 to 8 in one piece. A label exactly at the
// end, offset 8, is written after the last run, while those at 9 and below DATA are dropped. The
// line break in "bad\nname" becomes U+FFFD, the bytes EF BF BD, so a name cannot split a listing
// line.
TEST(DataSegment, LabelsStandAtTheirOffsetsInByteOrder) {
  Fixture f(Bytes(8, 0x80));
  f.data_symbol("beta", 4);
  f.data_symbol("alpha", 4);
  f.data_symbol("Alpha", 4);
  f.data_symbol("_L1234", 6);  // a generated form is reserved
  f.data_symbol("at_end", 8);
  f.data_symbol("past_end", 9);
  f.data_symbol("bad\nname", 0);
  f.symbols.push_back({"below", kDataStart - 2, 0, false, SymbolSegment::Data});
  Recorder r;
  const auto lines = lines_of(f.run(r.writers()));
  const std::vector<std::string> expected = {
      "", "    .data", "bad\xEF\xBF\xBDname:", "REGION", "Alpha:", "alpha:", "beta:", "REGION",
      "at_end:"};
  EXPECT_EQ(lines, expected);
  ASSERT_EQ(r.calls.size(), 2u);
  EXPECT_EQ(r.calls[0].length, 4u) << "a run ends at the next label";
  EXPECT_EQ(r.calls[1].offset, 4u);
  EXPECT_EQ(r.calls[1].length, 4u);

  // Lower case applies to the label names as well as to directives, so "MiXed" is printed as
  // "mixed:". The recorder is reused here because only the text is checked from this point on.
  f.options.letter_case = LetterCase::Lower;
  EXPECT_NE(f.run(r.writers()).find("\nat_end:\n"), std::string::npos);
  f.data_symbol("MiXed", 2);
  EXPECT_NE(f.run(r.writers()).find("\nmixed:\n"), std::string::npos);
}

// Runs the same bytes with and without a label in front, since a label lowers what is asked of a
// string. "AB12" with its NUL is data on its own but text once labelled; "abc" with its NUL stays
// data either way.
TEST(DataSegment, TextRulesDependOnLetterDigitAndLabelCounts) {
  struct Case {
    std::string_view what;
    Bytes bytes;
    // The length includes a closing NUL but not another end byte: "Word" plus NUL gives 5, and the
    // five characters before $FF also give 5.
    std::uint32_t text_unlabelled;  // bytes written as text, 0 for data
    std::uint32_t text_labelled;
  };
  const Case cases[] = {
      {"four letters and NUL", bytes_of(std::string_view("Word\0", 5)), 5, 5},
      {"two letters, two digits and NUL", bytes_of(std::string_view("AB12\0", 5)), 0, 5},
      {"four digits and NUL", bytes_of(std::string_view("1234\0", 5)), 5, 5},
      {"three letters and NUL", bytes_of(std::string_view("abc\0", 4)), 0, 0},
      {"five non-letters and $FF", Bytes{'!', '#', '%', '&', '*', 0xFF}, 0, 5},
      {"letters, a tab and $FF", Bytes{'a', 'b', '\t', 'c', 'd', 0xFF}, 5, 5},
      {"NUL after three letters and a space", bytes_of(std::string_view("ab c\0", 5)), 5, 5},
  };
  for (const auto& c : cases) {
    for (const bool labelled : {false, true}) {
      // One byte of data in front puts the run off the DATA start.
      Bytes data{0xFF};
      data.insert(data.end(), c.bytes.begin(), c.bytes.end());
      // A non-text byte after the string, so that the string's own end byte decides its length and
      // not the end of DATA.
      data.push_back(0xFE);
      Fixture f(data);
      if (labelled) f.data_symbol("here", 1);
      Recorder r;
      // Ends the leading run after its one byte. Without this the unlabelled bytes might stay part
      // of that run, and at(1) would find no call to judge.
      r.cut = [](std::span<const std::uint8_t>) { return std::size_t{1}; };
      f.run(r.writers());
      const Call* call = r.at(1);
      ASSERT_NE(call, nullptr) << c.what;
      const std::uint32_t expected = labelled ? c.text_labelled : c.text_unlabelled;
      if (expected == 0) {
        EXPECT_EQ(call->kind, Call::Region) << c.what << " labelled " << labelled;
      } else {
        EXPECT_EQ(call->kind, Call::Text) << c.what << " labelled " << labelled;
        EXPECT_EQ(call->length, expected) << c.what << " labelled " << labelled;
      }
    }
  }
  // The start of DATA counts as labelled without a label.
  Fixture f(Bytes{'!', '#', '%', '&', '*', 0xFF});
  Recorder r;
  f.run(r.writers());
  ASSERT_FALSE(r.calls.empty());
  EXPECT_EQ(r.calls[0].kind, Call::Text);
  EXPECT_EQ(r.calls[0].length, 5u);
}

// VT-52 text takes in the escape sequence and the NUL: ESC E "Hi" NUL is 5 bytes in one call, with
// a comment describing it. A label again decides the short case, as the same 5 bytes without one
// are not treated this way. An escape that is not known does not qualify even with a label.
TEST(DataSegment, Vt52AndAlertTexts) {
  const Bytes clear_hi = {0x1B, 'E', 'H', 'i', 0x00};
  const Bytes clear_hello = {0x1B, 'E', 'H', 'e', 'l', 'l', 'o', 0x00};
  struct Case {
    std::string_view what;
    Bytes bytes;
    bool labelled;
    std::uint32_t text;  // 0: not written as VT-52 text
  };
  const Case cases[] = {
      {"labelled, clean end", clear_hi, true, 5},
      {"unlabelled with four letters", clear_hello, false, 8},
      {"unlabelled with two letters", clear_hi, false, 0},
      {"labelled, only an unknown escape", Bytes{0x1B, 'Z', 0x00}, true, 0},
  };
  for (const auto& c : cases) {
    Bytes data{0xFF};
    data.insert(data.end(), c.bytes.begin(), c.bytes.end());
    Fixture f(data);
    if (c.labelled) f.data_symbol("msg", 1);
    Recorder r;
    r.cut = [](std::span<const std::uint8_t>) { return std::size_t{1}; };
    f.run(r.writers());
    const Call* call = r.at(1);
    ASSERT_NE(call, nullptr) << c.what;
    if (c.text == 0) {
      // Only text with a comment is ruled out. The bytes may still reach either writer under the
      // plain rules, and the comment is what marks the VT-52 path.
      EXPECT_FALSE(call->kind == Call::Text && call->comment) << c.what;
    } else {
      EXPECT_EQ(call->kind, Call::Text) << c.what;
      EXPECT_EQ(call->length, c.text) << c.what;
      ASSERT_TRUE(call->comment) << c.what;
      // The suffix brings its own separator and line end, so the text writer can append it as it
      // is.
      EXPECT_TRUE(call->comment->starts_with(" ; VT52: ")) << *call->comment;
      EXPECT_TRUE(call->comment->ends_with("\n")) << *call->comment;
    }
  }
  {
    // Without VT-52 annotation the text carries no comment.
    Fixture f(clear_hi);
    f.options.annotate_vt52 = false;
    Recorder r;
    f.run(r.writers());
    ASSERT_FALSE(r.calls.empty());
    EXPECT_EQ(r.calls[0].kind, Call::Text);
    EXPECT_FALSE(r.calls[0].comment);
  }
  {
    // A GEM alert is text however few letters its parts hold.
    Bytes data{0xFF};
    // Twelve characters and the NUL make 13 bytes, which must come out as one text call, brackets
    // and bars included.
    const auto alert = bytes_of(std::string_view("[1][a|b][OK]\0", 13));
    data.insert(data.end(), alert.begin(), alert.end());
    data.push_back(0x80);
    Fixture f(data);
    Recorder r;
    r.cut = [](std::span<const std::uint8_t>) { return std::size_t{1}; };
    f.run(r.writers());
    const Call* call = r.at(1);
    ASSERT_NE(call, nullptr);
    EXPECT_EQ(call->kind, Call::Text);
    EXPECT_EQ(call->length, 13u);
  }
}

// Shows the two ways to keep a string out of the text writer: switching strings off, or asking for
// a data width of words or longs. Either way the 13 bytes go over as one run.
TEST(DataSegment, StringsOffAndWideDataGoToTheRegionWriter) {
  const Bytes data = bytes_of(std::string_view("Hello, world\0", 13));
  {
    Fixture f(data);
    f.options.strings = false;
    Recorder r;
    f.run(r.writers());
    ASSERT_EQ(r.calls.size(), 1u);
    EXPECT_EQ(r.calls[0].kind, Call::Region);
    EXPECT_EQ(r.calls[0].length, 13u);
    EXPECT_EQ(r.calls[0].data_width, DataWidth::Byte) << "plain bytes are always dc.b";
  }
  for (const auto width : {DataWidth::Word, DataWidth::Long}) {
    Fixture f(data);
    f.options.data_width = width;
    Recorder r;
    f.run(r.writers());
    ASSERT_EQ(r.calls.size(), 1u);
    EXPECT_EQ(r.calls[0].kind, Call::Region);
    // The odd length is handed over whole, although 13 is no multiple of 2 or 4. Splitting off the
    // remainder is the region writer's work, as the three-byte case below shows with one dc.w and
    // a final dc.b.
    EXPECT_EQ(r.calls[0].length, 13u);
    EXPECT_EQ(r.calls[0].data_width, width);
  }
  // With the real writers: words, and a final byte.
  Fixture f(Bytes{0x80, 0x81, 0x82});
  f.options.data_width = DataWidth::Word;
  EXPECT_EQ(data_lines(f.run()),
            (std::vector<std::string>{"    dc.w    $8081", "    dc.b    $82"}));
}

// Packed lines hold up to 16 bytes, and the count starts again at a break. With a break at 5, the
// 40 bytes split into 5, then 16, 16 and 3; a second break at 30 cuts the 25 bytes after the first
// into 16 and 9 and leaves 10.
TEST(DataSegment, DataBytesPackIntoLinesThatEndAtBreaks) {
  Bytes distinct;
  // Values 0x80 to 0xA7: no two are equal, so no fill can form, and they lie above ASCII, so they
  // are not taken for text.
  for (int i = 0; i < 40; ++i) distinct.push_back(static_cast<std::uint8_t>(0x80 + i));
  struct Case {
    bool pack;
    std::vector<std::uint32_t> breaks;  // offsets from DATA start
    std::vector<std::size_t> per_line;
  };
  const Case cases[] = {
      {true, {}, {16, 16, 8}},
      {false, {}, std::vector<std::size_t>(40, 1)},
      {true, {5}, {5, 16, 16, 3}},
      {true, {5, 30}, {5, 16, 9, 10}},
  };
  for (const auto& c : cases) {
    Fixture f(distinct);
    f.options.data_pack = c.pack;
    // Breaks are given as absolute addresses in extra_words. They end a line without adding a
    // label, so the listing has data lines alone after the directive.
    for (const auto b : c.breaks) f.options.extra_words.push_back(kDataStart + b);
    ListingWriter w;
    w.track_addresses = true;
    f.run(default_data_writers(), w);
    const auto lines = data_lines(w.text);
    ASSERT_EQ(lines.size(), c.per_line.size()) << w.text;
    std::uint32_t expected_address = kDataStart;
    std::vector<std::uint32_t> tagged;
    for (const auto& a : w.line_addresses) {
      if (a) tagged.push_back(*a);
    }
    // Equal counts show that the empty first line and the directive carry no address. After that
    // the n-th tagged address belongs to the n-th data line.
    ASSERT_EQ(tagged.size(), lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
      EXPECT_TRUE(lines[i].starts_with("    dc.b    ")) << lines[i];
      EXPECT_EQ(operand_count(lines[i]), c.per_line[i]) << lines[i];
      EXPECT_EQ(tagged[i], expected_address) << "line " << i;
      // Advances by the bytes just checked, so with a break at 5 the second line must be tagged
      // 0x10004 + 5 = 0x10009.
      expected_address += static_cast<std::uint32_t>(c.per_line[i]);
    }
  }
}

// Goes through every dialect with 20 equal bytes. Packed zeros become one fill line in each of
// them, but a run of $FF does so only where the dialect can fill with a value; elsewhere it is
// written as dc.b lines of 16 and 4. Unpacked output keeps one byte per line, whatever the value.
TEST(DataSegment, EqualRunsBecomeFillsOnlyWhenPackedAndTheDialectAllows) {
  // Dialects that can reserve zeros but not repeat another value. A new dialect of that kind has
  // to be added here, or the test expects a single fill line from it.
  const std::vector<std::uint8_t> no_value_fills = {2, 6, 9, 13, 14, 15, 22};
  for (std::uint8_t dialect = 0; dialect < kDialectCount; ++dialect) {
    const bool value_fills = std::find(no_value_fills.begin(), no_value_fills.end(), dialect) ==
                             no_value_fills.end();
    for (const std::uint8_t value : {std::uint8_t{0x00}, std::uint8_t{0xFF}}) {
      for (const bool pack : {true, false}) {
        Fixture f(Bytes(20, value));
        f.options.dialect = ListingDialect{dialect};
        f.options.data_pack = pack;
        const auto lines = data_lines(f.run());
        const auto what = fmt::format("dialect {} value {:02X} pack {}", dialect, value, pack);
        if (!pack) {
          ASSERT_EQ(lines.size(), 20u) << what;
          for (const auto& l : lines) EXPECT_TRUE(l.starts_with("    dc.b    ")) << what;
        } else if (value == 0 || value_fills) {
          ASSERT_EQ(lines.size(), 1u) << what;
          EXPECT_FALSE(lines[0].starts_with("    dc.b")) << what << ": " << lines[0];
          // The fill has to state its count, 20 in decimal, as the byte count can no longer be
          // read from the operands.
          EXPECT_NE(lines[0].find("20"), std::string::npos) << what << ": " << lines[0];
        } else {
          ASSERT_EQ(lines.size(), 2u) << what;
          EXPECT_EQ(operand_count(lines[0]), 16u) << what;
          EXPECT_EQ(operand_count(lines[1]), 4u) << what;
        }
      }
    }
  }
  // A fill stops at a break address.
  Fixture f(Bytes(40, 0));
  // Forty zeros would fit one fill; the break in the middle forces two of 20, so an address that
  // something refers to stays at the start of a line.
  f.options.extra_words.push_back(kDataStart + 20);
  EXPECT_EQ(data_lines(f.run()).size(), 2u) << f.run();
}

// A relocated long is written as dc.l with the name of its target, but only if the address is
// even, four bytes remain and no label falls inside it. Otherwise its bytes are written as
// ordinary data.
TEST(DataSegment, RelocatedLongsAreNamedWhereTheyFit) {
  // A pointer to DATA offset 8, where the symbol "table" stands.
  auto pointer_data = [] {
    Bytes d(12, 0);
    // The file holds 4 + 8 = 12. Adding the load base gives 0x1000C, which is DATA offset 8, the
    // address of "table". A reader that took the 12 as a DATA offset would miss the label.
    d[3] = static_cast<std::uint8_t>(kTextSize + 8);  // unrelocated: offset from the text start
    d[8] = 0x80;
    return d;
  };
  {
    Fixture f(pointer_data());
    f.reloc(0);
    f.data_symbol("table", 8);
    f.comments.insert_or_assign(kDataStart, "the table");
    ListingWriter w;
    w.track_addresses = true;
    const auto text = f.run(default_data_writers(), w);
    const auto lines = lines_of(text);
    ASSERT_GE(lines.size(), 3u);
    // Index 2, because the empty line and the section directive come first.
    EXPECT_TRUE(lines[2].starts_with("    dc.l    table")) << text;
    EXPECT_TRUE(lines[2].ends_with("; the table")) << text;
    ASSERT_GE(w.line_addresses.size(), 3u);
    EXPECT_EQ(w.line_addresses[2], kDataStart);
  }
  struct Case {
    std::string_view what;
    std::uint32_t reloc;
    std::optional<std::uint32_t> label;
    std::size_t size;
  };
  // Offset 1 gives the odd address 0x10005. The label at 2 would lie in the middle of the long
  // from 0 to 4, where it could not be printed. At offset 10 only two of the 12 bytes are left.
  const Case refused[] = {
      {"odd offset", 1, std::nullopt, 12},
      {"a label two bytes in", 0, 2, 12},
      {"fewer than four bytes left", 10, std::nullopt, 12},
  };
  for (const auto& c : refused) {
    Bytes d = pointer_data();
    Fixture f(Bytes(d.begin(), d.begin() + static_cast<std::ptrdiff_t>(c.size)));
    f.reloc(c.reloc);
    if (c.label) f.data_symbol("inner", *c.label);
    const auto text = f.run();
    EXPECT_EQ(text.find("dc.l"), std::string::npos) << c.what << "\n" << text;
    // Every byte is still written.
    std::size_t bytes = 0;
    // The operands can be counted as bytes because dc.l has just been ruled out and these short
    // zero runs are written as dc.b.
    for (const auto& l : data_lines(text)) bytes += operand_count(l);
    EXPECT_EQ(bytes, c.size) << c.what << "\n" << text;
  }
}

// Past the text walk the run keeps only the comments the DATA segment
// prints, those of its relocated longs: the segment writes the same lines
// from them as from every comment of the run.
TEST(DataSegment, TheCommentsKeptForTheSegmentAreThoseItPrints) {
  Bytes d(16, 0);
  d[3] = static_cast<std::uint8_t>(kTextSize + 8);  // a pointer to DATA offset 8
  d[7] = static_cast<std::uint8_t>(kTextSize + 12);
  Fixture f(d);
  // The list is neither sorted nor free of duplicates, so the selection must not rely on either.
  f.reloc(0);
  f.reloc(4);
  f.reloc(0);  // a relocation given twice
  f.reloc(3);  // odd: the segment writes no long there, its comment is kept all the same
  f.data_symbol("table", 8);
  // In TEXT, at both relocated longs, at the odd relocation, between the
  // longs and past DATA.
  for (const auto& [address, text] : std::initializer_list<std::pair<std::uint32_t, const char*>>{
           {kSegmentBase, "a system call"}, {kDataStart, "first"}, {kDataStart + 3, "odd"},
           {kDataStart + 4, "second"}, {kDataStart + 8, "not a long"}, {kDataStart + 16, "past"}}) {
    f.comments.insert_or_assign(address, text);
  }
  // Taken before the table is replaced by the kept comments, so the later run compares against the
  // output from the full set.
  const std::string whole = f.run();
  const CommentTable kept = data_segment_comments(f.comments, f.program);
  // The table is picked by relocation address within DATA, without asking whether a long can be
  // written there. That is why "odd" stays, while "not a long" at offset 8 and "past" at 16, the
  // DATA end, are dropped.
  EXPECT_EQ(kept, (CommentTable{{kDataStart, "first"}, {kDataStart + 3, "odd"}, {kDataStart + 4, "second"}}));
  f.comments = kept;
  EXPECT_EQ(f.run(), whole);
  EXPECT_NE(whole.find("; first"), std::string::npos) << whole;
  EXPECT_NE(whole.find("; second"), std::string::npos) << whole;

  // Without relocations inside DATA, nothing is kept.
  f.program.relocs = {kSegmentBase};
  EXPECT_TRUE(data_segment_comments(f.comments, f.program).empty());
}

// Guards against an endless loop: a cut of 0 means no progress, so the segment itself has to take
// at least one byte. The calls must also join up, each starting where the one before ended, until
// all 7 bytes are covered.
TEST(DataSegment, EveryOffsetMovesOnEvenWhenNothingCutsTheRun) {
  // A string the text rules refuse and a cut that finds nothing before it:
  // one byte at a time is still progress.
  const Bytes data = bytes_of(std::string_view("ab1\0xy\0", 7));
  Fixture f(data);
  Recorder r;
  r.cut = [](std::span<const std::uint8_t>) { return std::size_t{0}; };
  f.run(r.writers());
  std::uint32_t next = 0;
  for (const auto& c : r.calls) {
    EXPECT_EQ(c.offset, next);
    EXPECT_GE(c.length, 1u);
    next += c.length;
  }
  EXPECT_EQ(next, data.size());
}

// The bytes written are limited by the file and not by the header. Labels follow the announced
// size instead, so "beyond_file" at 20 is still defined for code that refers to it.
TEST(DataSegment, DataEndsWhereTheFileEnds) {
  // The header announces 32 bytes of DATA, the file holds 6.
  Bytes data(32, 0x80);
  Fixture f(data, 6);
  f.data_symbol("inside", 2);
  f.data_symbol("beyond_file", 20);
  // By the header a long at offset 4 would fit, but only bytes 4 and 5 are in the file, so no dc.l
  // may appear.
  f.reloc(4);
  Recorder r;
  const auto text = f.run(r.writers());
  std::uint32_t covered = 0;
  for (const auto& c : r.calls) covered += c.length;
  EXPECT_EQ(covered, 6u);
  EXPECT_NE(text.find("inside:"), std::string::npos);
  EXPECT_NE(text.find("beyond_file:"), std::string::npos) << "no label is lost";
  EXPECT_EQ(text.find("dc.l"), std::string::npos);
}

// The first run stops at offset 3, where the DSP program starts. With disasm_dsp off that address
// means nothing and the 10 bytes stay in one run.
TEST(DataSegment, AnEmbeddedDspProgramEndsARun) {
  Fixture f(Bytes(10, 0x80));
  f.dsp_starts = {kDataStart + 3};
  Recorder r;
  f.run(r.writers());
  ASSERT_FALSE(r.calls.empty());
  EXPECT_EQ(r.calls[0].length, 3u);
  f.options.disasm_dsp = false;
  // A second recorder, because the first one still holds the calls of the earlier run.
  Recorder off;
  f.run(off.writers());
  ASSERT_FALSE(off.calls.empty());
  EXPECT_EQ(off.calls[0].length, 10u);
}

// Stores the high byte first, as the 68000 does: 0x1234 becomes 00 00 12 34. The caller must make
// sure that four bytes exist from `at` on; the vector is not extended.
void put_be32(Bytes& d, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) d[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}

// A parameter block is written as one commented dc.l per field, and labels on field boundaries may
// stand between the lines. Anything that would cut through a field, or a block that does not fit,
// makes the segment fall back to ordinary data.
TEST(DataSegment, GemParameterBlocksKeepTheirFormWhereLabelsFallOnFields) {
  // A VDI block at DATA offset 0 and the array its relocated contrl field
  // points at, labelled "ctrl", at offset 20.
  auto vdi_data = [] {
    Bytes d(28, 0);
    // 4 + 20 = 24, and with the load base 0x10018, which is DATA offset 20. This field alone is
    // relocated, so it alone is printed as a label; the values at 8 and 12 stay numbers, with a
    // known name added in parentheses.
    put_be32(d, 0, kTextSize + 20);  // unrelocated: offset from the text start
    put_be32(d, 8, 0x1234);
    put_be32(d, 12, 0xABCDEF);
    return d;
  };
  // `size` cuts the 28 bytes short for the case in which the five fields, 20 bytes, no longer fit.
  auto vdi_fixture = [&](std::size_t size) {
    const Bytes d = vdi_data();
    Fixture f(Bytes(d.begin(), d.begin() + static_cast<std::ptrdiff_t>(size)));
    f.reloc(0);
    f.data_symbol("ctrl", 20);
    f.vdi_blocks = {kDataStart};
    // The two unrelocated values get their names from different places: 0x1234 from named_labels
    // and 0xABCDEF from an absolute symbol.
    f.named_labels[0x1234] = "named_first";
    f.symbols.push_back({"far_symbol", 0xABCDEF, 0, false, SymbolSegment::Abs});
    return f;
  };
  {
    Fixture f = vdi_fixture(28);
    // Offset 8 is the start of the third field, so the label goes between two lines and the block
    // keeps its form.
    f.data_symbol("third", 8);
    ListingWriter w;
    w.track_addresses = true;
    const auto text = f.run(default_data_writers(), w);
    EXPECT_TRUE(text.starts_with("\n    .data\n"
                                 "    dc.l    ctrl             ; contrl pointer\n"
                                 "    dc.l    $00000000        ; intin pointer\n"
                                 "third:\n"
                                 "    dc.l    $00001234        ; ptsin pointer (named_first)\n"
                                 "    dc.l    $00ABCDEF        ; intout pointer (far_symbol)\n"
                                 "    dc.l    $00000000        ; ptsout pointer\n"
                                 "ctrl:\n"))
        << text;
    const auto lines = lines_of(text);
    ASSERT_GE(w.line_addresses.size(), 5u);
    EXPECT_EQ(w.line_addresses[2], kDataStart);
    EXPECT_EQ(w.line_addresses[4], std::nullopt) << "a label line has no address";
    EXPECT_EQ(w.line_addresses[5], kDataStart + 8);
  }
  struct Case {
    std::string_view what;
    std::size_t size;
    std::optional<std::uint32_t> label;
    std::optional<std::uint32_t> reloc;
    bool vdi_on;
  };
  const Case plain[] = {
      {"a label two bytes into the block", 28, 2, std::nullopt, true},
      {"a relocated long off the fields", 28, std::nullopt, 6, true},
      {"fewer than 20 bytes left", 16, std::nullopt, std::nullopt, true},
      {"VDI annotation off", 28, std::nullopt, std::nullopt, false},
  };
  for (const auto& c : plain) {
    Fixture f = vdi_fixture(c.size);
    // With 16 bytes of DATA, "ctrl" at offset 20 would lie past the end, so the symbols go and the
    // size alone decides this case.
    if (c.size < 20) f.symbols.clear();
    if (c.label) f.data_symbol("inner", *c.label);
    if (c.reloc) f.reloc(*c.reloc);
    f.options.annotate_vdi = c.vdi_on;
    const auto text = f.run();
    EXPECT_EQ(text.find("pointer"), std::string::npos) << c.what << "\n" << text;
    std::size_t bytes = 0;
    // The relocated long at offset 0 can still be written as dc.l when the block form is refused,
    // so such a line counts as four bytes and the others by their operands.
    for (const auto& l : data_lines(text)) bytes += l.starts_with("    dc.l") ? 4 : operand_count(l);
    EXPECT_EQ(bytes, c.size) << c.what << "\n" << text;
  }

  // An AES block has six fields; a block in the VDI set is no AES block.
  Fixture aes(Bytes(24, 0));
  aes.aes_blocks = {kDataStart};
  const auto text = aes.run();
  std::vector<std::string> fields;
  // Takes what follows "; ". On a line without a comment, npos + 2 wraps to 1 and nearly the whole
  // line is taken, so the comparison below fails instead of passing quietly.
  for (const auto& l : data_lines(text)) fields.push_back(l.substr(l.find("; ") + 2));
  const std::vector<std::string> expected = {"contrl pointer", "global pointer",
                                             "intin pointer",  "intout pointer",
                                             "addrin pointer", "addrout pointer"};
  EXPECT_EQ(fields, expected) << text;
  aes.options.annotate_aes = false;
  EXPECT_EQ(aes.run().find("pointer"), std::string::npos);
}

// The array is cut into rows of four bytes, and the number in the comment rises by one per row,
// starting at 10. Bytes 4 to 7 are therefore row 11. The two bytes left over do not fill a row, so
// the case looks at the first two lines only.
TEST(DataSegment, AesControlArrayIsWrittenAsItsCountRows) {
  Fixture f(Bytes{0x00, 0x01, 0x00, 0x00, 0x02, 0x01, 0x01, 0x00, 0x80, 0x80});
  f.aes_control_blocks = {kDataStart};
  const auto lines = data_lines(f.run());
  ASSERT_GE(lines.size(), 2u) << f.run();
  EXPECT_TRUE(lines[0].starts_with("    dc.b    $00,$01,$00,$00 ; 10: ")) << lines[0];
  EXPECT_TRUE(lines[1].starts_with("    dc.b    $02,$01,$01,$00 ; 11: ")) << lines[1];
  f.options.annotate_aes = false;
  EXPECT_EQ(f.run().find("; 10: "), std::string::npos);
}

// A GEMDOS program of 12 bytes of TEXT (BRA.S over a NOP to an EXTB.L, a
// MOVE.B A0,D0 that only data decodes to, NOP, RTS) and 2 bytes of DATA,
// at DATA offset `at`, where a label will start the item.
Bytes embedded_program_data(std::size_t at, std::uint32_t text_size = 12) {
  // The result is `at` filler bytes, a 28-byte header, 12 bytes of text and 2 of DATA. `text_size`
  // changes only what the header claims, so a large value describes a program that does not fit in
  // the DATA around it.
  Bytes d(at, 0x80);
  Bytes header(28, 0);
  header[0] = 0x60;
  header[1] = 0x1A;
  put_be32(header, 2, text_size);
  put_be32(header, 6, 2);
  d.insert(d.end(), header.begin(), header.end());
  // BRA.S at text offset 0 with displacement 2 counts from the following word, so it goes to 0 + 2
  // + 2 = 4, the EXTB.L, and skips the NOP at 2.
  d.insert(d.end(), {0x60, 0x02, 0x4E, 0x71, 0x49, 0xC0, 0x10, 0x08, 0x4E, 0x71, 0x4E, 0x75,
                     0xAB, 0xCD});
  return d;
}

// An embedded program is listed with its header fields named and its text disassembled, including
// labels for branch targets and for symbols inside it. The refused cases leave the same bytes as
// plain data and must not raise the processor requirement either.
TEST(DataSegment, EmbeddedProgramListsItsHeaderAndItsText) {
  Fixture f(embedded_program_data(2));
  f.data_symbol("program", 2);
  // Past the 2 filler bytes and the header, at text offset 8: the second NOP, so the label falls
  // between two instructions.
  f.data_symbol("mid", 2 + 28 + 8);
  ListingWriter w;
  w.track_addresses = true;
  const auto text = f.run(default_data_writers(), w);
  const auto lines = lines_of(text);
  // Gives the index of the first line containing the text, or lines.size() if there is none; the
  // checks below compare against that size.
  const auto find = [&](std::string_view needle) {
    return std::find_if(lines.begin(), lines.end(), [&](const std::string& l) {
             return l.find(needle) != std::string::npos;
           }) - lines.begin();
  };
  const auto header = find("; Embedded GEMDOS executable header");
  ASSERT_LT(header, static_cast<std::ptrdiff_t>(lines.size())) << text;
  EXPECT_NE(find("; .text size (12 bytes)"), static_cast<std::ptrdiff_t>(lines.size()));
  // The branch names its target, whose label stands in front of it.
  const std::uint32_t target = kDataStart + 2 + 28 + 4;
  std::string label;
  // Asks the production code for the generated label, so the test does not depend on how such
  // names are spelled.
  write_label_ref(label, target, 0, false, std::nullopt, std::nullopt);
  const auto bra = find("    BRA.S");
  ASSERT_LT(bra, static_cast<std::ptrdiff_t>(lines.size())) << text;
  EXPECT_NE(lines[static_cast<std::size_t>(bra)].find(label), std::string::npos) << text;
  // The seven lines after the branch are compared as a block, so a label in the wrong place or an
  // extra line shows up. $1008 stays a dc.w because it is no valid instruction.
  const std::vector<std::string> rest(lines.begin() + bra + 1, lines.begin() + bra + 8);
  const std::vector<std::string> expected_rest = {
      "    NOP     ", label + ":", "    EXTB.L    D0", "    dc.w    $1008", "mid:",
      "    NOP     ",  "    RTS     "};
  EXPECT_EQ(rest, expected_rest) << text;
  // The DATA of the embedded program follows as data; nothing is lost.
  EXPECT_NE(text.find("$AB"), std::string::npos) << text;
  EXPECT_EQ(f.result.required_cpu, 2u) << "EXTB.L needs a 68020";
  EXPECT_FALSE(f.result.fpu_used);
  // Every line of the program carries its own address.
  EXPECT_EQ(w.line_addresses[static_cast<std::size_t>(bra)], kDataStart + 2 + 28);

  struct Case {
    std::string_view what;
    std::uint32_t at;
    std::uint32_t text_size;
    bool option;
  };
  // Offset 1 puts the header at an odd address. A claimed text of 0x100 = 256 bytes cannot fit
  // into the 44 bytes of DATA.
  const Case refused[] = {
      {"odd offset", 1, 12, true},
      {"sizes past DATA", 2, 0x100, true},
      {"option off", 2, 12, false},
  };
  for (const auto& c : refused) {
    Fixture g(embedded_program_data(c.at, c.text_size));
    g.data_symbol("program", c.at);
    g.options.annotate_embedded_executables = c.option;
    const auto out = g.run();
    EXPECT_EQ(out.find("Embedded GEMDOS"), std::string::npos) << c.what << "\n" << out;
    EXPECT_EQ(out.find("NOP"), std::string::npos) << c.what << "\n" << out;
    EXPECT_EQ(g.result.required_cpu, 0u) << c.what;
  }
}

// Disassembly inside an embedded program gives way to labels and relocations.
TEST(DataSegment, EmbeddedTextStopsAtLabelsAndRelocatedLongs) {
  // A label one byte into the last instruction leaves single bytes; a
  // relocated long inside the text is written as a pointer, and every byte
  // is written once.
  Bytes data = embedded_program_data(0);
  Fixture f(data);
  // The RTS covers text offsets 10 and 11, so this label stands on its second byte and the
  // instruction cannot be printed whole.
  f.data_symbol("odd", 28 + 11);
  // The long covers text offsets 4 to 7, which would otherwise be the EXTB.L and the $1008 word.
  f.reloc(28 + 4);
  const auto text = f.run();
  EXPECT_NE(text.find("odd:"), std::string::npos) << text;
  EXPECT_EQ(text.find("RTS"), std::string::npos) << text;
  EXPECT_NE(text.find("    dc.l    "), std::string::npos) << text;
  // Adds up 28 header bytes, BRA.S and NOP (4), the long (4), the second NOP (2), the split RTS
  // (2) and the DATA (2), 42 in all. A byte written twice or left out changes the sum.
  std::size_t bytes = 0;
  for (const auto& l : lines_of(text)) {
    if (l.starts_with("    dc.l")) bytes += 4;
    else if (l.starts_with("    dc.w")) bytes += 2 * operand_count(l);
    else if (l.starts_with("    dc.b")) bytes += operand_count(l);
    else if (l.starts_with("    ") && !l.starts_with("    ;") && !l.starts_with("    .")) {
      bytes += 2;  // only one-word instructions here
    }
  }
  EXPECT_EQ(bytes, data.size()) << text;
}

// Whatever the bytes, the items of a real program's DATA follow each other
// without gap or overlap and end at the DATA end.
TEST(DataSegment, CorpusProgramDataIsCoveredOnce) {
  VQ_LOAD_CORPUS(file, "hatari-tests/keymap/keytest.prg");
  auto loaded = parse_tos_program(file, kSegmentBase);
  ASSERT_TRUE(loaded.has_value());
  const TosProgram& program = *loaded;
  ASSERT_GT(program.data_size, 0u);
  for (const bool pack : {true, false}) {
    DisOptions options = default_dis_options();
    options.data_pack = pack;
    const LabelNaming naming = map_symbol_names_by_address(
        program, options, program.symbols, std::nullopt, program.symbols, {}, {}, {});
    DataSegmentInputs in{.program = program,
                         .options = options,
                         .file = file,
                         .indent = "    ",
                         .symbols = program.symbols,
                         .naming = naming};
    Recorder r;
    // The text of a real program is not 4 bytes long, so offsets have to count from its own DATA
    // start.
    r.base = program.data_start;
    ListingWriter w;
    w.track_addresses = true;
    emit_data_segment(w, in, r.writers());
    // Relocated longs are written by the segment itself, four bytes each.
    const auto lines = lines_of(w.text);
    for (std::size_t i = 0; i < lines.size(); ++i) {
      // The recording writers print only REGION and TEXT, so a dc.l line comes from the segment
      // itself. Its tracked address takes the place of the call that was not recorded.
      if (lines[i].starts_with("    dc.l") && w.line_addresses[i]) {
        r.calls.push_back({Call::Region, *w.line_addresses[i] - program.data_start, 4});
      }
    }
    // The longs were appended after the recorded calls, so the list has to be put in address order
    // before checking that each item begins where the last one ended.
    std::sort(r.calls.begin(), r.calls.end(),
              [](const Call& a, const Call& b) { return a.offset < b.offset; });
    std::uint32_t next = 0;
    for (const auto& c : r.calls) {
      ASSERT_EQ(c.offset, next);
      next += c.length;
    }
    EXPECT_EQ(next, program.data_size);
  }
}

// Runs from raw file bytes through the parser to the finished listing. The DATA bytes are $80 to
// $85, which are not text, so the expected output is a single dc.b line.
TEST(DataSegment, PipelineWritesDataAndBssAfterTheText) {
  // A GEMDOS program: text RTS, data "Hi!!" NUL-padded to 6 bytes, 8 bytes of BSS.
  Bytes file = {0x60, 0x1A};
  auto be32 = [&](std::uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) file.push_back(static_cast<std::uint8_t>(v >> s));
  };
  be32(2);  // text
  be32(6);  // data
  be32(8);  // bss
  be32(0);  // symbols
  be32(0);
  be32(0);
  file.push_back(0);
  // A nonzero flag word closes the 28-byte header and says that no relocation table follows the
  // DATA.
  file.push_back(1);  // no relocation
  file.insert(file.end(), {0x4E, 0x75, 0x80, 0x81, 0x82, 0x83, 0x84, 0x85});
  auto program = parse_tos_program(file, kSegmentBase);
  ASSERT_TRUE(program.has_value()) << program.error().message();
  RunSwitches switches;
  const auto out = build_listing(file, *program, default_dis_options(), std::nullopt, {}, {}, {},
                                 {}, switches, default_pipeline_services());
  const auto data_at = out.listing.find("\n    .data\n    dc.b    $80,$81,$82,$83,$84,$85\n");
  const auto bss_at = out.listing.find("\n    .bss\n    ds.b    8\n");
  ASSERT_NE(data_at, std::string::npos) << out.listing;
  ASSERT_NE(bss_at, std::string::npos) << out.listing;
  EXPECT_LT(data_at, bss_at);
}

// The stage appends the DATA segment and then the BSS segment to what the
// listing holds, notes the labels the lines define, and raises the run's
// processor mark to what an embedded program's instructions need (never
// lowers it).
TEST(DataAndBssStage, AppendsBothSegmentsNotesTheirLabelsAndRaisesTheProcessor) {
  struct Case {
    const char* what;
    std::uint8_t cpu_before;
    std::uint8_t cpu_after;
  };
  const Case cases[] = {
      {"68000 so far: the EXTB.L asks for a 68020", 0, 2},
      {"a 68030 so far stays", 3, 3},
  };
  // Each case starts from a new PipelineState, as the stage appends to the listing and may raise
  // the processor mark it finds there.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fixture f(embedded_program_data(2));
    f.data_symbol("program", 2);
    f.program.bss_size = 0x10;
    // The fixture has an empty BSS, so size and end are moved together to make room for "buffer"
    // at offset 4.
    f.program.bss_end = f.program.bss_start + 0x10;
    f.symbols.push_back({"buffer", f.program.bss_start + 4, 0, false, SymbolSegment::Bss});
    PipelineState st;
    st.inputs.bytes = f.file;
    // The state keeps a pointer to the fixture's program, so the fixture must live until the stage
    // has run.
    st.inputs.program = &f.program;
    st.options = f.options;
    st.listing.line_indent = "    ";
    st.listing.label_symbols = f.symbols;
    st.listing.labelling_symbols = f.symbols;
    st.listing.required_cpu = c.cpu_before;
    // Text already in the writer must remain at the front, which shows that the stage appends and
    // does not start the listing over.
    push_listing_str(st.listing.writer, "; the walked TEXT\n");
    run_pipeline_stage(PipelineStage::DataAndBssSegments, st, default_pipeline_services());
    const std::string& text = st.listing.writer.text;
    EXPECT_TRUE(text.starts_with("; the walked TEXT\n")) << text;
    const auto program_at = text.find("program");
    const auto header_at = text.find("; Embedded GEMDOS executable header");
    const auto buffer_at = text.find("buffer");
    ASSERT_NE(program_at, std::string::npos) << text;
    ASSERT_NE(header_at, std::string::npos) << text;
    ASSERT_NE(buffer_at, std::string::npos) << text;
    EXPECT_LT(program_at, buffer_at) << text;
    EXPECT_LT(header_at, buffer_at) << text;
    EXPECT_TRUE(st.listing.defined_names.contains("program"));
    EXPECT_TRUE(st.listing.defined_names.contains("buffer"));
    // The mark ends up as the higher of the old value and the 2 needed by the EXTB.L: 0 becomes 2,
    // and 3 stays 3.
    EXPECT_EQ(st.listing.required_cpu, c.cpu_after);
    EXPECT_FALSE(st.listing.fpu_used);
  }
}

}  // namespace
}  // namespace zuviz
