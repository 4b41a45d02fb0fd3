/*
 * Tests pin how annotation records turn into comment text, how call targets are read from 68000
 * instructions, what the Line-A table holds, and how long comments and decode windows are bounded.
 * Instruction tests build their input as raw opcode words through decode_words, then compare
 * against addresses taken from the decoded result, so they don't depend on where the code is
 * placed. Each test makes its own data and they can run in any order.
 */
#include "vq/annotate/records.hpp"

#include <gtest/gtest.h>

#include <string>

#include "code_words.hpp"

namespace vq::annotate {
namespace {

using testing::decode_words;

TEST(CommentMap, CommentsAtOneAddressJoinInArrivalOrder) {
  std::vector<Annotation> records;
  // The three 0x10 records are split by one for 0x20, so joining must work by address and not just
  // merge neighbours.
  for (const auto& [address, text] : std::initializer_list<std::pair<std::uint32_t, std::string_view>>{
           {0x10, "X"}, {0x20, "other"}, {0x10, "Y"}, {0x10, "Z"}}) {
    Annotation a;
    a.address = address;
    a.text.assign(text);
    records.push_back(std::move(a));
  }
  const CommentMap map = comments_by_address(records);
  ASSERT_EQ(map.size(), 2u);
  EXPECT_EQ(map.at(0x10), "X \xC2\xB7 Y \xC2\xB7 Z");
  EXPECT_EQ(map.at(0x20), "other");
}

TEST(CallSites, TargetsThatTheOperandNames) {
  // BSR.S +4, JSR (A0), JSR $12345678, JSR $1234.W, JSR 6(PC), JMP $400.
  const auto insns = decode_words({{0x6104}, {0x4E90}, {0x4EB9, 0x1234, 0x5678}, {0x4EB8, 0x1234}, {0x4EBA, 6},
                                   {0x4EF9, 0, 0x400}});
  // A short BSR counts from the word after the opcode, so +4 lands at address + 2 + 4. The
  // PC-relative JSR counts from its extension word, also at address + 2. JSR (A0) depends on a
  // run-time register, and JMP pushes no return address, so neither yields a call site.
  const std::optional<std::uint32_t> expected[] = {insns[0].address + 6, std::nullopt, 0x12345678u, 0x1234u,
                                                   insns[4].address + 2 + 6, std::nullopt};
  for (std::size_t i = 0; i < insns.size(); ++i) {
    SCOPED_TRACE(insns[i].mnemonic);
    const auto site = subroutine_call_target(insns[i]);
    ASSERT_EQ(site.has_value(), expected[i].has_value());
    if (site) {
      EXPECT_EQ(site->first, insns[i].address);
      EXPECT_EQ(site->second, *expected[i]);
    }
  }
}

TEST(LineACatalogue, SixteenCallsAndTheirResults) {
  const auto table = linea_catalogue();
  ASSERT_EQ(table.size(), 16u);
  // Entry i must hold opcode 0xA000 + i, which rules out gaps, duplicates and reordering.
  for (std::size_t i = 0; i < table.size(); ++i) EXPECT_EQ(table[i].opcode, 0xA000 + i);
  EXPECT_EQ(find_linea_entry(0xA00F)->name, "a_seed_fill");
  EXPECT_EQ(find_linea_entry(0xA010), nullptr);
  EXPECT_EQ(find_linea_entry(0x9FFF), nullptr);

  const LineAEntry* init = find_linea_entry(0xA000);
  ASSERT_EQ(init->results.size(), 3u);
  EXPECT_EQ(init->results[2].name, "font_8x16");
  EXPECT_EQ(init->results[2].reg, LineARegister::A2);
  const LineAEntry* getpix = find_linea_entry(0xA002);
  ASSERT_EQ(getpix->results.size(), 1u);
  EXPECT_EQ(getpix->results[0].width, 2);
  std::size_t with_results = 0;
  for (const LineAEntry& e : table) with_results += e.results.empty() ? 0 : 1;
  // Together with the checks above, this means that only 0xA000 and 0xA002 list results.
  EXPECT_EQ(with_results, 2u);
}

// `n` copies of `piece`.
std::string repeated(std::string_view piece, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out.append(piece);
  return out;
}

TEST(ShortenComment, KeepsFiftyFiveCharactersOfLongTexts) {
  const std::string ellipsis = "\u2026";
  EXPECT_EQ(shorten_comment(repeated("a", 56)), repeated("a", 56));
  // The limit is 56 characters: 57 become 55 plus the ellipsis, which is 56 again.
  EXPECT_EQ(shorten_comment(repeated("b", 57)), repeated("b", 55).append(ellipsis));
  // Characters, not bytes: 56 middle dots are 112 bytes and stay whole.
  EXPECT_EQ(shorten_comment(repeated("\u00B7", 56)), repeated("\u00B7", 56));
  EXPECT_EQ(shorten_comment(repeated("\u00B7", 57)), repeated("\u00B7", 55).append(ellipsis));
}

TEST(SiteWindow, ANonDecodingAddressDropsTheSite) {
  const auto insns = decode_words({{testing::kMoveWImmPush, 0x4C}, {testing::kTrap1}});
  std::vector<WindowEntry> entries;
  auto decode = [&](std::uint32_t a) -> std::optional<m68k::DecodedInstruction> {
    for (const auto& i : insns) {
      if (i.address == a) return i;
    }
    return std::nullopt;
  };
  for (const auto& i : insns) entries.push_back(flow_entry_for(i.address, decode));
  const auto window = decode_site_window(entries, 1, {}, decode);
  ASSERT_TRUE(window.has_value());
  EXPECT_EQ(window->size(), 2u);

  // Inserting in front moves the trap from index 1 to 2. Both flags are false here, so the failed
  // decode at 0x0FFE has to reject the window.
  entries.insert(entries.begin(), WindowEntry{0x0FFE, false, false});
  EXPECT_EQ(flow_entry_for(0x0FFE, decode).ends_flow, true);
  EXPECT_FALSE(decode_site_window(entries, 2, {}, decode).has_value());
}

}  // namespace
}  // namespace vq::annotate
