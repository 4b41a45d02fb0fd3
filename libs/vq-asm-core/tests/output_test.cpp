// The output stage and the entry points: the finishing of the diagnostics,
// the checks that the chosen output can hold what was assembled (the first
// failing one reported), the raw flat image, the writer each output kind
// selects, and the section images and relocation helpers the writers use.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "assembler_fixture.hpp"
#include "vq/assembler/dri.hpp"
#include "vq/assembler/elf.hpp"
#include "vq/assembler/entry_points.hpp"
#include "vq/assembler/gst.hpp"
#include "vq/assembler/hunk.hpp"
#include "vq/assembler/output.hpp"
#include "vq/assembler/section.hpp"
#include "vq/assembler/section_directives.hpp"
#include "vq/assembler/sections.hpp"

namespace vq::assembler {
namespace {

using testing::Fresh;
using Bytes = std::vector<std::uint8_t>;

// Options other than the output kind and the dialect stay as testing::fully_optimised() gives
// them. A test that needs another one, such as raw_trim_zeros or no_output, sets it on the
// returned copy.
AsmOptions with_output(AsmOutputKind kind, AsmDialect dialect = AsmDialect::Vasm) {
  AsmOptions o = testing::fully_optimised();
  o.output_kind = kind;
  o.dialect = dialect;
  return o;
}

// What the output stage makes of a state the test filled by hand.
std::expected<AsmOutput, std::vector<AsmDiagnostic>> finish(Assembler& a, const AsmOptions& options,
                                                            DiagnosticSink sink = new_diagnostic_sink(
                                                                kDefaultDiagnosticLevels)) {
  // The source text and the source map are both empty, so a diagnostic has nothing real to resolve
  // against. Tests that use this helper therefore compare byte offsets (start and end) or messages
  // rather than meaningful lines and columns.
  return finish_assembly(a, options, "t.s", sink, "", SourceMap{});
}

// A failed check puts its message after the diagnostics that were already in the sink, so the last
// entry is the one that tells why the output was refused. Success and an empty error list both
// give an empty string.
std::string last_message(const std::expected<AsmOutput, std::vector<AsmDiagnostic>>& r) {
  if (r) return {};
  return r.error().empty() ? std::string() : r.error().back().message;
}

// Kind 0 is text, 1 is data and any other value is taken as bss. The selector and the current kind
// are set together with the section, so that the emit and relocation calls that follow all agree
// on where they write.
void select(Assembler& a, std::uint8_t kind) {
  select_fixed_section(a, kind, kind == 0 ? "text" : kind == 1 ? "data" : "bss");
  a.current_section = SectionSelector::fixed();
  a.current_kind = kind;
}

// Offset and addend keep their defaults; a test that checks them sets them on the returned value.
AsmReloc named_reloc(std::string name, AsmRelocKind kind = AsmRelocKind::Abs32) {
  AsmReloc r;
  r.symbol = std::move(name);
  r.kind = kind;
  return r;
}

// The span 7 to 9 is the same for each relocation made here, so a test that checks positions must
// override it on the one it wants to recognise. In the ELF entry test below, codes 1 and 2 pick a
// fixed section's symbol, while code 3 uses the index to pick a named section.
AsmReloc section_reloc(std::uint16_t code, std::uint16_t index, AsmRelocKind kind) {
  AsmReloc r;
  r.section = {code, index, 0};
  r.kind = kind;
  r.start = 7;
  r.end = 9;
  return r;
}

TEST(OutputStage, EmptySourceGivesAnEmptyRawImage) {
  const auto out = assemble_source_full("", "t.s", with_output(AsmOutputKind::Raw));
  // The streamed text is evaluated just when the assertion fails, so error() is not read while out
  // holds a value. The same form is used throughout these tests.
  ASSERT_TRUE(out) << out.error().front().message;
  EXPECT_TRUE(out->bytes.empty());
  EXPECT_TRUE(out->diagnostics.empty());
}

// The refusal needs three things at once: the Josy dialect, the strict flag and the mnemonic
// fsincos, in any mix of upper and lower case. Each of the last three rows takes one of them away.
// A name that merely begins with the mnemonic, such as fsincosx, does not count.
TEST(OutputStage, StrictJosyRefusesFsincosSpeltExactly) {
  constexpr std::string_view kError = "Josy does not implement fsincos (--strict-dialect)";
  struct Case {
    std::string_view source;
    AsmDialect dialect;
    bool strict;
    bool refused;
    // Offsets count from 0 and the end is exclusive, while columns count from 1. In the first row
    // the tab is offset 0, the nine characters of fsincos.x cover 1 to 9, and the operands run
    // from 11 to 21, which gives start 1, end 22 and column 2. With "lab: " in front, the start
    // moves to 5 and the column to 6, and the trailing comment stays outside the span.
    std::uint32_t start = 0;  // the instruction's own span: mnemonic to last operand
    std::uint32_t end = 0;
    std::uint32_t column = 0;
  };
  const Case cases[] = {
      {"\tfsincos.x fp0,fp1:fp2\n", AsmDialect::Josy, true, true, 1, 22, 2},
      {"\tFSINCOS.X fp0,fp1:fp2\n", AsmDialect::Josy, true, true, 1, 22, 2},
      {"\tFsInCoS.x fp0,fp1:fp2\n", AsmDialect::Josy, true, true, 1, 22, 2},
      {"lab: fsincos.x fp0,fp1:fp2 ; c\n", AsmDialect::Josy, true, true, 5, 26, 6},
      {"\tfsincos.x fp0,fp1:fp2\n", AsmDialect::Josy, false, false},
      {"\tfsincos.x fp0,fp1:fp2\n", AsmDialect::Devpac3, true, false},
      {"\tfsincosx fp0\n", AsmDialect::Josy, true, false},
  };
  for (const Case& c : cases) {
    AsmOptions o = with_output(AsmOutputKind::Elf, c.dialect);
    o.strict_dialect = c.strict;
    const auto out = assemble_source_full(c.source, "t.s", o);
    // Rows that are not refused may still fail to assemble for another reason, as fsincosx might,
    // so the test counts this one message instead of asking for success.
    std::vector<AsmDiagnostic> found;
    if (!out) {
      for (const AsmDiagnostic& d : out.error()) {
        if (d.message == kError) found.push_back(d);
      }
    }
    ASSERT_EQ(found.size(), c.refused ? 1u : 0u) << c.source << " strict " << c.strict;
    if (c.refused) {
      // The error stops before the passes: it is the only one, at the
      // instruction, with its position resolved.
      EXPECT_EQ(out.error().size(), 1u);
      EXPECT_EQ(found[0].start, c.start) << c.source;
      EXPECT_EQ(found[0].end, c.end) << c.source;
      EXPECT_EQ(found[0].category, DiagnosticCategory::ParserHeuristic);
      EXPECT_EQ(found[0].line, 1u);
      EXPECT_EQ(found[0].column, c.column) << c.source;
    }
  }
}

// Text holds one byte and data two. The rounding up needs both a Madmac or Rmac dialect and an
// object output: the Vasm object and the Madmac raw image keep the odd size of 1, while the first
// two rows grow to 2.
TEST(OutputStage, MadmacAndRmacObjectsEndSectionsEven) {
  struct Case {
    AsmDialect dialect;
    AsmOutputKind kind;
    std::uint32_t text_size;
  };
  const Case cases[] = {
      {AsmDialect::Madmac, AsmOutputKind::Elf, 2},
      {AsmDialect::Rmac, AsmOutputKind::Elf, 2},
      {AsmDialect::Vasm, AsmOutputKind::Elf, 1},
      {AsmDialect::Madmac, AsmOutputKind::Raw, 1},
  };
  for (const Case& c : cases) {
    Fresh f;
    emit_byte(f.a, 0x4E);
    select(f.a, 1);
    emit_word(f.a, 0x1234);
    const auto out = finish(f.a, with_output(c.kind, c.dialect));
    if (c.kind == AsmOutputKind::Raw) {
      EXPECT_FALSE(out);  // text and data both hold content
    } else {
      ASSERT_TRUE(out) << last_message(out);
    }
    // The sizes are read from the assembler state after finishing, because the padding is applied
    // to the sections themselves and not just to the written file. That also lets the raw row be
    // checked although its output was refused.
    EXPECT_EQ(section_size(f.a.text), c.text_size) << static_cast<int>(c.dialect);
    EXPECT_EQ(section_size(f.a.data), 2u);  // already even
    if (c.text_size == 2) {
      // The pad byte is recorded as a reservation, like space from reserve_space, and not as an
      // emitted content byte.
      EXPECT_EQ(f.a.text.reservations.back(), (SectionReservation{1, 1}));
    }
  }
}

TEST(OutputStage, SuppressedReportsEndTheListWithTheirCount) {
  Fresh f;
  DiagnosticSink sink = new_diagnostic_sink(kDefaultDiagnosticLevels);
  // Each report has its own offset and its own message, so deduplication cannot shrink the list.
  // With 37 more than the store holds, 37 are dropped and counted, and the note that tells this is
  // added beyond the limit, which makes the limit plus one.
  for (std::uint32_t i = 0; i < kMaxStoredDiagnostics + 37; ++i) {
    push_diagnostic(sink, diag_warning_owned(DiagnosticCategory::ExprFallback, "t.s", i, i, fmt::format("w{}", i)));
  }
  const auto out = finish(f.a, with_output(AsmOutputKind::Raw), std::move(sink));
  ASSERT_TRUE(out);
  ASSERT_EQ(out->diagnostics.size(), kMaxStoredDiagnostics + 1);
  const AsmDiagnostic& note = out->diagnostics.back();
  EXPECT_EQ(note.message, "37 further diagnostic(s) suppressed (diagnostic limit reached)");
  EXPECT_EQ(note.severity, Severity::Warning);
  EXPECT_EQ(note.file, "");  // the position resolved against an empty map
  EXPECT_EQ(note.line, 1u);
}

// Two passes are needed because they compare different things. Before resolution the first two
// entries match on category, start and message, so three become two; after resolution the line,
// the column and the file name decide instead of the offset.
TEST(OutputStage, DiagnosticsAreDeduplicatedBeforeAndAfterResolution) {
  std::vector<AsmDiagnostic> raw{diag_warning(DiagnosticCategory::None, "a.s", 4, 5, "m"),
                                 diag_warning(DiagnosticCategory::None, "b.s", 4, 9, "m"),
                                 diag_warning(DiagnosticCategory::ExprFallback, "a.s", 4, 5, "m")};
  dedup_raw_diagnostics(raw);
  ASSERT_EQ(raw.size(), 2u);  // file and end take no part
  EXPECT_EQ(raw[1].category, DiagnosticCategory::ExprFallback);

  // Two offsets on one line and column (a CR LF pair) are one report once
  // resolved; another file is not.
  std::vector<AsmDiagnostic> resolved = raw;
  resolved.push_back(diag_warning(DiagnosticCategory::None, "a.s", 5, 5, "m"));
  // With line and column set to 1, the entry at offset 5 becomes equal to the first one at offset
  // 4. The ExprFallback entry still differs by its category, so four entries end as three, with
  // the one from c.s last.
  for (AsmDiagnostic& d : resolved) d.line = d.column = 1;
  // Passing an element of the vector to its own push_back is allowed by the standard library, even
  // if the vector has to reallocate.
  resolved.push_back(resolved[0]);
  resolved.back().file = "c.s";
  dedup_resolved_diagnostics(resolved);
  ASSERT_EQ(resolved.size(), 3u);
  EXPECT_EQ(resolved[2].file, "c.s");
}

TEST(OutputStage, RawRefusesSectionsItCannotLayFlat) {
  {
    Fresh f;
    emit_byte(f.a, 1);
    select(f.a, 1);
    emit_byte(f.a, 2);
    const std::string m = last_message(finish(f.a, with_output(AsmOutputKind::Raw)));
    EXPECT_TRUE(m.starts_with("raw flat output cannot hold overlapping sections, but 2 sections hold content (text, "
                              "data). The flat image"))
        << m;
  }
  {
    Fresh f;
    emit_byte(f.a, 1);
    // Just one section holds content here, so counting sections would find no conflict. The flag
    // alone has to carry the news that a section was opened again after another had content.
    f.a.flag_reopened_with_content = true;
    const std::string m = last_message(finish(f.a, with_output(AsmOutputKind::Raw)));
    EXPECT_TRUE(m.starts_with("raw flat output cannot hold overlapping sections, but a section directive opened a "
                              "new section while another already held content."))
        << m;
  }
}

TEST(OutputStage, RawRefusesAPcReferenceAcrossSectionsAtItsPosition) {
  Fresh f;
  // An absolute reference to a section is no reason for this refusal; the PC-relative ones are.
  // The last relocation gets a span of 20 to 24 in place of the helper's 7 to 9, so the position
  // in the error proves which relocation it was taken from.
  push_section_reloc(f.a, section_reloc(1, 0, AsmRelocKind::Abs32));
  push_section_reloc(f.a, section_reloc(1, 0, AsmRelocKind::Pc16));
  AsmReloc later = section_reloc(0, 0, AsmRelocKind::Pc8);
  later.start = 20;
  later.end = 24;
  push_section_reloc(f.a, later);
  const auto out = finish(f.a, with_output(AsmOutputKind::Raw));
  ASSERT_FALSE(out);
  const AsmDiagnostic& e = out.error().back();
  EXPECT_TRUE(e.message.starts_with("raw flat output cannot hold a PC-relative reference across sections (Pc8): "))
      << e.message;
  EXPECT_EQ(e.start, 20u);
  EXPECT_EQ(e.end, 24u);
}

TEST(OutputStage, RawNamesEveryUndefinedSymbolOnceSorted) {
  const auto message_for = [](std::vector<std::string> names) {
    Fresh f;
    for (std::string& n : names) push_section_reloc(f.a, named_reloc(std::move(n)));
    const auto out = finish(f.a, with_output(AsmOutputKind::Raw));
    // ASSERT_FALSE returns without a value, so it cannot be used in a lambda that returns a
    // string. Since EXPECT_FALSE lets the code go on, the next line has to test out again before
    // it reads error().
    EXPECT_FALSE(out);
    EXPECT_EQ(out ? 0u : out.error().size(), 1u);
    return last_message(out);
  };
  // Three relocations with two distinct names give one error that lists alpha before zeta. The
  // wording follows the number of distinct names: "symbols" here, "symbol" in the case below.
  EXPECT_TRUE(message_for({"zeta", "alpha", "zeta"})
                  .starts_with("raw flat output cannot reference undefined symbols (alpha, zeta): there is no "));
  EXPECT_TRUE(message_for({"only"}).starts_with("raw flat output cannot reference undefined symbol (only): there"));
}

TEST(OutputStage, RawImageConcatenatesSectionsWithTheirFill) {
  struct Case {
    bool table;
    std::uint8_t trim;
    Bytes image;
  };
  // Text 12 34, a 2-byte reservation, then 4 bytes of BSS; one relocation
  // to a section at text offset 0 and an image relocation at 8.
  const Case cases[] = {
      {false, 0, {0x12, 0x34, 0, 0}},
      {false, 1, {0x12, 0x34}},
      {false, 2, {0x12, 0x34, 0, 0}},
      {true, 0, {0x12, 0x34, 0, 0, 0, 0, 0, 0, 0, 0, 0, 8, 0xFF, 0xFF, 0xFF, 0xFF}},
  };
  for (const Case& c : cases) {
    Fresh f;
    emit_word(f.a, 0x1234);
    ASSERT_TRUE(reserve_space(f.a, 2));
    push_section_reloc(f.a, section_reloc(0, 0, AsmRelocKind::Abs32));
    push_image_relocation(f.a, 8);
    AsmOptions o = with_output(AsmOutputKind::Raw);
    o.raw_reloc_table = c.table;
    o.raw_trim_zeros = c.trim;
    const auto out = finish(f.a, o);
    ASSERT_TRUE(out) << last_message(out);
    EXPECT_EQ(out->bytes, c.image) << c.table << " " << int{c.trim};
  }
  // BSS alone becomes zero bytes; trimmed it is nothing.
  Fresh f;
  select(f.a, 2);
  ASSERT_TRUE(reserve_space(f.a, 5));
  EXPECT_EQ(finish(f.a, with_output(AsmOutputKind::Raw))->bytes, Bytes(5, 0));
  AsmOptions trim = with_output(AsmOutputKind::Raw);
  trim.raw_trim_zeros = 1;
  EXPECT_EQ(finish(f.a, trim)->bytes, Bytes{});
}

// Each check reports alone, and an earlier check wins over a later one.
TEST(OutputStage, ChecksRunInOrderAndTheFirstFailureWins) {
  // The value has two non-zero bytes, which is the count the message reports. Going back to text
  // afterwards keeps a later step from writing into BSS by accident.
  const auto bss_bytes = [](Assembler& a) {
    select(a, 2);
    emit_word(a, 0x0102);
    select(a, 0);
  };
  // No bytes are emitted, so the check for non-zero BSS content has nothing to find and the
  // relocation is reported on its own.
  const auto bss_reloc = [](Assembler& a) {
    select(a, 2);
    push_section_reloc(a, named_reloc("x"));
    select(a, 0);
  };
  // Setting the flag by hand stands for a section past the size limit, without filling 256 MiB.
  const auto overflow = [](Assembler& a) { a.data.overflowed = true; };
  // The message lists the named sections in the order they were opened, not sorted: .rodata comes
  // before .note.
  const auto named = [](Assembler& a) {
    ASSERT_EQ(execute_section_directive(a, true, true, ".rodata", "a", false, true, 0), std::nullopt);
    ASSERT_EQ(execute_section_directive(a, true, true, ".note", "", false, false, 0), std::nullopt);
  };
  const auto past = [](Assembler& a) { a.flag_past_4gib = true; };
  // A 16-bit absolute reference: DRI objects have no field for it.
  const auto abs16 = [](Assembler& a) {
    push_section_reloc(a, named_reloc("x", AsmRelocKind::Abs16));
    emit_word(a, 0);
  };
  using Step = void (*)(Assembler&);
  struct Case {
    std::vector<Step> setups;
    AsmOutputKind kind;
    // An empty text means that the output is expected to succeed.
    std::string_view starts;
  };
  // Rows with two setups fix the order: non-zero BSS content is reported before an overflowed
  // section, the overflow before named sections, and the end of the address space before BSS
  // content. The last row shows that running past 4 GiB does not stop an ELF object.
  const Case cases[] = {
      {{bss_bytes, overflow}, AsmOutputKind::Elf,
       "2 byte(s) of non-zero content emitted into BSS: a BSS section reserves zeroed space and holds no bytes in an "
       "object, so the data would be silently discarded. Use `ds.*` to reserve space"},
      {{bss_reloc}, AsmOutputKind::Elf, "a symbol reference was emitted into BSS: it needs a relocation"},
      {{overflow, named}, AsmOutputKind::Dri, "section `data` exceeds the maximum section size of 256 MiB. No 68k"},
      {{named}, AsmOutputKind::Dri,
       "GAS named sections require `--obj=elf` (or `--prg`, which assembles via ELF); this output format cannot "
       "hold distinct named sections and would silently drop their bytes while still emitting their symbols. Named "
       "section(s): .rodata, .note"},
      {{abs16}, AsmOutputKind::Dri, "DRI object: relocation "},
      {{abs16}, AsmOutputKind::Hunk, "hunk object: "},
      {{past, bss_bytes}, AsmOutputKind::Raw, "the image runs past the end of the 32-bit address space"},
      {{past}, AsmOutputKind::Elf, ""},
  };
  for (const Case& c : cases) {
    Fresh f;
    for (Step s : c.setups) s(f.a);
    DiagnosticSink sink = new_diagnostic_sink(kDefaultDiagnosticLevels);
    // The warning is in the sink before the checks run. A refusal must keep it and add its own
    // error behind it, so exactly two entries also prove that a second failing check was not
    // reported.
    push_diagnostic(sink, diag_warning(DiagnosticCategory::ExprFallback, "t.s", 0, 0, "kept"));
    const auto out = finish(f.a, with_output(c.kind), std::move(sink));
    if (c.starts.empty()) {
      EXPECT_TRUE(out) << last_message(out);
      continue;
    }
    ASSERT_FALSE(out) << c.starts;
    ASSERT_EQ(out.error().size(), 2u) << c.starts;
    EXPECT_EQ(out.error()[0].message, "kept");
    EXPECT_TRUE(out.error()[1].message.starts_with(c.starts)) << out.error()[1].message;
    EXPECT_EQ(out.error()[1].category, DiagnosticCategory::None);
  }
}

// Each object kind reaches its own writer: the file opens as that format
// does.
TEST(OutputStage, EachObjectKindReachesItsWriter) {
  struct Case {
    AsmOutputKind kind;
    Bytes opens;
  };
  const Case cases[] = {
      {AsmOutputKind::Dri, {0x60, 0x1A}},
      {AsmOutputKind::Aout, {0x00, 0x01, 0x01, 0x07}},
      {AsmOutputKind::Gst, {0xFB}},
      {AsmOutputKind::Purec, {0x4E, 0xFA}},
      {AsmOutputKind::Hunk, {0x00, 0x00, 0x03, 0xE7}},
  };
  for (const Case& c : cases) {
    Fresh f;
    select(f.a, 1);
    emit_long(f.a, 0x12345678);
    const auto out = finish(f.a, with_output(c.kind));
    ASSERT_TRUE(out) << static_cast<int>(c.kind) << ": " << last_message(out);
    // The comparison below builds a range from the first bytes of the file, so the file must be at
    // least that long or the iterator would pass its end.
    ASSERT_GE(out->bytes.size(), c.opens.size());
    EXPECT_EQ(Bytes(out->bytes.begin(), out->bytes.begin() + static_cast<std::ptrdiff_t>(c.opens.size())), c.opens)
        << static_cast<int>(c.kind);
  }
}

// Both the bytes in BSS and the named section would make a DRI object fail, as the ordering test
// shows, so success here proves that the checks did not run. The program flags and the bss_word
// setting still have to reach the result although no bytes do.
TEST(OutputStage, NoOutputSkipsEveryCheck) {
  Fresh f;
  select(f.a, 2);
  emit_long(f.a, 0xDEADBEEF);
  ASSERT_EQ(execute_section_directive(f.a, true, true, ".x", "", false, false, 0), std::nullopt);
  f.a.prg_flags = 0x27;
  f.a.bss_word = true;
  AsmOptions o = with_output(AsmOutputKind::Dri);
  o.no_output = 1;
  const auto out = finish(f.a, o);
  ASSERT_TRUE(out) << last_message(out);
  EXPECT_TRUE(out->bytes.empty());
  EXPECT_EQ(out->prg_flags, 0x27u);
  EXPECT_TRUE(out->bss_word);
}

TEST(OutputStage, ErrorsOfThePassesStopBeforeTheChecks) {
  Fresh f;
  // This flag makes a raw image fail its first check. A list with one entry shows that the earlier
  // error ended the work before that check could add a second.
  f.a.flag_past_4gib = true;
  DiagnosticSink sink = new_diagnostic_sink(kDefaultDiagnosticLevels);
  push_diagnostic(sink, diag_error(DiagnosticCategory::LayoutError, "t.s", 0, 0, "first"));
  const auto out = finish(f.a, with_output(AsmOutputKind::Raw), std::move(sink));
  ASSERT_FALSE(out);
  ASSERT_EQ(out.error().size(), 1u);
  EXPECT_EQ(out.error()[0].message, "first");
}

// For the Prg kind this stage also gives an ELF object, so its bytes are not yet a finished
// program.
TEST(OutputStage, ElfAndPrgGoThroughTheElfWriter) {
  for (const AsmOutputKind kind : {AsmOutputKind::Elf, AsmOutputKind::Prg}) {
    Fresh f;
    emit_word(f.a, 0x4E75);
    const auto out = finish(f.a, with_output(kind));
    ASSERT_TRUE(out) << last_message(out);
    ASSERT_GE(out->bytes.size(), 4u);
    EXPECT_EQ(Bytes(out->bytes.begin(), out->bytes.begin() + 4), (Bytes{0x7F, 'E', 'L', 'F'}));
  }
}

// The unit name drops the directory, at a slash or a backslash, and then just the last extension:
// "a\b.c.s" gives "b.c". Lattice uses a fixed name whatever the source is called. The module name
// is cut the same way but keeps its extension.
TEST(OutputStage, WriterArgumentsFollowTheDialectAndTheSourceName) {
  EXPECT_EQ(hunk_unit_name(AsmDialect::Lattice, "src/prog.s"), "IN");
  EXPECT_EQ(hunk_unit_name(AsmDialect::Vasm, "src/prog.s"), "prog");
  EXPECT_EQ(hunk_unit_name(AsmDialect::Vasm, "prog"), "prog");
  EXPECT_EQ(hunk_unit_name(AsmDialect::Vasm, "a\\b.c.s"), "b.c");
  EXPECT_EQ(object_module_name("dir\\sub/t.s"), "t.s");
  EXPECT_EQ(object_module_name("t.s"), "t.s");
  const std::pair<AsmDialect, std::uint8_t> gst[] = {{AsmDialect::Devpac1, 1}, {AsmDialect::Devpac3, 1},
                                                     {AsmDialect::Metacomco, 2}, {AsmDialect::Gstasm, 3},
                                                     {AsmDialect::Vasm, 0}};
  for (const auto& [d, v] : gst) EXPECT_EQ(gst_variant(d), v) << static_cast<int>(d);
  const std::pair<AsmDialect, std::uint8_t> dri[] = {{AsmDialect::Madmac, 2}, {AsmDialect::Alcyon, 1},
                                                     {AsmDialect::Sozobon, 1}, {AsmDialect::Josy, 1},
                                                     {AsmDialect::Rmac, 0}, {AsmDialect::Gas, 0}};
  for (const auto& [d, v] : dri) EXPECT_EQ(dri_variant(d), v) << static_cast<int>(d);
}

// Each writer gets the arguments its row names, taken from the dialect and
// the source name: the file is the one the writer makes of exactly those.
// The fixture holds what tells the arguments apart (a .L local, a label
// that is not exported, an external, labels out of name order, a comment
// and an origin for the linker flavour), so a wrong argument shows in the
// bytes.
TEST(OutputStage, EachWriterGetsTheArgumentsOfItsRow) {
  // Hunk objects hold no reference to an external name.
  const auto fill = [](Assembler& a, bool external) {
    if (external) {
      push_section_reloc(a, named_reloc("ext"));
      declare_external(a.symbols, "ext");
    }
    // One long gives four bytes, so the labels at 0 and 2 lie inside the section and aa at 4 sits
    // at its end. They are defined in the order zz, .Lx, aa, which differs from name order, so a
    // writer that sorts the other way gives other bytes.
    emit_long(a, 0);
    testing::define_label(a, "zz", 0);
    testing::define_label(a, ".Lx", 2);
    testing::define_label(a, "aa", 4);
    declare_global(a.symbols, "aa");
    a.recorded_comment = "note";
    a.recorded_org = 0x1000;
  };
  using Writer = std::function<Bytes(const Assembler&)>;
  // A writer that fails turns into an empty vector, which the check on expected.empty() in the
  // loop then catches.
  const auto bytes_of = [](auto written) { return written ? Bytes(*written) : Bytes{}; };
  const auto gst = [&](GstFlavour flavour, bool extras) -> Writer {
    // The closure outlives the call that makes it, so it copies the flavour and the flag; captured
    // by reference they would dangle.
    return [=](const Assembler& a) {
      std::optional<GstHeaderExtras> x;
      if (extras) x = GstHeaderExtras{a.recorded_comment, a.recorded_org};
      // The row is assembled as "src/prog.s", and the writer must receive the name without its
      // directory.
      return bytes_of(write_gst_object(a, a.symbols, "prog.s", flavour, std::nullopt, x));
    };
  };
  const auto dri = [&](DriFlavour flavour) -> Writer {
    return [=](const Assembler& a) { return bytes_of(write_dri_object(a, a.symbols, flavour)); };
  };
  // The closure copies the view and not the characters, so a unit name passed here must outlive
  // the table. The rows below use string literals, which do.
  const auto hunk = [&](std::string_view unit) -> Writer {
    return [=](const Assembler& a) { return bytes_of(write_hunk_object(a, a.symbols, unit)); };
  };
  const auto elf = [](bool discovery, bool drop) -> Writer {
    return [=](const Assembler& a) { return write_elf_object(a, a.symbols, discovery, drop); };
  };
  struct Case {
    AsmOutputKind kind;
    AsmDialect dialect;
    bool discovery;
    Writer expected;
  };
  const Case cases[] = {
      {AsmOutputKind::Gst, AsmDialect::Devpac2, false, gst(GstFlavour::Devpac, false)},
      {AsmOutputKind::Gst, AsmDialect::Metacomco, false, gst(GstFlavour::Metacomco, false)},
      {AsmOutputKind::Gst, AsmDialect::Gstasm, false, gst(static_cast<GstFlavour>(3), true)},
      {AsmOutputKind::Gst, AsmDialect::Vasm, false, gst(GstFlavour::Plain, false)},
      {AsmOutputKind::Dri, AsmDialect::Madmac, false, dri(DriFlavour::Madmac)},
      {AsmOutputKind::Dri, AsmDialect::Sozobon, false, dri(DriFlavour::Alcyon)},
      {AsmOutputKind::Dri, AsmDialect::Rmac, false, dri(DriFlavour::Plain)},
      {AsmOutputKind::Hunk, AsmDialect::Lattice, false, hunk("IN")},
      {AsmOutputKind::Hunk, AsmDialect::Vasm, false, hunk("prog")},
      {AsmOutputKind::Elf, AsmDialect::Gas, false, elf(false, true)},
      {AsmOutputKind::Prg, AsmDialect::Mri, false, elf(false, true)},
      {AsmOutputKind::Elf, AsmDialect::Vasm, false, elf(false, false)},
      {AsmOutputKind::Elf, AsmDialect::Vasm, true, elf(true, false)},
  };
  // Distinct files and rows are counted per output kind. Prg therefore has its own entry and may
  // equal the Gas ELF row, while the three ELF rows must all differ from one another.
  std::map<AsmOutputKind, std::set<Bytes>> distinct;
  std::map<AsmOutputKind, std::size_t> rows;
  for (const Case& c : cases) {
    Fresh f;
    fill(f.a, c.kind != AsmOutputKind::Hunk);
    AsmOptions o = with_output(c.kind, c.dialect);
    o.symbol_order_discovery = c.discovery;
    DiagnosticSink sink = new_diagnostic_sink(kDefaultDiagnosticLevels);
    const auto out = finish_assembly(f.a, o, "src/prog.s", sink, "", SourceMap{});
    ASSERT_TRUE(out) << last_message(out);
    // The expected file is made from the same state after finishing, so anything that the stage
    // changed in the sections is seen by both sides. The comparison is then about the writer's
    // arguments alone.
    const Bytes expected = c.expected(f.a);
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(out->bytes, expected) << static_cast<int>(c.kind) << " " << static_cast<int>(c.dialect);
    distinct[c.kind].insert(expected);
    ++rows[c.kind];
  }
  // Every row of a kind writes another file (ELF and PRG of one flag are
  // one file), or the comparison could not tell the arguments apart.
  EXPECT_EQ(distinct[AsmOutputKind::Gst].size(), rows[AsmOutputKind::Gst]);
  EXPECT_EQ(distinct[AsmOutputKind::Dri].size(), rows[AsmOutputKind::Dri]);
  EXPECT_EQ(distinct[AsmOutputKind::Hunk].size(), rows[AsmOutputKind::Hunk]);
  EXPECT_EQ(distinct[AsmOutputKind::Elf].size(), rows[AsmOutputKind::Elf]);
}

TEST(EntryPoints, WarningsAloneStillGiveTheBytes) {
  constexpr std::string_view kSource = "\toffset nowhere\n\ttext\n\tdc.w 1\n";
  const AsmOptions o = with_output(AsmOutputKind::Raw, AsmDialect::Devpac3);
  const auto full = assemble_source_full(kSource, "t.s", o);
  ASSERT_TRUE(full) << full.error().front().message;
  ASSERT_EQ(full->diagnostics.size(), 1u);
  EXPECT_EQ(full->diagnostics[0].severity, Severity::Warning);
  EXPECT_EQ(full->diagnostics[0].line, 1u);
  // This entry returns the bytes without the warning, so a caller who wants diagnostics on success
  // has to use assemble_source_full.
  const auto bytes = assemble_to_bytes(kSource, "t.s", o, vq::fs::MemFs::new_mem_fs());
  ASSERT_TRUE(bytes);
  EXPECT_EQ(*bytes, (Bytes{0, 1}));
}

// The entry takes no file system from its caller, so an include has nowhere to be found and ends
// as a FileIo error at the line of the directive.
TEST(EntryPoints, AFreshInMemoryFileSystemHoldsNoIncludes) {
  const auto out = assemble_source("\tinclude \"defs.s\"\n", "t.s", with_output(AsmOutputKind::Raw));
  ASSERT_FALSE(out);
  ASSERT_FALSE(out.error().empty());
  EXPECT_EQ(out.error()[0].category, DiagnosticCategory::FileIo) << out.error()[0].message;
  EXPECT_EQ(out.error()[0].line, 1u);
}

TEST(EntryPoints, AssembleSourceTextNeverResolvesPositions) {
  const CaptureRequest capture{0, 7};
  const CapturedSource out =
      assemble_source_text("\n\tdc.w (\n", "t.s", with_output(AsmOutputKind::Raw), vq::fs::MemFs::new_mem_fs(),
                           std::span(&capture, 1));
  // A checkpoint was asked for, but a source that fails to assemble gives none back.
  EXPECT_TRUE(out.checkpoints.empty());
  ASSERT_FALSE(out.diagnostics.empty());
  // The fault lies on the second line of the source, yet line and column stay 0. Resolved
  // positions count from 1, so 0 marks a diagnostic that still has just its offsets.
  for (const AsmDiagnostic& d : out.diagnostics) {
    EXPECT_EQ(d.line, 0u) << d.message;
    EXPECT_EQ(d.column, 0u) << d.message;
  }
  EXPECT_EQ(out.diagnostics[0].severity, Severity::Error);
}

TEST(EntryPoints, PreprocessReadsVasmRowsForCodesPastTheTable) {
  const vq::fs::MemFs fs = vq::fs::MemFs::new_mem_fs();
  // A '*' line is a comment in vasm's row, so its include is not followed.
  constexpr std::string_view kSource = "* include \"none.s\"\n\tnop\n";
  for (const int code : {0, 24, 200}) {
    AsmOptions o = testing::fully_optimised();
    o.dialect = static_cast<AsmDialect>(code);
    const auto out = preprocess_source(fs, kSource, "t.s", o);
    ASSERT_TRUE(out) << code << ": " << out.error().front().message;
    EXPECT_EQ(out->text, kSource);
    EXPECT_TRUE(out->included_paths.empty());
  }
  AsmOptions gas = testing::fully_optimised();
  gas.dialect = AsmDialect::Gas;
  // This is the counterpart of the loop above: an include that is followed fails when its file
  // does not exist. Success in the loop therefore means the line was not followed, not that a
  // missing file was tolerated.
  EXPECT_FALSE(preprocess_source(fs, "\t.include \"none.s\"\n", "t.s", gas));
}

// The splice-only entries splice through the caller's file system, and
// give the text even when the splice failed.
TEST(EntryPoints, SpliceOnlyEntriesGiveTheTextEvenWhenTheSpliceFails) {
  const vq::fs::MemFs fs = vq::fs::MemFs::new_mem_fs();
  ASSERT_TRUE(fs.create_dir_all("/src"));
  const std::string inner = "\tdc.w 7\n";
  ASSERT_TRUE(fs.write("/src/x.s", Bytes(inner.begin(), inner.end())));
  constexpr std::string_view kSource = "\tinclude \"x.s\"\n\tnop\n";
  const SplicedText spliced = splice_source_with_defaults(fs, kSource, "/src/main.s", {}, true);
  EXPECT_EQ(spliced.text, "\tdc.w 7\n\tnop\n");
  // The text now comes from two files, so one segment could not map all of it back to its origin.
  EXPECT_GT(spliced.source_map.segments.size(), 1u);
  // Nothing can be included from a fresh in-memory file system.
  const SplicedText missing = splice_source_in_memory(kSource, "/src/main.s", {}, true);
  EXPECT_NE(missing.text.find("\tnop"), std::string::npos) << missing.text;
  EXPECT_EQ(missing.text.find("dc.w 7"), std::string::npos);
}

// Each resolver finds a name inside its own directory, letter case and
// backslashes tolerated; the path it gives reads the file.
TEST(EntryPoints, IncludeResolversLookInTheirDirectory) {
  const vq::fs::MemFs fs = vq::fs::MemFs::new_mem_fs();
  ASSERT_TRUE(fs.create_dir_all("/inc/sys"));
  ASSERT_TRUE(fs.write("/inc/sys/defs.s", Bytes{'d'}));
  ASSERT_TRUE(fs.write("/top.s", Bytes{'t'}));
  const std::filesystem::path directory = "/inc";
  // Both fs and directory are locals declared before the resolvers, so they are still alive
  // whenever a resolver is called.
  const IncludeResolver resolvers[] = {include_dir_resolver(fs, "/inc"), include_dir_resolver_borrowed(fs, directory)};
  for (const IncludeResolver& resolve : resolvers) {
    // All three spellings lead to the same file. The leading slash in the last one is taken
    // relative to the include directory and not to the root.
    for (const std::string_view name : {"sys/defs.s", "SYS\\Defs.S", "/sys/defs.s"}) {
      const std::optional<std::filesystem::path> found = resolve(name);
      ASSERT_TRUE(found) << name;
      const auto data = fs.read(*found);
      ASSERT_TRUE(data) << name;
      EXPECT_EQ(*data, Bytes{'d'}) << name;
    }
    EXPECT_EQ(resolve("top.s"), std::nullopt);  // beside the directory, not in it
    EXPECT_EQ(resolve("sys/none.s"), std::nullopt);
    // An empty name finds nothing; it does not resolve to the directory itself.
    EXPECT_EQ(resolve(""), std::nullopt);
  }
}

TEST(EntryPoints, InstructionSizeOfVsyncIsZero) {
  const testing::Parsed p = testing::parse_line("\tvsync\n");
  EXPECT_EQ(instruction_size_for_options(p.statements.at(0), testing::fully_optimised()), 0u);
}

TEST(SectionImages, FillIsMaterialisedOnlyWhenPending) {
  AsmSection s;
  s.content = {1, 2, 3};
  const SectionImage plain = section_image_bytes(s);
  // Equal pointers prove that the image is a view of the section's own content and that nothing
  // was copied. The section must then outlive the image and stay unchanged while the image is in
  // use.
  EXPECT_EQ(plain.bytes.data(), s.content.data());
  EXPECT_TRUE(plain.owned.empty());

  AsmSection reserved;
  ASSERT_TRUE(section_reserve(reserved, 16));
  // The section has no content bytes, just 16 pending ones, so the zeros have to be written out
  // before they can be viewed.
  const SectionImage zeros = section_image_bytes(reserved);
  EXPECT_EQ(Bytes(zeros.bytes.begin(), zeros.bytes.end()), Bytes(16, 0));
}

TEST(SectionImages, GrowingASectionKeepsItsLimit) {
  AsmSection s;
  s.content = {9};
  s.pending_fill = 2;
  // Pending fill is written out before the new byte, so 9 with a fill of 2 and then 7 becomes 9,
  // 0, 0, 7. Appending without that step would put the 7 at offset 1.
  section_append_byte(s, 7);
  EXPECT_EQ(s.content, (Bytes{9, 0, 0, 7}));
  EXPECT_EQ(s.pending_fill, 0u);

  AsmSection full;
  // Fill counts towards the limit, so the section is full although it stores no bytes. The append
  // then sets the overflow flag and leaves the content alone.
  full.pending_fill = kSectionLimit;
  section_append_byte(full, 1);
  EXPECT_TRUE(full.overflowed);
  EXPECT_TRUE(full.content.empty());
  // There is room again after this, but the overflow flag stays set and still blocks the append.
  full.pending_fill = 0;
  section_append_byte(full, 1);  // nothing once overflowed
  EXPECT_TRUE(full.content.empty());

  s.reservations.push_back({1, 2});
  s.pending_fill = 3;
  // The old fill and reservations described the old content, so they are dropped with it.
  section_replace_content(s, {5, 6});
  EXPECT_EQ(s.content, (Bytes{5, 6}));
  EXPECT_EQ(s.pending_fill, 0u);
  EXPECT_TRUE(s.reservations.empty());
}

TEST(SectionImages, ElfRelocationEntriesTakeTheirSymbolsAndTypes) {
  AsmSection text;
  text.relocations.push_back(section_reloc(3, 5, AsmRelocKind::Abs32));  // named section 5 of 3
  text.relocations.push_back(section_reloc(3, 1, AsmRelocKind::Pc16));
  text.relocations.push_back(section_reloc(1, 0, AsmRelocKind::GstLink));
  AsmReloc sub = named_reloc("ext", AsmRelocKind::Sub16);
  sub.offset = 6;
  sub.addend = -2;
  text.relocations.push_back(sub);
  text.relocations.push_back(named_reloc("unknown", AsmRelocKind::Pc8));
  AsmSection data;
  data.relocations.push_back(section_reloc(2, 0, AsmRelocKind::Abs8));
  // The result holds one list of entries per section, in the order of this vector: text's five
  // come first, then data's one.
  const std::vector<const AsmSection*> sections{&text, &data};
  const std::vector<std::uint32_t> named{20, 21, 22};
  const std::unordered_map<std::string, std::uint32_t> index{{"ext", 30}};
  const auto entries = elf_reloc_entries(sections, {11, 12, 13}, named, index);
  ASSERT_EQ(entries.size(), 2u);
  using R = objfmt::ElfRela;
  // Each entry reads offset, symbol, type, addend. Index 5 is outside the three named symbols and
  // "unknown" is not in the index, so both get symbol 0. Index 1 gives 21, code 1 gives 12 and
  // "ext" gives 30. GstLink gets type 0.
  EXPECT_EQ(entries[0], (std::vector<R>{{0, 0, 1, 0}, {0, 21, 5, 0}, {0, 12, 0, 0}, {6, 30, 128, -2}, {0, 0, 6, 0}}));
  EXPECT_EQ(entries[1], (std::vector<R>{{0, 13, 3, 0}}));
}

TEST(SectionImages, RelaNamesLoseEveryLeadingDot) {
  std::vector<std::uint8_t> table{0};
  const std::uint32_t at = rela_section_name(table, "..text");
  // The name starts at the returned offset, and the final byte of the table is its zero
  // terminator, which the range leaves out.
  const std::string written(table.begin() + at, table.end() - 1);
  EXPECT_EQ(written, ".rela.text");
  EXPECT_EQ(table.back(), 0);
}

TEST(SectionImages, WriterFiltersOverSymbolsAndRelocations) {
  Fresh f;
  testing::define_label(f.a, "b", 0);
  testing::define_label(f.a, "a", 2);
  AsmSymbol common;
  common.common_size = 6;
  common.provisional = true;
  f.a.symbols.symbols["c"] = common;
  f.a.symbols.symbols["d"] = common;
  // This leaves c as the one common symbol that is still provisional. pending_commons must skip d,
  // while symbols_not_listed still returns it.
  f.a.symbols.symbols["d"].provisional = false;

  const std::vector<std::string> listed{"b"};
  std::vector<std::string_view> names;
  for (const NamedSymbol& s : symbols_not_listed(f.a.symbols, listed)) names.push_back(s.name);
  EXPECT_EQ(names, (std::vector<std::string_view>{"a", "c", "d"}));

  // The names passed here are left out of the result: x matches nothing, so c is given with its
  // size 6, and passing c itself below gives an empty list.
  const auto commons = pending_commons(f.a.symbols, {"x"});
  ASSERT_EQ(commons.size(), 1u);
  EXPECT_EQ(commons[0].name, "c");
  EXPECT_EQ(commons[0].size, 6u);
  EXPECT_TRUE(pending_commons(f.a.symbols, {"c"}).empty());

  push_section_reloc(f.a, named_reloc("c"));
  push_section_reloc(f.a, named_reloc("e", AsmRelocKind::Abs16));
  select(f.a, 2);
  push_section_reloc(f.a, named_reloc("g"));
  ASSERT_EQ(execute_section_directive(f.a, true, true, ".x", "", false, false, 0), std::nullopt);
  push_section_reloc(f.a, named_reloc("c"));
  push_section_reloc(f.a, section_reloc(0, 0, AsmRelocKind::Abs32));
  // c has an Abs32 relocation in text. e has just an Abs16 one, and the Abs32 for g sits in BSS,
  // which is not among the lists passed, so e and g remain.
  EXPECT_EQ(names_without_abs32_reloc(std::vector<std::string>{"c", "e", "g"}, f.a.text.relocations,
                                      f.a.data.relocations),
            (std::vector<std::string>{"e", "g"}));
  // Names come section by section, with text before BSS and named sections last. Repeats are kept,
  // which is why c appears twice, and the relocation to a section has no name to give.
  EXPECT_EQ(reloc_symbol_names(f.a), (std::vector<std::string_view>{"c", "e", "g", "c"}));
  EXPECT_TRUE(reloc_targets_name(f.a, "g"));
  EXPECT_FALSE(reloc_targets_name(f.a, "a"));
  const auto pc = cross_section_pc_relocs(f.a);
  EXPECT_TRUE(pc.empty());
}

TEST(SectionImages, ObjectRelocationRecordsConvert) {
  struct Case {
    ObjectRelocRecord in;
    std::optional<AsmRelocKind> kind;
    std::optional<RelocConversionError> error;
  };
  // A record without a symbol must carry section -1, -2 or -3, which become codes 0, 1 and 2: for
  // -2, -(-2) - 1 is 1. Section 0 or -4 gives error 5. With a symbol, section 0 is accepted. Types
  // 0 and 7 give error 2 with the type as its detail, while type 0x80 reports the record's last
  // field, here 9.
  const Case cases[] = {
      {{std::string("x"), 0, 4, -1, 1, 0}, AsmRelocKind::Abs32, std::nullopt},
      {{std::nullopt, -2, 4, 0, 6, 0}, AsmRelocKind::Pc8, std::nullopt},
      {{std::nullopt, -1, 0, 0, 0, 0}, std::nullopt, RelocConversionError{2, 0}},
      {{std::nullopt, -1, 0, 0, 7, 0}, std::nullopt, RelocConversionError{2, 7}},
      {{std::nullopt, -1, 0, 0, 0x80, 9}, std::nullopt, RelocConversionError{2, 9}},
      {{std::nullopt, -4, 0, 0, 1, 0}, std::nullopt, RelocConversionError{5, 0}},
      {{std::nullopt, 0, 0, 0, 1, 0}, std::nullopt, RelocConversionError{5, 0}},
  };
  for (const Case& c : cases) {
    const auto r = convert_reloc_record(c.in);
    if (c.kind) {
      ASSERT_TRUE(r);
      EXPECT_EQ(r->kind, *c.kind);
      EXPECT_EQ(r->offset, c.in.offset);
      EXPECT_EQ(r->addend, c.in.addend);
      EXPECT_EQ(r->symbol, c.in.symbol);
      if (!c.in.symbol) {
        EXPECT_EQ(r->section.code, static_cast<std::uint16_t>(-c.in.section - 1));
      }
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error(), *c.error);
    }
  }
  const ObjectRelocRecord list[] = {cases[0].in, cases[5].in, cases[1].in};
  // One bad record between two good ones fails the whole list with that record's error, so a
  // caller gets no partial result.
  const auto converted = convert_reloc_records(list);
  ASSERT_FALSE(converted);
  EXPECT_EQ(converted.error(), (RelocConversionError{5, 0}));
}

}  // namespace
}  // namespace vq::assembler
