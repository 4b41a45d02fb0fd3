/*
 * Tests expression values, from 64-bit integers and reals down to 24-bit fractions, and the
 * evaluation used by the preprocessor. eval() tokenizes, parses and evaluates a text against a
 * MapResolver that supplies the symbols. The conversion functions are also called directly with
 * extreme reals. The Preprocessor fixture then checks the textual replacement of @def calls and
 * the errors reported for bad expressions.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <string>

#include "vq/dsp_asm/eval.hpp"
#include "vq/dsp_asm/preprocess.hpp"
#include "vq/fs/mem/mem_fs.hpp"

namespace vq::dsp_asm {
namespace {

// Names are matched with their case, and nullopt marks an undefined symbol, which the evaluator
// has to tell apart from a value of 0.
class MapResolver final : public DspResolver {
 public:
  explicit MapResolver(std::map<std::string, std::int64_t> m) : map_(std::move(m)) {}
  std::optional<std::int64_t> resolve(std::string_view name) const override {
    const auto it = map_.find(std::string(name));
    if (it == map_.end()) return std::nullopt;
    return it->second;
  }

 private:
  std::map<std::string, std::int64_t> map_;
};

// The text must parse cleanly or the test fails here, so for a case that passes these checks
// nullopt means that the value could not be resolved.
std::optional<std::int64_t> eval(std::string_view text, const DspResolver& resolver) {
  DspDiagnosticSink sink;
  const auto tokens = dsp_tokenize(text, "e", ';', sink);
  const auto e = dsp_parse_expr_tokens(tokens, "e", sink);
  EXPECT_TRUE(e) << text;
  EXPECT_EQ(sink.error_count, 0u) << text;
  if (!e) return std::nullopt;
  return dsp_eval_expr(*e, resolver);
}

constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::optional<std::int64_t> kUnresolved = std::nullopt;

TEST(DspEval, IntegerAndRealDomains) {
  // The smallest value has to come in as a symbol, since its digits without the sign are already
  // out of range for a decimal literal.
  const MapResolver symbols({{"X", 3}, {"most_negative", kMin}, {"big", kMax}});
  struct Case {
    std::string_view text;
    std::optional<std::int64_t> value;
  };
  // Integer arithmetic wraps at 64 bits and shift counts are taken modulo 64, so 1<<65 is 2.
  // Division drops the remainder toward zero, and dividing by 0 is unresolved. A real result is
  // scaled by 2^23, rounded and cut to 24 bits: 0.1 gives 838860.8 and so $0CCCCD, while 2.0 gives
  // 2^24 and so 0. This is why @int(2.9) is 0 but @int(1.5) is $800000: @int stays real, and @cvi
  // is the one that gives an integer. An undefined extra argument is ignored by an outer @cvi, but
  // not by one nested in @abs.
  const Case cases[] = {
      {"big+1", kMin},
      {"-most_negative", kMin},
      {"big*2", -2},
      {"1<<64", 1},
      {"1<<65", 2},
      {"-8>>1", -4},
      {"-1>>70", -1},
      {"-7/2", -3},
      {"7/0", kUnresolved},
      {"most_negative/(-1)", kMin},
      {"3<5", 1},
      {"5<3", 0},
      {"-1<1", 1},
      {"3=3", 1},
      {"3!=3", 0},
      {"~0", -1},
      {"X|4^1&7", 3 | (4 ^ (1 & 7))},
      {"Y+1", kUnresolved},
      {"0.5", 0x400000},
      // A minus sign negates the converted literal as an integer; its low 24
      // bits are the negative fraction.
      {"-0.5", -0x400000},
      {"1.0", 0x800000},
      {"-1.0", -0x800000},
      {"0.75", 0x600000},
      {"0.1", 0x0CCCCD},
      {"-0.1", -0x0CCCCD},
      {"1.5", 0xC00000},
      {"2.0", 0},
      {"0.999999", 0x7FFFF8},
      {"@cvi(2.9)", 2},
      {"@cvi(-2.9)", -2},
      {"@cvi(X)", 3},
      {"@CVI(0.0/0.0)", kUnresolved},
      {"@cvi()", kUnresolved},
      {"@int(2.9)", 0},
      {"@COS(0)", 0x800000},
      {"@int(1.5)", 0x800000},
      {"@cvf(1)", 0x800000},
      {"@abs(-0.5)", 0x400000},
      {"@sqt(0.25)", 0x400000},
      {"@pow(0.5)", kUnresolved},
      {"@pow(0.5, 2)", 0x200000},
      {"@nop(1)", kUnresolved},
      {"@cosine(0)", kUnresolved},
      {"@sqt(2, Z)", kUnresolved},
      {"@cvi(2.5, Z)", 2},
      {"@abs(@cvi(2.5, Z))", kUnresolved},
      {"@def(X)", 1},
      {"@def(Z)", 0},
      {"@def()", 0},
      {"@def(1)", 0},
      {"@def(Z, 1/0)", 0},
      {"@abs(1.0 / 0.0)", kUnresolved},
      {"@abs(~1)", kUnresolved},
      {"@abs(1 & 1)", kUnresolved},
      {"@cvf(-X)", std::int64_t{0xFFFFFF} & -(3 * 0x800000)},
      {"@cvf(@def(X))", 0x800000},
      {"1.0 / 0.0", kUnresolved},
  };
  for (const Case& c : cases) EXPECT_EQ(eval(c.text, symbols), c.value) << c.text;
}

TEST(DspEval, ConversionsSaturate) {
  // Unlike the negated literals above, a negative real is cut to 24 bits here: -0.5 scales to
  // -$400000, whose low 24 bits are $C00000.
  EXPECT_EQ(dsp_fraction_from_real(-0.5), 0xC00000);
  EXPECT_EQ(dsp_fraction_from_real(-1.0), 0x800000);
  EXPECT_EQ(dsp_fraction_from_real(-0.1), 0xF33333);
  EXPECT_EQ(dsp_fraction_from_real(std::nan("")), 0);
  // The infinities give the low 24 bits of the largest and smallest 64-bit integers, all ones and
  // all zeros.
  EXPECT_EQ(dsp_fraction_from_real(std::numeric_limits<double>::infinity()), 0xFFFFFF);
  EXPECT_EQ(dsp_fraction_from_real(-std::numeric_limits<double>::infinity()), 0);
  EXPECT_EQ(dsp_saturating_integer(1e300), kMax);
  EXPECT_EQ(dsp_saturating_integer(-1e300), kMin);
  // This is the largest double below 2^63, so it must convert exactly and not be clamped.
  EXPECT_EQ(dsp_saturating_integer(9223372036854774784.0), 9223372036854774784);
  EXPECT_EQ(dsp_saturating_integer(std::nan("")), 0);
  // Halves go away from zero.
  EXPECT_EQ(dsp_fraction_from_real(0.5 / 8388608.0), 1);
  EXPECT_EQ(dsp_fraction_from_real(-0.5 / 8388608.0), 0xFFFFFF);
}

class Preprocessor : public ::testing::Test {
 protected:
  fs::MemFs mem = fs::MemFs::new_mem_fs();
  DspDiagnosticSink sink;
  // Declared after sink and mem because it is built from them, and members are initialized in
  // order of declaration.
  DspPreprocessorState state{sink, mem};

  std::vector<std::string> messages() const {
    std::vector<std::string> out;
    for (const auto& d : sink.diagnostics) out.push_back(d.text());
    return out;
  }
};

TEST_F(Preprocessor, DefSubstitution) {
  // foo has the value 0 but still counts as defined: @def asks whether the name is there, not what
  // it holds.
  state.value_table = {{"FOO", 7}, {"foo", 0}};
  EXPECT_EQ(substitute_def_calls(state, "@DEF( FOO )"), "1");
  EXPECT_EQ(substitute_def_calls(state, "@def(BAR)+@Def(foo)"), "0+1");
  // The argument ends at the first closing parenthesis, so the name looked up is "(FOO", which is
  // undefined, and the second parenthesis stays in the text.
  EXPECT_EQ(substitute_def_calls(state, "@def((FOO))"), "0)");
  // A call that is never closed is left as it stands, not replaced by 0.
  EXPECT_EQ(substitute_def_calls(state, "x @def(FOO"), "x @def(FOO");
  EXPECT_EQ(substitute_def_calls(state, "@def"), "@def");
}

TEST_F(Preprocessor, Expressions) {
  state.value_table = {{"FOO", 7}};
  struct Case {
    std::string_view text;
    bool report_undefined;
    bool ok;
    std::int64_t value;
    std::vector<std::string> messages;
  };
  const std::string syntax = "i.asm:4: error: syntax error in preprocessor expression";
  const std::string undefined = "i.asm:4: error: undefined symbol in preprocessor expression";
  // Text behind a complete expression is ignored, so "1 2" is 1. With report_undefined off, BAR
  // fails without a message. A division by zero is also unresolved and gets the undefined-symbol
  // text.
  const Case cases[] = {
      {"FOO*2", true, true, 14, {}},
      {"@DEF( FOO )", true, true, 1, {}},
      {"@def (FOO)", true, true, 1, {}},
      {"@def(", true, false, 0, {syntax}},
      {"", true, false, 0, {syntax}},
      {"  ; only a comment", true, false, 0, {syntax}},
      {"1 2", true, true, 1, {}},
      {"$", true, false, 0, {syntax}},
      {"(1", true, false, 0, {syntax}},
      {"BAR", false, false, 0, {}},
      {"BAR", true, false, 0, {undefined}},
      {"1/0", true, false, 0, {undefined}},
  };
  for (const Case& c : cases) {
    // Assigning over the sink empties it in place, so state goes on reporting into the object that
    // messages() reads.
    sink = DspDiagnosticSink{};
    const auto r = eval_preprocessor_expr(state, c.text, "i.asm", 4, c.report_undefined);
    EXPECT_EQ(r.ok, c.ok) << c.text;
    // The value is compared only after success; a failed row has just a filler 0.
    if (c.ok) {
      EXPECT_EQ(r.value, c.value) << c.text;
    }
    EXPECT_EQ(messages(), c.messages) << c.text;
    EXPECT_EQ(sink.error_count, c.messages.size()) << c.text;
  }
}

}  // namespace
}  // namespace vq::dsp_asm
