// The STOS catalogues: the reading rules of the extension catalogue, the
// loading rules of the two fingerprint catalogues, the built-in texts and
// the TRAP dispatch table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "stos/stos_catalogues.hpp"
#include "vq/testing/json.hpp"

namespace zuviz {
namespace {

using nlohmann::json;

std::string row_text(std::string_view name, std::string_view provenance,
                     std::string_view dispatch = R"({"kind": "token", "value": 128})") {
  return fmt::format(R"({{"image": "X.EXZ", "band": "any", "dispatch": {}, "name": "{}", "inputs": ["a:D0"],
                          "result": "r", "provenance": "{}"}})",
                     dispatch, name, provenance);
}

TEST(StosExtensionCatalogue, ReadsRowsInFileOrder) {
  const std::string text = "[" + row_text("one", "file A") + "," + row_text("two", "file B") + "]";
  const auto rows = parse_stos_catalogue(text);
  ASSERT_TRUE(rows.has_value()) << fmt_stos_catalogue_error(rows.error());
  ASSERT_EQ(rows->size(), 2u);
  const CatalogueRow expected{.image = "X.EXZ",
                              .band = "any",
                              .dispatch = TokenDispatch{128},
                              .name = "one",
                              .inputs = {"a:D0"},
                              .result = "r",
                              .provenance = "file A"};
  EXPECT_EQ((*rows)[0], expected);
  EXPECT_EQ((*rows)[1].name, "two");
  const auto empty = parse_stos_catalogue("[]");
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(empty->empty());
}

TEST(StosExtensionCatalogue, BlankProvenanceNamesTheRow) {
  const std::string text =
      "[" + row_text("one", "a") + "," + row_text("caps lock", "   ") + "," + row_text("three", "") + "]";
  const auto rows = parse_stos_catalogue(text);
  ASSERT_FALSE(rows.has_value());
  EXPECT_EQ(rows.error(), StosCatalogueError::missing_provenance(1, "caps lock"));
  EXPECT_EQ(fmt_stos_catalogue_error(rows.error()), "STOS catalogue row 1 (caps lock) has no provenance");
  const auto tab = parse_stos_catalogue("[" + row_text("t", "\\t\\n ") + "]");
  ASSERT_FALSE(tab.has_value());
  EXPECT_EQ(tab.error().kind(), StosCatalogueError::Kind::MissingProvenance);
  EXPECT_EQ(tab.error().index(), 0u);
}

TEST(StosExtensionCatalogue, DispatchForms) {
  const auto trap = parse_stos_catalogue(
      "[" + row_text("t", "p", R"({"kind": "trap", "value": {"vector": 3, "selector": 300}})") + "]");
  ASSERT_TRUE(trap.has_value()) << fmt_stos_catalogue_error(trap.error());
  EXPECT_EQ(trap->at(0).dispatch, (Dispatch{TrapDispatch{3, 300}}));
  const std::string_view refused[] = {
      R"({"kind": "trap", "value": {"vector": 3, "selector": 70000}})",
      R"({"kind": "trap", "value": {"vector": 300, "selector": 1}})",
      R"({"kind": "call", "value": 1})",
      R"({"kind": "token", "value": 256})",
  };
  for (const std::string_view dispatch : refused) {
    const auto rows = parse_stos_catalogue("[" + row_text("t", "p", dispatch) + "]");
    ASSERT_FALSE(rows.has_value()) << dispatch;
    EXPECT_EQ(rows.error().kind(), StosCatalogueError::Kind::Parse) << dispatch;
  }
}

