// The catalogue record reading rules: dispatch records, optional texts,
// extension fingerprints, row look-up by name and extension label names.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "stos/catalogue_records.hpp"
#include "vq/testing/json.hpp"

namespace zuviz {
namespace {

TEST(CatalogueRecords, DispatchReadsInEitherOrder) {
  struct Case {
    std::string_view json;
    Dispatch dispatch;
  };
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
    ASSERT_TRUE(read.has_value()) << c.json << ": " << read.error();
    EXPECT_EQ(*read, c.dispatch) << c.json;
  }
}

TEST(CatalogueRecords, DispatchErrorsNameTheItem) {
  struct Case {
    std::string_view json;
    std::string_view error;
  };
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
  EXPECT_FALSE(parse_dispatch("{").has_value());
}

TEST(CatalogueRecords, OptionalTextNullIsAbsent) {
  const auto row = vq::testing::parse_json(R"({"result":   null  , "name": "x", "n": 1})");
  const auto result = read_optional_text(row["result"]);
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(*result, std::nullopt);
  const auto name = read_optional_text(row["name"]);
  ASSERT_TRUE(name.has_value());
  EXPECT_EQ(*name, "x");
  EXPECT_FALSE(read_optional_text(row["n"]).has_value());
}

TEST(CatalogueRecords, NextExtensionFingerprintSkipsRefusedRows) {
  const auto rows = vq::testing::parse_json(R"([
      {"slot": "A", "extension": "X.ECA", "name": "ONE", "insns": 1, "bytes": 2, "hash": "0x1"},
      {"slot": "", "extension": "X.ECA", "name": "BAD", "insns": 1, "bytes": 2},
      "not a row",
      {"slot": "B", "extension": "Y.ECB", "name": "TWO", "insns": 3, "bytes": 6, "hash": "0x2"},
      {"slot": "C", "extension": "Z.ECC", "name": "BAD", "insns": -1, "bytes": 2}
  ])");
  std::size_t cursor = 0;
  const auto first = next_extension_fingerprint(rows, cursor);
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->name, "ONE");
  EXPECT_EQ(cursor, 1u);
  const auto second = next_extension_fingerprint(rows, cursor);
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(second->name, "TWO");
  EXPECT_EQ(cursor, 4u);
  EXPECT_FALSE(next_extension_fingerprint(rows, cursor).has_value());
  EXPECT_EQ(cursor, rows.size());
  EXPECT_FALSE(next_extension_fingerprint(rows, cursor).has_value());
  std::size_t start = 0;
  EXPECT_FALSE(next_extension_fingerprint(nlohmann::json::object(), start).has_value());
}

TEST(SizedTables, FindRowByName) {
  struct Row {
    std::string name;
    char separator;
  };
  const std::vector<Row> rows = {{"  alpha ", '\t'}, {" alpha", ' '}, {"beta", ' '}};
  const Row* row = find_row_by_name<Row>(rows, "alpha");
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row, &rows[1]);
  EXPECT_EQ(find_row_by_name<Row>(rows, "gamma"), nullptr);
}

TEST(CatalogueRecords, ExtensionLabelNames) {
  const std::vector<std::pair<std::uint32_t, std::uint32_t>> slots = {{3, 99}, {26, 0}};
  EXPECT_EQ(extension_label_names(slots), (std::vector<std::string>{"EXT_3", "EXT_26"}));
}

}  // namespace
}  // namespace zuviz
