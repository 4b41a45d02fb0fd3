/*
 * Pins the text rules that turn routine names, work-area descriptions and string literals into
 * label names, and the rule that keeps label names apart. The first three are plain conversions
 * checked by input and output pairs. The last works on a caller's set of used names, which grows
 * with each call, so the order of calls decides who gets the bare name.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

#include "gfa/gfa_labels.hpp"

namespace zuviz {
namespace {

TEST(GfaCallLabel, PrefixDroppedAndEveryOtherCharacterOneUnderscore) {
  struct Case {
    std::string_view routine;
    std::string_view label;
  };
  // One leading underscore goes first, then a lower-case "gfa_". So "__gfa_a" keeps its second
  // underscore and, with it, the whole "_GFA_A". Runs of replaced characters are not merged: two
  // dots give two underscores.
  for (const Case c : {Case{"_gfa_put", "GFA_CALL_PUT"}, Case{"gfa_deftext_size", "GFA_CALL_DEFTEXT_SIZE"},
                       Case{"gfa_mid$", "GFA_CALL_MID_"}, Case{"GFA_x", "GFA_CALL_GFA_X"},
                       Case{"_x", "GFA_CALL_X"}, Case{"gfa_", "GFA_CALL_"}, Case{"", "GFA_CALL_"},
                       Case{"__gfa_a", "GFA_CALL__GFA_A"}, Case{"gfa_a..b", "GFA_CALL_A__B"},
                       // U+00E9 and U+20AC: one underscore each, whatever their length.
                       Case{"gfa_\xC3\xA9t\xE2\x82\xAC", "GFA_CALL__T_"},
                       // A stray continuation byte is a character of its own.
                       Case{"gfa_\x80\x80", "GFA_CALL___"}}) {
    EXPECT_EQ(gfa_call_label(c.routine), c.label) << c.routine;
  }
}

TEST(GfaWorkspaceLabel, FirstWordTrimmedToWordCharacters) {
  struct Case {
    std::string_view description;
    std::string_view label;
  };
  // Trimming touches only the ends of the word: "(x)" loses its brackets, but the hyphen inside
  // "a-b" stays.
  for (const Case c : {Case{"", "GFA_WS_"}, Case{"   ", "GFA_WS_"}, Case{"  heap_limit (heap limit)", "GFA_WS_HEAP_LIMIT"},
                       Case{"(x)", "GFA_WS_X"}, Case{"a-b c", "GFA_WS_A-B"},
                       Case{"sys_base (base)", "GFA_WS_SYS_BASE"},
                       // A no-break space separates words like a blank.
                       Case{"rnd_seed\xC2\xA0(seed)", "GFA_WS_RND_SEED"}}) {
    EXPECT_EQ(gfa_workspace_label(c.description), c.label) << c.description;
  }
}

TEST(GfaTextLabelWord, LiteralsThatMakeGoodLabels) {
  struct Case {
    std::string_view text;
    std::optional<std::string_view> word;
  };
  // The length limit lies between the two alphabet cases: 24 characters pass and 25 are refused. A
  // leading "the" or "THE" and a trailing "is" or "are" are dropped only while another word
  // remains, so "is" alone gives IS and "the  IS" gives THE. "The" with one capital is kept.
  for (const Case c : {Case{"Press any key...", {}}, Case{"  'Press any key!'  ", "PRESS_ANY_KEY"},
                       Case{"the score is", "SCORE"}, Case{"The score is", "THE_SCORE"},
                       Case{"Lives are", "LIVES"}, Case{"is", "IS"}, Case{"to", {}}, Case{"2nd try", {}},
                       Case{"Hello World", "HELLO_WORLD"}, Case{"THE END", "END"},
                       Case{"\xC3\x9C" "ber x", "BER_X"}, Case{"abcdefghijklmnopqrstuvwxy", {}},
                       Case{"abcdefghijklmnopqrstuvwx", "ABCDEFGHIJKLMNOPQRSTUVWX"},
                       Case{"a/b", {}}, Case{"a\\b", {}}, Case{"a*b", {}}, Case{"\"=:;Score;:=\"", "SCORE"},
                       Case{"links to", {}}, Case{"x", {}}, Case{"", {}}, Case{"__ab__", "AB"},
                       Case{"ARE", "ARE"}, Case{"the  IS", "THE"}}) {
    const auto word = gfa_text_label_word(c.text);
    // Presence is compared on its own, so a wrong refusal is reported without reading an empty
    // optional.
    EXPECT_EQ(word.has_value(), c.word.has_value()) << c.text;
    if (word && c.word) {
      EXPECT_EQ(*word, *c.word) << c.text;
    }
  }
}

TEST(UniqueLabelName, CounterStartsAtTwoAndSkipsUsedNames) {
  std::unordered_set<std::string> used;
  EXPECT_EQ(unique_label_name("GFA_BUF_0010", used), "GFA_BUF_0010");
  EXPECT_EQ(unique_label_name("GFA_BUF_0010", used), "GFA_BUF_0010_2");
  EXPECT_EQ(unique_label_name("GFA_BUF_0010", used), "GFA_BUF_0010_3");
  // Three calls leave three entries, so each call records the name it returned and nothing else.
  EXPECT_EQ(used.size(), 3u);

  // Here the first candidate, _2, is already taken by another label, so the counter moves on to
  // _3.
  std::unordered_set<std::string> taken = {"GFA_BUF_0010_2"};
  EXPECT_EQ(unique_label_name("GFA_BUF_0010", taken), "GFA_BUF_0010");
  EXPECT_EQ(unique_label_name("GFA_BUF_0010", taken), "GFA_BUF_0010_3");
  EXPECT_TRUE(taken.contains("GFA_BUF_0010_3"));
}

}  // namespace
}  // namespace zuviz