TEST(StosExtensionCatalogue, ParseErrors) {
  struct Case {
    std::string text;
    std::string message;
  };
  const std::string full = row_text("n", "p");
  const auto without = [&full](std::string_view key) {
    json row = vq::testing::parse_json(full);
    row.erase(std::string(key));
    return "[" + row.dump() + "]";
  };
  const auto with = [&full](std::string_view key, json value) {
    json row = vq::testing::parse_json(full);
    row[std::string(key)] = std::move(value);
    return "[" + row.dump() + "]";
  };
  const Case cases[] = {
      {R"([{"image": "a", "image": "b"}])", "duplicate field `image`"},
      {"[" + full.substr(0, full.size() - 1) + R"(, "name": "again"}])", "duplicate field `name`"},
      {"[" + row_text("n", "p", R"({"kind": "token", "value": 1, "kind": "trap"})") + "]",
       "duplicate field `kind`"},
      {without("image"), "missing field `image`"},
      {without("band"), "missing field `band`"},
      {without("dispatch"), "missing field `dispatch`"},
      {without("inputs"), "missing field `inputs`"},
      {without("provenance"), "missing field `provenance`"},
      {with("name", 5), "invalid type: integer `5`, expected a string"},
      {with("inputs", json::array({1})), "invalid type: integer `1`, expected a string"},
      {with("inputs", "a:D0"), "invalid type: string \"a:D0\", expected a sequence"},
      {with("result", 1), "invalid type: integer `1`, expected a string or null"},
      {"[1]", "invalid type: integer `1`, expected struct CatalogueRow"},
      {"{}", "invalid type: map, expected a sequence"},
  };
  for (const Case& c : cases) {
    const auto rows = parse_stos_catalogue(c.text);
    ASSERT_FALSE(rows.has_value()) << c.text;
    EXPECT_EQ(rows.error(), StosCatalogueError::parse(c.message)) << c.text;
  }
  const auto broken = parse_stos_catalogue("[{");
  ASSERT_FALSE(broken.has_value());
  EXPECT_EQ(broken.error().kind(), StosCatalogueError::Kind::Parse);
  EXPECT_TRUE(fmt_stos_catalogue_error(broken.error()).starts_with("STOS catalogue does not parse: "));
  EXPECT_FALSE(broken.error().message().empty());
  EXPECT_FALSE(broken.error().message().starts_with("[json"));
}

TEST(StosExtensionCatalogue, OptionalAndUnknownKeys) {
  json row = vq::testing::parse_json(row_text("n", "p"));
  row.erase("result");
  row["comment"] = {{"result", 1}, {"x", "y"}};
  const auto rows = parse_stos_catalogue("[" + row.dump() + "]");
  ASSERT_TRUE(rows.has_value()) << fmt_stos_catalogue_error(rows.error());
  EXPECT_EQ(rows->at(0).result, std::nullopt);
  row["result"] = nullptr;
  EXPECT_EQ(parse_stos_catalogue("[" + row.dump() + "]")->at(0).result, std::nullopt);
  // The same key in two different objects is no repetition, nor is a key of
  // a nested object that its row has again after it.
  const std::string twice = "[" + row_text("a", "p") + "," + row_text("a", "p") + "]";
  EXPECT_TRUE(parse_stos_catalogue(twice).has_value());
  const auto nested =
      parse_stos_catalogue("[" + row_text("a", "p", R"({"kind": "token", "value": 1, "name": "inner"})") + "]");
  ASSERT_TRUE(nested.has_value()) << fmt_stos_catalogue_error(nested.error());
  EXPECT_EQ(nested->at(0).name, "a");
}

