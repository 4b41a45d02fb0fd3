// The argument pre-pass: which words are joined before parsing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "main/prepass.hpp"

namespace zuviz::cli {
namespace {

using Strings = std::vector<std::string>;

Strings prepass(Strings words) {
  words.insert(words.begin(), "zu-viz");
  auto out = prepass_arguments(words);
  EXPECT_EQ(out.front(), "zu-viz");
  out.erase(out.begin());
  return out;
}

TEST(Prepass, RewritesTheOptionalValueOptions) {
  struct Case {
    Strings in, out;
  };
  const Case cases[] = {
      {{"--disk"}, {"--disk=all"}},
      {{"--disk", "--quiet"}, {"--disk=all", "--quiet"}},
      {{"--disk", "boot"}, {"--disk=boot"}},
      {{"--disk", "BOOT"}, {"--disk=BOOT"}},
      {{"--disk", "all", "F"}, {"--disk=all", "F"}},
      {{"--disk", "10..12"}, {"--disk=10..12"}},
      {{"--disk", "0/0/1..0/1/9", "F"}, {"--disk=0/0/1..0/1/9", "F"}},
      {{"--disk", "3 - 5"}, {"--disk=3 - 5"}},
      {{"--disk", "game.st"}, {"--disk=all", "game.st"}},
      {{"--disk", "0-1"}, {"--disk=all", "0-1"}},
      {{"--disk", ""}, {"--disk="}},
      {{"--disk=10", "F"}, {"--disk=10", "F"}},
      {{"--color", "F"}, {"--color=always", "F"}},
      {{"--color"}, {"--color=always"}},
      {{"--color", "never"}, {"--color=never"}},
      {{"--color", "Never"}, {"--color=always", "Never"}},
      {{"--banner", "logo"}, {"--banner=logo"}},
      {{"--banner"}, {"--banner"}},
      {{"--banner", "F"}, {"--banner", "F"}},
      {{"--inspect", "header,symbols"}, {"--inspect=header,symbols"}},
      {{"--inspect", "header, symbols", "F"}, {"--inspect=header, symbols", "F"}},
      {{"--inspect", "F"}, {"--inspect", "F"}},
      {{"--inspect", "hw,symbol"}, {"--inspect", "hw,symbol"}},
      {{"--inspect", "header,"}, {"--inspect", "header,"}},
      {{"--inspect", "dsp"}, {"--inspect=dsp"}},
      {{"--inspect", "CPU"}, {"--inspect", "CPU"}},
      {{"--export-dsp", "DIR", "F"}, {"--export-dsp=DIR", "F"}},
      {{"--export-dsp", "F"}, {"--export-dsp", "F"}},
      {{"F", "--export-dsp-asm", "DIR"}, {"F", "--export-dsp-asm=DIR"}},
      {{"--extract-dsp-p56", "DIR", "--", "F"}, {"--extract-dsp-p56=DIR", "--", "F"}},
      {{"--export-dsp", "--", "F"}, {"--export-dsp", "--", "F"}},
      {{"--export-dsp-xyz", "DIR", "F"}, {"--export-dsp-xyz", "DIR", "F"}},
      {{"-o", "--disk", "F"}, {"-o", "--disk", "F"}},
      {{"-o", "DIR", "--export-dsp", "F"}, {"-o", "DIR", "--export-dsp", "F"}},
      {{"--sym", "--inspect", "F"}, {"--sym", "--inspect", "F"}},
      {{"--export-dsp", "DIR", "--disk", "boot"}, {"--export-dsp", "DIR", "--disk=boot"}},
      {{"--export-dsp", "DIR", "--inspect", "cpu", "--quiet"}, {"--export-dsp", "DIR", "--inspect=cpu", "--quiet"}},
      {{"--export-dsp", "DIR", "--json", "F"}, {"--export-dsp=DIR", "--json", "F"}},
      {{"--spaces", "8", "F"}, {"--spaces", "8", "F"}},
      {{"--", "--disk"}, {"--", "--disk=all"}},  // no special meaning of "--" in the walk
  };
  for (const auto& c : cases) {
    EXPECT_EQ(prepass(c.in), c.out) << ::testing::PrintToString(c.in);
  }
}

TEST(Prepass, ValueTakingWords) {
  for (std::string_view w : {"-o", "-m", "--org", "--base", "--format", "--c-abi", "--label-start",
                             "--strings-min-score", "--archive-member", "--output-format"}) {
    EXPECT_TRUE(takes_value_word(w)) << w;
  }
  for (std::string_view w : {"--color", "--banner", "--disk", "--inspect", "--spaces", "--output=x", "--ORG", "-q",
                             "--sp-reg"}) {
    EXPECT_FALSE(takes_value_word(w)) << w;
  }
}

TEST(Prepass, InspectViewLists) {
  for (std::string_view w : {"cpu", "all", "embedded-dsp", "dsp", "header,symbols", " header , symbols "}) {
    EXPECT_TRUE(is_inspect_view_list(w)) << w;
  }
  for (std::string_view w : {"", ",", "cpu,", "Cpu", "hw,symbol", "file.prg"}) {
    EXPECT_FALSE(is_inspect_view_list(w)) << w;
  }
}

}  // namespace
}  // namespace zuviz::cli
