// The genpc symbol files: records, damaged files, the SY2 companion and the
// definitions they make.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vq/assembler/genpc_sym.hpp"
#include "vq/fs/mem/mem_fs.hpp"

namespace vq::assembler {
namespace {

// Takes the length from the view, so zero bytes inside the content are kept.
std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

// One in-memory file system, symbol table and sink for a single read. Each case makes a fresh one,
// so symbols and messages cannot leak from one case to the next.
struct SymbolFiles {
  vq::fs::MemFs fs = vq::fs::MemFs::new_mem_fs();
  AsmSymbolTable table;
  DiagnosticSink sink = new_diagnostic_sink(kDefaultDiagnosticLevels);

  // A failed ASSERT leaves only this function; the calling test goes on and then fails on its own
  // checks.
  void put(const char* path, std::string_view content) { ASSERT_TRUE(fs.write(path, bytes_of(content))); }
  void read(const char* path, bool is_lst, bool companion) {
    // The 4 and 9 stand for the source range of the requesting line; value() expects the 4 back as
    // the symbol's def_start.
    read_genpc_symbols(fs, path, is_lst, companion, table, "main.s", 4, 9, sink);
  }
  // Besides looking the name up, this checks that each symbol found is absolute and carries the
  // requester's position. An undefined name gives nullopt without a failure.
  std::optional<std::uint32_t> value(std::string_view name) const {
    const AsmSymbol* s = find_symbol(table, name);
    if (s == nullptr) return std::nullopt;
    EXPECT_EQ(s->section, SymbolSection::absolute()) << name;
    EXPECT_EQ(s->def_start, 4u);
    return s->value;
  }
  std::vector<std::string> messages() const {
    std::vector<std::string> out;
    for (const AsmDiagnostic& d : sink.records) out.push_back(d.message);
    return out;
  }
};

using namespace std::string_view_literals;

TEST(GenpcSymbols, RecordsAndDamage) {
  struct Case {
    std::string_view content;
    std::vector<std::pair<std::string, std::uint32_t>> defined;
    std::vector<std::string> messages;
  };
  // A record is a name, a zero byte and four value bytes, lowest first: 78 56 34 12 reads as
  // 0x12345678. An empty name ends the list, so ZZZ in the first case is never defined. Damage
  // stops the reading with one message, but the records before it stay defined. The literals are
  // split before a B because "\x12B" would be read as one longer hex escape.
  const Case cases[] = {
      {"ABC\0\x01\0\0\0\0ZZZ\0\x02\0\0\0"sv, {{"ABC", 1}}, {}},
      {"A\0\x78\x56\x34\x12" "B\0\xFF\xFF\xFF\xFF"sv, {{"A", 0x12345678}, {"B", 0xFFFFFFFF}}, {}},
      {""sv, {}, {}},
      {"A\0\x01\0\0\0" "LAST\0\x01\0"sv, {{"A", 1}}, {"truncated value for symbol 'LAST' in LS/LST file"}},
      {"A\0\x01\0\0\0" "NOEND"sv, {{"A", 1}}, {"truncated value for symbol 'NOEND' in LS/LST file"}},
      {"A\0\x01\0\0\0\xFF\xFE\0\x01\0\0\0"sv, {{"A", 1}}, {"invalid symbol name in LS/LST file"}},
      // A name twice ends with its last value.
      {"A\0\x01\0\0\0" "A\0\x02\0\0\0"sv, {{"A", 2}}, {}},
  };
  for (const Case& c : cases) {
    SymbolFiles f;
    f.put("/prog.ls", c.content);
    f.read("/prog.ls", false, true);
    EXPECT_EQ(f.messages(), c.messages);
    // The size check catches names that should not have been defined, such as ZZZ, which the
    // lookups below would not notice.
    EXPECT_EQ(f.table.symbols.size(), c.defined.size());
    for (const auto& [name, value] : c.defined) EXPECT_EQ(f.value(name), value) << name;
  }
  SymbolFiles missing;
  missing.read("/none.ls", false, false);
  ASSERT_EQ(missing.sink.records.size(), 1u);
  // Just the start of the message is compared; the reason after the colon is left open.
  EXPECT_TRUE(missing.sink.records[0].message.starts_with("can't open file </none.ls>: "));
  EXPECT_EQ(missing.sink.records[0].category, DiagnosticCategory::FileIo);
}

// A definition replaces an earlier one of the name, flags and all, without
// a report.
TEST(GenpcSymbols, DefinitionsReplaceWhatWasThere) {
  SymbolFiles f;
  // A starts as a global text symbol with value 7, so the value, the section and the global flag
  // must all change.
  symtab_insert(f.table, "A", 7, SymbolSection{SymbolSection::kText, 0, 0}, true);
  f.put("/p.ls", "A\0\x05\0\0\0"sv);
  f.read("/p.ls", false, false);
  EXPECT_TRUE(f.messages().empty());
  EXPECT_EQ(f.value("A"), 5u);
  EXPECT_FALSE(find_symbol(f.table, "A")->global);
  EXPECT_TRUE(f.table.defined_this_pass.contains("A"));
}

// LS never reads a companion; LST reads prog.SY2 beside prog.lst only when
// the switch is on, and keeps only values of names the LST lists.
TEST(GenpcSymbols, Sy2Companion) {
  struct Case {
    const char* path;
    bool is_lst;
    bool companion;
    bool read;
  };
  const Case cases[] = {{"/prog.lst", true, true, true},
                        {"/prog.lst", true, false, false},
                        {"/prog.ls", false, true, false}};
  for (const Case& c : cases) {
    SymbolFiles f;
    f.put(c.path, "A\0\x01\0\0\0" "B\0\x02\0\0\0"sv);
    f.put("/prog.SY2", "B\0\x20\0\0\0" "C\0\x30\0\0\0"sv);
    f.read(c.path, c.is_lst, c.companion);
    EXPECT_EQ(f.value("A"), 1u);
    // B keeps the 2 from the main file; the companion's 0x20 goes into the separate sy2_values map
    // and does not overwrite it.
    EXPECT_EQ(f.value("B"), 2u);
    EXPECT_EQ(f.value("C"), std::nullopt);
    // The SY2 file exists in these cases too, so the empty map shows that it was not used.
    if (!c.read) {
      EXPECT_TRUE(f.table.sy2_values.empty()) << c.path;
      EXPECT_TRUE(f.messages().empty());
      continue;
    }
    // C is not among the main file's names, so it gets a warning and no entry in either table.
    EXPECT_EQ(f.table.sy2_values, (std::unordered_map<std::string, std::int64_t>{{"B", 0x20}}));
    EXPECT_EQ(f.messages(), std::vector<std::string>{"SY2 symbol 'C' not present in sym file — ignored"});
    EXPECT_EQ(f.sink.records[0].severity, Severity::Warning);
  }
  // A missing companion is reported, yet the symbols of the LST itself stay defined.
  SymbolFiles absent;
  absent.put("/q.lst", "A\0\x01\0\0\0"sv);
  absent.read("/q.lst", true, true);
  EXPECT_EQ(absent.messages(), std::vector<std::string>{"can't open file </q.SY2>"});
  EXPECT_EQ(absent.value("A"), 1u);
}

}  // namespace
}  // namespace vq::assembler
