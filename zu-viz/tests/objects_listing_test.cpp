#include "objects/object_listing.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "core/listing_writer.hpp"
#include "core/text_fields.hpp"
#include "cview/c_render.hpp"
#include "corpus_c_fixtures.hpp"
#include "objects/object_loaders.hpp"
#include "objects/object_unlisted.hpp"
#include "objects_fixtures.hpp"
#include "roundtrip/reassembly.hpp"
#include "run_harness.hpp"
#include "vq/base/ascii.hpp"
#include "vq/link/object_rows.hpp"
#include "vq/m68k/pairing.hpp"

namespace zuviz {
namespace {

namespace lk = vq::link;
namespace m = vq::m68k;
using Bytes = std::vector<std::uint8_t>;

lk::ObjectSymbol symbol(std::string_view name, std::uint32_t value, std::uint16_t section = 0) {
  return testing::defined_symbol(name, value, section);
}

lk::ObjectSection section(std::string_view name, lk::SectionKind kind, std::span<const std::uint8_t> data,
                          std::optional<std::uint32_t> size = std::nullopt) {
  return testing::object_section(name, kind, data, size);
}

// One code section made by hand; `bytes` must outlive the object.
lk::ObjectFile code_object(const Bytes& bytes, std::vector<lk::ObjectSymbol> symbols = {},
                           std::optional<std::uint32_t> size = std::nullopt) {
  lk::ObjectFile object;
  object.sections.push_back(section(".text", lk::SectionKind::Text, bytes, size));
  object.symbols = std::move(symbols);
  return object;
}

// A 68000 run with every annotation family and the spacing off.
DisOptions plain() {
  DisOptions o = default_dis_options();
  o.cpu = m::CpuModel::M68000;
  o.fpu = m::FpuKind::None;
  o.annotate_traps = false;
  o.annotate_hw = false;
  o.spacing = false;
  o.strings = false;
  return o;
}

// The section's body after its directive line.
std::string body(const lk::ObjectFile& object, const DisOptions& options, const FunctionDiscovery* discovery = nullptr,
                 const CViewServices& c_view = default_c_view_services()) {
  NamesInUse names;
  std::string listing = "    .text\n";
  (void)write_object_code_section(object, 0, options, discovery, names, listing, c_view);
  return listing.substr(10);
}

TEST(ObjectCodeSection, SectionEndsAndSymbolOrder) {
  struct Case {
    const char* name;
    Bytes bytes;
    std::optional<std::uint32_t> size;
    std::vector<lk::ObjectSymbol> symbols;
    std::string expected;
  };
  const std::vector<Case> cases = {
      // No contents: only the labels, in address order.
      {"empty", {}, 4, {symbol("late", 4), symbol("early", 0)}, "early:\nlate:\n"},
      {"odd length ending on an instruction start", {0x4E, 0x71, 0x4E}, {}, {}, "    NOP     \n    dc.b    $4E\n"},
      {"ending inside an instruction",
       {0x4E, 0x71, 0x20, 0x3C, 0x00, 0x00, 0x01},
       {},
       {},
       "    NOP     \n    dc.w    $203C\n    dc.w    $0000\n    dc.b    $01\n"},
      // Two names of one address in table order; the branch to a symbol
      // takes its name and no generated label; the one to a bare address
      // gets a label. A symbol inside an instruction holds back every later
      // symbol to the end of the section.
      {"labels",
       {0x60, 0x02, 0x4E, 0x71, 0x4E, 0x71, 0x60, 0xFA, 0x4E, 0x75},
       {},
       {symbol("first", 0), symbol("alias", 0), symbol("after", 4), symbol("mid", 3)},
       "first:\nalias:\n    BRA.S     after\n_L0002:\n    NOP     \n    NOP     \n    BRA.S     _L0002\n    RTS     \n"
       "mid:\nafter:\n"},
      {"symbol at the section end", {0x4E, 0x75}, {}, {symbol("end", 2), symbol("start", 0)},
       "start:\n    RTS     \nend:\n"},
  };
  for (const Case& c : cases) {
    const lk::ObjectFile object = code_object(c.bytes, c.symbols, c.size);
    EXPECT_EQ(body(object, plain()), c.expected) << c.name;
  }
}

// The placeholder of a PC-relative relocation (a call or jump to another
// module holds displacement 0) points inside its own instruction, where no
// label line can be: the operand is the address, never a label left
// undefined.
TEST(ObjectCodeSection, TargetsInsideTheirInstructionAreNoLabels) {
  struct Case {
    const char* name;
    Bytes bytes;
    m::CpuModel cpu;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"BSR.L to another module", {0x61, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x4E, 0x75}, m::CpuModel::M68020,
       "    BSR.L     $000002\n    RTS     \n"},
      {"BRA.W to another module, then a loop", {0x60, 0x00, 0x00, 0x00, 0x60, 0xFE}, m::CpuModel::M68000,
       "    BRA.W     $000002\n_L0004:\n    BRA.S     _L0004\n"},
  };
  for (const Case& c : cases) {
    DisOptions o = plain();
    o.cpu = c.cpu;
    EXPECT_EQ(body(code_object(c.bytes), o), c.expected) << c.name;
  }
}

// With a discovery, bytes outside the reached instructions are data: lines
// of at most 16 bytes, cut at the next instruction start and at the next
// symbol, quoted where printable when strings are on.
TEST(ObjectCodeSection, UndecodedBytesAreDataRuns) {
  Bytes bytes = {0x4E, 0x75};
  for (char ch : std::string_view("Hello, world, this is data!")) bytes.push_back(static_cast<std::uint8_t>(ch));
  bytes.push_back(0);  // 30 bytes so far: "text" starts at 20
  bytes.push_back(0x4E);
  bytes.push_back(0x75);
  const lk::ObjectFile object = code_object(bytes, {symbol("text", 20)});
  FunctionDiscovery discovery;
  RoutineRecord routine;
  routine.instructions = {0, 30};
  discovery.routines.push_back(routine);

  DisOptions hex = plain();
  EXPECT_EQ(body(object, hex, &discovery),
            "    RTS     \n"
            "    dc.b    $48,$65,$6C,$6C,$6F,$2C,$20,$77,$6F,$72,$6C,$64,$2C,$20,$74,$68\n"
            "    dc.b    $69,$73\n"
            "text:\n"
            "    dc.b    $20,$69,$73,$20,$64,$61,$74,$61,$21,$00\n"
            "    RTS     \n");
  DisOptions quoted = plain();
  quoted.strings = true;
  EXPECT_EQ(body(object, quoted, &discovery),
            "    RTS     \n"
            "    dc.b    \"Hello, world, th\"\n"
            "    dc.b    \"is\"\n"
            "text:\n"
            "    dc.b    \" is data!\",$00\n"
            "    RTS     \n");
}

// A string that a routine's C facts say it uses is data, even where the walk
// took its bytes for instructions.
TEST(ObjectCodeSection, StringsOfTheCFactsAreNotDecoded) {
  // Four RTS words; the middle two are the text "NuNu".
  const Bytes bytes = {0x4E, 0x75, 0x4E, 0x75, 0x4E, 0x75, 0x4E, 0x75};
  const lk::ObjectFile object = code_object(bytes);
  FunctionDiscovery discovery;
  RoutineRecord routine;
  routine.instructions = {0, 2, 4, 6};
  discovery.routines.push_back(routine);
  EXPECT_EQ(body(object, plain(), &discovery), "    RTS     \n    RTS     \n    RTS     \n    RTS     \n");

  // A second routine's facts name [2, 6); an empty and a reversed range change nothing.
  RoutineRecord facts;
  facts.c_facts = RoutineFlow{};
  facts.c_facts->strings = {{2, 6}, {6, 6}, {8, 6}};
  discovery.routines.push_back(facts);
  EXPECT_EQ(body(object, plain(), &discovery), "    RTS     \n    dc.b    $4E,$75,$4E,$75\n    RTS     \n");
}

// GEMDOS calls with the annotation on: the comments, and blank lines that
// never follow the directive, never double and never open the listing.
TEST(ObjectCodeSection, SystemCallCommentsAndSpacing) {
  const Bytes bytes = {
      0x3F, 0x3C, 0x00, 0x00,  // MOVE.W #0,-(A7)
      0x4E, 0x41,              // TRAP #1 (Pterm0)
      0x4E, 0x75,              // RTS
      0x3F, 0x3C, 0x00, 0x07,  // MOVE.W #7,-(A7)   Crawcin
      0x4E, 0x41,              // TRAP #1
      0x54, 0x8F,              // ADDQ.L #2,A7
      0x4E, 0x75,              // RTS
  };
  const lk::ObjectFile object = code_object(bytes, {symbol("quit", 0), symbol("key", 8)});
  DisOptions o = plain();
  o.annotate_traps = true;
  o.spacing = true;
  const std::string text = body(object, o);
  EXPECT_FALSE(text.starts_with("\n")) << text;
  EXPECT_EQ(text.find("\n\n\n"), std::string::npos) << text;
  EXPECT_NE(text.find("TRAP      #1"), std::string::npos) << text;
  EXPECT_NE(text.find("; GEMDOS"), std::string::npos) << text;
  EXPECT_NE(text.find("RTS     \n\nkey:\n"), std::string::npos) << text;

  // Every family and the spacing off: neither comments nor blank lines,
  // but branch targets are still labelled.
  const Bytes loop = {0x4E, 0x41, 0x60, 0xFC, 0x4E, 0x75};
  const lk::ObjectFile looped = code_object(loop);
  EXPECT_EQ(body(looped, plain()), "_L0000:\n    TRAP      #1\n    BRA.S     _L0000\n    RTS     \n");
  EXPECT_EQ(body(object, plain()).find(';'), std::string::npos);
  EXPECT_EQ(body(object, plain()).find("\n\n"), std::string::npos);
}

// A dialect without a Line-A mnemonic writes the word as data, and the
// line still carries its Line-A comment.
TEST(ObjectCodeSection, DataLinesKeepLineAComments) {
  const Bytes bytes = {0xA0, 0x00, 0x4E, 0x75};
  const lk::ObjectFile object = code_object(bytes, {symbol("init", 0)});
  DisOptions o = plain();
  o.annotate_traps = true;
  o.dialect = ListingDialect::Gas;
  const std::string text = body(object, o);
  EXPECT_TRUE(text.starts_with("init:\n    dc.w    $A000  ; LINEA     0")) << text;
  EXPECT_NE(text.find("; Line-A a_init"), std::string::npos) << text;
}

// LSL.L #1,D0 (10 cycles) and MOVE.W (A0,D0.W),D1 (14, indexed) pair on
// the 68000: the first shows its count rounded up, the second the pair's
// remainder; a label in between, or another processor, keeps the plain
// counts.
TEST(ObjectCodeSection, CycleCountsPairOnThe68000) {
  const Bytes bytes = {0xE3, 0x88, 0x32, 0x30, 0x00, 0x00, 0x4E, 0x75};
  const auto cycles = [&bytes](std::vector<lk::ObjectSymbol> symbols, m::CpuModel cpu, bool pairing) {
    const lk::ObjectFile object = code_object(bytes, std::move(symbols));
    DisOptions o = plain();
    o.annotate_cycles = true;
    o.cycle_pairing = pairing;
    o.cpu = cpu;
    std::vector<std::string> notes;
    const std::string text = body(object, o);
    for (std::size_t at = text.find("; "); at != std::string::npos; at = text.find("; ", at + 1)) {
      notes.push_back(text.substr(at + 2, text.find('\n', at) - at - 2));
    }
    return notes;
  };
  using Notes = std::vector<std::string>;
  EXPECT_EQ(cycles({}, m::CpuModel::M68000, true), (Notes{" 12 |", " 12 (pair) |", " 16 |"}));
  EXPECT_EQ(cycles({symbol("second", 2)}, m::CpuModel::M68000, true), (Notes{" 10 |", " 14 |", " 16 |"}));
  EXPECT_EQ(cycles({}, m::CpuModel::M68000, false), (Notes{" 10 |", " 14 |", " 16 |"}));
}

// The C-like view's findings: routine findings become comment lines before
// the address, instruction findings go through the line rewrite, and both
// come back in the order the walk met them.
TEST(ObjectCodeSection, CViewFindingsReachTheListing) {
  const Bytes bytes = {0x70, 0x01, 0x4E, 0x75};
  const lk::ObjectFile object = code_object(bytes, {symbol("one", 0)});
  FunctionDiscovery discovery;
  RoutineRecord routine;
  routine.instructions = {0, 2};
  discovery.routines.push_back(routine);
  const auto note = [](std::uint32_t address, CAnnotationKind kind, std::string text) {
    CAnnotation a;
    a.address = address;
    a.kind = kind;
    a.text = std::move(text);
    return a;
  };
  std::vector<std::uint32_t> rewritten_addresses;
  CViewServices services;
  services.render = [&](const FunctionDiscovery&, const CStringReader&, std::span<const AnnotationRecord>) {
    return std::vector<CAnnotation>{note(0, CAnnotationKind::Function, "int one(void)"),
                                    note(2, CAnnotationKind::Result, "return 1"),
                                    note(0, CAnnotationKind::Context, "C view")};
  };
  services.annotate = [&](ListingWriter w, std::span<const CAnnotation> notes) {
    for (const auto& a : w.line_addresses) rewritten_addresses.push_back(a.value_or(0xFFFFFFFF));
    w.text.insert(w.text.size() - 1, "  ; " + notes.front().text);
    return std::pair{std::move(w), std::vector<CAnnotation>{notes.front()}};
  };
  NamesInUse names;
  std::string listing = "    .text\n";
  const std::vector<CAnnotation> found = write_object_code_section(object, 0, plain(), &discovery, names, listing,
                                                                   services);
  EXPECT_EQ(listing,
            "    .text\n; int one(void)\n; C view\none:\n    MOVEQ     #1,D0\n    RTS       ; return 1\n");
  EXPECT_EQ(rewritten_addresses, std::vector<std::uint32_t>{2});
  ASSERT_EQ(found.size(), 3u);
  EXPECT_EQ(found[0].text, "int one(void)");
  EXPECT_EQ(found[1].text, "C view");
  EXPECT_EQ(found[2].text, "return 1");
}

// Generated labels never take a name that is already in use, whatever its
// letter case, and the names they take join the set.
TEST(ObjectCodeSection, GeneratedLabelsAvoidNamesInUse) {
  const Bytes loop = {0x4E, 0x71, 0x60, 0xFC, 0x4E, 0x75};
  const lk::ObjectFile object = code_object(loop);
  NamesInUse names = {"_l0000"};
  std::string listing;
  (void)write_object_code_section(object, 0, plain(), nullptr, names, listing);
  EXPECT_EQ(listing, "_L0000_2:\n    NOP     \n    BRA.S     _L0000_2\n    RTS     \n");
  EXPECT_TRUE(names.contains("_l0000_2"));
}

TEST(ObjectCodeSection, PairingTableIsTheTimingModels) {
  // Every class id past the families that pair maps to the class that
  // pairs with nothing.
  for (unsigned id = 66; id < 256; ++id) EXPECT_EQ(pairing_class_index(static_cast<std::uint8_t>(id)), 40) << id;
  // The class of every family id that pairs at all, ten ids to a row.
  constexpr std::uint8_t kIndexOf[66] = {
      20, 21, 20, 40, 40, 28, 29, 22, 23, 24,  //
      40, 40, 40, 4,  5,  4,  4,  6,  0,  1,   //
      0,  0,  2,  38, 38, 37, 37, 39, 39, 11,  //
      8,  9,  10, 34, 35, 32, 33, 17, 19, 17,  //
      18, 12, 36, 36, 36, 36, 36, 36, 36, 36,  //
      13, 16, 15, 14, 27, 27, 27, 30, 31, 26,  //
      25, 40, 40, 40, 7,  3};
  for (std::uint8_t id = 0; id < 66; ++id) EXPECT_EQ(pairing_class_index(id), kIndexOf[id]) << int{id};
  std::vector<std::pair<int, int>> ones;
  for (std::uint8_t row = 0; row < 41; ++row) {
    for (std::uint8_t col = 0; col < 41; ++col) {
      if (m::pairing_classes_pair(row, col)) ones.emplace_back(row, col);
    }
  }
  const std::vector<std::pair<int, int>> expected = {
      {0, 20},  {1, 27},  {3, 30},  {4, 20},  {5, 27},  {7, 30},  {13, 27}, {17, 27}, {19, 27}, {23, 20},
      {23, 21}, {23, 30}, {34, 20}, {34, 21}, {34, 25}, {34, 32}, {34, 33}, {35, 20}, {35, 21}, {35, 25},
      {35, 32}, {35, 33}, {36, 0},  {36, 2},  {36, 3},  {36, 4},  {36, 6},  {36, 7},  {36, 8},  {36, 10},
      {36, 11}, {36, 20}, {36, 21}, {36, 26}, {36, 28}, {36, 30}, {36, 37}, {36, 38}, {36, 39}};
  EXPECT_EQ(ones, expected);
}

// The listing around the code sections.
TEST(ObjectListing, HeaderAndSections) {
  const Bytes code = {0x4E, 0x75};
  const Bytes data = {1, 2, 3, 4, 5, 6};
  lk::ObjectFile object;
  object.sections = {section(".text", lk::SectionKind::Text, code),
                     section(".data", lk::SectionKind::Data, data),
                     section(".rodata", lk::SectionKind::Data, {}, 8),
                     section(".bss", lk::SectionKind::Bss, {}, 16),
                     section(".sbss", lk::SectionKind::Bss, {}, 0),
                     section(".comment", lk::SectionKind::Other, data)};
  object.symbols = {symbol("go", 0),         symbol("tail", 6, 1), symbol("table", 2, 1), symbol("ro", 0, 2),
                    symbol("flag", 8, 3), symbol("buffer", 0, 3), symbol("none", 0, 4)};
  DisOptions o = plain();
  o.input_name = "in.o";
  auto listed = render_object_listing(object, o, "ELF32-BE m68k");
  ASSERT_TRUE(listed) << listed.error().message();
  EXPECT_EQ(listed->listing,
            "; zu-viz disassembly -- ELF32-BE m68k object\n"
            "; input: in.o\n"
            "; listing: absolute operands are relocation placeholders (see diagnostics)\n"
            "\n"
            "    .text\n"
            "go:\n"
            "    RTS     \n"
            "\n    .data\n"
            "    dc.b    $01,$02\n"
            "table:\n"
            "    dc.b    $03,$04,$05,$06\n"
            "tail:\n"
            "\n    .section .rodata,\"a\"\n"
            "ro:\n"
            "\n    .bss\n"
            "buffer:\n"
            "flag:\n"
            "    ds.b    16\n"
            "\n    .bss\n"
            "none:\n"
            "\n");

  // An executable names its entry and announces no placeholders; without an
  // input name there is no input line; the indentation reaches every
  // directive.
  object.e_type = 2;
  object.entry = 0x1234;
  o.input_name.reset();
  o.indent.width = 2;
  listed = render_object_listing(object, o, "ELF32-BE m68k");
  ASSERT_TRUE(listed);
  EXPECT_TRUE(listed->listing.starts_with("; zu-viz disassembly -- ELF32-BE m68k executable\n"
                                          "; entry: 0x00001234\n\n  .text\n"))
      << listed->listing;
  for (const std::string_view directive : {"\n  .data\n", "\n  .bss\n", "  RTS", "  dc.b    $01", "  ds.b    16"}) {
    EXPECT_NE(listed->listing.find(directive), std::string::npos) << directive;
  }
}

// The data lines of an object with strings on: each string of a stretch of
// text on its own line, however long the stretch; a table of numbers in
// hexadecimal though some of its bytes are letters. The strings and the
// table are those of a C program compiled with `m68k-linux-gnu-gcc -O2
// -m68000 -c` (its .rodata.str1.1, the day names of an array, and a
// `const short table[]`); the 16-byte lines cut "Tuesday" as "Tu"/"esday"
// and wrote the table as "ABCD",$00,"d",$00,$C8,"  abcdef".
TEST(ObjectListing, DataLinesFollowTheirStringsAndKeepNumbersNumbers) {
  const auto bytes_of = [](std::string_view text) { return Bytes(text.begin(), text.end()); };
  struct Case {
    const char* what;
    Bytes data;
    std::vector<lk::ObjectSymbol> symbols;
    const char* lines;
  };
  const Case cases[] = {
      {"the day names", bytes_of(std::string_view("Sunday\0Monday\0Tuesday\0Wednesday\0", 32)), {},
       "    dc.b    \"Sunday\",$00\n    dc.b    \"Monday\",$00\n    dc.b    \"Tuesday\",$00\n"
       "    dc.b    \"Wednesday\",$00\n"},
      {"a table of shorts", {0x41, 0x42, 0x43, 0x44, 0x00, 0x64, 0x00, 0xC8, 0x20, 0x20, 0x61, 0x62, 0x63, 0x64},
       {symbol("table", 0, 1)},
       "table:\n    dc.b    $41,$42,$43,$44,$00,$64,$00,$C8,$20,$20,$61,$62,$63,$64\n"},
      {"text, then a table behind its own symbol",
       bytes_of(std::string_view("it's\0\0\0\0\x01\x02\x03\x04", 12)), {symbol("numbers", 8, 1)},
       "    dc.b    \"it's\",$00,$00,$00,$00\nnumbers:\n    dc.b    $01,$02,$03,$04\n"},
      {"text without its NUL stays bytes", bytes_of("no end"), {}, "    dc.b    $6E,$6F,$20,$65,$6E,$64\n"},
      {"a string longer than a line is cut at 64", bytes_of(std::string(70, 'x') + std::string(1, '\0')), {},
       nullptr},
  };
  const Bytes code = {0x4E, 0x75};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    lk::ObjectFile object;
    object.sections = {section(".text", lk::SectionKind::Text, code),
                       section(".rodata", lk::SectionKind::Data, c.data)};
    object.symbols = c.symbols;
    DisOptions o = plain();
    o.strings = true;
    const auto listed = render_object_listing(object, o, "ELF32-BE m68k");
    ASSERT_TRUE(listed) << listed.error().message();
    const std::string& text = listed->listing;
    const std::string_view directive = "    .section .rodata,\"a\"\n";
    const std::size_t from = text.find(directive);
    ASSERT_NE(from, std::string::npos) << text;
    std::string data = text.substr(from + directive.size());
    ASSERT_TRUE(data.ends_with("\n\n")) << text;
    data.pop_back();
    if (c.lines != nullptr) {
      EXPECT_EQ(data, c.lines);
    } else {
      EXPECT_EQ(data, "    dc.b    \"" + std::string(64, 'x') + "\"\n    dc.b    \"xxxxxx\",$00\n");
    }
  }
}

