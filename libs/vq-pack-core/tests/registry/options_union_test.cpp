#include "vq/pack/options.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "vq/pack/registry.hpp"

namespace vq::pack {
namespace {

// The options union owns strings and vectors in some alternatives; copies,
// moves and assignments between alternatives must keep each value whole and
// free each once (the sanitizer build sees a double free or a leak).
TEST(PackOptionsUnion, CopiesMovesAndAssignsAcrossAlternatives) {
  const LhaOptions lha{.method = std::string(40, 'm'), .name = std::string(40, 'n')};
  const AtomikOptions atomik{.picture_offsets = {1, 2, 3, 4, 5, 6, 7, 8}, .mode = PackMode::prg};

  PackOptions a = lha;
  PackOptions b = a;  // copy
  ASSERT_TRUE(std::holds_alternative<LhaOptions>(b));
  EXPECT_EQ(std::get<LhaOptions>(b), lha);
  EXPECT_EQ(a, b);

  PackOptions c = std::move(a);  // move
  EXPECT_EQ(std::get<LhaOptions>(c), lha);

  b = atomik;  // assignment of another alternative
  ASSERT_NE(std::get_if<AtomikOptions>(&b), nullptr);
  EXPECT_EQ(std::get_if<AtomikOptions>(&b)->picture_offsets, atomik.picture_offsets);
  EXPECT_NE(b, c);

  c = b;  // copy assignment replaces the held alternative
  EXPECT_EQ(c, b);
  b = PackOptions{};  // move assignment back to no options
  EXPECT_TRUE(std::holds_alternative<NoOptions>(b));
  EXPECT_EQ(b.index(), 0u);
  EXPECT_EQ(std::get<AtomikOptions>(c), atomik);

  // The settings that hold the union copy it along.
  const UnpackSettings settings{.max_output = 7, .options = c, .discard_output = true};
  std::vector<UnpackSettings> copies(3, settings);
  copies.push_back(settings);
  for (const auto& s : copies) {
    EXPECT_EQ(s.max_output, 7u);
    EXPECT_EQ(s.options, c);
  }
  const bool prg = std::visit(
      [](const auto& record) {
        if constexpr (requires { record.mode; }) {
          return record.mode == PackMode::prg;
        } else {
          return false;
        }
      },
      copies.back().options);
  EXPECT_TRUE(prg);
}

// Both unions compare by alternative and then by the value held: two records
// of one family that differ in a single field are different settings (and a
// different identify result), two records of equal fields in different
// alternatives too.
template <class Value>
struct ComparisonCase {
  const char* what;
  Value a;
  Value b;
  bool equal;
};

template <class Value>
void expect_comparisons(const std::vector<ComparisonCase<Value>>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.a == c.b, c.equal);
    EXPECT_EQ(c.b == c.a, c.equal);
    EXPECT_EQ(c.a != c.b, !c.equal);
  }
}

PackMetadata identified_as(PackerMetadata packer_metadata) {
  PackMetadata m;
  m.packed_len = 100;
  m.packer_metadata = std::move(packer_metadata);
  return m;
}

TEST(PackOptionsUnion, ComparesTheValueHeldNotOnlyTheAlternative) {
  const LhaOptions lha{.method = "-lh5-", .name = "A.DAT"};
  expect_comparisons<PackOptions>({
      {"options: the same record", lha, LhaOptions{.method = "-lh5-", .name = "A.DAT"}, true},
      {"options: one field apart", lha, LhaOptions{.method = "-lh5-", .name = "B.DAT"}, false},
      {"options: another alternative", lha, AtomikOptions{}, false},
      {"options: none both", PackOptions{}, NoOptions{}, true},
  });
  const PowerPackerMetadata pp{.unpacked_len = 9, .efficiency = 0x090a0c0d};
  expect_comparisons<PackMetadata>({
      {"metadata: the same record", identified_as(pp), identified_as(pp), true},
      {"metadata: one field apart", identified_as(pp),
       identified_as(PowerPackerMetadata{.unpacked_len = 10, .efficiency = pp.efficiency}), false},
      {"metadata: another alternative", identified_as(AplibMetadata{.unpacked_len = 9, .packed_len = 0}),
       identified_as(FtlpMetadata{.unpacked_len = 9, .packed_len = 0}), false},
  });
}

}  // namespace
}  // namespace vq::pack
