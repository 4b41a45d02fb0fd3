// Resolution across objects: which definition wins, what stays missing,
// and what is reported.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vq/link/lib.hpp"
#include "vq/link/symbols.hpp"

namespace vq::link {
namespace {

// Callers pass string literals, whose characters last for the whole run, so views of the name kept
// in a table stay valid.
ObjectSymbol sym(std::string_view name, SectionIndex section, SymbolBinding bind, std::uint32_t value = 0) {
  return ObjectSymbol{.name = name, .value = value, .section = section, .bind = bind};
}

// Builds an object with one 16-byte text section at index 0. No null symbol is added: relocation
// indices count straight from the first entry of `symbols`.
ObjectFile object(std::string name, std::vector<ObjectSymbol> symbols, std::vector<ObjectReloc> relocs = {}) {
  ObjectFile o;
  o.name = std::move(name);
  o.sections = {{.name = ".text", .size = 16, .align = 2, .kind = SectionKind::Text}};
  o.symbols = std::move(symbols);
  o.relocs = std::move(relocs);
  return o;
}

constexpr auto G = SymbolBinding::Global;
constexpr auto W = SymbolBinding::Weak;
constexpr auto L = SymbolBinding::Local;

// Objects are added in order because order can decide the winner, and `i` becomes the object
// number stored in each definition. The undefined set is computed after the last object, since a
// name that a.o lacks may be defined by b.o.
GlobalSymbolTable table_of(const std::vector<ObjectFile>& objects, std::vector<LinkDiagnostic>& diags) {
  GlobalSymbolTable t = new_symbol_table();
  for (std::size_t i = 0; i < objects.size(); ++i) add_object_symbols(t, objects[i], static_cast<std::uint32_t>(i), diags);
  recompute_undefined(t);
  return t;
}

// A global beats a weak and a definition beats a common in either order. Two weaks are no error,
// and the later one wins. Two globals are an error, and the first one stays in the table.
TEST(SymbolResolution, WhichDefinitionWins) {
  const auto text = SectionIndex::idx(0);
  const auto common = SectionIndex::common();
  struct Case {
    const char* what;
    std::vector<ObjectFile> objects;
    // The expected values read: section, value, number of the defining object, a field that is 0
    // for the text definitions and -1 for common and absolute ones, and binding. "Weak then
    // global" thus expects value 8 from object 1.
    std::optional<SymbolDef> expected;  // of "f"
    bool weak_entry_left;
    std::size_t errors;
  };
  // The weak entry must vanish once a global takes the name, so "two weaks" is the one row that
  // leaves it behind.
  const Case cases[] = {
      {"weak then global", {object("a.o", {sym("f", text, W, 4)}), object("b.o", {sym("f", text, G, 8)})},
       SymbolDef{text, 8, 1, 0, G}, false, 0},
      {"global then weak", {object("a.o", {sym("f", text, G, 8)}), object("b.o", {sym("f", text, W, 4)})},
       SymbolDef{text, 8, 0, 0, G}, false, 0},
      {"two weaks", {object("a.o", {sym("f", text, W, 4)}), object("b.o", {sym("f", text, W, 6)})},
       SymbolDef{text, 6, 1, 0, W}, true, 0},
      {"two commons", {object("a.o", {sym("f", common, G, 4)}), object("b.o", {sym("f", common, G, 2)})},
       SymbolDef{common, 4, 0, -1, G}, false, 0},
      {"common then definition", {object("a.o", {sym("f", common, G, 4)}), object("b.o", {sym("f", text, G, 2)})},
       SymbolDef{text, 2, 1, 0, G}, false, 0},
      {"definition then common", {object("a.o", {sym("f", text, G, 2)}), object("b.o", {sym("f", common, G, 4)})},
       SymbolDef{text, 2, 0, 0, G}, false, 0},
      {"two definitions", {object("a.o", {sym("f", text, G, 2)}), object("b.o", {sym("f", text, G, 4)})},
       SymbolDef{text, 2, 0, 0, G}, false, 1},
      {"two definitions in one object", {object("a.o", {sym("f", text, G, 2), sym("f", text, G, 4)})},
       SymbolDef{text, 2, 0, 0, G}, false, 1},
      {"absolute", {object("a.o", {sym("f", SectionIndex::abs(), G, 0x40)})},
       SymbolDef{SectionIndex::abs(), 0x40, 0, -1, G}, false, 0},
  };
  for (const auto& c : cases) {
    std::vector<LinkDiagnostic> diags;
    const GlobalSymbolTable t = table_of(c.objects, diags);
    EXPECT_EQ(lookup_symbol(t, "f"), c.expected) << c.what;
    EXPECT_EQ(t.weaks.contains("f"), c.weak_entry_left) << c.what;
    // ASSERT, so that `diags[0]` below is not read from an empty list.
    ASSERT_EQ(diags.size(), c.errors) << c.what;
    if (c.errors != 0) {
      // The error is charged to the object that brought the second definition, which is the last
      // one in both failing rows. With a single object that is a.o itself.
      EXPECT_EQ(format_link_diagnostic(diags[0]),
                fmt::format("{}: error: duplicate symbol 'f': already defined in another object", c.objects.back().name))
          << c.what;
    }
  }
}

// Covers which symbols are stored as locals and how a missing global falls back to them. The
// repeated local "helper" in b.o is legal and raises no duplicate error.
TEST(SymbolResolution, StoresAndFallbacks) {
  const auto text = SectionIndex::idx(0);
  std::vector<LinkDiagnostic> diags;
  const std::vector<ObjectFile> objects{
      object("a.o", {sym("helper", SectionIndex::undef(), G), sym("wref", SectionIndex::undef(), W)}),
      object("b.o", {sym("helper", text, L, 6), sym("helper", text, L, 8), sym(".L12", text, L), sym("x.bb3", text, L),
                     sym("y.bt", text, L), sym("k", SectionIndex::abs(), L, 3), sym("c", SectionIndex::common(), L),
                     sym("u", SectionIndex::undef(), L)}),
  };
  const GlobalSymbolTable t = table_of(objects, diags);
  EXPECT_TRUE(diags.empty());
  // A local that another object needed stands in for the missing global:
  // the first one.
  EXPECT_EQ(lookup_symbol(t, "helper"), (SymbolDef{text, 6, 1, 0, L}));
  EXPECT_FALSE(t.undefined.contains("helper"));
  // A weak reference is missing like a strong one.
  EXPECT_TRUE(t.undefined.contains("wref"));
  std::vector<std::string_view> locals;
  for (const auto& [name, def] : t.locals) locals.push_back(name);
  // ".L12", "x.bb3" and "y.bt" are left out because of their names, "c" and "u" because a local
  // common or undefined symbol defines nothing. What remains keeps input order, duplicates
  // included.
  EXPECT_EQ(locals, (std::vector<std::string_view>{"helper", "helper", "k"}));
  EXPECT_EQ(t.locals[2].second, (SymbolDef{SectionIndex::abs(), 3, 1, -1, L}));
  // The same three definitions: no global or weak one exists in these objects.
  EXPECT_EQ(t.all_defs.size(), 3u);
}

// Object definitions take precedence over caller symbols as well as over reserved ones. A caller
// symbol that fills a gap becomes an absolute global and leaves the undefined set.
TEST(SymbolResolution, CallerAndReservedSymbols) {
  std::vector<LinkDiagnostic> diags;
  const std::vector<ObjectFile> objects{object("a.o", {sym("base", SectionIndex::idx(0), G, 4),
                                                       sym("__data", SectionIndex::abs(), G, 0x77),
                                                       sym("wanted", SectionIndex::undef(), G)})};
  GlobalSymbolTable t = table_of(objects, diags);
  const std::vector<std::pair<std::string, std::uint32_t>> defined{{"base", 0x100}, {"wanted", 0x200}, {"new", 5}};
  define_caller_symbols(t, defined);
  EXPECT_EQ(lookup_symbol(t, "base"), (SymbolDef{SectionIndex::idx(0), 4, 0, 0, G}));  // the object's stays
  EXPECT_EQ(lookup_symbol(t, "wanted"), (SymbolDef{SectionIndex::abs(), 0x200, 0, -1, G}));
  EXPECT_FALSE(t.undefined.contains("wanted"));
  define_reserved_symbols(t, false);
  EXPECT_FALSE(t.globals.contains("__sda_base"));
  LinkLayout layout;
  layout.base = 0x1000;
  layout.text_size = 0x20;
  layout.data_start = 0x20;
  layout.bss_start = 0x40;
  // Fills in the reserved names already present in the table, so define_reserved_symbols has to
  // run first; otherwise at() below would throw. Addresses are the base plus the layout offset:
  // __etext is 0x1000 + 0x20, __bss is 0x1000 + 0x40.
  set_reserved_values(t, layout);
  EXPECT_EQ(t.globals.at("__text").value, 0x1000u);
  EXPECT_EQ(t.globals.at("__etext").value, 0x1020u);
  EXPECT_EQ(t.globals.at("__bss").value, 0x1040u);
  // The layout would put it at 0x1020, but the value of a.o is kept.
  EXPECT_EQ(t.globals.at("__data").value, 0x77u);  // given by an object
  // Calling it again on a filled table is accepted; the flag decides whether __sda_base is added.
  define_reserved_symbols(t, true);
  EXPECT_TRUE(t.globals.contains("__sda_base"));
}

// A missing name is reported when a relocation or the caller's list refers to it. "unused" is
// undefined too, but no relocation names its index 3, so it stays out of the report.
TEST(SymbolResolution, ReportsOnlyReferencedMissingNames) {
  std::vector<LinkDiagnostic> diags;
  const std::vector<ObjectFile> objects{
      object("a.o",
             {sym("", SectionIndex::undef(), L), sym("zeta", SectionIndex::undef(), G),
              sym("alpha", SectionIndex::undef(), G), sym("unused", SectionIndex::undef(), G),
              sym("comm", SectionIndex::common(), G, 4)},
             {{.offset = 0, .symbol = 1, .rtype = {RelocKind::k32}},
              {.offset = 4, .symbol = 2, .rtype = {RelocKind::k32}},
              {.offset = 8, .symbol = 99, .rtype = {RelocKind::k32}},  // past the table: no name
              {.offset = 12, .symbol = 4, .rtype = {RelocKind::k32}}}),
  };
  const GlobalSymbolTable t = table_of(objects, diags);
  // The set below holds string_views, which own no text, so this is a named vector that lives as
  // long as the set.
  const std::vector<std::string> wanted{"wanted"};
  std::set<std::string_view> referenced = referenced_names(objects, wanted);
  EXPECT_EQ(referenced, (std::set<std::string_view>{"alpha", "comm", "wanted", "zeta"}));
  // Seeding works on a copy, because `t` is const and is used again for the common check.
  GlobalSymbolTable seeded = t;
  seed_undefined(seeded, wanted);
  report_undefined_symbols(seeded, false, referenced, diags);
  std::vector<std::string> texts;
  for (const auto& d : diags) texts.push_back(format_link_diagnostic(d));
  // The names come out sorted. "comm" is referenced but absent here: its common entry counts as
  // known to the table and gets its own message below.
  EXPECT_EQ(texts, (std::vector<std::string>{"vq-link: error: undefined symbol 'alpha'",
                                             "vq-link: error: undefined symbol 'wanted'",
                                             "vq-link: error: undefined symbol 'zeta'"}));
  diags.clear();
  // With the flag set, the same missing names produce no diagnostics.
  report_undefined_symbols(seeded, true, referenced, diags);
  EXPECT_TRUE(diags.empty());
  report_common_references(t, objects, diags);
  ASSERT_EQ(diags.size(), 1u);
  EXPECT_EQ(format_link_diagnostic(diags[0]),
            "vq-link: error: common symbol 'comm' has no storage: this linker does not allocate common blocks "
            "(compile with -fno-common)");
}

// The shift affects object 0, section 0 from offset 4 on and adds 2: "late" goes from 8 to 10 and
// "mid", exactly at 4, to 6. "early" at 2 stays, as does "other", which has the same section
// number but belongs to object 1.
TEST(SymbolResolution, ShiftAndSectionSymbols) {
  std::vector<LinkDiagnostic> diags;
  const std::vector<ObjectFile> objects{
      object("a.o", {sym("", SectionIndex::idx(0), L), sym("early", SectionIndex::idx(0), G, 2),
                     sym("late", SectionIndex::idx(0), G, 8), sym("mid", SectionIndex::idx(0), L, 4),
                     sym("", SectionIndex::idx(1), L)}),
      object("b.o", {sym("other", SectionIndex::idx(0), G, 8)}),
  };
  GlobalSymbolTable t = table_of(objects, diags);
  shift_definitions(t, 0, 0, 4);
  EXPECT_EQ(t.globals.at("early").value, 2u);
  EXPECT_EQ(t.globals.at("late").value, 10u);
  EXPECT_EQ(t.globals.at("other").value, 8u);
  // The first local is "mid": the unnamed section symbols are not stored among the locals.
  EXPECT_EQ(t.locals[0].second.value, 6u);
  // `all_defs` holds its own copy of each definition, so the shift has to reach it as well as
  // `globals`.
  for (const auto& [name, def] : t.all_defs) {
    if (name == "late") {
      EXPECT_EQ(def.value, 10u);
    }
  }
  // Unnamed symbols of the section are returned by symbol index; the named local "mid" is not
  // among them. The second call goes by the section number in the symbol alone, as the object has
  // no section 1.
  EXPECT_EQ(section_symbol_indices(objects[0], 0), (std::set<std::uint32_t>{0}));
  EXPECT_EQ(section_symbol_indices(objects[0], 1), (std::set<std::uint32_t>{4}));
}

}  // namespace
}  // namespace vq::link