TEST(ObjectListing, RefusalsComeBeforeAnySection) {
  const Bytes code = {0x4E, 0x75};
  const lk::ObjectFile object = code_object(code);
  DisOptions bad_prefix = plain();
  bad_prefix.label_prefix = "";
  DisOptions contracts = plain();
  contracts.annotate_stdlib = false;
  contracts.c_contracts.emplace_back();
  for (const auto& [options, message] : {std::pair{bad_prefix, std::string("label prefix cannot be empty")},
                                         std::pair{contracts, std::string("C contracts require C annotations")}}) {
    const auto listed = render_object_listing(object, options, "DRI m68k");
    ASSERT_FALSE(listed) << message;
    EXPECT_EQ(listed.error().message(), message);
  }
}

// User labels take their names, and their locations when those are names,
// out of reach of generated labels.
TEST(ObjectListing, UserLabelsReserveTheirNames) {
  const Bytes loop = {0x4E, 0x71, 0x60, 0xFC, 0x4E, 0x75};
  const lk::ObjectFile object = code_object(loop);
  struct Case {
    std::string location;
    std::string name;
    const char* label;
  };
  for (const Case& c : {Case{"0x10", "_L0000", "_L0000_2"}, Case{"_l0000", "x", "_L0000_2"},
                        Case{"16", "other", "_L0000"}}) {
    DisOptions o = plain();
    o.labels.push_back({c.location, c.name, "--label", 0});
    const auto listed = render_object_listing(object, o, "ELF32-BE m68k");
    ASSERT_TRUE(listed);
    EXPECT_NE(listed->listing.find(std::string("\n") + c.label + ":\n"), std::string::npos)
        << c.location << "=" << c.name << "\n" << listed->listing;
  }
}

