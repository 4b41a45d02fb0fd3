// Reading the rows of the compiler-extension routine catalogue.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "stos/extension_fingerprints.hpp"
#include "vq/testing/json.hpp"

namespace zuviz {
namespace {

using nlohmann::json;

// A valid row, even though two entries of variant_args are unusable. The other row tests alter
// copies of it, so what they alter explains a changed result.
json full_row() {
  return vq::testing::parse_json(R"({"slot": "A", "extension": "COMPACT.ECA", "name": "PACK",
                         "insns": 12, "bytes": 30, "hash": "0x6cec3dbca3d62e98",
                         "arguments": 3, "variant_args": [1, "x", -2, 4], "result": true})");
}

TEST(ExtensionFingerprints, ReadsEveryField) {
  const auto row = parse_extension_fingerprint(full_row());
  ASSERT_TRUE(row.has_value());
  EXPECT_EQ(row->slot, 'A');
  EXPECT_EQ(row->extension, "COMPACT.ECA");
  EXPECT_EQ(row->name, "PACK");
  EXPECT_EQ(row->insns, 12u);
  EXPECT_EQ(row->bytes, 30u);
  EXPECT_EQ(row->hash, 0x6cec3dbca3d62e98u);
  EXPECT_EQ(row->arguments, std::optional<std::uint64_t>{3});
  // The text and the negative number are skipped without spoiling the row; the remaining entries
  // keep their order.
  EXPECT_EQ(row->variant_args, (std::vector<std::uint64_t>{1, 4}));
  EXPECT_TRUE(row->result);
}

TEST(ExtensionFingerprints, OptionalFieldsFallBack) {
  json row = full_row();
  row["slot"] = "Yes";
  row["arguments"] = nullptr;
  // A text in place of the list is not split into numbers, and the 1 given for result is not taken
  // for a boolean: both fields fall back, and the row stands.
  row["variant_args"] = "1,2";
  row["result"] = 1;
  const auto read = parse_extension_fingerprint(row);
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->slot, 'Y');  // the first character of the text
  EXPECT_EQ(read->arguments, std::nullopt);
  EXPECT_TRUE(read->variant_args.empty());
  EXPECT_FALSE(read->result);
  row.erase("arguments");
  row.erase("variant_args");
  row.erase("result");
  EXPECT_TRUE(parse_extension_fingerprint(row).has_value());
}

TEST(ExtensionFingerprints, HashTexts) {
  // A hash that is no text reads as 0 and the row is kept, while a text that does not parse as a
  // whole refuses the row.
  struct Case {
    json hash;
    std::optional<std::uint64_t> value;
  } cases[] = {
      {"0x0x1F", 0x1F},               // every leading "0x" goes
      {"0x+ff", 0xFF},                // a sign before the digits
      {"FFFFFFFFFFFFFFFF", 0xFFFFFFFFFFFFFFFFu},
      {"0x10000000000000000", std::nullopt},  // beyond 64 bits
      {"0x", std::nullopt},
      {"0xG1", std::nullopt},
      {"0X1F", std::nullopt},  // only the lower-case prefix is a prefix
      {17, 0},                 // not a text: "0"
      {nullptr, 0},
  };
  for (const auto& c : cases) {
    json row = full_row();
    row["hash"] = c.hash;
    const auto read = parse_extension_fingerprint(row);
    EXPECT_EQ(read.has_value(), c.value.has_value()) << c.hash.dump();
    if (read && c.value) {
      EXPECT_EQ(read->hash, *c.value) << c.hash.dump();
    }
  }
  // A missing hash is treated like one that is no text: the row stands with 0.
  json no_hash = full_row();
  no_hash.erase("hash");
  ASSERT_TRUE(parse_extension_fingerprint(no_hash).has_value());
  EXPECT_EQ(parse_extension_fingerprint(no_hash)->hash, 0u);
}

TEST(ExtensionFingerprints, RowsThatAreNoFingerprints) {
  // Both helpers start from a fresh valid row, so each refusal built with them has a single cause.
  const auto without = [](const char* key) {
    json row = full_row();
    row.erase(key);
    return row;
  };
  const auto with = [](const char* key, json value) {
    json row = full_row();
    row[key] = std::move(value);
    return row;
  };
  // Fields have to be of the right type: 65, the code of 'A', is no slot, and a count must be a
  // non-negative integer, so -1, 2.5 and "30" are refused.
  const json refused[] = {
      json::array(),         json("row"),          without("slot"),     with("slot", ""),
      with("slot", 65),      without("extension"), with("name", 1),     without("insns"),
      with("insns", -1),     with("bytes", 2.5),   with("bytes", "30"),
  };
  for (const auto& row : refused) EXPECT_FALSE(parse_extension_fingerprint(row)) << row.dump();
}

TEST(ExtensionFingerprints, VariantArgsKeepNonNegativeIntegers) {
  // The last number is 2^64 - 1, which has to survive as unsigned; 3.5 and "4" are dropped, not
  // converted.
  EXPECT_EQ(collect_variant_args(vq::testing::parse_json(R"([0, 2, -1, 3.5, "4", null, 18446744073709551615])")),
            (std::vector<std::uint64_t>{0, 2, 18446744073709551615u}));
  EXPECT_TRUE(collect_variant_args(json::object()).empty());
}

}  // namespace
}  // namespace zuviz
