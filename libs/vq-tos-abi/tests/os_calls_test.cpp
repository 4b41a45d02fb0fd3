/*
 * Tests the catalogue of operating system calls and the value tables that its parameters and
 * results point to. Records are flattened into one-line signatures and compared with expected
 * rows; further tests cover what a signature leaves out, such as the trap, descriptions, notes,
 * tags and variants. Lookups by trap and function, stack offsets and value or flag naming are
 * checked with small case tables. The tests share no mutable state, so their order does not
 * matter.
 */
#include "vq/tos/os_calls.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "expected_signatures.hpp"
#include "vq/tos/enums.hpp"

namespace vq::tos {
namespace {

// The switch has no default label, so a compiler that checks switches can point out a new
// enumerator; "?" is reached only by a value outside the listed ones.
std::string kind_letter(ParamKind kind) {
  switch (kind) {
    case ParamKind::Word: return "W";
    case ParamKind::Long: return "L";
    case ParamKind::Pointer: return "P";
  }
  return "?";
}

std::string width_word(ResultWidth width) {
  switch (width) {
    case ResultWidth::Byte: return "byte";
    case ResultWidth::Word: return "word";
    case ResultWidth::Long: return "long";
    // None leaves the switch to share the final return. signature() prints void results before it
    // gets here, so "none" shows up in a row only if a result has no width yet is not marked void.
    case ResultWidth::None: break;
  }
  return "none";
}

// One record in the one-line form of the expected rows.
std::string signature(const OsCall& call) {
  // A record named Pterm0 with function 0 and no parameters starts as "Pterm0 0 () →". The trap
  // number is not part of the text, so callers have to compare it themselves.
  std::string out = std::string(call.name) + " " + std::to_string(call.function) + " (";
  for (std::size_t i = 0; i < call.params.size(); ++i) {
    const OsCallParam& p = call.params[i];
    if (i != 0) out += ", ";
    out += std::string(p.name) + " " + kind_letter(p.kind);
    if (p.values != nullptr) out += " " + std::string(p.values->name);
  }
  out += ") →";
  for (std::size_t i = 0; i < call.results.size(); ++i) {
    const OsCallResult& r = call.results[i];
    out += i == 0 ? " " : "; ";
    // A void result prints as the bare word: its width, table and condition are skipped, and the
    // loop goes on to the next result.
    if (r.is_void) {
      out += "void";
      continue;
    }
    out += std::string(r.name) + " " + width_word(r.width);
    if (r.values != nullptr) out += " " + std::string(r.values->name);
    // The condition holds an index into call.params, not a stack offset, and prints as that
    // parameter's name. The index must be below params.size(), which
    // EveryRecordParameterAndResultIsDescribed checks.
    if (r.condition) {
      out += " when " + std::string(call.params[r.condition->param].name) + " = " +
             std::to_string(r.condition->value);
    }
  }
  return out;
}

TEST(OsCallCatalogue, EveryTrapTableMatchesItsRowsInOrder) {
  const std::span<const OsCall> all = os_calls();
  ASSERT_EQ(all.size(), 235u);
  struct Table {
    std::uint16_t trap;
    std::span<const std::string_view> rows;
  };
  const Table tables[] = {{1, testing::kGemdosRows}, {13, testing::kBiosRows},
                          {14, testing::kXbiosRows}};
  // One index runs through all three tables, because the catalogue is a single flat sequence: trap
  // 1 first, then 13, then 14. Adding a record means adding its row at the same position and
  // raising the total above.
  std::size_t at = 0;
  for (const Table& table : tables) {
    for (const std::string_view row : table.rows) {
      // Stops the test before all[at] would read past the end when there are more rows than
      // records.
      ASSERT_LT(at, all.size());
      EXPECT_EQ(all[at].trap, table.trap) << row;
      EXPECT_EQ(signature(all[at]), row);
      ++at;
    }
  }
  // Catches the opposite case, records left over after the last row.
  EXPECT_EQ(at, all.size());
}

TEST(OsCallCatalogue, FindsByTrapAndFunction) {
  struct Case {
    std::uint8_t trap;
    std::uint16_t function;
    std::string_view name;  // empty: no record
  };
  const Case cases[] = {
      {1, 72, "Malloc"},    {13, 72, ""},       {13, 12, "Lrwabs"},  {14, 165, "WavePlay"},
      {14, 40, ""},         {14, 45, ""},       {2, 0, "Initmouse"}, {1, 255, "Syield"},
      {1, 316, "Salert"},   {1, 20, "Maddalt"}, {1, 92, "Flock"},    {1, 12, ""},
      {13, 0, "Getmpb"},    {14, 64, "Blitmode"}, {14, 141, "buffptr"}, {15, 38, "Supexec"}, {14, 11, "Dbmsg"},
  };
  for (const Case& c : cases) {
    const OsCall* call = find_os_call(c.trap, static_cast<std::uint16_t>(c.function));
    if (c.name.empty()) {
      // The trap is a std::uint8_t, which a stream would print as a character; int{} makes it a
      // number.
      EXPECT_EQ(call, nullptr) << int{c.trap} << "/" << c.function;
    } else {
      ASSERT_NE(call, nullptr) << c.name;
      EXPECT_EQ(call->name, c.name);
    }
  }
}

TEST(OsCallCatalogue, FunctionNumbersAreUniquePerTrap) {
  std::set<std::uint32_t> seen;
  for (const OsCall& call : os_calls()) {
    EXPECT_TRUE(seen.insert(call.identity()).second) << call.name;
    // Compares addresses, not contents: the lookup has to return the very element of the
    // catalogue, so a copy or a different record with equal fields would fail.
    EXPECT_EQ(find_os_call(static_cast<std::uint8_t>(call.trap), call.function), &call);
  }
}

TEST(OsCallCatalogue, EveryRecordParameterAndResultIsDescribed) {
  std::size_t params = 0, results = 0, voids = 0;
  for (const OsCall& call : os_calls()) {
    EXPECT_FALSE(call.description.empty()) << call.name;
    EXPECT_TRUE(std::ranges::none_of(call.description, [](char c) { return c == '\n'; }));
    for (const OsCallParam& p : call.params) {
      EXPECT_FALSE(p.description.empty()) << call.name << " " << p.name;
      ++params;
    }
    ASSERT_FALSE(call.results.empty()) << call.name;
    // With 235 records of one or two results each, the total of 239 below means that exactly four
    // records have two.
    EXPECT_LE(call.results.size(), 2u) << call.name;
    for (const OsCallResult& r : call.results) {
      EXPECT_FALSE(r.description.empty()) << call.name;
      // Holds in both directions: a void result has no width, and a result without a width must be
      // void.
      EXPECT_EQ(r.is_void, r.width == ResultWidth::None) << call.name;
      if (r.is_void) {
        EXPECT_EQ(r.name, "void");
        EXPECT_EQ(r.description, "no return value");
        ++voids;
      }
      if (r.condition) {
        EXPECT_LT(r.condition->param, call.params.size()) << call.name;
      }
      ++results;
    }
  }
  // These totals count call.params and call.results only; the parameter lists inside variants are
  // not included. They change whenever a parameter or result is added or removed.
  EXPECT_EQ(params, 389u);
  EXPECT_EQ(results, 239u);
  EXPECT_EQ(voids, 54u);
}

TEST(OsCallCatalogue, ConditionalResultsTagsAndResultTables) {
  std::vector<std::string> conditional, tagged, with_table;
  for (const OsCall& call : os_calls()) {
    for (const OsCallResult& r : call.results) {
      // The name is added once per conditional result, so Super and Fattrib appear twice below.
      // Malloc and Setcolor also have two results but appear once, as only one of the two carries
      // a condition.
      if (r.condition) conditional.emplace_back(call.name);
      if (!r.tags.empty()) {
        tagged.emplace_back(call.name);
        // Comparing whole vectors demands exactly one tag, so an extra tag on a file handle fails
        // as well as a wrong one.
        EXPECT_EQ(std::vector<std::uint8_t>(r.tags.begin(), r.tags.end()),
                  std::vector<std::uint8_t>{kTagFileHandle});
        EXPECT_EQ(r.name, "handle");
      }
      if (r.values != nullptr) with_table.push_back(std::string(call.name) + ":" +
                                                    std::string(r.values->name));
    }
  }
  EXPECT_EQ(conditional, (std::vector<std::string>{"Crawio", "Super", "Super", "Fattrib",
                                                   "Fattrib", "Malloc", "Setcolor", "Cursconf"}));
  EXPECT_EQ(tagged, (std::vector<std::string>{"Fcreate", "Fopen", "Fdup"}));
  EXPECT_EQ(with_table, (std::vector<std::string>{"Getrez:Rez", "VgetMonitor:FalconMonitor"}));
  // Crawio and Cursconf say nothing when their condition fails.
  for (const auto& [trap, function] : {std::pair{1, 6}, std::pair{14, 21}}) {
    const OsCall* call = find_os_call(static_cast<std::uint8_t>(trap),
                                      static_cast<std::uint16_t>(function));
    ASSERT_NE(call, nullptr);
    // all_of is also true for an empty list; the check that every record has at least one result
    // keeps this from passing for nothing.
    EXPECT_TRUE(std::ranges::all_of(
        call->results, [](const OsCallResult& r) { return r.condition.has_value(); }));
  }
}

// Offsets count from the function number, a word at offset 0, so the first parameter is at 2. A
// word advances the offset by 2, a long or pointer by 4. For Fopen, fname covers 2 to 5, which
// puts mode at 2 + 4 = 6 and the end at 8.
TEST(OsCallCatalogue, ParameterStackOffsets) {
  struct Case {
    std::uint8_t trap;
    std::uint16_t function;
    std::vector<std::uint16_t> offsets;
  };
  const Case cases[] = {
      {1, 61, {2, 6}},                      // Fopen: fname P, mode W
      {1, 66, {2, 6, 8}},                   // Fseek: offset L, handle W, seekmode W
      {13, 4, {2, 4, 8, 10, 12}},           // Rwabs
      {14, 8, {2, 6, 10, 12, 14, 16, 18}},  // Floprd: devno after buf and filler
      {1, 0, {}},                           // Pterm0
  };
  for (const Case& c : cases) {
    const OsCall* call = find_os_call(c.trap, c.function);
    ASSERT_NE(call, nullptr);
    std::vector<std::uint16_t> got;
    for (std::size_t i = 0; i < call->params.size(); ++i) {
      const auto offset = param_stack_offset(*call, i);
      ASSERT_TRUE(offset);
      got.push_back(*offset);
      // The way back must lead to the same index and the same parameter object, so the two
      // functions stay inverses of each other at every parameter start.
      const auto back = param_at_stack_offset(*call, *offset);
      ASSERT_TRUE(back);
      EXPECT_EQ(back->first, i);
      EXPECT_EQ(back->second, &call->params[i]);
    }
    EXPECT_EQ(got, c.offsets) << call->name;
    // An index equal to the parameter count is already out of range; for Pterm0 that is index 0.
    EXPECT_FALSE(param_stack_offset(*call, call->params.size())) << call->name;
  }
  const OsCall* fopen = find_os_call(1, 61);
  // Only the first byte of a parameter matches. Here 0 and 1 lie in the function number, 3 to 5
  // inside fname, 7 inside mode, and 8 and 100 past the last parameter.
  for (const int inside : {0, 1, 3, 4, 5, 7, 8, 100}) {
    EXPECT_FALSE(param_at_stack_offset(*fopen, static_cast<std::uint16_t>(inside))) << inside;
  }
}

TEST(OsCallCatalogue, PexecGoModesReplaceTheParameters) {
  const OsCall* pexec = find_os_call(1, 75);
  ASSERT_NE(pexec, nullptr);
  // The loop below indexes exactly two variants, so a different count has to end the test here.
  ASSERT_EQ(pexec->variants.size(), 2u);
  const std::pair<std::string_view, std::int32_t> expected[] = {
      {"go, basepage supplied", 4}, {"go, free basepage", 6}};
  for (std::size_t i = 0; i < 2; ++i) {
    const OsCallVariant& v = pexec->variants[i];
    EXPECT_EQ(v.label, expected[i].first);
    EXPECT_EQ(v.selector_param, 0);
    EXPECT_EQ(v.selector_value, expected[i].second);
    // The label repeats the name that the mode table gives the selector value, so renaming mode 4
    // or 6 in one place requires the same change in the other.
    EXPECT_EQ(value_name(*pexec->params[0].values, v.selector_value), v.label);
    std::vector<std::string> shape;
    for (const OsCallParam& p : v.params) {
      shape.push_back(std::string(p.name) + " " + kind_letter(p.kind));
      EXPECT_FALSE(p.description.empty());
    }
    // A variant carries a full parameter list, the selecting mode included, and not just the
    // entries that differ.
    EXPECT_EQ(shape, (std::vector<std::string>{"mode W", "ptr1 P", "basepage P", "ptr3 P"}));
    EXPECT_EQ(v.params[0].values, &kPexecMode);
    EXPECT_EQ(v.params[1].description, "unused in this mode, conventionally 0");
    EXPECT_EQ(v.params[2].description, "basepage pointer of the already-loaded program");
  }
  for (const OsCall& call : os_calls()) {
    // Compared by address, so that Pexec alone is exempt: no other record may have variants.
    if (&call != pexec) {
      EXPECT_TRUE(call.variants.empty()) << call.name;
    }
  }
}

// signature() prints neither descriptions nor notes, and the completeness test only asks for
// non-empty descriptions, so these literals are what pins the wording of selected records.
TEST(OsCallCatalogue, QuotedRowsKeepTheirTexts) {
  const OsCall* fopen = find_os_call(1, 61);
  EXPECT_EQ(fopen->description, "open an existing file");
  EXPECT_EQ(fopen->params[0].note, "Pointer to a NUL-terminated file name.");
  EXPECT_EQ(fopen->params[1].description, "access mode");
  EXPECT_EQ(fopen->params[1].note, "Open mode: read-only, write-only, or read-write.");
  EXPECT_EQ(fopen->results[0].description, "file handle, or negative error code");
  EXPECT_EQ(fopen->results[0].note,
            "A positive value is the file handle; a negative value is a GEMDOS error code.");
  const OsCall* super = find_os_call(1, 32);
  EXPECT_EQ(super->results[1].description, "current supervisor state, -1 supervisor or 0 user");
  EXPECT_EQ(find_os_call(13, 4)->params[4].description, "BIOS drive number, 0 = A");
  EXPECT_EQ(find_os_call(14, 7)->results[1].description, "previous palette value");
  EXPECT_EQ(find_os_call(1, 72)->results[1].description, "allocated block, or null on failure");
  EXPECT_EQ(find_os_call(1, 67)->params[2].description, "attributes to set when wflag is 1");
  EXPECT_EQ(find_os_call(1, 75)->results[0].description,
            "child exit code, overlay basepage, or negative error code");
  EXPECT_EQ(find_os_call(13, 0)->description, "fill in the memory parameter block");
}

// How a table prints in the expected rows: -1 "no change", 0 "ST low".
std::string entries(const ValueTable& table) {
  std::string out;
  for (const NamedValue& v : table.values) {
    if (!out.empty()) out += ", ";
    out += std::to_string(v.value) + " \"" + std::string(v.name) + "\"";
  }
  return out;
}

TEST(OsValueTables, MatchTheirRowsWithoutDuplicates) {
  const auto tables = os_value_tables();
  // Tables and expected rows are paired by index, so the counts must agree before the loop starts.
  ASSERT_EQ(tables.size(), std::size(testing::kValueTables));
  std::size_t values = 0, flag_sets = 0;
  for (std::size_t i = 0; i < tables.size(); ++i) {
    const ValueTable& t = *tables[i];
    const testing::ExpectedTable& want = testing::kValueTables[i];
    EXPECT_EQ(t.name, want.name);
    EXPECT_EQ(t.style == ValueStyle::FlagSet ? "flags" : "enumeration", want.style) << t.name;
    EXPECT_EQ(entries(t), want.values);
    std::set<std::int32_t> seen_values;
    std::set<std::string_view> seen_names;
    for (const NamedValue& v : t.values) {
      EXPECT_TRUE(seen_values.insert(v.value).second) << t.name << " " << v.value;
      EXPECT_TRUE(seen_names.insert(v.name).second) << t.name << " " << v.name;
      if (t.style == ValueStyle::FlagSet) {
        // A flag of value 0 has no bit to test, so it could not be told apart as set or clear.
        EXPECT_NE(v.value, 0) << t.name;
      }
    }
    values += t.values.size();
    // The comparison adds 1 for a flag set and 0 otherwise.
    flag_sets += t.style == ValueStyle::FlagSet;
  }
  EXPECT_EQ(values, 89u);
  EXPECT_EQ(flag_sets, 3u);
  // The elements are pointers; the projection goes through them to the name, so the order is by
  // table name and not by address. A new table has to be inserted at its sorted place.
  EXPECT_TRUE(std::ranges::is_sorted(tables, {}, &ValueTable::name));
}

TEST(OsValueTables, EveryTableIsUsedByTheCatalogue) {
  std::set<const ValueTable*> used;
  for (const OsCall& call : os_calls()) {
    for (const OsCallParam& p : call.params) used.insert(p.values);
    for (const OsCallResult& r : call.results) used.insert(r.values);
  }
  // Parameters and results without a table have inserted a null pointer, which is no table and
  // would upset the comparison.
  used.erase(nullptr);
  const auto tables = os_value_tables();
  // Set equality works both ways: it fails for a listed table that no call uses and for a used
  // table that is not listed. Tables are told apart by address, and those used only inside
  // variants would not count as used.
  EXPECT_EQ(used, std::set<const ValueTable*>(tables.begin(), tables.end()));
}

TEST(OsValueTables, ValueNames) {
  struct Case {
    const ValueTable* table;
    std::int32_t value;
    std::string_view name;  // empty: none
  };
  const Case cases[] = {
      {&kMallocSize, -1, "query largest free block"},
      {&kMallocSize, 0, ""},
      {&kFopenMode, 3, ""},
      {&kFopenMode, 2, "read/write"},
      {&kRez, -1, "no change"},
      {&kRez, 0xFFFF, ""},  // a word -1 is not the long -1
      {&kPexecMode, 7, "create basepage, TOS 1.4+"},
      {&kDevconnectPrescale, 11, "8195 Hz"},
      {&kDevconnectPrescale, 6, ""},
  };
  for (const Case& c : cases) {
    const auto name = value_name(*c.table, c.value);
    if (c.name.empty()) {
      EXPECT_FALSE(name) << c.table->name << " " << c.value;
    } else {
      // An absent result is unequal to any expected name, so a failed lookup is reported here
      // without being dereferenced.
      EXPECT_EQ(name, c.name) << c.table->name << " " << c.value;
    }
  }
}

TEST(OsValueTables, FlagNamesReturnTheUnnamedBits) {
  struct Case {
    const ValueTable* table;
    std::int32_t value;
    std::vector<std::string_view> names;
    std::int32_t rest;
  };
  const Case cases[] = {
      {&kFileAttr, 0x31, {"read-only", "directory", "archive"}, 0},
      {&kFileAttr, 0x41, {"read-only"}, 0x40},
      {&kFileAttr, 0, {}, 0},
      {&kFileAttr, -1, {"read-only", "hidden", "system", "volume label", "directory", "archive"},
       static_cast<std::int32_t>(0xFFFFFFC0u)},
      {&kBuffoperFlags, 0x0A, {"play repeat", "record repeat"}, 0},
      {&kDevconnectDest, 0x19, {"DMA record", "DAC"}, 0x10},
  };
  for (const Case& c : cases) {
    // The initial entry shows that flag_names appends to the caller's vector and does not clear
    // it, even when no flag is set.
    std::vector<std::string_view> names{"kept"};
    // The return value holds the bits that no entry names. For 0x41, bit 0x01 gives "read-only"
    // and 0x40 is returned; for -1, the six attributes cover 0x3F and the remaining upper bits
    // come back as 0xFFFFFFC0.
    EXPECT_EQ(flag_names(*c.table, c.value, names), c.rest) << c.table->name << " " << c.value;
    std::vector<std::string_view> want{"kept"};
    want.insert(want.end(), c.names.begin(), c.names.end());
    EXPECT_EQ(names, want);
  }
  // Overlapping entries are each tested against the value itself.
  static constexpr NamedValue overlapping[] = {{3, "both"}, {1, "low"}, {0, "none"}};
  const ValueTable t{"Overlap", overlapping, ValueStyle::FlagSet};
  std::vector<std::string_view> names;
  // In 7, "both" matches as 7 & 3 = 3 and "low" as 7 & 1 = 1. Clearing bits after each match would
  // leave 4 and lose "low". The entry of value 0 is not reported, and the result is 7 without bits
  // 3, which is 4.
  EXPECT_EQ(flag_names(t, 7, names), 4);
  EXPECT_EQ(names, (std::vector<std::string_view>{"both", "low"}));
}

}  // namespace
}  // namespace vq::tos