Bytes section_bytes(const lk::ObjectFile& object, lk::SectionKind kind) {
  Bytes out;
  for (const lk::ObjectSection& s : object.sections) {
    if (s.kind == kind) out.insert(out.end(), s.data.begin(), s.data.end());
  }
  return out;
}

constexpr std::string_view kRoutines = R"(
        .text
        .globl  start
start:  pea     msg(%pc)
        move.w  #9,-(%sp)
        trap    #1
        addq.l  #6,%sp
        moveq   #3,%d1
loop:   lsl.l   #1,%d0
        move.w  (%a0,%d0.w),%d2
        dbra    %d1,loop
        bsr.s   helper
        clr.w   -(%sp)
        trap    #1
helper: tst.w   %d2
        beq.s   1f
        addq.w  #1,%d2
1:      rts
msg:    .asciz  "Hi"
        .even
        .data
table:  .long   1,2
        .byte   0x41,0x42
        .bss
buffer: .skip   32
)";

constexpr std::string_view kCSource = R"(
static int table[4] = {1, 2, 3, 4};
static const char text[] = "counted";
int counter;
static int pick(int i) { return table[i & 3] + text[i & 7]; }
int sum(int n) {
  int s = 0;
  for (int i = 0; i < n; ++i) s += pick(i);
  counter += s;
  return s;
}
)";

// The listings of objects made by the cross tools assemble back, with GNU
// as, to the section bytes they came from.
TEST(ObjectListing, ReassemblesToTheSameBytes) {
  VQ_REQUIRE_TOOL("m68k-linux-gnu-as");
  VQ_REQUIRE_TOOL("m68k-linux-gnu-gcc");
  VQ_REQUIRE_TOOL("m68k-linux-gnu-ld");
  struct Case {
    const char* name;
    std::optional<lk::ObjectFile> object;
  };
  std::vector<Case> cases;
  cases.push_back({"assembly", testing::load_elf(testing::build_object("a.s", kRoutines, testing::kAssemble))});
  cases.push_back({"C", testing::load_elf(testing::build_object("a.c", kCSource, testing::kCompile))});
  for (const Case& c : cases) {
    ASSERT_TRUE(c.object) << c.name;
    DisOptions o = default_dis_options();
    o.cpu = m::CpuModel::M68000;
    o.dialect = ListingDialect::Gas;
    o.annotate_cycles = true;
    const auto listed = render_object_listing(*c.object, o, "ELF32-BE m68k");
    ASSERT_TRUE(listed) << c.name;
    const auto source = roundtrip::prefilter_listing(listed->listing, roundtrip::ListingDialect::Gas);
    const auto assembled = roundtrip::assemble_listing(source, 0);
    ASSERT_TRUE(assembled) << c.name << ": " << assembled.error() << "\n" << listed->listing;
    EXPECT_EQ(assembled->text, section_bytes(*c.object, lk::SectionKind::Text)) << c.name << "\n" << listed->listing;
    EXPECT_EQ(assembled->data, section_bytes(*c.object, lk::SectionKind::Data)) << c.name << "\n" << listed->listing;
  }
}

// A relocation on the long base displacement of a full-format extension
// word (an array of the data section indexed by a scaled register, with and
// without a base register, for the integer unit and the FPU alike) keeps
// its instruction: the placeholder stays in the operand, as an absolute
// operand's does, the relocation is named in the comment, the line is timed,
// and the listing assembles back to the object's bytes.
TEST(ObjectListing, RelocatedBaseDisplacementsStayInTheirInstructions) {
  VQ_REQUIRE_TOOL("m68k-linux-gnu-as");
  VQ_REQUIRE_TOOL("m68k-linux-gnu-ld");
  constexpr std::string_view kSource = R"(
	section	.text
	xdef	pick
pick:
	movea.l	(table.l,d0.l*4),a0
	move.w	(table.l,a1,d1.l*2),d0
	fmove.d	(table.l,d0.l*8),fp0
	move.l	([table.l,a2],4),d2
	rts
	section	.data
table:
	dc.l	1,2,3,4
)";
  const auto object = testing::load_elf(
      testing::build_object("a.s", kSource, "m68k-linux-gnu-as --mri -m68040 a.s -o out.o"));
  ASSERT_TRUE(object);
  DisOptions o = default_dis_options();
  o.cpu = m::CpuModel::M68040;
  o.fpu = m::FpuKind::M68040;
  o.dialect = ListingDialect::Gas;
  o.annotate_cycles = true;
  const auto listed = render_object_listing(*object, o, "ELF32-BE m68k");
  ASSERT_TRUE(listed);
  const std::string& text = listed->listing;
  EXPECT_EQ(text.substr(0, text.find(".data")).find("dc.w"), std::string::npos) << text;
  // The 68040 prices no FPU instruction: that line alone has no figure.
  const std::pair<std::string, bool> lines[] = {
      {"MOVEA.L   (D0.L*4,$00000000.L),A0", true},
      {"MOVE.W    ($00000000.L,A1,D1.L*2),D0", true},
      {"FMOVE.D   (D0.L*8,$00000000.L),FP0", false},
      {"MOVE.L    ([$00000000.L,A2],$0004.W),D2", true},
  };
  for (const auto& [line, timed] : lines) {
    const std::size_t at = text.find("    " + line + "  ; R_68K_32 .data");
    ASSERT_NE(at, std::string::npos) << line << "\n" << text;
    const std::string whole = text.substr(at, text.find('\n', at) - at);
    EXPECT_EQ(whole.ends_with(" |"), timed) << whole;
  }
  // The object listing's section directives are GNU as's: they are bridged
  // for `as --mri -m68040` as in the other object round trips.
  // An object listing names no processor: the processor line that the
  // round-trip script hands to GNU as goes in front.
  auto source = roundtrip::prefilter_listing(text, roundtrip::ListingDialect::Gas);
  source.text = "    OPT\tP=68040\n" + source.text;
  const auto assembled = roundtrip::assemble_listing(source, 0);
  ASSERT_TRUE(assembled) << assembled.error() << "\n" << text;
  EXPECT_EQ(assembled->text, section_bytes(*object, lk::SectionKind::Text)) << text;
}

// Where objdump starts an instruction, by section name.
std::map<std::string, std::set<std::uint32_t>> objdump_starts(const std::filesystem::path& object) {
  std::map<std::string, std::set<std::uint32_t>> starts;
  std::set<std::uint32_t>* section_starts = nullptr;
  std::istringstream dump(corpus_c::text_of(
      vq::testing::shell_output(fmt::format("m68k-linux-gnu-objdump -d {}", vq::testing::shell_quote(object.string())))));
  for (std::string line; std::getline(dump, line);) {
    constexpr std::string_view kSection = "Disassembly of section ";
    if (line.starts_with(kSection)) {
      section_starts = &starts[line.substr(kSection.size(), line.size() - kSection.size() - 1)];
      continue;
    }
    const auto colon = line.find(":\t");
    if (colon == std::string::npos || section_starts == nullptr) continue;
    try {
      section_starts->insert(static_cast<std::uint32_t>(std::stoul(line.substr(0, colon), nullptr, 16)));
    } catch (const std::exception&) {
    }
  }
  return starts;
}

// The offsets of the instruction lines in GNU as's listing of a source, in
// the one text section that all its code sections assemble into: the lines
// that assemble to bytes and are no data directive.
std::vector<std::uint32_t> assembled_instruction_offsets(const std::string& as_listing) {
  std::vector<std::uint32_t> out;
  bool in_text = false;
  std::istringstream lines(as_listing);
  for (std::string line; std::getline(lines, line);) {
    const auto tab = line.find('\t');
    if (tab == std::string::npos) continue;
    std::istringstream head(line.substr(0, tab));
    std::string number, offset, bytes;
    head >> number >> offset >> bytes;
    const std::string source = ascii_lowered(line.substr(std::min(line.find_first_not_of(" \t", tab), line.size())));
    if (source.starts_with("section")) {
      in_text = source.find("text") != std::string::npos;
      continue;
    }
    if (!in_text || bytes.empty() || source.starts_with("dc.") || source.starts_with("ds.")) continue;
    out.push_back(static_cast<std::uint32_t>(std::stoul(offset, nullptr, 16)));
  }
  return out;
}

// GCC's objects of the C corpus, for the 68000 and the 68020: each listing
// assembles back to the object's bytes, and every instruction line starts
// where objdump starts an instruction.
TEST(ObjectListing, CorpusObjectsReassembleOnObjdumpsInstructions) {
  for (const char* tool : {"m68k-linux-gnu-gcc", "m68k-linux-gnu-as", "m68k-linux-gnu-ld", "m68k-linux-gnu-objdump"}) {
    VQ_REQUIRE_TOOL(tool);
  }
  const auto sources = corpus_c::sources();
  ASSERT_EQ(sources.size(), 5u);
  vq::testing::ScratchFolder scratch;
  ASSERT_TRUE(scratch.ok());
  std::size_t objects = 0;
  for (const auto& [cpu_name, cpu] : {std::pair{"68000", m::CpuModel::M68000}, std::pair{"68020", m::CpuModel::M68020}}) {
    for (const auto& source : sources) {
      const std::string what = fmt::format("{} for {}", source.filename().string(), cpu_name);
      const auto built = corpus_c::build_object(scratch.path(), source, cpu_name);
      ASSERT_TRUE(built) << what;
      const auto bytes = vq::testing::read_file(*built);
      const auto object = testing::load_elf(bytes);
      ASSERT_TRUE(object) << what;

      DisOptions o = default_dis_options();
      o.cpu = cpu;
      o.fpu = m::FpuKind::None;
      o.dialect = ListingDialect::Gas;
      o.annotate_cycles = true;
      o.cycle_pairing = true;
      const auto listed = render_object_listing(*object, o, "ELF32-BE m68k");
      ASSERT_TRUE(listed) << what;
      // An object listing names no processor: the processor line that the
      // round-trip script hands to GNU as goes in front.
      auto assembly = roundtrip::prefilter_listing(listed->listing, roundtrip::ListingDialect::Gas);
      assembly.text = fmt::format("    OPT\tP={}\n", cpu_name) + assembly.text;
      const auto assembled = roundtrip::assemble_listing(assembly, 0);
      ASSERT_TRUE(assembled) << what << ": " << assembled.error() << "\n" << listed->listing;
      EXPECT_EQ(assembled->text, section_bytes(*object, lk::SectionKind::Text)) << what << "\n" << listed->listing;

      const auto as_listing = roundtrip::assembler_listing(assembly);
      ASSERT_TRUE(as_listing) << what << ": " << as_listing.error();
      const std::vector<std::uint32_t> offsets = assembled_instruction_offsets(*as_listing);
      // The code sections follow each other in the assembled text.
      const auto by_section = objdump_starts(*built);
      std::set<std::uint32_t> starts;
      std::uint32_t at_section = 0;
      for (const lk::ObjectSection& section : object->sections) {
        if (section.kind != lk::SectionKind::Text) continue;
        if (const auto it = by_section.find(std::string(section.name)); it != by_section.end()) {
          for (const std::uint32_t a : it->second) starts.insert(at_section + a);
        }
        at_section += static_cast<std::uint32_t>(section.data.size());
      }
      EXPECT_GT(offsets.size(), 20u) << what << "\n" << *as_listing;
      for (const std::uint32_t at : offsets) {
        EXPECT_TRUE(starts.contains(at)) << what << fmt::format(": an instruction line at ${:X}", at);
      }
      ++objects;
    }
  }
  EXPECT_EQ(objects, 10u);
}

