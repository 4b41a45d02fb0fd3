// The data, reservation, section, counter and symbol directives, run
// statement by statement on a fresh state, and through the whole assembler
// where the result is the bytes of a flat image or an ELF object.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <string>
#include <vector>

#include "assembler_fixture.hpp"
#include "vq/assembler/directives.hpp"
#include "vq/assembler/encoder.hpp"
#include "vq/assembler/entry_points.hpp"
#include "vq/assembler/frontend.hpp"
#include "vq/assembler/section.hpp"
#include "vq/fs/mem/mem_fs.hpp"

namespace vq::assembler {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A source parsed whole and its statements run through the directive
// executors, outside the pass driver (labels of the statement executor
// aside: the executors read them themselves).
struct Executed {
  // Options default to a plain AsmOptions, and the dialect argument overrides whatever dialect
  // they carry. Warnings from the parser are let through; an error fails the test.
  explicit Executed(std::string source, AsmDialect dialect = AsmDialect::Devpac3, AsmOptions options = {})
      : text(std::move(source)) {
    options.dialect = dialect;
    DiagnosticSink parse_sink = new_diagnostic_sink(kDefaultDiagnosticLevels);
    statements =
        parse_source(dialect, dialect_features(dialect), text, "t.s", nullptr, MacroSnapshot{}, parse_sink).statements;
    EXPECT_FALSE(parse_sink.has_errors) << text << (parse_sink.records.empty() ? "" : parse_sink.records[0].message);
    // The assembler can be built over the source only here, once the statements exist; it replaces
    // the empty one from the member initialiser.
    a = new_assembler(fs, statements, text, "t.s", options, {});
  }
  // One pass over the statements. Sections are not reset, so first() followed by last() lays the
  // space out twice unless reset_sections_for_pass is called in between. Returning the object lets
  // calls be chained.
  Executed& pass(bool final_pass) {
    for (const AsmStatement& s : statements) execute_operation(a, s, final_pass, sink);
    return *this;
  }
  Executed& first() { return pass(false); }
  Executed& last() { return pass(true); }
  std::vector<std::string> messages() const {
    std::vector<std::string> out;
    for (const AsmDiagnostic& d : sink.records) out.push_back(d.message);
    return out;
  }
  // A missing symbol fails the test and gives a fixed value, so the caller's comparison still runs
  // without reading through a null pointer.
  std::uint32_t value(std::string_view name) const {
    const AsmSymbol* s = find_symbol(a.symbols, name);
    EXPECT_NE(s, nullptr) << name;
    return s != nullptr ? s->value : 0xDEADDEAD;
  }

