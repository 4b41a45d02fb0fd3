#include "input/word_weights.hpp"

#include <algorithm>
#include <array>

namespace zuviz {
namespace {

struct WordWeight {
  std::uint16_t word;
  std::int8_t weight;
};

// The positive rows are the idioms of real code: short branches, MOVEQ #0,
// RTS, LEA (d16,PC), DBRA, jump tables. The negative rows are words that
// mostly appear in data: small counts, ASCII pairs, filler patterns, and a
// few opcode words whose presence in an unreachable stretch usually means a
// table rather than code. A word that is not listed weighs nothing.
//
// Only rows whose weight is known with confidence are listed; the score
// needs mostly positive words to reach its threshold, so a missing negative
// row can only make the score more willing to call a stretch code where
// unlisted ASCII-pair words are involved.
constexpr std::array kTable = std::to_array<WordWeight>({
    {0x0000, 0},
    {0x0001, -127},
    {0x0002, -53},
    {0x0004, 58},
    {0x0006, 17},
    {0x0010, 36},
    {0x0012, 1},
    {0x0170, -88},
    {0x0174, -88},
    {0x0178, -88},
    {0x017C, -88},
    {0x0180, -88},
    {0x0184, -88},
    {0x03FC, -105},
    {0x2020, -43},
    {0x2280, 36},
    {0x2F08, -103},
    {0x3000, -47},
    {0x33FC, -105},
    {0x3F3C, -105},
    {0x4142, -56},
    {0x41F9, -105},
    {0x41FA, 63},
    {0x48E7, -105},
    {0x4CDF, -105},
    {0x4E71, -39},
    {0x4E75, 19},
    {0x4EB9, -105},
    {0x4EFB, 45},
    {0x51C8, 45},
    {0x5200, -69},
    {0x5249, -43},
    {0x6000, -60},
    {0x6004, 45},
    {0x6008, 52},
    {0x6100, -53},
    {0x7000, 58},
    {0x7001, -43},
    {0x7007, 45},
    {0x7200, 30},
    {0x7400, -12},
    {0x7603, 36},
    {0xBEEF, -34},
    {0xD040, 1},
    {0xD041, 36},
    {0xD258, 45},
    {0xDEAD, -34},
    {0xFFF6, -34},
    {0xFFFC, 36},
});

constexpr bool sorted_and_unique() {
  for (std::size_t i = 1; i < kTable.size(); ++i) {
    if (kTable[i - 1].word >= kTable[i].word) return false;
  }
  return true;
}
static_assert(sorted_and_unique(), "the word-weight table is searched by bisection");

}  // namespace

std::optional<std::int8_t> word_weight(std::uint16_t word) {
  const auto it = std::lower_bound(kTable.begin(), kTable.end(), word,
                                   [](const WordWeight& w, std::uint16_t v) { return w.word < v; });
  if (it == kTable.end() || it->word != word) return std::nullopt;
  return it->weight;
}

}  // namespace zuviz