// C-view findings placed at every routine entry and call of GCC's corpus
// objects (-O1 and -O2, 68000 and 68020), texts holding what could break a
// line (";", quotes, a line feed, a long routine text cut into pieces): the
// listing still assembles back to the object's bytes, and the findings the
// annotation reports placed are the ones the listing shows.
TEST(ObjectListing, CorpusObjectsReassembleWithCViewFindings) {
  for (const char* tool : {"m68k-linux-gnu-gcc", "m68k-linux-gnu-as", "m68k-linux-gnu-ld"}) VQ_REQUIRE_TOOL(tool);
  const auto sources = corpus_c::sources();
  ASSERT_EQ(sources.size(), 5u);
  vq::testing::ScratchFolder scratch;
  ASSERT_TRUE(scratch.ok());
  CViewServices services = default_c_view_services();
  services.render = [](const FunctionDiscovery& discovery, const CStringReader&, std::span<const AnnotationRecord>) {
    std::vector<CAnnotation> notes;
    for (const RoutineRecord& r : discovery.routines) {
      push_c_annotation(notes, r.address, r.address, CAnnotationKind::Function, Certainty::Observed,
                        fmt::format("int {}(void); a routine text long enough to be cut into two comment lines "
                                    "of the listing",
                                    r.name),
                        {});
      for (const FunctionCall& call : r.calls) {
        push_c_annotation(notes, call.address, r.address, CAnnotationKind::Argument, Certainty::Observed,
                          "arg_0 = \"a;b\"\n", {});
        push_c_annotation(notes, call.address, r.address, CAnnotationKind::Call, Certainty::Observed,
                          fmt::format("{}('x')", call.symbol.value_or("f")), {});
      }
    }
    return notes;
  };
  std::size_t placed_calls = 0;
  for (const char* level : {"1", "2"}) {
    for (const auto& [cpu_name, cpu] : {std::pair{"68000", m::CpuModel::M68000}, std::pair{"68020", m::CpuModel::M68020}}) {
      for (const auto& source : sources) {
        const std::string what = fmt::format("{} for {} at -O{}", source.filename().string(), cpu_name, level);
        const auto built = corpus_c::build_object(scratch.path(), source, cpu_name, level);
        ASSERT_TRUE(built) << what;
        const auto object = testing::load_elf(vq::testing::read_file(*built));
        ASSERT_TRUE(object) << what;
        DisOptions o = default_dis_options();
        o.cpu = cpu;
        o.fpu = m::FpuKind::None;
        o.dialect = ListingDialect::Gas;
        const auto listed = render_object_listing(*object, o, "ELF32-BE m68k", services);
        ASSERT_TRUE(listed) << what;
        for (const CAnnotation& note : listed->c_annotations) {
          EXPECT_NE(listed->listing.find(note.text), std::string::npos) << what << ": " << note.text;
          if (note.kind == CAnnotationKind::Call) ++placed_calls;
        }
        auto assembly = roundtrip::prefilter_listing(listed->listing, roundtrip::ListingDialect::Gas);
        assembly.text = fmt::format("    OPT\tP={}\n", cpu_name) + assembly.text;
        const auto assembled = roundtrip::assemble_listing(assembly, 0);
        ASSERT_TRUE(assembled) << what << ": " << assembled.error() << "\n" << listed->listing;
        EXPECT_EQ(assembled->text, section_bytes(*object, lk::SectionKind::Text)) << what << "\n" << listed->listing;
      }
    }
  }
  EXPECT_GT(placed_calls, 20u);
}

// A person read these once; they stay as they are.
TEST(ObjectListing, GoldenListingOfAnAssembledObject) {
  VQ_REQUIRE_TOOL("m68k-linux-gnu-as");
  const auto object = testing::load_elf(testing::build_object("a.s", kRoutines, testing::kAssemble));
  ASSERT_TRUE(object);
  DisOptions o = default_dis_options();
  o.cpu = m::CpuModel::M68000;
  o.annotate_cycles = true;
  o.input_name = "a.o";
  const auto listed = render_object_listing(*object, o, "ELF32-BE m68k");
  ASSERT_TRUE(listed);
  EXPECT_EQ(listed->listing,
            "; zu-viz disassembly -- ELF32-BE m68k object\n"
            "; input: a.o\n"
            "; listing: absolute operands are relocation placeholders (see diagnostics)\n"
            "\n"
            "    .text\n"
            "start:\n"
            "    PEA       msg(PC)                     ;  16 | str msg\n"
            "    MOVE.W    #9,-(A7)                    ;  12 | Cconws - write a string to the console\n"
            "    TRAP      #1                          ;  34 | GEMDOS #9 (Cconws)\n"
            "    ADDQ.L    #6,A7                       ;   8 |\n"
            "\n"
            "    MOVEQ     #3,D1                       ;   4 |\n"
            "loop:\n"
            "    LSL.L     #1,D0                       ;  12 |\n"
            "    MOVE.W    (A0,D0.W),D2                ;  12 (pair) |\n"
            "    DBRA      D1,loop                     ;  10 |\n"
            "    BSR.S     helper                      ;  18 |\n"
            "\n"
            "    CLR.W     -(A7)                       ;  14 | Pterm0 - terminate the process with exit code 0\n"
            "    TRAP      #1                          ;  34 | GEMDOS #0 (Pterm0)\n"
            "\n"
            "; Inputs observed: D2.\n"
            "helper:\n"
            "    TST.W     D2                          ;   4 |\n"
            "    BEQ.S     _L0024                      ;  10 | if incoming D2 == 0\n"
            "    ADDQ.W    #1,D2                       ;   4 |\n"
            "_L0024:\n"
            "    RTS                                   ;  16 |\n"
            "\n"
            "msg:\n"
            "    dc.b    \"Hi\",$00,$00\n"
            "\n"
            "    .data\n"
            "table:\n"
            "    dc.b    $00,$00,$00,$01,$00,$00,$00,$02,$41,$42\n"
            "\n"
            "    .bss\n"
            "buffer:\n"
            "    ds.b    32\n"
            "\n");
}

constexpr std::string_view kSwitchSource = R"(
extern int report(const char *text, int value);
static const char *const names[] = {"zero", "one", "two"};
int sum_to(int n) {
  int s = 0;
  for (int i = 1; i <= n; ++i) s += i * i;
  return s;
}
int describe(unsigned k) {
  switch (k) {
    case 0: return report("none", 0);
    case 1: return report(names[1], sum_to(4));
    case 2: return report(names[2], 7);
    case 3: return 11;
    case 4: return report("four", -4);
    default: return -1;
  }
}
)";