  vq::fs::MemFs fs = vq::fs::MemFs::new_mem_fs();
  std::string text;
  std::vector<AsmStatement> statements;
  Assembler a = new_assembler(fs, {}, "", "t.s", testing::fully_optimised(), {});
  DiagnosticSink sink = new_diagnostic_sink(kDefaultDiagnosticLevels);
};

// The image includes reserved space as zero bytes, while the section's content holds just the
// bytes written. Tests that must tell the two apart read content.size() as well.
Bytes image_of(const AsmSection& s) {
  const SectionImage image = section_image_bytes(s);
  return Bytes(image.bytes.begin(), image.bytes.end());
}

// Assembles the source whole into a flat image, and gives either its bytes or the list of reports.
std::expected<Bytes, std::vector<AsmDiagnostic>> raw(std::string_view source, AsmDialect dialect) {
  AsmOptions o = testing::fully_optimised();
  o.dialect = dialect;
  o.output_kind = AsmOutputKind::Raw;
  return assemble_source(source, "t.s", o);
}

// The bound is inclusive: $1000000 longs are 4 * $1000000 = $4000000 bytes and pass, one long more
// is refused. A refused directive reserves nothing, and a count of -1 is refused as too large.
TEST(DataDirectives, ReservationsStopAtSixtyFourMebibytes) {
  struct Case {
    std::string_view source;
    AsmDialect dialect;
    std::uint32_t reserved;
    std::string_view error;
  };
  const Case cases[] = {
      {"\tds.l $1000000\n", AsmDialect::Devpac3, 0x4000000, ""},
      {"\tds.l $1000001\n", AsmDialect::Devpac3, 0, "DS reservation too large"},
      {"\tds.l $40000000\n", AsmDialect::Devpac3, 0, "DS reservation too large"},  // 2^32 bytes: no wrap to 0
      {"\tdcb.l $1000001\n", AsmDialect::Devpac3, 0, "DCB count too large"},
      {"\tcomline 16\n", AsmDialect::Alcyon, 16, ""},
      {"\tcomline -1\n", AsmDialect::Alcyon, 0, "COMLINE reservation too large"},
  };
  for (const Case& c : cases) {
    Executed r{std::string(c.source), c.dialect};
    r.first();
    EXPECT_EQ(section_size(r.a.text), c.reserved) << c.source;
    if (c.error.empty()) {
      EXPECT_TRUE(r.messages().empty()) << c.source << r.messages().front();
    } else {
      ASSERT_EQ(r.messages(), std::vector<std::string>{std::string(c.error)}) << c.source;
      // The size limit is reported as a layout error for DS, DCB and COMLINE alike, whatever the
      // wording.
      EXPECT_EQ(r.sink.records[0].category, DiagnosticCategory::LayoutError);
    }
  }
}

// Without a value the block is filled with zeros, or with $FF in Seka. A value is cut to the
// element size, so $1234 as a byte gives $34. A zero block in BSS is reserved and writes no
// content.
TEST(DataDirectives, ConstantBlocksEmitTheirValueOrReserve) {
  struct Case {
    std::string_view source;
    AsmDialect dialect;
    Bytes image;
    std::uint32_t content;  // bytes materialised; the rest is reserved
  };
  const Case cases[] = {
      {"\tdcb.w 3\n", AsmDialect::Devpac3, Bytes(6, 0), 6},
      {"\tdcb.w 3\n", AsmDialect::Seka, Bytes(6, 0xFF), 6},
      {"\tdcb.b 2,$1234\n", AsmDialect::Devpac3, {0x34, 0x34}, 2},
      {"\tdcb.l 1,-2\n", AsmDialect::Devpac3, {0xFF, 0xFF, 0xFF, 0xFE}, 4},
      {"\tbss\n\tdcb.b 5,0\n", AsmDialect::Devpac3, Bytes(5, 0), 0},
      {"\tdcb.d 2,1.0\n", AsmDialect::Devpac3, {0x3F, 0xF0, 0, 0, 0, 0, 0, 0, 0x3F, 0xF0, 0, 0, 0, 0, 0, 0}, 16},
  };
  for (const Case& c : cases) {
    Executed r{std::string(c.source), c.dialect};
    r.last();
    EXPECT_TRUE(r.messages().empty()) << c.source << r.messages().front();
    // The current section is read, not text, because the BSS case has switched away from it.
    const AsmSection& s = current_section_ref(r.a);
    EXPECT_EQ(image_of(s), c.image) << c.source;
    // The image alone cannot tell written zeros from reserved ones; the content size can.
    EXPECT_EQ(s.content.size(), c.content) << c.source;
  }
}

TEST(DataDirectives, FillClampsItsSizeAndReservesOutsideTheFinalPass) {
  struct Case {
    std::string_view source;
    Bytes image;
  };
  // The element size is held between 1 and 4: a size of 9 writes the value 1 as four bytes. Values
  // are written high byte first and cut to the size, so 0x1FF in one byte is 0xFF.
  const Case cases[] = {
      {"\t.fill 2,3,0x123456\n", {0x12, 0x34, 0x56, 0x12, 0x34, 0x56}},
      {"\t.fill 1,9,1\n", {0, 0, 0, 1}},
      {"\t.fill 2,-5,0x1FF\n", {0xFF, 0xFF}},  // below 2 is one byte, however negative
      {"\t.fill 1,2,-1\n", {0xFF, 0xFF}},
      {"\t.fill 0,4,7\n", {}},
  };
  for (const Case& c : cases) {
    Executed r{std::string(c.source), AsmDialect::Gas};
    r.first();
    EXPECT_EQ(r.a.text.content.size(), 0u) << c.source;  // reserved only
    EXPECT_EQ(section_size(r.a.text), c.image.size()) << c.source;
    // The first pass has already reserved the block. Without this reset the final pass would add
    // its bytes behind that space and the image would come out twice as long.
    reset_sections_for_pass(r.a);
    r.last();
    EXPECT_EQ(image_of(r.a.text), c.image) << c.source;
    EXPECT_TRUE(r.messages().empty()) << c.source;
  }
  Executed bad{"\t.fill 2,undefined_size,undefined_value\n", AsmDialect::Gas};
  // In the first pass an operand may still be a name defined further down, so nothing is reported;
  // the final pass reports both operands.
  bad.first();
  EXPECT_TRUE(bad.messages().empty());
  bad.last();
  EXPECT_EQ(bad.messages(), (std::vector<std::string>{".fill size_bytes must be a constant expression",
                                                      ".fill val must be a constant expression"}));
  EXPECT_EQ(image_of(bad.a.text), Bytes(2 * 2, 0)) << "fallback size 1, value 0: reserved twice over both passes";
  // $1000001 elements of 4 bytes exceed the same 64 MiB bound as DS does.
  Executed huge{"\t.fill $1000001,4,1\n", AsmDialect::Gas};
  huge.last();
  EXPECT_EQ(huge.messages(), std::vector<std::string>{".fill reservation too large"});
}

TEST(DataDirectives, InitItemsRepeatEachValueAfterAligning) {
  // The byte 1 leaves an odd address, so one zero is added first. Then #2 writes the word $0102
  // twice, $03.b writes a single byte, and #0 writes its 7 no times at all, which makes seven
  // bytes.
  Executed r{"\tdc.b 1\n\tinit #2,$0102,$03.b,#0,7\n", AsmDialect::Madmac};
  r.last();
  ASSERT_TRUE(r.messages().empty()) << r.messages().front();
  EXPECT_EQ(image_of(r.a.text), (Bytes{1, 0, 1, 2, 1, 2, 3}));
}

TEST(DataDirectives, LocalCommonLandsInBssAndLeavesTheSectionSelected) {
  Executed r{"\t.data\n\t.word 1\n\t.lcomm buf,16\n\t.word 2\n", AsmDialect::Gas};
  r.last();
  ASSERT_TRUE(r.messages().empty()) << r.messages().front();
  // Kind 1 is the data section, still selected after .lcomm; the second .word therefore directly
  // follows the first one there.
  EXPECT_EQ(r.a.current_kind, 1);
  EXPECT_EQ(image_of(r.a.data), (Bytes{0, 1, 0, 2}));
  EXPECT_EQ(section_size(r.a.bss), 16u);
  const AsmSymbol* buf = find_symbol(r.a.symbols, "buf");
  ASSERT_NE(buf, nullptr);
  EXPECT_EQ(buf->section.tag, SymbolSection::kBss);
  EXPECT_EQ(buf->common_size, 16u);

  Executed madmac{"\t.lcomm buf,16\n\t.comm cb,8\n", AsmDialect::Madmac};
  madmac.last();
  EXPECT_EQ(section_size(madmac.a.bss), 0u);  // a label of the size, no space
  EXPECT_EQ(madmac.value("buf"), 16u);
  ASSERT_NE(find_symbol(madmac.a.symbols, "cb"), nullptr);
  EXPECT_TRUE(find_symbol(madmac.a.symbols, "cb")->common_flag);

  // One byte above 0x4000000 is refused for a common block too.
  Executed big{"\t.comm huge,0x4000001\n", AsmDialect::Gas};
  big.last();
  EXPECT_EQ(big.messages(), std::vector<std::string>{".comm reservation too large"});
}

TEST(DataDirectives, StringVariablesExpandInsideDc) {
  // The string is put in place of the name in the operand list, so the line is assembled as dc.b
  // 1,2,$10,3.
  Executed r{"num\tsetstr \"1,2,$10\"\n\tdc.b num,3\n", AsmDialect::Easyrider};
  r.last();
  ASSERT_TRUE(r.messages().empty()) << r.messages().front();
  EXPECT_EQ(image_of(r.a.text), (Bytes{1, 2, 0x10, 3}));
}

// In current_kind, 0 stands for text, 1 for data and 2 for BSS. named counts the entries in
// named_sections, which the standard names do not add to.
TEST(SectionDirectives, SelectionFollowsTheDialect) {
  struct Case {
    std::string_view source;
    AsmDialect dialect;
    AsmOutputKind kind;
    std::uint8_t current_kind;
    std::size_t named;
  };
  // The flags choose the kind of a named section: with "aw" .rodata is treated as data, with "a"
  // as text. For pushsection the type word decides, and the unknown word "nothing" gives text.
  const Case cases[] = {
      {"\t.section .bss\n", AsmDialect::Devpac3, AsmOutputKind::Elf, 2, 0},
      {"\t.section .data\n", AsmDialect::Gas, AsmOutputKind::Elf, 1, 0},  // .data is the data section itself
      {"\t.section .rodata,\"aw\"\n", AsmDialect::Gas, AsmOutputKind::Elf, 1, 1},
      {"\t.section .rodata,\"a\"\n", AsmDialect::Gas, AsmOutputKind::Elf, 0, 1},
      {"\tpushsection weird,nothing\n", AsmDialect::Devpac3, AsmOutputKind::Elf, 0, 0},
      {"\tpushsection weird,data\n", AsmDialect::Devpac3, AsmOutputKind::Elf, 1, 0},
      {"\tdata\n\tsection 14\n", AsmDialect::Alcyon, AsmOutputKind::Elf, 1, 0},
  };
  for (const Case& c : cases) {
    AsmOptions o = testing::fully_optimised();
    o.output_kind = c.kind;
    Executed r{std::string(c.source), c.dialect, o};
    r.first();
    EXPECT_TRUE(r.messages().empty()) << c.source << r.messages().front();
    EXPECT_EQ(r.a.current_kind, c.current_kind) << c.source;
    EXPECT_EQ(r.a.named_sections.size(), c.named) << c.source;
  }
}

TEST(SectionDirectives, NumberedSectionsOnlyUpToTwoHundredFiftyFive) {
  // The parser of alcyon turns SECTION n into a fixed section itself; the
  // executor holds the same rule for the statement it is given. 300 is no
  // section number: a name without a type word, which selects text.
  for (const auto& [name, kind, named] : {std::tuple{"14", 1, 0u}, std::tuple{"+15", 2, 0u}, std::tuple{"3", 0, 0u},
                                          std::tuple{"300", 0, 0u}}) {
    AsmOptions o = testing::fully_optimised();
    o.dialect = AsmDialect::Alcyon;
    vq::fs::MemFs fs = vq::fs::MemFs::new_mem_fs();
    Assembler a = new_assembler(fs, {}, "", "t.s", o, {});
    AsmStatement s(StatementKindCode::NamedSection, 0, 1);
    NamedSectionPayload p;
    p.name = name;
    s.payload = std::move(p);
    DiagnosticSink sink = new_diagnostic_sink(kDefaultDiagnosticLevels);
    execute_operation(a, s, false, sink);
    EXPECT_EQ(a.current_kind, kind) << name;
    // None of these adds a named section, not even 300, which is taken as a name.
    EXPECT_EQ(a.named_sections.size(), named) << name;
  }
}

TEST(SectionDirectives, PopSectionRestoresAndRefusesAnEmptyStack) {
  // The three pushes save text, data and BSS. The first three pops bring back BSS, data and text
  // in that order, and the fourth finds the stack empty and leaves text selected.
  Executed r{"\tpushsection\n\tdata\n\tpushsection\n\tbss\n\tpushsection\n\tpopsection\n\tpopsection\n\tpopsection\n"
        "\tpopsection\n"};
  r.first();
  ASSERT_EQ(r.messages(), std::vector<std::string>{"popsection with empty section stack"});
  EXPECT_EQ(r.sink.records[0].category, DiagnosticCategory::DirectiveDropped);
  EXPECT_EQ(r.a.current_kind, 0);  // the first push's text
}

TEST(SectionDirectives, StructureCountersMoveTheirWay) {
  // FO counts down and gives the label the value after the step: 0 - 2 * 2 = -4. The symbol __FO
  // follows the counter at index 2.
  Executed fo{"\tsetfo 0\nx\tfo.w 2\n"};
  fo.first();
  EXPECT_EQ(static_cast<std::int32_t>(fo.value("x")), -4);
  EXPECT_EQ(fo.a.structure_counters[2], -4);
  EXPECT_EQ(static_cast<std::int32_t>(fo.value("__FO")), -4);

  // RS counts up and gives the label the value before the step: y is 10, and __RS then stands at
  // 10 + 3 * 4 = 22.
  Executed rs{"\trsset 10\ny\trs.l 3\n"};
  rs.first();
  EXPECT_EQ(rs.value("y"), 10u);
  EXPECT_EQ(rs.value("__RS"), 22u);
  EXPECT_TRUE(rs.a.rs_names.contains("y"));

  // RSEVEN rounds an odd counter up by one and leaves an even one alone: 23 becomes 24, 22 stays.
  for (const auto& [start, after] : {std::pair{22, 22}, std::pair{23, 24}}) {
    Executed even{fmt::format("\trsset {}\n\trseven\n", start)};
    even.first();
    EXPECT_EQ(even.a.structure_counters[0], after);
  }
  Executed reset{"\trsset 5\n\trsreset\n"};
  reset.first();
  EXPECT_EQ(reset.value("__RS"), 0u);
}

TEST(SectionDirectives, RorgPadsForwardOnly) {
  struct Case {
    std::string_view source;
    Bytes image;
    std::string_view error;
  };
  // The target counts from the start of the section. After one word the position is 2, so RORG 2
  // adds nothing, RORG 5 adds three zeros and RORG 4,$AA two fill bytes. A target behind the
  // position is refused and the image stays as it was.
  const Case cases[] = {
      {"\tdc.w 1\n\trorg 2\n", {0, 1}, ""},
      {"\tdc.w 1\n\trorg 5\n", {0, 1, 0, 0, 0}, ""},
      {"\tdc.w 1\n\trorg 4,$AA\n", {0, 1, 0xAA, 0xAA}, ""},
      {"\tdc.w 1\n\trorg 1\n", {0, 1}, "rorg: target offset behind current section PC"},
      {"\trorg $4000001,1\n", {}, "RORG fill too large"},
  };
  for (const Case& c : cases) {
    Executed r{std::string(c.source)};
    r.last();
    EXPECT_EQ(image_of(r.a.text), c.image) << c.source;
    if (c.error.empty()) {
      EXPECT_TRUE(r.messages().empty()) << c.source;
    } else {
      EXPECT_EQ(r.messages(), std::vector<std::string>{std::string(c.error)}) << c.source;
      // The two errors are told apart by spelling, as starts_with minds case: "RORG" opens the
      // size error, "rorg:" the dropped directive.
      EXPECT_EQ(r.sink.records[0].category, c.error.starts_with("RORG") ? DiagnosticCategory::LayoutError
                                                                          : DiagnosticCategory::DirectiveDropped);
    }
  }
}

TEST(SectionDirectives, OffsetFileAndLineRecords) {
  // FILE without a number takes the next one even when the name repeats, so "a.s" is entered as 1
  // and 2; a number given in the source, like 7, is used as it is.
  Executed r{"\toffset 8\n\tfile \"a.s\"\n\tfile \"a.s\"\n\tfile 7,\"b.s\"\n"};
  r.first();
  EXPECT_TRUE(r.a.offset_block.active);
  EXPECT_EQ(r.a.offset_block.counter, 8u);
  // The list must hold something before element 0 is read, so an empty one stops the test here.
  ASSERT_FALSE(r.a.exec.first_pass_records.empty());
  EXPECT_EQ(r.a.exec.first_pass_records[0].kind, pass_record::kOffsetStart);
  EXPECT_EQ(r.a.exec.first_pass_records[0].value, 8);
  EXPECT_EQ(r.a.file_names, (std::map<std::uint32_t, std::string>{{1, "a.s"}, {2, "a.s"}, {7, "b.s"}}));
}

TEST(SymbolDirectives, EquatesAndRedefinitions) {
  struct Case {
    std::string_view source;
    std::uint32_t x;
    std::vector<std::string> messages;
  };
  // .equ may repeat the same value; a different one is reported and the first value is kept. .set
  // may change the value freely.
  const Case cases[] = {
      {"\t.equ x,1\n\t.equ x,1\n", 1, {}},
      {"\t.equ x,1\n\t.equ x,2\n", 1, {"symbol 'x' already defined"}},
      {"\t.set x,1\n\t.set x,2\n", 2, {}},
  };
  for (const Case& c : cases) {
    Executed r{std::string(c.source), AsmDialect::Gas};
    r.first();
    EXPECT_EQ(r.value("x"), c.x) << c.source;
    EXPECT_EQ(r.messages(), c.messages) << c.source;
    for (const AsmDiagnostic& d : r.sink.records) EXPECT_EQ(d.category, DiagnosticCategory::SymbolRedef);
  }
  // A forward equate resolves by the final pass; none is left unresolved.
  Executed forward{"\t.equ a,b\n\t.equ b,5\n", AsmDialect::Gas};
  // The first pass meets a before b and leaves it open without a report. By the end of that pass b
  // is 5, and the final pass takes it over.
  forward.first();
  forward.last();
  EXPECT_EQ(forward.value("a"), 5u);
  EXPECT_TRUE(forward.messages().empty()) << forward.messages().front();
  Executed never{"\t.equ a,nowhere\n", AsmDialect::Gas};
  // An equate that cannot be settled is reported in the final pass, once.
  never.last();
  EXPECT_EQ(never.messages(), std::vector<std::string>{"cannot resolve equate"});
}

// An equate on a name defined nowhere, itself included, stays unresolved
// through every pass of a whole assembly: the final pass, which takes such a
// name for an import, reports it as such and defines nothing, so the layout
// it reproduces is that of the first pass. An equate on a declared import
// is no such case.
TEST(SymbolDirectives, EquatesOnNamesDefinedNowhereAreReportedNotDefined) {
  struct Case {
    const char* source;
    std::size_t unresolved;  // "cannot resolve equate" reports
  };
  // A name that refers to itself gives one report, while two that refer to each other give one
  // report each. The last source names a declared import, so it gives none.
  const Case cases[] = {
      {"c equ c+1\n", 1},
      {" nop\nc equ c+1\n dc.w c\n", 1},
      {"c set c+1\n", 1},
      {"x equ y+1\n", 1},
      {"a equ b\nb equ a\n", 2},
      {" xref e\nx equ e+4\n dc.l x\n", 0},
  };
  for (const AsmDialect dialect : {AsmDialect::Devpac3, AsmDialect::Gas}) {
    for (const std::uint8_t level : {std::uint8_t{1}, std::uint8_t{2}}) {
      for (const Case& c : cases) {
        // The {:?} form prints the source with its line feeds and tabs escaped, which keeps the
        // trace on one line.
        SCOPED_TRACE(fmt::format("{} level {} {:?}", static_cast<int>(dialect), level, c.source));
        AsmOptions o;
        o.dialect = dialect;
        o.levels[static_cast<std::size_t>(DiagnosticCategory::UndefinedEquate)] = level;
        const AsmOutputResult r = assemble_source_full(c.source, "t.s", o);
        // With the level at 1 the reports come with the output, at 2 they come in place of it;
        // both must hold the same messages.
        const std::vector<AsmDiagnostic>& reported = r ? r->diagnostics : r.error();
        std::vector<std::string> messages;
        for (const AsmDiagnostic& d : reported) messages.push_back(d.message);
        // This vector constructor makes c.unresolved copies of the message, and none when the
        // number is 0.
        EXPECT_EQ(messages, std::vector<std::string>(c.unresolved, "cannot resolve equate"));
        // Reported at its level: a warning leaves the object, an error none.
        EXPECT_EQ(r.has_value(), level == 1 || c.unresolved == 0);
        for (const AsmDiagnostic& d : reported) EXPECT_EQ(d.category, DiagnosticCategory::UndefinedEquate);
      }
    }
  }
}

// An equate on a label that a global declaration names and that is defined
// further down settles as other forward equates do: the first pass leaves the
// value open, the layout knows it, and the final pass gives the same one, in
// each dialect's spelling of the declaration. The image holds the equate's
// value, so a value taken from the declaration alone (as an import at 0)
// shows too.
TEST(SymbolDirectives, EquatesOnGlobalLabelsDefinedFurtherDownSettle) {
  struct Case {
    AsmDialect dialect;
    const char* source;
  };
  const Case cases[] = {
      {AsmDialect::Devpac3, "\txdef g\nx equ g+1\n\tdc.w x\n\tnop\ng:\tdc.w 0\n"},
      {AsmDialect::Mri, "\txdef g\nx equ g+1\n\tdc.w x\n\tnop\ng:\tdc.w 0\n"},
      {AsmDialect::Vasm, "\txdef g\nx equ g+1\n\tdc.w x\n\tnop\ng:\tdc.w 0\n"},
      {AsmDialect::Lattice, "\txdef g\nx equ g+1\n\tdc.w x\n\tnop\ng:\tdc.w 0\n"},
      {AsmDialect::Gas, "\t.globl g\n\t.equ x,g+1\n\t.word x\n\tnop\ng:\t.word 0\n"},
      {AsmDialect::Gas, "\t.global g\nx = g+1\n\t.word x\n\tnop\ng:\t.word 0\n"},
      {AsmDialect::Madmac, "\t.globl g\nx equ g+1\n\tdc.w x\n\tnop\ng:\tdc.w 0\n"},
      {AsmDialect::Rmac, "\t.globl g\nx equ g+1\n\tdc.w x\n\tnop\ng:\tdc.w 0\n"},
      {AsmDialect::Purec, "\tglobl g\nx equ g+1\n\tdc.w x\n\tnop\ng:\tdc.w 0\n"},
      {AsmDialect::Purec, "\texport g\nx equ g+1\n\tdc.w x\n\tnop\ng:\tdc.w 0\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("{} {:?}", static_cast<int>(c.dialect), c.source));
    AsmOptions o;
    o.dialect = c.dialect;
    o.output_kind = AsmOutputKind::Raw;
    const AsmOutputResult r = assemble_source_full(c.source, "t.s", o);
    std::vector<std::string> messages;
    for (const AsmDiagnostic& d : r ? r->diagnostics : r.error()) messages.push_back(d.message);
    // The messages are compared before the result is asserted, so a failing case shows what was
    // reported and not merely that no output came.
    EXPECT_EQ(messages, std::vector<std::string>{});
    ASSERT_TRUE(r);
    // g at 4: the equate is 5, and the word in front of g holds it.
    EXPECT_EQ(r->bytes, (Bytes{0x00, 0x05, 0x4E, 0x71, 0x00, 0x00}));
  }
}

// The two spellings name one alias: the second EQUR turns the value of both entries to 4, which is
// d4, yet each spelling keeps its own entry in the list.
TEST(SymbolDirectives, RegisterAliasesKeepTheirSpelling) {
  Executed r{"R:\tequr d3\nr:\tequr d4\n", AsmDialect::Devpac3};
  r.first();
  EXPECT_EQ(r.a.equr_list, (std::vector<std::pair<std::string, std::uint8_t>>{{"R", 4}, {"r", 4}}));
  EXPECT_EQ(r.value("r"), 4u);

  // An EQU whose name differs from the alias in case alone removes the alias and defines a plain
  // symbol in its place.
  Executed drop{"D0x:\tequr d2\nd0x\tequ 5\n", AsmDialect::Devpac3};
  drop.first();
  EXPECT_TRUE(drop.a.equr_list.empty());
  EXPECT_EQ(drop.value("d0x"), 5u);
  // A register's own name as the alias, then as an equate.
  Executed reg{"D0:\tequr d2\nd0\tequ 5\n", AsmDialect::Devpac3};
  reg.first();
  EXPECT_TRUE(reg.messages().empty()) << reg.messages().front();
  EXPECT_TRUE(reg.a.equr_list.empty());
  EXPECT_EQ(reg.value("d0"), 5u);
}

TEST(SymbolDirectives, AttributesAndSizes) {
  Executed r{"\t.globl g\n\t.size g,12\n\t.size h,undefined\n\t.hidden g\n\t.weak w\n", AsmDialect::Gas};
  r.first();
  const AsmSymbol* g = find_symbol(r.a.symbols, "g");
  ASSERT_NE(g, nullptr);
  EXPECT_TRUE(g->global);
  EXPECT_EQ(g->explicit_size, 12u);
  EXPECT_TRUE(g->hidden);
  const AsmSymbol* h = find_symbol(r.a.symbols, "h");
  // With an undefined operand no size may be stored. Whether the directive creates the symbol h is
  // left open, hence the null check.
  EXPECT_TRUE(h == nullptr || !h->explicit_size);
  ASSERT_NE(find_symbol(r.a.symbols, "w"), nullptr);
  EXPECT_TRUE(find_symbol(r.a.symbols, "w")->weak);
}

TEST(SymbolDirectives, SetstrWithoutANameStoresNothing) {
  Executed r{"\tsetstr \"abc\"\n", AsmDialect::Easyrider};
  r.first();
  ASSERT_NE(r.a.exec.setstr, nullptr);
  // The string tables are reached through the guard, which has to stay alive while they are read.
  SetstrGuard guard = lock_setstr_state(*r.a.exec.setstr);
  EXPECT_TRUE(guard.tables().strings.empty());
}

// Through the whole assembler: the flat image of data-only sources, and the
// output stage's even sections of madmac and its BSS check.
TEST(AssembledData, RawImagesOfDataDirectives) {
  struct Case {
    std::string_view source;
    AsmDialect dialect;
    Bytes image;
  };
  const Case cases[] = {
      {"\tdc.b 1\n", AsmDialect::Madmac, {1}},
      {"\tdc.w 1,2\n\tds.b 3\n\tdc.b 9\n", AsmDialect::Devpac3, {0, 1, 0, 2, 0, 0, 0, 9}},
      {"\t.fill 2,3,0x123456\n", AsmDialect::Gas, {0x12, 0x34, 0x56, 0x12, 0x34, 0x56}},
      {"\tdcb.w 2\n", AsmDialect::Seka, {0xFF, 0xFF, 0xFF, 0xFF}},
      // The forward equate is settled by the definition replay: no pass
      // leaves it unresolved.
      {"a\tequ b\nb\tequ 5\n\tdc.w a\n", AsmDialect::Devpac3, {0, 5}},
      // Each floating-point DCB element is emitted as DC of its size emits
      // it, and the label after the block lies where the layout put it.
      {"\tdcb.d 2,1.0\nlab\tdc.l lab\n", AsmDialect::Devpac3,
       {0x3F, 0xF0, 0, 0, 0, 0, 0, 0, 0x3F, 0xF0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x10}},
      {"\tdcb.s 1,1.0\nlab\tdc.l lab\n", AsmDialect::Devpac3, {0x3F, 0x80, 0, 0, 0, 0, 0, 4}},
      {"\tdcb.x 1,1.0\nlab\tdc.l lab\n", AsmDialect::Devpac3,
       {0x3F, 0xFF, 0, 0, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x0C}},
  };
  for (const Case& c : cases) {
    const auto out = raw(c.source, c.dialect);
    ASSERT_TRUE(out) << c.source << out.error().front().message;
    EXPECT_EQ(*out, c.image) << c.source;
  }
  // A flat image has room for one section with content. A second one makes the assembly fail, and
  // the message names both sections.
  const auto two = raw("\tdc.b 1\n\tdata\n\tdc.b 2\n", AsmDialect::Devpac3);
  ASSERT_FALSE(two);
  EXPECT_NE(two.error().back().message.find("2 sections hold content (text, data)"), std::string::npos);
}

TEST(AssembledData, NonZeroBssIsRefusedUnlessNoOutputIsAsked) {
  AsmOptions o = testing::fully_optimised();
  o.dialect = AsmDialect::Devpac3;
  // The message counts the whole long, four bytes, although just one of them is not zero.
  const auto refused = assemble_source_full("\tbss\n\tdc.l 1\n", "t.s", o);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().back().message.starts_with("4 byte(s) of non-zero content emitted into BSS"));
  // Zeros written into BSS are accepted, since the section reads as zero anyway.
  EXPECT_TRUE(assemble_source_full("\tbss\n\tdc.l 0\n", "t.s", o));
  // The same source that was refused above now succeeds, and the result carries no bytes.
  o.no_output = 1;
  const auto quiet = assemble_source_full("\tbss\n\tdc.l 1\n", "t.s", o);
  ASSERT_TRUE(quiet);
  EXPECT_TRUE(quiet->bytes.empty());
}

}  // namespace
}  // namespace vq::assembler