TEST(StosExtensionCatalogue, BuiltInTextParses) {
  const auto rows = load_stos_extension_catalogue();
  ASSERT_TRUE(rows.has_value()) << fmt_stos_catalogue_error(rows.error());
  ASSERT_EQ(rows->size(), 63u);
  std::set<unsigned> extra_tokens;
  std::vector<std::string> cyber;
  for (const CatalogueRow& row : *rows) {
    EXPECT_EQ(row.band, "any");
    EXPECT_TRUE(row.inputs.empty());
    EXPECT_EQ(row.result, std::nullopt);
    ASSERT_TRUE(std::holds_alternative<TokenDispatch>(row.dispatch)) << row.name;
    const unsigned token = std::get<TokenDispatch>(row.dispatch).token;
    if (row.image == "EXTRA.EXZ") {
      EXPECT_TRUE(extra_tokens.insert(token).second) << token;
    } else {
      EXPECT_EQ(row.image, "CYBER.EXY");
      cyber.push_back(fmt::format("{} {}", token, row.name));
    }
  }
  EXPECT_EQ(extra_tokens.size(), 61u);
  EXPECT_EQ(cyber, (std::vector<std::string>{"128 cyber", "130 view cyber"}));
  for (const unsigned missing : {160u, 165u, 189u}) EXPECT_FALSE(extra_tokens.contains(missing)) << missing;
  EXPECT_EQ(*extra_tokens.begin(), 128u);
  EXPECT_EQ(*extra_tokens.rbegin(), 191u);
  EXPECT_EQ(rows->front().name, "extra");
  EXPECT_EQ((*rows)[2].name, "caps lock on");
  EXPECT_EQ((*rows)[60].name, "fmt text");
  // Read afresh each time: the rows belong to the caller.
  EXPECT_EQ(load_stos_extension_catalogue(), rows);
}

TEST(StosRoutineFingerprints, FieldsNotInFormReadAsZero) {
  const RoutineFingerprint full = parse_routine_fingerprint(vq::testing::parse_json(
      R"({"index": 12, "name": "MOD", "insns": 4, "bytes": 8, "hash": "0x0xff", "evidence": 2})"));
  EXPECT_EQ(full, (RoutineFingerprint{12, "MOD", 4, 8, 0xFF, 2}));
  const RoutineFingerprint odd = parse_routine_fingerprint(vq::testing::parse_json(
      R"({"name": null, "insns": -3, "bytes": "8", "hash": "zz", "evidence": 1.5})"));
  EXPECT_EQ(odd, (RoutineFingerprint{0, std::nullopt, 0, 0, 0, 0}));
  EXPECT_EQ(parse_routine_fingerprint(vq::testing::parse_json(R"({"hash": "0x"})")).hash, 0u);
  EXPECT_EQ(parse_routine_fingerprint(vq::testing::parse_json(R"({"hash": 31})")).hash, 0u);
  EXPECT_EQ(parse_routine_fingerprint(vq::testing::parse_json("[1]")), RoutineFingerprint{});
}

TEST(StosRoutineFingerprints, NamesAreFixedAtLoad) {
  const auto catalogue = read_routine_fingerprints(R"([
      {"index": 161, "name": "INKEY$ text", "evidence": 2},
      {"index": 177, "name": "INKEY", "evidence": 1},
      {"index": 176, "evidence": 0},
      {"index": 300, "name": "kept", "evidence": 0},
      {"index": 419, "evidence": 5}])");
  ASSERT_EQ(catalogue.rows.size(), 5u);
  EXPECT_EQ(catalogue.rows[1].name, "INKEY$ text");
  EXPECT_EQ(catalogue.rows[2].name, "=FKEY");
  EXPECT_EQ(catalogue.rows[2].evidence, 1);
  EXPECT_EQ(catalogue.rows[3].name, "kept");  // a name of its own stays
  EXPECT_EQ(catalogue.rows[3].evidence, 0);
  EXPECT_EQ(catalogue.rows[4].name, "=PSG");
  EXPECT_EQ(catalogue.rows[4].evidence, 5);

  // Without row 161, row 177 loses its name.
  const auto lone = read_routine_fingerprints(R"([{"index": 177, "name": "INKEY"}])");
  EXPECT_EQ(lone.rows.at(0).name, std::nullopt);
  EXPECT_TRUE(read_routine_fingerprints("[{").rows.empty());
  EXPECT_TRUE(read_routine_fingerprints("{}").shapes.empty());
}