// A person read these once; they stay as they are. GCC's code for a loop
// and a switch, for the 68000 with paired cycle counts and for the 68020:
// the case table and the cases that only it reaches are data, cut where the
// default case starts, and the relocations in those bytes are noted beside
// them; the multiply and the report calls are relocation placeholders named
// in their comments.
TEST(ObjectListing, GoldenListingsOfCompiledObjects) {
  VQ_REQUIRE_TOOL("m68k-linux-gnu-gcc");
  struct Case {
    const char* cpu_name;
    m::CpuModel cpu;
    bool cycles;
    std::string_view expected;
  };
  const Case cases[] = {
      {"68000", m::CpuModel::M68000, true,
            "; zu-viz disassembly -- ELF32-BE m68k object\n"
            "; input: g.o\n"
            "; listing: absolute operands are relocation placeholders (see diagnostics)\n"
            "\n"
            "    .text\n"
            "sum_to:\n"
            "    MOVEM.L   D2-D4/A2,-(A7)              ;  40 |\n"
            "    TST.L     $14(A7)                     ;  16 | arg_0\n"
            "    BLE.S     _L0032                      ;  10 | if arg_0 <= 0 (signed 32-bit)\n"
            "    MOVE.L    $14(A7),D4                  ;  16 |\n"
            "    ADDQ.L    #1,D4                       ;   8 |\n"
            "    MOVEQ     #1,D2                       ;   4 |\n"
            "    MOVEQ     #0,D3                       ;   4 |\n"
            "    LEA       ($0).L,A2  ; R_68K_32 __mulsi3  ;  12 |\n"
            "_L001A:\n"
            "    MOVE.L    D2,-(A7)                    ;  12 |\n"
            "    MOVE.L    D2,-(A7)                    ;  12 |\n"
            "    JSR       (A2)                        ;  16 | Indirect call; target unresolved.\n"
            "    ADDQ.L    #8,A7                       ;   8 |\n"
            "    ADD.L     D0,D3                       ;   8 |\n"
            "    ADDQ.L    #1,D2                       ;   8 |\n"
            "    CMP.L     D2,D4                       ;   8 |\n"
            "    BNE.S     _L001A                      ;   8 (pair) |\n"
            "    MOVE.L    D3,D0                       ;   4 |\n"
            "    MOVEM.L   (A7)+,D2-D4/A2              ;  44 |\n"
            "    RTS                                   ;  16 |\n"
            "\n"
            "_L0032:\n"
            "    MOVEQ     #0,D3                       ;   4 |\n"
            "    MOVE.L    D3,D0                       ;   4 |\n"
            "    MOVEM.L   (A7)+,D2-D4/A2              ;  44 |\n"
            "    RTS                                   ;  16 | return D0 = 0\n"
            "\n"
            "; Calls: report.\n"
            "; Control flow: 5 recovered dispatch targets.\n"
            "describe:\n"
            "    MOVE.L    4(A7),D0                    ;  16 | arg_0\n"
            "    MOVEQ     #4,D1                       ;   4 |\n"
            "    CMP.L     D0,D1                       ;   8 |\n"
            "    BCS.S     _L00AC                      ;   8 (pair) | if 4 < arg_0 (unsigned 32-bit)\n"
            "    ADD.L     D0,D0                       ;   8 |\n"
            "    MOVE.W    *+8(PC,D0.L),D0             ;  14 |\n"
            "    JMP       *+4(PC,D0.W)                ;  14 |\n"
            "_L0050:\n"
            "    dc.w    _L0086-_L0050,_L0098-_L0050,_L005E-_L0050,_L005A-_L0050\n"
            "    dc.w    _L0072-_L0050\n"
            "_L005A:\n"
            "    MOVEQ     #11,D0                      ;   4 |\n"
            "    RTS                                   ;  16 | return D0 = 11\n"
            "\n"
            "_L005E:\n"
            "    PEA       ($7).W                      ;  16 |\n"
            "    PEA       ($0).L  ; R_68K_32 .rodata.str1.1+9  ;  20 |\n"
            "    JSR       ($0).L  ; R_68K_32 report   ;  20 |\n"
            "    ADDQ.L    #8,A7                       ;   8 |\n"
            "    RTS                                   ;  16 |\n"
            "\n"
            "_L0072:\n"
            "    PEA       ($FFFFFFFC).W               ;  16 |\n"
            "    PEA       ($0).L  ; R_68K_32 .rodata.str1.1+13  ;  20 |\n"
            "    JSR       ($0).L  ; R_68K_32 report   ;  20 |\n"
            "    ADDQ.L    #8,A7                       ;   8 |\n"
            "    RTS                                   ;  16 |\n"
            "\n"
            "_L0086:\n"
            "    CLR.L     -(A7)                       ;  20 |\n"
            "    PEA       ($0).L  ; R_68K_32 .rodata.str1.1+4  ;  20 |\n"
            "    JSR       ($0).L  ; R_68K_32 report   ;  20 |\n"
            "    ADDQ.L    #8,A7                       ;   8 |\n"
            "    RTS                                   ;  16 |\n"
            "\n"
            "_L0098:\n"
            "    PEA       ($1E).W                     ;  16 |\n"
            "    PEA       ($0).L  ; R_68K_32 .rodata.str1.1  ;  20 |\n"
            "    JSR       ($0).L  ; R_68K_32 report   ;  20 |\n"
            "    ADDQ.L    #8,A7                       ;   8 |\n"
            "    RTS                                   ;  16 |\n"
            "\n"
            "_L00AC:\n"
            "    MOVEQ     #-1,D0                      ;   4 |\n"
            "    RTS                                   ;  16 | return D0 = -1\n"
            "\n"
            "\n"
            "    .data\n"
            "\n"
            "    .bss\n"
            "\n"
            "    .section .rodata.str1.1,\"a\"\n"
            "    dc.b    \"one\",$00\n"
            "    dc.b    \"none\",$00\n"
            "    dc.b    \"two\",$00\n"
            "    dc.b    \"four\",$00\n"
            "\n" },
      {"68020", m::CpuModel::M68020, false,
            "; zu-viz disassembly -- ELF32-BE m68k object\n"
            "; input: g.o\n"
            "; listing: absolute operands are relocation placeholders (see diagnostics)\n"
            "\n"
            "    .text\n"
            "sum_to:\n"
            "    MOVE.L    D2,-(A7)\n"
            "    TST.L     8(A7)                       ; arg_0\n"
            "    BLE.S     _L0024                      ; if arg_0 <= 0 (signed 32-bit)\n"
            "    MOVEA.L   8(A7),A0\n"
            "    ADDQ.L    #1,A0\n"
            "    MOVEQ     #1,D1\n"
            "    CLR.L     D0\n"
            "_L0012:\n"
            "    MOVE.L    D1,D2\n"
            "    MULS.L    D1,D2\n"
            "    ADD.L     D2,D0\n"
            "    ADDQ.L    #1,D1\n"
            "    CMPA.L    D1,A0\n"
            "    BNE.S     _L0012\n"
            "    MOVE.L    (A7)+,D2\n"
            "    RTS     \n"
            "\n"
            "_L0024:\n"
            "    CLR.L     D0\n"
            "    MOVE.L    (A7)+,D2\n"
            "    RTS                                   ; return D0 = 0\n"
            "\n"
            "; Calls: report.\n"
            "; Control flow: 5 recovered dispatch targets.\n"
            "describe:\n"
            "    MOVE.L    4(A7),D0                    ; arg_0\n"
            "    MOVEQ     #4,D1\n"
            "    CMP.L     D0,D1\n"
            "    BCS.S     _L009A                      ; if 4 < arg_0 (unsigned 32-bit)\n"
            "    ADD.L     D0,D0\n"
            "    MOVE.W    *+8(PC,D0.L),D0\n"
            "    JMP       *+4(PC,D0.W)\n"
            "_L003E:\n"
            "    dc.w    _L0074-_L003E,_L0086-_L003E,_L004C-_L003E,_L0048-_L003E\n"
            "    dc.w    _L0060-_L003E\n"
            "_L0048:\n"
            "    MOVEQ     #11,D0\n"
            "    RTS                                   ; return D0 = 11\n"
            "\n"
            "_L004C:\n"
            "    PEA       ($7).W\n"
            "    PEA       ($0).L  ; R_68K_32 .rodata.str1.1+9\n"
            "    JSR       ($0).L  ; R_68K_32 report\n"
            "    ADDQ.L    #8,A7\n"
            "    RTS     \n"
            "\n"
            "_L0060:\n"
            "    PEA       ($FFFFFFFC).W\n"
            "    PEA       ($0).L  ; R_68K_32 .rodata.str1.1+13\n"
            "    JSR       ($0).L  ; R_68K_32 report\n"
            "    ADDQ.L    #8,A7\n"
            "    RTS     \n"
            "\n"
            "_L0074:\n"
            "    CLR.L     -(A7)\n"
            "    PEA       ($0).L  ; R_68K_32 .rodata.str1.1+4\n"
            "    JSR       ($0).L  ; R_68K_32 report\n"
            "    ADDQ.L    #8,A7\n"
            "    RTS     \n"
            "\n"
            "_L0086:\n"
            "    PEA       ($1E).W\n"
            "    PEA       ($0).L  ; R_68K_32 .rodata.str1.1\n"
            "    JSR       ($0).L  ; R_68K_32 report\n"
            "    ADDQ.L    #8,A7\n"
            "    RTS     \n"
            "\n"
            "_L009A:\n"
            "    MOVEQ     #-1,D0\n"
            "    RTS                                   ; return D0 = -1\n"
            "\n"
            "\n"
            "    .data\n"
            "\n"
            "    .bss\n"
            "\n"
            "    .section .rodata.str1.1,\"a\"\n"
            "    dc.b    \"one\",$00\n"
            "    dc.b    \"none\",$00\n"
            "    dc.b    \"two\",$00\n"
            "    dc.b    \"four\",$00\n"
            "\n" },
  };
  for (const Case& c : cases) {
    const std::string make = fmt::format(
        "m68k-linux-gnu-gcc -m{} -O2 -fno-pic -fno-asynchronous-unwind-tables -c a.c -o out.o", c.cpu_name);
    const auto object = testing::load_elf(testing::build_object("a.c", kSwitchSource, make));
    ASSERT_TRUE(object) << c.cpu_name;
    DisOptions o = default_dis_options();
    o.cpu = c.cpu;
    o.annotate_cycles = c.cycles;
    o.cycle_pairing = c.cycles;
    o.input_name = "g.o";
    const auto listed = render_object_listing(*object, o, "ELF32-BE m68k");
    ASSERT_TRUE(listed) << c.cpu_name;
    EXPECT_EQ(listed->listing, c.expected) << c.cpu_name;
  }
}

// `zu-viz FILE.o` lists the object.
TEST(ObjectListing, CommandLineListsAnObject) {
  VQ_REQUIRE_TOOL("m68k-linux-gnu-as");
  const auto file = testing::build_object("a.s", kRoutines, testing::kAssemble);
  ASSERT_TRUE(file);
  cli::testing::RunHarness h;
  const std::string path = h.folder.write("prog.o", std::string(file->begin(), file->end()));
  EXPECT_EQ(h.run({"--quiet", path}), 0) << h.err();
  EXPECT_EQ(h.err(), "");
  EXPECT_TRUE(h.out().starts_with("; zu-viz disassembly -- ELF32-BE m68k object\n; input: prog.o\n")) << h.out();
  EXPECT_NE(h.out().find("\nstart:\n"), std::string::npos) << h.out();
}


// The bytes of a GST object written as numbers.
std::string gst_object_bytes(std::initializer_list<int> bytes) {
  std::string out;
  for (const int b : bytes) out.push_back(static_cast<char>(b));
  return out;
}

// A GST object of a few bytes may reserve up to 256 MiB. The reserve is
// one fill line (cut at the symbols inside it), whatever its size: written
// out at 16 bytes a line it made a listing of more than a gigabyte.
TEST(ObjectListing, GstReservesAreFillLines) {
  const struct {
    const char* what;
    std::string object;
    std::string body;  // the listing from the section directive on
  } cases[] = {
      {"256 MiB of data", gst_object_bytes({0xFB, 0x04, 0xFF, 0xFE, 0xFB, 0x05, 0x10, 0x00, 0x00, 0x00, 0xFB, 0x13}),
       "\n    .data\n    ds.b    268435456\n\n"},
      {"16 MiB of text after a NOP",
       gst_object_bytes({0xFB, 0x04, 0xFF, 0xFF, 0x4E, 0x71, 0xFB, 0x05, 0x01, 0x00, 0x00, 0x00, 0xFB, 0x13}),
       "    .text\n    NOP     \n    ds.b    16777216\n\n"},
      // _mid sits 6 bytes into a 10-byte reserve, _end at its end.
      {"symbols inside the reserve",
       gst_object_bytes({0xFB, 0x04, 0xFF, 0xFE, 0x01, 0xFB, 0x05, 0x00, 0x00, 0x00, 0x0A,
                         0xFB, 0x06, 0x04, '_', 'm', 'i', 'd', 0x00, 0x00, 0x00, 0x07, 0xFF, 0xFE,
                         0xFB, 0x06, 0x04, '_', 'e', 'n', 'd', 0x00, 0x00, 0x00, 0x0B, 0xFF, 0xFE, 0xFB, 0x13}),
       "\n    .data\n    dc.b    $01\n    ds.b    6\n_mid:\n    ds.b    4\n_end:\n\n"},
      {"bss", gst_object_bytes({0xFB, 0x04, 0xFF, 0xFD, 0xFB, 0x05, 0x01, 0x00, 0x00, 0x00, 0xFB, 0x13}),
       "\n    .bss\n    ds.b    16777216\n\n"},
  };
  for (const auto& c : cases) {
    cli::testing::RunHarness h;
    const std::string path = h.folder.write("reserve.o", c.object);
    ASSERT_EQ(h.run({"--quiet", path}), 0) << c.what << ": " << h.err();
    const std::string out = h.out();
    // The header ends in an empty line.
    const std::size_t body = out.find("\n\n");
    ASSERT_NE(body, std::string::npos) << c.what << ": " << out;
    EXPECT_EQ(out.substr(body + 2), c.body) << c.what;
  }
}

std::string normalised_listing_of(const std::string& object) {
  cli::testing::RunHarness h;
  const std::string path = h.folder.write("n.o", object);
  EXPECT_EQ(h.run({"--quiet", "--normalise", path}), 0) << h.err();
  return h.out();
}

// The normalised form compares contents: a reserve and the zeros it
// stands for read alike, in data and in code, below and above the length
// from which zeros are one fill line.
TEST(ObjectListing, GstReservesNormaliseAsTheirZeros) {
  for (const char id : {'\xFE', '\xFF'}) {
    for (const std::size_t zeros : {std::size_t{20}, std::size_t{300}}) {
      const std::string head = std::string("\xFB\x04\xFF", 3) + id + "\x4E\x71";
      std::string reserved = head + "\xFB\x05";
      for (int shift = 24; shift >= 0; shift -= 8) reserved.push_back(static_cast<char>(zeros >> shift));
      reserved += "\xFB\x13";
      const std::string spelled = head + std::string(zeros, '\0') + std::string("\xFB\x13", 2);
      EXPECT_EQ(normalised_listing_of(reserved), normalised_listing_of(spelled)) << int(id) << ", " << zeros;
    }
  }
}

