/*
 * Pins down the option record that steers a run and the helpers around it. The option tests
 * compare whole records or tables of cases, so a changed default or parsing rule shows up as a
 * named failure. The last two tests use RunSwitches, a per-run state object handed explicitly to
 * the setter, the getter and the scope object. The scope takes its value from an option record and
 * puts the earlier value back when it is destroyed, so nesting and early exits depend on C++
 * destruction order.
 */
#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/dis_options.hpp"

namespace zuviz {
namespace {

using vq::m68k::CpuModel;
using vq::m68k::FpuKind;

TEST(DisOptions, DefaultsSwitchOnEverythingButTheCostlyOrNoisyFamilies) {
  const DisOptions o = default_dis_options();
  EXPECT_EQ(o.cpu, CpuModel::M68030);
  EXPECT_EQ(o.fpu, FpuKind::M68882);
  EXPECT_EQ(o.null_run_switch, 1u);
  EXPECT_EQ(o.trap_scan_limit, 16u);
  // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
  EXPECT_EQ(o.indent, (Indent{false, 4}));
  EXPECT_EQ(o.letter_case, LetterCase::Upper);
  EXPECT_EQ(o.data_width, DataWidth::Auto);
  EXPECT_EQ(o.machine, MachineFilter::Any);
  EXPECT_EQ(o.dialect, ListingDialect::VqAsm);
  EXPECT_EQ(o.float_format, FloatFormat::Text);
  EXPECT_EQ(o.imm_format, ImmFormat::Auto);

  struct Switch {
    const char* name;
    bool value;
    bool expected;
  };
  // Each switch carries its name because the values are copied into plain bools; without it a
  // failure could not say which one is wrong.
  const Switch switches[] = {
      {"annotate_externs", o.annotate_externs, true},
      {"unused_equates", o.unused_equates, false},
      {"annotate_traps", o.annotate_traps, true},
      {"annotate_stos", o.annotate_stos, true},
      {"annotate_hw", o.annotate_hw, true},
      {"annotate_vt52", o.annotate_vt52, true},
      {"annotate_cycles", o.annotate_cycles, false},
      {"annotate_offsets", o.annotate_offsets, false},
      {"annotate_vdi", o.annotate_vdi, true},
      {"annotate_aes", o.annotate_aes, true},
      {"annotate_embedded_executables", o.annotate_embedded_executables, true},
      {"disasm_dsp", o.disasm_dsp, true},
      {"smart_labels", o.smart_labels, true},
      {"annotate_stdlib", o.annotate_stdlib, true},
      {"annotate_gfa", o.annotate_gfa, true},
      {"annotate_basepage", o.annotate_basepage, true},
      {"spacing", o.spacing, true},
      {"jump_tables", o.jump_tables, true},
      {"strings", o.strings, true},
      {"data_pack", o.data_pack, true},
      {"auto_target", o.auto_target, true},
      {"abs_parens", o.abs_parens, true},
      {"sp_name", o.sp_name, false},
      {"record_decisions", o.record_decisions, false},
      {"cycle_pairing", o.cycle_pairing, true},
  };
  for (const Switch& s : switches) EXPECT_EQ(s.value, s.expected) << s.name;

  // One filled container fails the whole line without telling which, so split the condition when
  // tracking down a failure.
  EXPECT_TRUE(o.c_contracts.empty() && o.extra_words.empty() && o.equates.empty() &&
              o.labels.empty() && o.regions.empty() && o.comments.empty());
  EXPECT_FALSE(o.stos_source || o.input_name || o.dsp_word_macro || o.label_prefix || o.org ||
               o.label_start || o.abi);
}

TEST(DisOptions, PlainOptionsTurnOffExactlyNineSwitches) {
  DisOptions plain = plain_dis_options();
  const DisOptions defaults = default_dis_options();
  ASSERT_NE(plain, defaults);
  // These point into plain itself, so writing through them changes the very record compared at the
  // end.
  bool* const turned_off[] = {
      &plain.annotate_traps, &plain.annotate_stos, &plain.annotate_hw,
      &plain.annotate_vt52,  &plain.annotate_vdi,  &plain.annotate_aes,
      &plain.annotate_embedded_executables, &plain.disasm_dsp, &plain.smart_labels,
  };
  // A listed switch that was left on fails inside this loop. A tenth switch turned off, say
  // jump_tables, passes the loop but breaks the final equality, so together the two checks prove
  // exactly nine.
  for (bool* sw : turned_off) {
    EXPECT_FALSE(*sw);
    *sw = true;
  }
  // With those nine put back, nothing else differs from the defaults.
  EXPECT_EQ(plain, defaults);
}

TEST(DisOptions, WriteIndentRepeatsTheUnit) {
  struct Case {
    Indent indent;
    std::string expected;
  };
  const Case cases[] = {
      {Indent{false, 4}, "    "}, {Indent{true, 1}, "\t"}, {Indent{true, 3}, "\t\t\t"},
      {Indent{false, 0}, ""},     {Indent{false, 1}, " "},
  };
  for (const Case& c : cases) {
    // The starting mark shows that the indent is appended and existing text kept: three tabs give
    // the mark plus three tabs, and a count of 0 leaves the mark alone.
    std::string out = ">";
    write_indent(out, c.indent);
    EXPECT_EQ(out, ">" + c.expected);
  }
}

// Case does not matter, and a width may be given as its first letter or its full name. The whole
// text must match, so a plural, a leading blank, a partial name and the empty text yield no value.
TEST(DisOptions, ParseDataWidth) {
  struct Case {
    const char* text;
    std::optional<DataWidth> expected;
  };
  using W = DataWidth;
  const Case cases[] = {
      {"auto", W::Auto}, {"AUTO", W::Auto}, {"b", W::Byte},     {"Byte", W::Byte},    {"w", W::Word},
      {"WORD", W::Word}, {"word", W::Word}, {"l", W::Long},     {"LONG", W::Long},    {"", std::nullopt},
      {"quad", std::nullopt}, {"words", std::nullopt}, {" word", std::nullopt}, {"wo", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_data_width(c.text), c.expected) << '"' << c.text << '"';
}

// An automatic CPU becomes the 68030, and an automatic FPU becomes the 68882 up to that CPU. The
// 68040 and 68060 keep their own FPU, and an explicit FPU choice there adds the notice. On
// ColdFire, None is honoured while M68881 quietly turns into the ColdFire unit.
TEST(DisOptions, CpuAndFpuDerivation) {
  // Held as an optional so that it fits the third member of the expected settings, where no value
  // means no notice. The text is compared in full, so rewording the notice breaks these cases.
  const std::optional<std::string_view> kIgnored =
      "zu-viz: --fpu ignored for 68040/68060 (uses its integrated FPU)";
  struct Case {
    CpuChoice cpu;
    FpuChoice fpu;
    CpuFpuSettings expected;
  };
  const Case cases[] = {
      {CpuChoice::Auto, FpuChoice::Auto, {CpuModel::M68030, FpuKind::M68882, std::nullopt}},
      {CpuChoice::Auto, FpuChoice::None, {CpuModel::M68030, FpuKind::None, std::nullopt}},
      {CpuChoice::Auto, FpuChoice::M68881, {CpuModel::M68030, FpuKind::M68881, std::nullopt}},
      {CpuChoice::Auto, FpuChoice::ColdFire, {CpuModel::M68030, FpuKind::ColdFire, std::nullopt}},
      {CpuChoice::M68000, FpuChoice::Auto, {CpuModel::M68000, FpuKind::M68882, std::nullopt}},
      {CpuChoice::M68010, FpuChoice::M68882, {CpuModel::M68010, FpuKind::M68882, std::nullopt}},
      {CpuChoice::M68020, FpuChoice::None, {CpuModel::M68020, FpuKind::None, std::nullopt}},
      {CpuChoice::M68030, FpuChoice::M68881, {CpuModel::M68030, FpuKind::M68881, std::nullopt}},
      {CpuChoice::M68040, FpuChoice::Auto, {CpuModel::M68040, FpuKind::M68040, std::nullopt}},
      {CpuChoice::M68040, FpuChoice::M68881, {CpuModel::M68040, FpuKind::M68040, kIgnored}},
      {CpuChoice::M68040, FpuChoice::None, {CpuModel::M68040, FpuKind::M68040, kIgnored}},
      {CpuChoice::M68060, FpuChoice::Auto, {CpuModel::M68060, FpuKind::M68060, std::nullopt}},
      {CpuChoice::M68060, FpuChoice::ColdFire, {CpuModel::M68060, FpuKind::M68060, kIgnored}},
      {CpuChoice::ColdFire, FpuChoice::Auto, {CpuModel::ColdFire, FpuKind::ColdFire, std::nullopt}},
      {CpuChoice::ColdFire, FpuChoice::None, {CpuModel::ColdFire, FpuKind::None, std::nullopt}},
      {CpuChoice::ColdFire, FpuChoice::M68881, {CpuModel::ColdFire, FpuKind::ColdFire, std::nullopt}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(derive_cpu_fpu(c.cpu, c.fpu), c.expected)
        << "cpu " << static_cast<int>(c.cpu) << " fpu " << static_cast<int>(c.fpu);
  }
}

TEST(DisOptions, StdlibScopeRestoresTheSwitchOnEveryExit) {
  RunSwitches switches;
  DisOptions no_stdlib = default_dis_options();
  no_stdlib.annotate_stdlib = false;
  {
    // The outer scope turns suppression on because its options have annotate_stdlib off. The inner
    // one turns it off, and its end must bring back true, not simply clear the switch.
    const StdlibSuppressionScope outer(switches, no_stdlib);
    EXPECT_TRUE(stdlib_suppressed(switches));
    {
      const StdlibSuppressionScope inner(switches, default_dis_options());
      EXPECT_FALSE(stdlib_suppressed(switches));
    }
    EXPECT_TRUE(stdlib_suppressed(switches));
  }
  EXPECT_FALSE(stdlib_suppressed(switches));

  // A run that ends early by an exception still restores the caller's value.
  set_stdlib_suppressed(switches, true);
  try {
    // The caller's value is true and this scope sets false, so the final check can tell a real
    // restore from a plain reset. Unwinding destroys the scope before the handler is entered.
    const StdlibSuppressionScope scope(switches, default_dis_options());
    EXPECT_FALSE(stdlib_suppressed(switches));
    throw std::runtime_error("run ended early");
  } catch (const std::runtime_error&) {
  }
  EXPECT_TRUE(stdlib_suppressed(switches));
}

TEST(DisOptions, StdlibSwitchIsEachRunsOwnAndStartsClear) {
  RunSwitches first_run;
  set_stdlib_suppressed(first_run, true);
  // Starts as true so that the false expected below can only have been written by the worker.
  bool seen_by_other_run = true;
  std::jthread worker([&] {
    RunSwitches other_run;
    seen_by_other_run = stdlib_suppressed(other_run);
    const StdlibSuppressionScope scope(other_run, default_dis_options());
  });
  // The join must come before the result is read; otherwise the worker could still be writing it.
  worker.join();
  EXPECT_FALSE(seen_by_other_run);
  EXPECT_TRUE(stdlib_suppressed(first_run));
}

}  // namespace
}  // namespace zuviz