TEST(StosRoutineFingerprints, ShapeIndexKeepsRowOrder) {
  const auto catalogue = read_routine_fingerprints(R"([
      {"index": 1, "insns": 4, "bytes": 8}, {"index": 2, "insns": 4, "bytes": 10},
      {"index": 3, "insns": 4, "bytes": 8}, {"index": 4, "insns": 8, "bytes": 4}])");
  EXPECT_EQ(std::vector<std::size_t>(catalogue.rows_of_shape(4, 8).begin(), catalogue.rows_of_shape(4, 8).end()),
            (std::vector<std::size_t>{0, 2}));
  EXPECT_EQ(catalogue.rows_of_shape(8, 4).size(), 1u);
  EXPECT_TRUE(catalogue.rows_of_shape(4, 9).empty());
}

TEST(StosRoutineFingerprints, BuiltInCatalogue) {
  const RoutineCatalogue& catalogue = load_routine_fingerprints();
  ASSERT_EQ(catalogue.rows.size(), 579u);
  std::vector<std::uint64_t> indices;
  int evidence[3] = {0, 0, 0};
  for (const RoutineFingerprint& row : catalogue.rows) {
    indices.push_back(row.index);
    ASSERT_LT(row.evidence, 3) << row.index;
    ++evidence[row.evidence];
    EXPECT_TRUE(row.name.has_value()) << row.index;
  }
  std::vector<std::uint64_t> expected;
  for (std::uint64_t i = 1; i <= 583; ++i) {
    if (i != 45 && i != 47 && i != 49 && i != 460) expected.push_back(i);
  }
  EXPECT_EQ(indices, expected);
  // The twelve nameless rows now have their fill-in names and evidence 1.
  EXPECT_EQ(evidence[0], 0);
  EXPECT_EQ(evidence[1], 541 + 12);
  EXPECT_EQ(evidence[2], 26);

  const auto row = [&catalogue](std::uint64_t index) {
    const auto it = std::find_if(catalogue.rows.begin(), catalogue.rows.end(),
                                 [index](const RoutineFingerprint& r) { return r.index == index; });
    return it - catalogue.rows.begin();
  };
  EXPECT_EQ(catalogue.rows[row(177)].name, "INKEY$: returns d0.l, or 0 if nothing");
  EXPECT_EQ(catalogue.rows[row(300)].name, "OFF");
  EXPECT_EQ(catalogue.rows[row(300)].evidence, 1);
  EXPECT_EQ(catalogue.rows[row(176)].name, "=FKEY");
  EXPECT_EQ(catalogue.rows[row(70)].evidence, 2);
  EXPECT_EQ(catalogue.rows[row(525)].name, "DIR$=a$  (statement)");
  EXPECT_EQ(catalogue.rows[row(88)].name, "STRING$(\"a\",xx)");
  EXPECT_EQ(catalogue.rows[row(1)], (RoutineFingerprint{1, "UNLOAD the program!", 56, 176, 0xfa04296349a511e2, 1}));
  EXPECT_EQ(catalogue.rows[row(2)], (RoutineFingerprint{2, "ADD float", 9, 18, 0x6cec3dbca3d62e98, 1}));
  const auto shape = catalogue.rows_of_shape(4, 8);
  EXPECT_EQ(std::vector<std::size_t>(shape.begin(), shape.end()),
            (std::vector<std::size_t>{static_cast<std::size_t>(row(113)), static_cast<std::size_t>(row(114))}));
  EXPECT_EQ(catalogue.rows[row(113)].hash, catalogue.rows[row(114)].hash);
  EXPECT_EQ(&load_routine_fingerprints(), &catalogue);
}