// A reserve of any size is a line or a few in the normalised form too:
// spelled out it was 33 bytes of text per 16 bytes reserved (a listing of
// half a gigabyte from 12 bytes). The fill keeps the symbols and branch
// labels that fall inside it.
TEST(ObjectListing, NormalisedReservesAreFillLines) {
  const struct {
    const char* what;
    std::string object;
    std::string listing;
  } cases[] = {
      {"256 MiB of data", gst_object_bytes({0xFB, 0x04, 0xFF, 0xFE, 0xFB, 0x05, 0x10, 0x00, 0x00, 0x00, 0xFB, 0x13}),
       ".data\nds.b 268435456\n"},
      {"16 MiB of text after a NOP",
       gst_object_bytes({0xFB, 0x04, 0xFF, 0xFF, 0x4E, 0x71, 0xFB, 0x05, 0x01, 0x00, 0x00, 0x00, 0xFB, 0x13}),
       ".text\nNOP\nds.b 16777216\n"},
      // BRA.S to offset 128, in the middle of 512 reserved zeros.
      {"a branch into the reserve",
       gst_object_bytes({0xFB, 0x04, 0xFF, 0xFF, 0x60, 0x7E, 0xFB, 0x05, 0x00, 0x00, 0x02, 0x00, 0xFB, 0x13}),
       ".text\nBRA L0\nds.b 126\nL0:\nds.b 386\n"},
      // _mid at offset 7 of one stored byte and 300 reserved: the bytes
      // before it are too few for a fill.
      {"a symbol inside the reserve",
       gst_object_bytes({0xFB, 0x04, 0xFF, 0xFE, 0x01, 0xFB, 0x05, 0x00, 0x00, 0x01, 0x2C, 0xFB, 0x06, 0x04, '_', 'm',
                         'i', 'd', 0x00, 0x00, 0x00, 0x07, 0xFF, 0xFE, 0xFB, 0x13}),
       ".data\n01000000000000\n_mid:\nds.b 294\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(normalised_listing_of(c.object), c.listing) << c.what;
}

}  // namespace
}  // namespace zuviz

namespace zuviz {
namespace {

// Symbol names are the object's own bytes: one that holds terminal commands
// is listed escaped wherever it goes (its label, a branch to it, the
// comment of a relocation against it), as the inspect report shows it, and
// no byte of it reaches the listing raw. Plain names are untouched.
TEST(ObjectListing, ControlCharactersOfSymbolNamesAreEscaped) {
  // bsr.s to "tail"; jsr through an external; rts; then nop, rts at "plain".
  const Bytes code = {0x61, 0x0A, 0x4E, 0xB9, 0, 0, 0, 0, 0x4E, 0x75, 0x4E, 0x71, 0x4E, 0x75};
  lk::ObjectFile object = code_object(code, {symbol("go\x1b[2J", 0), symbol("plain", 10)});
  object.symbols.push_back(symbol("tail\x1b]0;pwn\x07", 12));
  lk::ObjectSymbol external;
  external.name = "ex\x07t\xc2\x9b";
  external.bind = lk::SymbolBinding::Global;
  object.symbols.push_back(external);
  object.relocs.push_back(lk::ObjectReloc{.offset = 4, .symbol = 3, .addend = 0, .section = 0,
                                          .rtype = lk::RelocKind::from_elf_type(1)});
  const auto listed = render_object_listing(object, plain(), "ELF32-BE m68k");
  ASSERT_TRUE(listed) << listed.error().message();
  const std::string& text = listed->listing;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    EXPECT_FALSE((byte < 0x20 && c != '\n') || byte == 0x7F) << text;
  }
  EXPECT_EQ(text.find("\xc2\x9b"), std::string::npos) << text;
  for (const std::string_view shown : {"go\\u{1b}[2J:\n", "plain:\n", "tail\\u{1b}]0;pwn\\u{7}:\n", "ex\\u{7}t\\u{9b}"}) {
    EXPECT_NE(text.find(shown), std::string::npos) << shown << "\n" << text;
  }
  const std::size_t call = text.find("BSR");
  ASSERT_NE(call, std::string::npos) << text;
  const std::string call_line = text.substr(call, text.find('\n', call) - call);
  EXPECT_NE(call_line.find("tail\\u{1b}]0;pwn\\u{7}"), std::string::npos) << call_line;
  // The input's own model keeps the raw names.
  EXPECT_EQ(object.symbols[0].name, "go\x1b[2J");
}

}  // namespace
}  // namespace zuviz

