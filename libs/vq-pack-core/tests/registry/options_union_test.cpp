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

}  // namespace
}  // namespace vq::pack