TEST(StosExtensionFingerprints, LoadingDropsUnusableRows) {
  const auto rows = read_extension_fingerprints(R"([
      {"slot": "A", "extension": "X.ECA", "name": "ONE", "insns": 1, "bytes": 2, "hash": "0x0x1f"},
      {"slot": "A", "extension": "X.ECA", "name": "BAD", "insns": 1, "bytes": 2, "hash": "0x"},
      {"slot": "A", "extension": "X.ECA", "name": "BAD", "insns": 1, "bytes": 2, "hash": "0x1g"},
      {"slot": "A", "extension": "X.ECA", "insns": 1, "bytes": 2, "hash": "0x1"},
      {"slot": "B", "extension": "X.ECB", "name": "TWO", "insns": 3, "bytes": 6, "hash": "0x2",
       "result": true, "arguments": 2}])");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].name, "ONE");
  EXPECT_EQ(rows[0].hash, 31u);
  EXPECT_EQ(rows[0].arguments, std::nullopt);
  EXPECT_FALSE(rows[0].result);
  EXPECT_EQ(rows[1].name, "TWO");
  EXPECT_EQ(rows[1].arguments, std::optional<std::uint64_t>{2});
  EXPECT_TRUE(rows[1].result);
  EXPECT_TRUE(read_extension_fingerprints("not json").empty());
}

TEST(StosExtensionFingerprints, BuiltInCatalogue) {
  const auto& rows = load_extension_fingerprints();
  ASSERT_EQ(rows.size(), 20u);
  EXPECT_EQ(rows[0].name, "UNPACK");
  EXPECT_EQ(rows[0].hash, 0x41807a242c3385a4u);
  EXPECT_EQ(rows[0].variant_args, (std::vector<std::uint64_t>{1, 2, 3, 4, 5}));
  EXPECT_EQ(rows[0].arguments, std::nullopt);
  EXPECT_EQ(rows[17].name, "TML P LENGTH");
  EXPECT_EQ(rows[17].hash, 0xdb2bb947d09787b0u);
  EXPECT_EQ(rows[17].insns, 3u);
  EXPECT_EQ(rows[17].bytes, 6u);
  EXPECT_EQ(rows[17].arguments, std::optional<std::uint64_t>{1});
  EXPECT_TRUE(rows[17].result);
  EXPECT_EQ(rows[18].extension, "CYBER.ECY");
  EXPECT_EQ(rows[18].slot, 'Y');
  EXPECT_EQ(rows[18].variant_args, (std::vector<std::uint64_t>{3, 2}));
  std::string slots;
  for (const auto& r : rows) slots += r.slot;
  EXPECT_EQ(slots, "AACMMNNNQQQQQRRRRRYY");
}

TEST(StosCatalogues, LoadedOnceAcrossThreads) {
  std::vector<const RoutineCatalogue*> seen(4, nullptr);
  std::vector<const std::vector<ExtensionFingerprint>*> seen_ext(4, nullptr);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < seen.size(); ++i) {
    threads.emplace_back([&, i] {
      seen[i] = &load_routine_fingerprints();
      seen_ext[i] = &load_extension_fingerprints();
    });
  }
  for (auto& t : threads) t.join();
  for (std::size_t i = 1; i < seen.size(); ++i) {
    EXPECT_EQ(seen[i], seen[0]);
    EXPECT_EQ(seen_ext[i], seen_ext[0]);
  }
}

TEST(StosTrapTable, EntriesInLibraryOrder) {
  const auto table = stos_trap_table();
  ASSERT_EQ(table.size(), 136u);
  struct Group {
    std::uint8_t vector;
    std::string_view library;
    std::size_t count;
    std::string_view first;
    std::string_view last;
  } groups[] = {
      {3, "WINDOLIB", 41, "chrout", "update"},
      {5, "SPRITLIB", 54, "initmode", "fade"},
      {6, "FLOAT", 30, "CPlus", "CABS"},
      {7, "MUSICLIB", 11, "inison", "voicepos"},
  };
  std::size_t at = 0;
  for (const Group& g : groups) {
    for (std::size_t i = 0; i < g.count; ++i, ++at) {
      EXPECT_EQ(table[at].vector, g.vector) << at;
      EXPECT_EQ(table[at].library, g.library) << at;
      EXPECT_EQ(table[at].selector, i) << at;
    }
    EXPECT_EQ(table[at - g.count].name, g.first);
    EXPECT_EQ(table[at - 1].name, g.last);
  }
  std::vector<std::string> with_inputs;
  for (const StosTrapEntry& e : table) {
    for (const std::string_view input : e.inputs) with_inputs.push_back(fmt::format("{} {}", e.name, input));
  }
  EXPECT_EQ(with_inputs, (std::vector<std::string>{"chrout char:D0", "prtstring str:A0", "setpaper col:D0",
                                                   "setpen col:D0", "centrage str:A0", "title str:A0",
                                                   "xtext x:D0", "ytext y:D0", "show d1:D1", "hide d1:D1",
                                                   "chgmouse form:D1"}));
}