namespace zuviz {
namespace {

// A relocatable object may be placed at an address (an ELF section's
// address, a GST ORG); its symbols still count from their section's start.
// Read as addresses they fell outside the section: the label `loop` was
// lost and the branch went to a generated name.
TEST(ObjectListing, SymbolsOfAPlacedRelocatableSectionKeepTheirPlace) {
  const auto elf = testing::build_object("a.s", "\t.text\n\tnop\nloop:\tnop\n\tbra.s loop\n",
                                         "m68k-linux-gnu-as -m68000 a.s -o in.o && m68k-linux-gnu-objcopy "
                                         "--change-section-address .text=0x100 in.o out.o");
  ASSERT_TRUE(elf);
  const struct {
    const char* what;
    std::string object;
  } cases[] = {
      {"ELF .text at $100", std::string(elf->begin(), elf->end())},
      {"GST under ORG $1000",
       gst_object_bytes({0xFB, 0x01, 0x01, 'm', 0xFB, 0x03, 0x00, 0x00, 0x10, 0x00, 0xFB, 0x04, 0xFF, 0xFF, 0x4E,
                         0x71, 0x4E, 0x71, 0x60, 0xFC, 0xFB, 0x06, 0x04, 'l', 'o', 'o', 'p', 0x00, 0x00, 0x00, 0x02,
                         0xFF, 0xFF, 0xFB, 0x13})},
  };
  for (const auto& c : cases) {
    for (const char* view : {"--annotate-traps", "--normalise"}) {
      cli::testing::RunHarness h;
      const std::string path = h.folder.write("placed.o", c.object);
      ASSERT_EQ(h.run({"--quiet", view, path}), 0) << c.what << " " << view << ": " << h.err();
      const std::string out = h.out();
      EXPECT_NE(out.find("loop:\n"), std::string::npos) << c.what << " " << view << ":\n" << out;
      const std::size_t branch = out.find("BRA");
      ASSERT_NE(branch, std::string::npos) << c.what << " " << view << ":\n" << out;
      const std::string line = out.substr(branch, out.find('\n', branch) - branch);
      EXPECT_TRUE(line.ends_with(" loop")) << c.what << " " << view << ": " << line;
      EXPECT_EQ(out.find("_L0"), std::string::npos) << c.what << " " << view << ":\n" << out;
    }
  }
}

// A switch of eight cases and a string, compiled from this C source with
// `m68k-linux-gnu-gcc -O2 -m68000 -c` and stripped of its .comment and
// .note.GNU-stack sections with `m68k-linux-gnu-objcopy -R`:
//   int calc(int op, int a, int b) {
//     switch (op) { case 0: return a + b;  case 1: return a - b;  case 2: return a * b;
//                   case 3: return a & b;  case 4: return a | b;  case 5: return a ^ b;
//                   case 6: return a << b; case 7: return a >> b; }
//     return 0;
//   }
//   const char *name(void) { return "it's"; }
// gcc dispatches with `MOVE.W *+8(PC,D0.L),D0` and `JMP *+4(PC,D0.W)` over
// eight word offsets at $14 that count from the table's own start; the
// multiplication calls __mulsi3, and name's LEA is relocated to the string.
constexpr std::uint8_t kCompiledSwitch[] = {
    0x7F, 0x45, 0x4C, 0x46, 0x01, 0x02, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x01, 0x00, 0x04, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x01, 0xD0, 0x01, 0x00, 0x00, 0x00, 0x00, 0x34, 0x00, 0x00, 0x00, 0x00, 0x00, 0x28,
    0x00, 0x09, 0x00, 0x08, 0x20, 0x2F, 0x00, 0x04, 0x72, 0x07, 0xB2, 0x80, 0x65, 0x78, 0xD0, 0x80,
    0x30, 0x3B, 0x08, 0x06, 0x4E, 0xFB, 0x00, 0x02, 0x00, 0x5A, 0x00, 0x64, 0x00, 0x28, 0x00, 0x3A,
    0x00, 0x44, 0x00, 0x4E, 0x00, 0x10, 0x00, 0x1C, 0x20, 0x2F, 0x00, 0x08, 0x22, 0x2F, 0x00, 0x0C,
    0xE3, 0xA8, 0x4E, 0x75, 0x20, 0x2F, 0x00, 0x08, 0x22, 0x2F, 0x00, 0x0C, 0xE2, 0xA0, 0x4E, 0x75,
    0x2F, 0x2F, 0x00, 0x0C, 0x2F, 0x2F, 0x00, 0x0C, 0x4E, 0xB9, 0x00, 0x00, 0x00, 0x00, 0x50, 0x8F,
    0x4E, 0x75, 0x20, 0x2F, 0x00, 0x08, 0xC0, 0xAF, 0x00, 0x0C, 0x4E, 0x75, 0x20, 0x2F, 0x00, 0x08,
    0x80, 0xAF, 0x00, 0x0C, 0x4E, 0x75, 0x20, 0x2F, 0x00, 0x08, 0x22, 0x2F, 0x00, 0x0C, 0xB3, 0x80,
    0x4E, 0x75, 0x20, 0x2F, 0x00, 0x08, 0xD0, 0xAF, 0x00, 0x0C, 0x4E, 0x75, 0x20, 0x2F, 0x00, 0x08,
    0x90, 0xAF, 0x00, 0x0C, 0x4E, 0x75, 0x70, 0x00, 0x4E, 0x75, 0x41, 0xF9, 0x00, 0x00, 0x00, 0x00,
    0x20, 0x08, 0x4E, 0x75, 0x69, 0x74, 0x27, 0x73, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x04, 0x00, 0xFF, 0xF1, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00, 0x06,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x0F,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x86, 0x12, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x14,
    0x00, 0x00, 0x00, 0x86, 0x00, 0x00, 0x00, 0x0A, 0x12, 0x00, 0x00, 0x01, 0x00, 0x66, 0x78, 0x2E,
    0x63, 0x00, 0x5F, 0x5F, 0x6D, 0x75, 0x6C, 0x73, 0x69, 0x33, 0x00, 0x63, 0x61, 0x6C, 0x63, 0x00,
    0x6E, 0x61, 0x6D, 0x65, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46, 0x00, 0x00, 0x06, 0x01,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x88, 0x00, 0x00, 0x05, 0x01, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x2E, 0x73, 0x79, 0x6D, 0x74, 0x61, 0x62, 0x00, 0x2E, 0x73, 0x74, 0x72, 0x74, 0x61, 0x62,
    0x00, 0x2E, 0x73, 0x68, 0x73, 0x74, 0x72, 0x74, 0x61, 0x62, 0x00, 0x2E, 0x72, 0x65, 0x6C, 0x61,
    0x2E, 0x74, 0x65, 0x78, 0x74, 0x00, 0x2E, 0x64, 0x61, 0x74, 0x61, 0x00, 0x2E, 0x62, 0x73, 0x73,
    0x00, 0x2E, 0x72, 0x6F, 0x64, 0x61, 0x74, 0x61, 0x2E, 0x73, 0x74, 0x72, 0x31, 0x2E, 0x31, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x20, 0x00, 0x00, 0x00, 0x01,
    0x00, 0x00, 0x00, 0x06, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x34, 0x00, 0x00, 0x00, 0x90,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x1B, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x40, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x01, 0x78, 0x00, 0x00, 0x00, 0x18, 0x00, 0x00, 0x00, 0x06, 0x00, 0x00, 0x00, 0x01,
    0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x0C, 0x00, 0x00, 0x00, 0x26, 0x00, 0x00, 0x00, 0x01,
    0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xC4, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x2C, 0x00, 0x00, 0x00, 0x08, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0xC4, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x31, 0x00, 0x00, 0x00, 0x01,
    0x00, 0x00, 0x00, 0x32, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xC4, 0x00, 0x00, 0x00, 0x05,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01,
    0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0xCC, 0x00, 0x00, 0x00, 0x90, 0x00, 0x00, 0x00, 0x07, 0x00, 0x00, 0x00, 0x06,
    0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x10, 0x00, 0x00, 0x00, 0x09, 0x00, 0x00, 0x00, 0x03,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x5C, 0x00, 0x00, 0x00, 0x19,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x11, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x01, 0x90, 0x00, 0x00, 0x00, 0x40, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00,
};

// A section as its listing brings it back: its bytes and each relocation as
// "TYPE@offset target", a place in a section written as that section's
// name and offset. Sections go by their names without leading dots, in
// upper case, since GNU as in MRI mode calls DATA what was .data.
struct SectionImage {
  Bytes bytes;
  std::vector<std::string> relocations;
  friend bool operator==(const SectionImage&, const SectionImage&) = default;
  friend void PrintTo(const SectionImage& image, std::ostream* out) {
    *out << image.bytes.size() << " bytes, relocations " << ::testing::PrintToString(image.relocations);
  }
};
std::string common_section_name(std::string_view name) {
  while (name.starts_with('.')) name.remove_prefix(1);
  return vq::ascii_uppercase(name);
}
// The data sections that hold something, by their common names, or the
// sections of the names in `only` (GNU as gives MRI's DATA no flags that
// would make it a data section). The code goes through a link instead: the
// mri listing test above.
std::map<std::string, SectionImage> section_images(const lk::ObjectFile& object,
                                                   const std::map<std::string, SectionImage>* only = nullptr) {
  std::map<std::string, SectionImage> out;
  for (const lk::ObjectSection& s : object.sections) {
    const std::string name = common_section_name(s.name);
    const bool listed = only != nullptr ? only->contains(name) : s.kind == lk::SectionKind::Data;
    if (!listed || s.size == 0) continue;
    out[name].bytes.assign(s.data.begin(), s.data.end());
  }
  std::map<std::pair<std::string, std::uint32_t>, std::string> by_place;
  for (const lk::ObjectReloc& r : object.relocs) {
    if (r.section >= object.sections.size()) continue;
    const std::string holder = common_section_name(object.sections[r.section].name);
    if (!out.contains(holder)) continue;
    const std::uint32_t at = lk::relocation_position(object, r);
    std::string target = lk::symbol_with_addend(object, r);
    if (r.symbol < object.symbols.size()) {
      const lk::ObjectSymbol& s = object.symbols[r.symbol];
      if (s.name.empty() && s.section.tag == lk::SectionIndex::Tag::Idx && s.section.index < object.sections.size()) {
        target = fmt::format("{}+{}", common_section_name(object.sections[s.section.index].name),
                             std::int64_t{s.value} + r.addend);
      }
    }
    by_place[{holder, at}] = fmt::format("{}@{} {}", lk::reloc_type_name(r.rtype), at, target);
  }
  for (auto& [place, text] : by_place) out[place.first].relocations.push_back(std::move(text));
  return out;
}

// An object GNU as in MRI mode makes of a listing, with the bytes it reads.
struct Reassembled {
  std::vector<std::uint8_t> file;
  lk::ObjectFile object;
};
std::optional<Reassembled> reassembled_mri_object(std::string_view listing) {
  Reassembled out;
  auto file = testing::build_object("listing.s", listing, "m68k-linux-gnu-as --mri -m68000 listing.s -o out.o");
  if (!file) return std::nullopt;
  out.file = std::move(*file);
  auto object = testing::load_elf(out.file);
  if (!object) return std::nullopt;
  out.object = std::move(*object);
  return out;
}

std::optional<lk::ObjectFile> compiled_switch() {
  return testing::load_elf(Bytes(std::begin(kCompiledSwitch), std::end(kCompiledSwitch)));
}

// The case table behind the PC-indexed jump is read as in programs: its
// entries are written as differences of labels, and every case it names is
// decoded, in the default dialect and in the mri one alike.
TEST(ObjectListing, CompiledSwitchListsItsTableAndItsCases) {
  const auto object = compiled_switch();
  ASSERT_TRUE(object);
  for (const ListingDialect dialect : {ListingDialect::VqAsm, ListingDialect::Mri}) {
    DisOptions o = plain();
    o.dialect = dialect;
    const auto listed = render_object_listing(*object, o, "ELF32-BE m68k");
    ASSERT_TRUE(listed);
    const std::string& text = listed->listing;
    const std::string code = text.substr(0, text.find("\n\n", text.find("calc:")));
    EXPECT_NE(code.find("    JMP       *+4(PC,D0.W)\n_L0014:\n"
                        "    dc.w    _L006E-_L0014,_L0078-_L0014,_L003C-_L0014,_L004E-_L0014\n"
                        "    dc.w    _L0058-_L0014,_L0062-_L0014,_L0024-_L0014,_L0030-_L0014\n"
                        "_L0024:\n    MOVE.L    8(A7),D0\n"),
              std::string::npos)
        << text;
    EXPECT_EQ(code.find("dc.b"), std::string::npos) << text;
    // Each case, in the order of the table: the first instruction of its code.
    const std::pair<std::uint32_t, std::string_view> cases[] = {
        {0x6E, "MOVE.L    8(A7),D0"},  {0x78, "MOVE.L    8(A7),D0"},  {0x3C, "MOVE.L    $C(A7),-(A7)"},
        {0x4E, "MOVE.L    8(A7),D0"},  {0x58, "MOVE.L    8(A7),D0"},  {0x62, "MOVE.L    8(A7),D0"},
        {0x24, "MOVE.L    8(A7),D0"},  {0x30, "MOVE.L    8(A7),D0"},
    };
    for (const auto& [address, first] : cases) {
      EXPECT_NE(code.find(fmt::format("_L{:04X}:\n    {}\n", address, first)), std::string::npos)
          << fmt::format("${:X}", address) << "\n" << text;
    }
    EXPECT_NE(code.find("    JSR       ($0).L  ; R_68K_32 __mulsi3\n    ADDQ.L    #8,A7\n"), std::string::npos) << text;
  }
}

// With --dialect mri the sections are the assembler's own and the string
// is in apostrophes (its apostrophe a number): GNU as in MRI mode takes the
// listing unchanged and gives back the object's code and string.
TEST(ObjectListing, MriDialectListingAssemblesUnderGnuAsInMriMode) {
  VQ_REQUIRE_TOOL("m68k-linux-gnu-as");
  VQ_REQUIRE_TOOL("m68k-linux-gnu-ld");
  const auto object = compiled_switch();
  ASSERT_TRUE(object);
  DisOptions o = plain();
  o.dialect = ListingDialect::Mri;
  o.strings = true;
  const auto listed = render_object_listing(*object, o, "ELF32-BE m68k");
  ASSERT_TRUE(listed);
  const std::string& text = listed->listing;
  EXPECT_TRUE(text.find("\n    SECTION TEXT\n; Calls __mulsi3.\n; Control flow: 8 recovered dispatch targets.\ncalc:\n") !=
              std::string::npos)
      << text;
  EXPECT_EQ(text.find(".text"), std::string::npos) << text;
  EXPECT_NE(text.find("\n    SECTION .rodata.str1.1\n    dc.b    'it',$27,'s',$00\n"), std::string::npos) << text;
  const auto source = roundtrip::prefilter_listing(text, roundtrip::ListingDialect::Mri);
  EXPECT_EQ(source.text, text);
  const auto assembled = roundtrip::assemble_listing(source, 0);
  ASSERT_TRUE(assembled) << assembled.error() << "\n" << text;
  EXPECT_EQ(assembled->text, section_bytes(*object, lk::SectionKind::Text)) << text;
  EXPECT_EQ(Bytes(assembled->data.begin(), assembled->data.begin() + std::min<std::size_t>(assembled->data.size(), 5)),
            (Bytes{'i', 't', '\'', 's', 0}))
      << text;
}

// `int a(int x) { return x ^ 0x55; }` as gcc -O2 writes it: the summary
// and the line it summarises name the one argument alike.
TEST(ObjectListing, OneFrameSlotHasOneNameAcrossTheFindings) {
  const Bytes code = {0x20, 0x2F, 0x00, 0x04, 0x0A, 0x40, 0x00, 0x55, 0x4E, 0x75};
  const lk::ObjectFile object = code_object(code, {symbol("a", 0)});
  DisOptions o = plain();
  const auto listed = render_object_listing(object, o, "ELF32-BE m68k");
  ASSERT_TRUE(listed);
  const std::string& text = listed->listing;
  EXPECT_NE(text.find("; Returns D0 = (arg_0 ^ 85).\na:\n    MOVE.L    4(A7),D0                    ; arg_0\n"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find("arg_1"), std::string::npos) << text;
}

// A string of an object's data is quoted as the dialect's assembler reads
// it back: where it takes a backslash as an escape, the backslash is a
// number.
TEST(ObjectListing, DataStringsFollowTheDialectsQuoting) {
  const Bytes code = {0x4E, 0x75};
  const std::string_view path = "C:\\AUTO\\X.PRG";
  Bytes data(path.begin(), path.end());
  data.push_back(0);
  lk::ObjectFile object;
  object.sections = {section(".text", lk::SectionKind::Text, code), section(".data", lk::SectionKind::Data, data)};
  object.symbols = {symbol("go", 0), symbol("name", 0, 1)};
  const std::pair<ListingDialect, std::string_view> cases[] = {
      {ListingDialect::VqAsm, "dc.b    \"C:\\AUTO\\X.PRG\",$00\n"},
      {ListingDialect::Madmac, "dc.b    \"C:\",$5C,\"AUTO\",$5C,\"X.PRG\",$00\n"},
      {ListingDialect::GfaAsm, "dc.b    \"C:\",$5C,\"AUTO\",$5C,\"X.PRG\",$00\n"},
      {ListingDialect::Mri, "dc.b    'C:',$5C,'AUTO',$5C,'X.PRG',$00\n"},
  };
  for (const auto& [dialect, line] : cases) {
    DisOptions o = plain();
    o.dialect = dialect;
    o.strings = true;
    const auto listed = render_object_listing(object, o, "ELF32-BE m68k");
    ASSERT_TRUE(listed);
    EXPECT_NE(listed->listing.find(line), std::string::npos) << line << "\n" << listed->listing;
  }
}

// A table of pointers in a data section: each relocated long is a "dc.l"
// of what it points to, a symbol by its name, a place no symbol names by a
// label made there.
TEST(ObjectListing, RelocatedLongsOfDataAreLongsOfTheirTargets) {
  const Bytes code = {0x4E, 0x75};
  const Bytes strings = {'a', 'b', 0, 'c', 'd', 0};
  const Bytes table(12, 0);
  lk::ObjectFile object;
  object.sections = {section(".text", lk::SectionKind::Text, code),
                     section(".rodata.str1.1", lk::SectionKind::Data, strings),
                     section(".rodata", lk::SectionKind::Data, table)};
  lk::ObjectSymbol strings_section;  // a section symbol: no name
  strings_section.section = lk::SectionIndex::idx(1);
  lk::ObjectSymbol external;
  external.name = "ext";
  external.bind = lk::SymbolBinding::Global;
  object.symbols = {symbol("go", 0), symbol("names", 0, 2), strings_section, external};
  const auto k32 = lk::RelocKind{lk::RelocKind::k32, 0};
  object.relocs = {{.offset = 0, .symbol = 2, .addend = 3, .section = 2, .rtype = k32},
                   {.offset = 4, .symbol = 2, .addend = 0, .section = 2, .rtype = k32},
                   {.offset = 8, .symbol = 3, .addend = 4, .section = 2, .rtype = k32}};
  struct Case {
    ListingDialect dialect;
    std::string_view strings_directive;
    std::string_view table_directive;
  };
  const Case cases[] = {{ListingDialect::VqAsm, ".section .rodata.str1.1,\"a\"", ".section .rodata,\"a\""},
                        {ListingDialect::Mri, "SECTION .rodata.str1.1", "SECTION .rodata"},
                        {ListingDialect::Devpac3, "SECTION .rodata.str1.1,DATA", "SECTION .rodata,DATA"}};
  for (const Case& c : cases) {
    DisOptions o = plain();
    o.dialect = c.dialect;
    o.strings = true;
    const auto listed = render_object_listing(object, o, "ELF32-BE m68k");
    ASSERT_TRUE(listed);
    const std::string& text = listed->listing;
    const std::string expected = fmt::format(
        "\n    {}\n_rodata_str1_1_0000:\n    dc.b    {}ab{},$00\n_rodata_str1_1_0003:\n    dc.b    {}cd{},$00\n"
        "\n    {}\nnames:\n    dc.l    _rodata_str1_1_0003  ; R_68K_32 .rodata.str1.1+3\n"
        "    dc.l    _rodata_str1_1_0000  ; R_68K_32 .rodata.str1.1\n"
        "    dc.l    ext+4  ; R_68K_32 ext+4\n",
        c.strings_directive, c.dialect == ListingDialect::Mri ? "'" : "\"", c.dialect == ListingDialect::Mri ? "'" : "\"",
        c.dialect == ListingDialect::Mri ? "'" : "\"", c.dialect == ListingDialect::Mri ? "'" : "\"", c.table_directive);
    EXPECT_NE(text.find(expected), std::string::npos) << text;
  }

  // A made label avoids the names the object already uses, in any case.
  object.symbols.push_back(symbol("_RODATA_STR1_1_0003", 0, 0));
  const auto listed = render_object_listing(object, plain(), "ELF32-BE m68k");
  ASSERT_TRUE(listed);
  EXPECT_NE(listed->listing.find("dc.l    _rodata_str1_1_0003_  ;"), std::string::npos) << listed->listing;
}

// A C file whose switches gcc turns into tables (string pointers and
// numbers): its mri listing assembles under GNU as to data of the same
// bytes and relocations, section after section.
TEST(ObjectListing, CompiledLookupTablesReassembleWithTheirRelocations) {
  VQ_REQUIRE_TOOL("m68k-linux-gnu-gcc");
  VQ_REQUIRE_TOOL("m68k-linux-gnu-as");
  const auto object = testing::load_elf(testing::build_object("sw.c", R"(
const char *name_of(int k) {
  switch (k) {
    case 0: return "zero"; case 1: return "one"; case 2: return "two"; case 3: return "three";
    case 4: return "four"; case 5: return "five"; case 6: return "six";
  }
  return "many";
}
long value_of(int k) {
  switch (k) { case 0: return 100000; case 1: return 2000000; case 2: return 33; case 3: return 77777; }
  return 0;
}
)", "m68k-linux-gnu-gcc -m68000 -O2 -c sw.c -o out.o"));
  ASSERT_TRUE(object);
  DisOptions o = plain();
  o.dialect = ListingDialect::Mri;
  o.strings = true;
  const auto listed = render_object_listing(*object, o, "ELF32-BE m68k");
  ASSERT_TRUE(listed);
  const auto rebuilt = reassembled_mri_object(listed->listing);
  ASSERT_TRUE(rebuilt);
  const auto original = section_images(*object);
  EXPECT_EQ(section_images(rebuilt->object, &original), original) << listed->listing;
  // gcc's tables are in .rodata, seven string pointers at least: the
  // comparison is not of two empty lists.
  ASSERT_TRUE(original.contains("RODATA")) << listed->listing;
  EXPECT_GE(original.at("RODATA").relocations.size(), 7u) << listed->listing;
}

// An object's read-only data keeps its section: .rodata is named in every
// dialect whose assembler names sections, and a dialect that cannot says
// in a comment what the data section holds. The mri listing, and the gas
// one in the mri dialect's words, assemble under GNU as to the same bytes
// and relocations, section by section.
TEST(ObjectListing, ReadOnlyDataKeepsItsSection) {
  VQ_REQUIRE_TOOL("m68k-linux-gnu-as");
  const auto object = testing::load_elf(testing::build_object("a.s", R"(
	.text
	.globl	get
get:	moveq	#1,%d0
	rts
	.section .rodata
tab:	.long	s1
	.long	s2
s1:	.string	"ab"
s2:	.string	"cd"
	.data
	.globl	ptr
ptr:	.long	tab+4
	.long	s2
)", testing::kAssemble));
  ASSERT_TRUE(object);
  const struct {
    ListingDialect dialect;
    bool lower;
    std::string_view rodata;
    std::string_view data;
  } cases[] = {
      {ListingDialect::VqAsm, false, ".section .rodata,\"a\"", ".data"},
      {ListingDialect::Gas, false, ".section .rodata,\"a\"", ".data"},
      {ListingDialect::Mri, false, "SECTION .rodata", "SECTION DATA"},
      {ListingDialect::Mri, true, "section .rodata", "section data"},
      {ListingDialect::Vasm, false, "SECTION .rodata,DATA", "SECTION DATA"},
      {ListingDialect::Devpac3, true, "section .rodata,data", "section data"},
      {ListingDialect::Lattice, false, "CSECT .rodata,data", "CSECT data,data"},
      {ListingDialect::PureC, false, "SECTION .rodata,data", "SECTION DATA,data"},
      {ListingDialect::Madmac, false, ".data  ; .rodata: the assembler names no other sections", ".data"},
      {ListingDialect::Aztec, false, "DSEG  ; .rodata: the assembler names no other sections", "DSEG"},
  };
  for (const auto& c : cases) {
    DisOptions o = plain();
    o.dialect = c.dialect;
    o.letter_case = c.lower ? LetterCase::Lower : LetterCase::Upper;
    const auto listed = render_object_listing(*object, o, "ELF32-BE m68k");
    ASSERT_TRUE(listed);
    const std::string& text = listed->listing;
    EXPECT_NE(text.find(fmt::format("\n    {}\ntab:\n", c.rodata)), std::string::npos) << text;
    EXPECT_NE(text.find(fmt::format("\n    {}\nptr:\n", c.data)), std::string::npos) << text;
  }
  // Whatever the dialect, the line that opens the table names its section.
  for (std::uint8_t code = 0; code < kDialectCount; ++code) {
    DisOptions o = plain();
    o.dialect = ListingDialect{code};
    const auto listed = render_object_listing(*object, o, "ELF32-BE m68k");
    ASSERT_TRUE(listed);
    const std::string& text = listed->listing;
    const std::size_t table = text.find("\ntab:\n");
    ASSERT_NE(table, std::string::npos) << text;
    const std::size_t opening = text.rfind('\n', table - 1);
    EXPECT_NE(text.substr(opening, table - opening).find(" .rodata"), std::string::npos) << text;
  }

  const auto original = section_images(*object);
  ASSERT_EQ(original.size(), 2u);
  // Two pointers in .rodata, two in .data: nothing compares empty.
  ASSERT_EQ(original.at("RODATA").relocations.size(), 2u);
  ASSERT_EQ(original.at("DATA").relocations.size(), 2u);
  for (const ListingDialect dialect : {ListingDialect::Mri, ListingDialect::Gas}) {
    DisOptions o = plain();
    o.dialect = dialect;
    o.strings = true;
    const auto listed = render_object_listing(*object, o, "ELF32-BE m68k");
    ASSERT_TRUE(listed);
    const std::string source =
        roundtrip::prefilter_listing(listed->listing, dialect == ListingDialect::Gas ? roundtrip::ListingDialect::Gas
                                                                                     : roundtrip::ListingDialect::Mri)
            .text;
    const auto rebuilt = reassembled_mri_object(source);
    ASSERT_TRUE(rebuilt) << source;
    EXPECT_EQ(section_images(rebuilt->object, &original), original) << source;
  }
}

// The header of an object listing sends the reader to the diagnostics:
// they count the placeholders and, when the lines do not name the
// relocations, name each one.
TEST(ObjectListing, PlaceholderDiagnosticsAnswerTheHeader) {
  const auto object = compiled_switch();
  ASSERT_TRUE(object);
  const lk::ObjectFile no_relocations = code_object(Bytes{0x4E, 0x75});
  const struct {
    const char* what;
    const lk::ObjectFile* object;
    bool noted_on_lines;
    std::vector<std::string> expected;
  } cases[] = {
      {"noted on the lines", &*object, true,
       {"2 relocated fields hold placeholders until the object is linked; each relocation is noted on its line"}},
      {"relocation comments off", &*object, false,
       {"2 relocated fields hold placeholders until the object is linked; relocation comments are off, so they are "
        "told here",
        "relocation R_68K_32 __mulsi3 at .text+0x46", "relocation R_68K_32 .rodata.str1.1 at .text+0x88"}},
      {"no relocations", &no_relocations, true, {"no relocated fields: every operand holds its final value"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(placeholder_relocation_diagnostics(*c.object, c.noted_on_lines), c.expected) << c.what;
  }
  std::vector<std::string> capped = placeholder_relocation_diagnostics(*object, false, 1);
  EXPECT_EQ(capped.size(), 3u);
  EXPECT_EQ(capped.back(), "1 more relocations");

  // The command line prints them after the listing, as notes that --quiet
  // silences.
  cli::testing::RunHarness h;
  const std::string path =
      h.folder.write("calc.o", std::string(std::begin(kCompiledSwitch), std::end(kCompiledSwitch)));
  ASSERT_EQ(h.run({path}), 0) << h.err();
  EXPECT_TRUE(h.out().starts_with("; zu-viz disassembly -- ELF32-BE m68k object\n; input: calc.o\n"
                                  "; listing: absolute operands are relocation placeholders (see diagnostics)\n"))
      << h.out();
  EXPECT_NE(h.err().find("2 relocated fields hold placeholders"), std::string::npos) << h.err();
  cli::testing::RunHarness quiet;
  const std::string quiet_path =
      quiet.folder.write("calc.o", std::string(std::begin(kCompiledSwitch), std::end(kCompiledSwitch)));
  ASSERT_EQ(quiet.run({"--quiet", quiet_path}), 0) << quiet.err();
  EXPECT_EQ(quiet.err(), "");
}

}  // namespace
}  // namespace zuviz
