// Splitting response files into arguments.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "vq/ar/rspfile.hpp"

namespace vq::ar {
namespace {

// Runs a table of response-file texts through split_response_file and compares the argument lists,
// including their order. The rows pin rules that differ from a shell's: a backslash is an ordinary
// character, and empty quotes yield no argument.
struct SplitCase {
  std::string_view label;
  std::string_view text;
  std::vector<std::string> args;
};

TEST(SplitResponseFile, QuotesSeparatorsAndBackslashes) {
  // In "a\'b c' d" the backslash stays and the quote after it still opens a group, which gives
  // "a\b c" and "d".
  const SplitCase cases[] = {
      {"empty text", "", {}},
      {"separators only", " \t\n\r\f  \n", {}},
      {"runs of separators give no empty arguments", "  a \t\r\n b\f\fc  ", {"a", "b", "c"}},
      {"vertical tab is no separator", "a\vb c", {"a\vb", "c"}},
      {"single quotes group", "a 'b c' d", {"a", "b c", "d"}},
      {"quotes join with their neighbours", "ab\"c d\"e", {"abc de"}},
      {"lone empty single quotes", "''", {}},
      {"lone empty double quotes", "a \"\" b", {"a", "b"}},
      {"empty quotes next to text add nothing", "x''y z\"\"", {"xy", "z"}},
      {"double quote inside single quotes", "'say \"hi\"'", {"say \"hi\""}},
      {"single quote inside double quotes", "\"it's\" fine", {"it's", "fine"}},
      {"backslash does not protect a quote", "a\\'b c' d", {"a\\b c", "d"}},
      {"backslash before a space", "a\\ b", {"a\\", "b"}},
      {"newline inside double quotes is kept", "\"line1\nline2\" x", {"line1\nline2", "x"}},
      {"newline inside single quotes is kept", "'p\r\nq'", {"p\r\nq"}},
      {"open quote runs to the end", "a 'b c\n d", {"a", "b c\n d"}},
      {"open quote with nothing after it", "a \"", {"a"}},
  };
  for (const SplitCase& c : cases) {
    // A mismatch is reported with the row's label and the loop goes on, so one run shows all
    // failing rows.
    EXPECT_EQ(split_response_file(c.text), c.args) << c.label;
  }
}

}  // namespace
}  // namespace vq::ar
