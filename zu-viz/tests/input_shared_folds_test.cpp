// The shared image-access functions, small helpers, sized symbol folds and
// the catalogue record reading rules.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/address_set.hpp"
#include "classify/code_likelihood.hpp"
#include "classify/strings.hpp"
#include "core/listing_readback.hpp"
#include "core/text_utils.hpp"
#include "gfa/gfa_finding.hpp"
#include "input/data_like.hpp"
#include "input/decode_front.hpp"
#include "input/image_access.hpp"
#include "labels/label_refs.hpp"
#include "pipeline/address_sets.hpp"
#include "pipeline/program_analysis.hpp"
#include "pipeline/sized_symbols.hpp"
#include "stos/catalogue_records.hpp"
#include "input/tos_loader.hpp"
#include "render/data_directives.hpp"

namespace zuviz {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Addresses = std::vector<std::uint32_t>;

// The program record supplies only the text start; the bytes come from the raw file, header
// included. Address 0x10004 is thus read at file offset 32.
TEST(ImageAccess, PointerAtReadsRelocatedLongs) {
  // Header, then text $00000010 $00000020 and two more bytes.
  Bytes file(28, 0);
  const Bytes text = {0, 0, 0, 0x10, 0, 0, 0, 0x20, 0xAA, 0xBB};
  file.insert(file.end(), text.begin(), text.end());
  TosProgram program;
  program.text_start = 0x10000;
  EXPECT_EQ(pointer_at(file, program, 0x10000), 0x10010u);
  EXPECT_EQ(pointer_at(file, program, 0x10004), 0x10020u);
  // 0x0020AABB plus the text start: relocation is applied to whatever four bytes stand there,
  // whether or not they were meant as a pointer.
  EXPECT_EQ(pointer_at(file, program, 0x10006), 0x0020AABBu + 0x10000u);
  // The last three addresses hold no whole long, and none lies below the text.
  for (const std::uint32_t a : {0x10007u, 0x10008u, 0x10009u, 0x1000Au, 0x0FFFFu}) {
    EXPECT_EQ(pointer_at(file, program, a), std::nullopt) << std::hex << a;
  }
}

TEST(ImageAccess, SlicesWordsAndTexts) {
  const Bytes bytes = {0x12, 0x34, 0x56, 'H', 'i', '!', '!', 0};
  const CodeImage view{0x100, bytes};
  // The slice runs from the address to the end of the image, here offsets 6 and 7.
  EXPECT_EQ(slice_at(view, 0x106)->size(), 2u);
  EXPECT_EQ(slice_at(view, 0x0FF), std::nullopt);
  EXPECT_EQ(slice_at(view, 0x108), std::nullopt);
  // Words are big-endian, as on the 68000: 12 34 reads as 0x1234.
  EXPECT_EQ(word_at(view, 0x100), 0x1234u);
  EXPECT_EQ(word_at(view, 0x107), std::nullopt);
  EXPECT_EQ(cstring_at_address(view, 0x103), "Hi!!");
  // The comment form adds the quotes around the text that the plain reader returns without them.
  EXPECT_EQ(string_comment_at_address(view, 0x103), "\"Hi!!\"");
  EXPECT_EQ(vt52_at_address(view, 0x103), std::nullopt);

  // Inside the text a label text needs its terminator; after the text end a
  // run cut by a boundary counts too.
  const Bytes open = {'H', 'E', 'L', 'L', 'O', 'X'};
  const CodeImage tail{0x200, open};
  const TextBoundary at_x = [](std::uint32_t a) { return a == 0x205; };
  // Same bytes and boundary as the next check; only the text end differs. Address 0x200 lies
  // before 0x300, so the missing NUL rules the text out.
  EXPECT_EQ(label_string_at_address(tail, 0x300, at_x, 0x200), std::nullopt);
  EXPECT_EQ(label_string_at_address(tail, 0x200, at_x, 0x200), "HELLO");
}

TEST(ImageAccess, ReadAsciiCstringAt) {
  struct Case {
    std::string_view what;
    Bytes bytes;
    std::uint32_t address;
    std::optional<std::string> text;
  };
  Bytes long_ok(512, 'a');
  long_ok.push_back(0);
  Bytes too_long(513, 'a');
  too_long.push_back(0);
  // No value and an empty text are different answers: a lone NUL gives a text of length zero,
  // while an address outside the image or a missing NUL gives none. Bytes from 0x80 up are
  // refused, but a tab is accepted.
  const std::vector<Case> cases = {
      {"empty text", {0}, 0x100, ""},
      {"one past the image", {'a', 0}, 0x102, std::nullopt},
      {"below the base", {'a', 0}, 0x0FF, std::nullopt},
      {"512 bytes", long_ok, 0x100, std::string(512, 'a')},
      {"513 bytes", too_long, 0x100, std::nullopt},
      {"a high byte", {'a', 0xA9, 'b', 0}, 0x100, std::nullopt},
      {"no NUL before the end", {'a', 'b'}, 0x100, std::nullopt},
      {"control bytes are ASCII", {'\t', 'x', 0}, 0x100, "\tx"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(read_ascii_cstring_at(c.bytes, 0x100, c.address), c.text) << c.what;
  }
}

TEST(ImageAccess, LabelNameAtTriesTheMapsInOrder) {
  const AddressNameMap first = {{1, "first"}};
  const AddressNameMap symbols = {{1, "symbol"}, {2, "symbol"}};
  const AddressNameMap second = {{2, "second"}, {3, "second"}};
  // Address 1 is in two maps with different names, so the result shows which is asked first.
  EXPECT_EQ(label_name_at(first, symbols, second, 1), "first");
  EXPECT_EQ(label_name_at(first, symbols, second, 2), "symbol");
  EXPECT_EQ(label_name_at(first, symbols, second, 3), "second");
  EXPECT_EQ(label_name_at(first, symbols, second, 4), std::nullopt);
  const std::unordered_map<std::uint32_t, int> map = {{5, 50}};
  // A missing key gives a null pointer, so the result must be tested before it is read.
  ASSERT_NE(address_in_map(map, 5), nullptr);
  EXPECT_EQ(*address_in_map(map, 5), 50);
  EXPECT_EQ(address_in_map(map, 6), nullptr);
}

TEST(SmallFunctions, JoinHexBytes) {
  // The comma stands between bytes only, so no trailing one is left and empty input gives empty
  // text.
  EXPECT_EQ(join_hex_bytes(Bytes{0x00, 0xFF}), "$00,$FF");
  EXPECT_EQ(join_hex_bytes(Bytes{}), "");
}

TEST(SmallFunctions, WordsInRange) {
  Bytes bytes(80, 0);
  // Each byte equals its own offset, so an expected word tells where it was read: 0x0203 comes
  // from offset 2.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i);
  const CodeImage view{0x1000, bytes};
  EXPECT_EQ(words_in_range(view, 0x0FF0, 0x1004), (std::vector<std::uint16_t>{0x0001, 0x0203}));
  EXPECT_EQ(words_in_range(view, 0x104D, 0x2000), (std::vector<std::uint16_t>{0x4D4E}));
  // The result stops at 32 words although the image could fill 40.
  EXPECT_EQ(words_in_range(view, 0x1000, 0x2000).size(), 32u);
  EXPECT_TRUE(words_in_range(view, 0x1004, 0x1004).empty());
  // An end before the start gives an empty result; the unsigned difference must not be taken for a
  // huge length.
  EXPECT_TRUE(words_in_range(view, 0x1008, 0x1004).empty());
}

TEST(SmallFunctions, HasValueJustBefore) {
  const Addresses list = {10, 20};
  // A value counts when it lies one to three below the address. Here 13 - 10 is 3 and passes,
  // while 14 gives 4 and 10 itself gives 0.
  EXPECT_TRUE(has_value_just_before(list, 13));
  EXPECT_TRUE(has_value_just_before(list, 11));
  EXPECT_FALSE(has_value_just_before(list, 14));
  EXPECT_FALSE(has_value_just_before(list, 10));
  // The address is smaller than the window, so an unsigned lower bound of 2 - 3 would wrap; the
  // value 0 must be found all the same.
  EXPECT_TRUE(has_value_just_before(Addresses{0}, 2));
  EXPECT_FALSE(has_value_just_before(Addresses{}, 2));
}

// The result is the instruction's length, 4 for the byte and word forms and 6 for the long form.
// The byte form ignores the high half of its extension word, so 0xAB there is accepted, whereas a
// word or long immediate must be zero throughout.
TEST(SmallFunctions, ZeroImmediateLogicLen) {
  struct Case {
    Bytes bytes;
    std::optional<std::size_t> length;
  };
  const std::vector<Case> cases = {
      {{0x00, 0x40, 0x00, 0x00}, 4},                // ORI.W #0,D0
      {{0x02, 0x03, 0xAB, 0x00}, 4},                // ANDI.B #0,D3
      {{0x0A, 0x47, 0x00, 0x00}, 4},                // EORI.W #0,D7
      {{0x00, 0x80, 0x00, 0x00, 0x00, 0x00}, 6},    // ORI.L #0,D0
      {{0x00, 0x80, 0x00, 0x00, 0x00, 0x01}, {}},   // ORI.L #1,D0
      {{0x00, 0x80, 0x00, 0x00}, {}},               // the long form cut short
      {{0x00, 0x40, 0x00, 0x01}, {}},               // a nonzero word
      {{0x00, 0x48, 0x00, 0x00}, {}},               // to an address register
      {{0x04, 0x40, 0x00, 0x00}, {}},               // SUBI
      {{0x00, 0x40, 0x00}, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(zero_immediate_logic_len(c.bytes), c.length) << join_hex_bytes(c.bytes);
  }
}

TEST(SmallFunctions, TextHelpers) {
  vq::m68k::DecodedInstruction insn;
  insn.address = 0x100;
  EXPECT_FALSE(inside_instruction(insn, 4, 0x100));
  // Inside means strictly after the first byte: for four bytes at 0x100 only 0x101 to 0x103
  // qualify, since the start is the instruction itself.
  EXPECT_TRUE(inside_instruction(insn, 4, 0x103));
  EXPECT_FALSE(inside_instruction(insn, 4, 0x104));
  EXPECT_FALSE(inside_instruction(insn, 4, 0x0FF));

  EXPECT_FALSE(has_non_hex_char("09AF"));
  // Only uppercase digits count as hex here, so lowercase input is reported as having other
  // characters.
  EXPECT_TRUE(has_non_hex_char("09af"));
  EXPECT_TRUE(has_non_hex_char("0G"));
  EXPECT_FALSE(has_non_hex_char(""));

  // Underscores and dots count as word characters, and trimming works at both ends only.
  EXPECT_EQ(trim_non_word_chars("  (_a.b9)! "), "_a.b9");
  EXPECT_EQ(trim_non_word_chars("-+-"), "");

  struct Line {
    std::string_view line;
    std::optional<std::string_view> label;
  };
  // A label has to start in the first column and end with a colon. Blanks after the colon are
  // allowed, and a lone colon gives an empty label, which is not the same as none.
  for (const auto& c : std::vector<Line>{{"start:", "start"},
                                         {"start: ", "start"},
                                         {"  start:", std::nullopt},
                                         {"\tstart:", std::nullopt},
                                         {";start:", std::nullopt},
                                         {"start", std::nullopt},
                                         {"", std::nullopt},
                                         {":", ""}}) {
    EXPECT_EQ(label_of_listing_line(c.line), c.label) << c.line;
  }

  // The sum is the value plus the base plus 2, in 32 bits: 0 gives 0x102, and 0xFFFFFFFE wraps
  // round to 0x100.
  EXPECT_EQ(values_plus_base(Addresses{0, 0xFFFFFFFE}, 0x100), (Addresses{0x102, 0x100}));
  EXPECT_TRUE(any_in_set(Addresses{1, 5}, std::set<std::uint32_t>{5}));
  EXPECT_FALSE(any_in_set(Addresses{1, 5}, std::set<std::uint32_t>{2}));
  AddressSet set = {1};
  insert_all(Addresses{1, 2, 3}, set);
  EXPECT_EQ(set, (AddressSet{1, 2, 3}));
  const std::vector<std::pair<std::uint32_t, std::uint32_t>> slots = {{3, 99}, {26, 0}};
  // The names use only the first number of each pair; the 99 and the 0 leave no trace.
  EXPECT_EQ(extension_label_names(slots), (std::vector<std::string>{"EXT_3", "EXT_26"}));
}

// Reduces entries to address and size, keeping order and duplicates, so the tables below can be
// compared without the names.
std::vector<std::pair<std::uint32_t, std::uint32_t>> sizes_of(
    const std::vector<SizedSymbol>& entries) {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> out;
  for (const auto& e : entries) out.emplace_back(e.address, e.size);
  return out;
}

TEST(SizedTables, LabelEntries) {
  const std::vector<LabelRecord> labels = {
      {"late", 0x140, 0, false},  {"a", 0x100, 0, false},    {"b", 0x100, 0, false},
      {"skipped", 0x120, 0, true}, {"D0", 0x130, 0, false},  {"beyond", 0x200, 0, false},
  };
  const auto sized = sized_label_entries(labels, 0x200);
  using P = std::pair<std::uint32_t, std::uint32_t>;
  // A size is the distance to the next kept label at a higher address, and the last one runs to
  // the end 0x200. Both labels at 0x100 get 0x40, so sharing an address does not make either
  // empty. The flagged label and D0 neither appear nor shorten a neighbour, and a label at the end
  // itself is dropped.
  EXPECT_EQ(sizes_of(sized), (std::vector<P>{{0x100, 0x40}, {0x100, 0x40}, {0x140, 0xC0}}));
  // Equal addresses keep their input order.
  EXPECT_EQ(sized[0].name, "a");
  EXPECT_EQ(sized[1].name, "b");
  EXPECT_FALSE(sized[0].section.has_value());
}

TEST(SizedTables, SymbolEntriesAndByName) {
  const std::vector<ProgramSymbol> symbols = {
      {"main", 0x10010, 0, true, SymbolSegment::Text},
      {"data", 0x10040, 0, true, SymbolSegment::Data},
      {"unlisted", 0x10020, 0, true, SymbolSegment::Text},
      {".hidden", 0x10030, 0, true, SymbolSegment::Text},
  };
  // Being listed is necessary but not enough: .hidden is in the set and is still left out. The
  // dropped symbols at 0x10020 and 0x10030 do not cut main, whose size reaches to 0x10040.
  const NameSet names = {"main", "data", ".hidden"};
  using P = std::pair<std::uint32_t, std::uint32_t>;
  EXPECT_EQ(sizes_of(sized_symbol_entries(symbols, 0x10100, names)),
            (std::vector<P>{{0x10010, 0x30}, {0x10040, 0xC0}}));

  // The size comes from the address list kept under the same name. For f at 0x10 the next address
  // is 0x18, giving 8, though no record stands there. The last address of a list, and a name
  // without a list such as g, get 0.
  const std::vector<LabelEntry> records = {{"f", 0x10}, {"f", 0x30}, {"g", 0x10}};
  const std::unordered_map<std::string, std::vector<std::uint32_t>> by_name = {
      {"f", {0x10, 0x18, 0x30}}};
  EXPECT_EQ(sizes_of(sized_entries_by_name(records, by_name)),
            (std::vector<P>{{0x10, 8}, {0x30, 0}, {0x10, 0}}));

  // A name found in either set is removed, which leaves b alone.
  EXPECT_EQ(named_addresses_unlisted({{"a", 1}, {"b", 2}, {"c", 3}}, NameSet{"a"}, NameSet{"c"}),
            (std::vector<LabelEntry>{{"b", 2}}));
}

TEST(SizedTables, FindRowByName) {
  struct Row {
    std::string name;
    char separator;
  };
  // The leading blank in the second row does not prevent the match, and the tab-separated first
  // row is passed over.
  const std::vector<Row> rows = {{"  alpha ", '\t'}, {" alpha", ' '}, {"beta", ' '}};
  const Row* row = find_row_by_name<Row>(rows, "alpha");
  ASSERT_NE(row, nullptr);
  // The result points into rows itself, so it is valid only as long as the vector is unchanged.
  EXPECT_EQ(row, &rows[1]);
  EXPECT_EQ(find_row_by_name<Row>(rows, "gamma"), nullptr);
}

TEST(DisplayForms, GfaEvidence) {
  EXPECT_EQ(gfa_runtime_finding(GfaEvidence::Magic), "GFA-BASIC runtime (Magic)");
  EXPECT_EQ(gfa_evidence_name(GfaEvidence::KnownRoutine), "KnownRoutine");
  EXPECT_EQ(gfa_evidence_name(GfaEvidence::Dispatches), "Dispatches");
  EXPECT_EQ(gfa_evidence_name(GfaEvidence::Signatures), "Signatures");
}

TEST(CatalogueRecords, DispatchReadsInEitherOrder) {
  struct Case {
    std::string_view json;
    Dispatch dispatch;
  };
  // The kind decides how the value is read, yet it may come after it, so the value has to be kept
  // until the kind is known. Unknown keys are ignored, and a trap may also be a two-element array
  // with the vector first.
  const std::vector<Case> cases = {
      {R"({"kind": "token", "value": 128})", TokenDispatch{128}},
      {R"({"value": 191, "kind": "token"})", TokenDispatch{191}},
      {R"({"kind": "trap", "value": {"vector": 1, "selector": 2}})", TrapDispatch{1, 2}},
      {R"({"value": {"vector": 1, "selector": 2}, "kind": "trap"})", TrapDispatch{1, 2}},
      {R"({"value": {"selector": 40, "vector": 3}, "note": 1, "kind": "trap"})",
       TrapDispatch{3, 40}},
      {R"({"kind": "trap", "value": [7, 65535]})", TrapDispatch{7, 65535}},
  };
  for (const auto& c : cases) {
    const auto read = parse_dispatch(c.json);
    // The streamed message is evaluated only when the assertion fails, so error() is not asked of
    // a result that holds a value.
    ASSERT_TRUE(read.has_value()) << c.json << ": " << read.error();
    EXPECT_EQ(*read, c.dispatch) << c.json;
  }
}

TEST(CatalogueRecords, DispatchErrorsNameTheItem) {
  struct Case {
    std::string_view json;
    std::string_view error;
  };
  // The messages are compared word for word. The limits follow the field widths: a token value
  // fits eight bits, so 256 and -1 fail, while a selector fits sixteen, so 65536 is the first one
  // refused.
  const std::vector<Case> cases = {
      {R"({"value": 1})", "missing field `kind`"},
      {R"({"kind": "token"})", "missing field `value`"},
      {R"({"kind": "call", "value": 1})", "unknown variant `call`, expected `token` or `trap`"},
      {R"([1, 2])", "invalid type: sequence, expected adjacently tagged enum Dispatch"},
      {R"({"kind": "trap", "value": 3})",
       "invalid type: integer `3`, expected struct variant Dispatch::Trap"},
      {R"({"kind": "trap", "value": [3]})",
       "invalid length 1, expected struct variant Dispatch::Trap with 2 elements"},
      {R"({"kind": "trap", "value": {"vector": 3}})", "missing field `selector`"},
      {R"({"kind": "token", "value": 256})", "invalid value: integer `256`, expected u8"},
      {R"({"kind": "token", "value": -1})", "invalid value: integer `-1`, expected u8"},
      {R"({"kind": "token", "value": "1"})", "invalid type: string \"1\", expected u8"},
      {R"({"kind": "trap", "value": {"vector": 3, "selector": 65536}})",
       "invalid value: integer `65536`, expected u16"},
  };
  for (const auto& c : cases) {
    const auto read = parse_dispatch(c.json);
    ASSERT_FALSE(read.has_value()) << c.json;
    EXPECT_EQ(read.error(), c.error) << c.json;
  }
  // Broken JSON must come back as an error result, not as an exception; its wording is left open.
  EXPECT_FALSE(parse_dispatch("{").has_value());
}

TEST(CatalogueRecords, OptionalTextNullIsAbsent) {
  const auto row = nlohmann::json::parse(R"({"result":   null  , "name": "x", "n": 1})");
  // The result has two layers: the outer one says whether the field could be read, the inner one
  // whether there is a text. Null succeeds with no text, while a number fails in the outer layer.
  const auto result = read_optional_text(row["result"]);
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(*result, std::nullopt);
  const auto name = read_optional_text(row["name"]);
  ASSERT_TRUE(name.has_value());
  EXPECT_EQ(*name, "x");
  EXPECT_FALSE(read_optional_text(row["n"]).has_value());
}

TEST(ReportRows, OneCycleRowPerFunctionDetailInOrder) {
  const auto detail = [](std::string name, std::uint32_t address, std::uint32_t cycles) {
    FunctionDetail d;
    d.address = address;
    d.name = std::move(name);
    d.code_bytes = 64;
    d.static_cycles_m68000 = cycles;
    return d;
  };
  // Two functions share a name and one has no cycles, which shows that rows are neither merged by
  // name nor dropped for a zero.
  std::vector<FunctionDetail> details{detail("main", 0x10000, 120), detail("_L10040", 0x10040, 0),
                                      detail("main", 0x10080, 36)};
  // The details are moved in, so they must not be used after this call.
  EXPECT_EQ(program_report_rows(std::move(details)),
            (std::vector<CycleEntry>{{0x10000, "main", 120}, {0x10040, "_L10040", 0},
                                     {0x10080, "main", 36}}));
  EXPECT_TRUE(program_report_rows({}).empty());
}

TEST(CatalogueRecords, NextExtensionFingerprintSkipsRefusedRows) {
  const auto rows = nlohmann::json::parse(R"([
      {"slot": "A", "extension": "X.ECA", "name": "ONE", "insns": 1, "bytes": 2, "hash": "0x1"},
      {"slot": "", "extension": "X.ECA", "name": "BAD", "insns": 1, "bytes": 2},
      "not a row",
      {"slot": "B", "extension": "Y.ECB", "name": "TWO", "insns": 3, "bytes": 6, "hash": "0x2"},
      {"slot": "C", "extension": "Z.ECC", "name": "BAD", "insns": -1, "bytes": 2}
  ])");
  // The cursor is owned by the caller and names the next row to look at; each call leaves it just
  // behind the row it returned.
  std::size_t cursor = 0;
  const auto first = next_extension_fingerprint(rows, cursor);
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->name, "ONE");
  EXPECT_EQ(cursor, 1u);
  const auto second = next_extension_fingerprint(rows, cursor);
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(second->name, "TWO");
  // Row 1 has an empty slot and row 2 is not an object. Both are skipped within this single call,
  // and row 3 is returned, leaving the cursor at 4.
  EXPECT_EQ(cursor, 4u);
  // The last row has a negative count and is refused too, so the cursor runs to the end and
  // further calls keep finding nothing.
  EXPECT_FALSE(next_extension_fingerprint(rows, cursor).has_value());
  EXPECT_EQ(cursor, rows.size());
  EXPECT_FALSE(next_extension_fingerprint(rows, cursor).has_value());
  std::size_t start = 0;
  // A JSON value that is not an array counts as having no rows.
  EXPECT_FALSE(next_extension_fingerprint(nlohmann::json::object(), start).has_value());
}

}  // namespace
}  // namespace zuviz