TEST(StosTrapTable, ProvenanceAndLookUp) {
  const StosTrapEntry window{"chrout", "WINDOLIB", {}, 0, 3};
  EXPECT_EQ(stos_trap_provenance(window), "WINDOLIB.S / FENETRE.S (TRAP #3 dispatch table, D7.W selector)");
  EXPECT_EQ(stos_trap_provenance({"x", "SPRITLIB", {}, 0, 5}), "SPRITLIB.S (TRAP #5 dispatch table, D0.W selector)");
  EXPECT_EQ(stos_trap_provenance({"x", "FLOAT", {}, 0, 6}),
            "FLOAT.S / DFLOAT.S (TRAP #6 dispatch table, D0.W selector)");
  EXPECT_EQ(stos_trap_provenance({"x", "MUSICLIB", {}, 0, 7}), "MUSICLIB.S (TRAP #7 dispatch table, D0.W selector)");
  EXPECT_EQ(stos_trap_provenance({"x", "WINDOLIB", {}, 0, 4}), std::nullopt);
  EXPECT_EQ(stos_trap_provenance({"x", "FLOATS", {}, 0, 6}), std::nullopt);
  EXPECT_EQ(stos_trap_provenance({"x", "SPRITLIB", {}, 0, 3}), std::nullopt);

  struct Case {
    std::uint8_t vector;
    std::uint16_t selector;
    std::optional<std::string_view> name;
  } cases[] = {
      {3, 0, "chrout"},  {3, 40, "update"}, {3, 41, std::nullopt}, {5, 17, "show"}, {6, 29, "CABS"},
      {7, 10, "voicepos"}, {7, 11, std::nullopt}, {4, 0, std::nullopt}, {1, 0, std::nullopt},
  };
  for (const Case& c : cases) {
    const auto entry = lookup_stos_trap_entry(c.vector, c.selector);
    ASSERT_EQ(entry.has_value(), c.name.has_value()) << int{c.vector} << " " << c.selector;
    if (entry) {
      EXPECT_EQ(entry->name, *c.name);
    }
  }
}

TEST(StosTrapTable, AsCatalogueRows) {
  const auto rows = build_trap_catalogue_rows();
  ASSERT_TRUE(rows.has_value()) << fmt_stos_catalogue_error(rows.error());
  ASSERT_EQ(rows->size(), 136u);
  const CatalogueRow expected{.image = "WINDOLIB.S",
                              .band = "any",
                              .dispatch = TrapDispatch{3, 1},
                              .name = "prtstring",
                              .inputs = {"str:A0"},
                              .result = std::nullopt,
                              .provenance = "WINDOLIB.S / FENETRE.S (TRAP #3 dispatch table, D7.W selector)"};
  EXPECT_EQ((*rows)[1], expected);
  EXPECT_EQ(rows->back().image, "MUSICLIB.S");
  EXPECT_EQ(rows->back().dispatch, (Dispatch{TrapDispatch{7, 10}}));
  EXPECT_EQ(trap_entry_to_catalogue_row({"x", "FLOATS", {}, 2, 6}).provenance, "");
}

}  // namespace
}  // namespace zuviz
