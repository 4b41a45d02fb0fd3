/*
 * Checks which processor and FPU a listing names, how each assembler dialect spells those lines,
 * and where they enter the listing text. The choice starts from DisOptions: with auto_target the
 * processor follows what the code requires, otherwise the user's choice stands. The same choice
 * must drive the cycle model, so the directive tests and the cycle model test have to change
 * together. The dialect table is tested here as well, because its codes select the spelling. One
 * test hands a generated processor line to GNU as.
 */
#include "render/processor_directives.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include <vq/testing/support.hpp>
#include <vq/testing/tools.hpp>

#include "core/dis_options.hpp"
#include "render/dialects.hpp"
#include "core/listing_writer.hpp"

namespace zuviz {
namespace {

using vq::m68k::CpuModel;
using vq::m68k::FpuKind;
using Entries = std::vector<std::optional<std::uint32_t>>;

TEST(ProcessorDirectiveLines, ByDialectAndTargetChoice) {
  struct Case {
    const char* what;
    ListingDialect dialect;
    bool auto_target;
    CpuModel cpu;
    FpuKind fpu;
    // Lowest processor the code needs, as a number: 0 gives 68000, 1 gives 68010, 2 gives 68020,
    // and 5 gives 68060. It counts only when the target is automatic.
    std::uint8_t required;
    bool fpu_used;
    const char* expected;
  };
  // An automatic target gets an FPU line only if FPU code was seen, and then the processor is
  // raised to at least the 68020: required 1 with an FPU gives 68020. A fixed target is never
  // raised, so a fixed 68010 stays 68010 even with required 3. FpuKind::None yields no FPU line
  // even when FPU code is present. Devpac1 and Devpac2 expect an empty string whatever the options
  // say.
  const Case cases[] = {
      {"vq-asm, auto, no FPU code", ListingDialect::VqAsm, true, CpuModel::M68030, FpuKind::M68882, 0, false,
       "    .cpu    68000\n"},
      {"vq-asm, auto, FPU code", ListingDialect::VqAsm, true, CpuModel::M68030, FpuKind::M68881, 2, true,
       "    .cpu    68020\n    .fpu    M68881\n"},
      {"gas, auto, FPU code in 68000 code", ListingDialect::Gas, true, CpuModel::M68030, FpuKind::M68882, 0,
       true, "    .cpu    68020\n    .fpu    M68882\n"},
      {"mri, auto, FPU code in 68010 code", ListingDialect::Mri, true, CpuModel::M68030, FpuKind::M68881, 1,
       true, "    OPT\tP=68020\n    OPT\tF=M68881\n"},
      {"fixed 68000 with FPU stays as chosen", ListingDialect::VqAsm, false, CpuModel::M68000,
       FpuKind::M68881, 0, true, "    .cpu    68000\n    .fpu    M68881\n"},
      // No 68000 or 68010 has a coprocessor: without FPU code, no FPU line
      // names one; from the 68020 on the user's FPU stays.
      {"fixed 68000, no FPU code", ListingDialect::Mri, false, CpuModel::M68000, FpuKind::M68882, 0, false,
       "    OPT\tP=68000\n"},
      {"fixed 68010, no FPU code", ListingDialect::VqAsm, false, CpuModel::M68010, FpuKind::M68881, 3, false,
       "    .cpu    68010\n"},
      {"fixed 68020, no FPU code", ListingDialect::Mri, false, CpuModel::M68020, FpuKind::M68882, 0, false,
       "    OPT\tP=68020\n    OPT\tF=M68882\n"},
      {"devpac3", ListingDialect::Devpac3, true, CpuModel::M68030, FpuKind::M68882, 0, false,
       "    OPT\tP=68000\n"},
      {"devpac1", ListingDialect::Devpac1, true, CpuModel::M68030, FpuKind::M68882, 0, true, ""},
      {"devpac2", ListingDialect::Devpac2, false, CpuModel::M68030, FpuKind::M68882, 0, false, ""},
      {"rmac, fixed 68030", ListingDialect::Rmac, false, CpuModel::M68030, FpuKind::M68882, 0, false,
       "    .68030\n    .M68882\n"},
      {"madmac, fixed, no FPU", ListingDialect::Madmac, false, CpuModel::M68040, FpuKind::None, 0, true,
       "    .68040\n"},
      {"auto with ColdFire chosen", ListingDialect::VqAsm, true, CpuModel::ColdFire, FpuKind::ColdFire, 1,
       false, "    .cpu    coldfire\n"},
      {"purec, fixed, FPU", ListingDialect::PureC, false, CpuModel::M68060, FpuKind::M68060, 0, false,
       "    OPT\tP=68060\n    OPT\tF=M68060\n"},
      {"codes above 24 use .cpu", ListingDialect{40}, false, CpuModel::M68020, FpuKind::M68040, 0, false,
       "    .cpu    68020\n    .fpu    M68040\n"},
      {"gas, auto, 68060 needed", ListingDialect::Gas, true, CpuModel::M68000, FpuKind::M68882, 5, false,
       "    .cpu    68060\n"},
      {"mri uses OPT", ListingDialect::Mri, true, CpuModel::M68030, FpuKind::M68882, 3, false,
       "    OPT\tP=68030\n"},
  };
  for (const auto& c : cases) {
    // Options are built afresh for each case, so no setting leaks into the next one.
    DisOptions o = default_dis_options();
    o.dialect = c.dialect;
    o.auto_target = c.auto_target;
    o.cpu = c.cpu;
    o.fpu = c.fpu;
    EXPECT_EQ(cpu_directive_lines(o, "    ", c.required, c.fpu_used), c.expected) << c.what;
  }
}

// GNU as takes the processor line of a gas listing as its own: the
// processor it names must accept the FPU instructions the listing holds.
TEST(ProcessorDirectiveLines, GnuAsAcceptsFpuCodeUnderTheNamedProcessor) {
  VQ_REQUIRE_TOOL("m68k-linux-gnu-as");
  vq::testing::ScratchFolder dir;
  ASSERT_TRUE(dir.ok());
  DisOptions o = default_dis_options();
  o.dialect = ListingDialect::Gas;
  o.auto_target = true;
  // Each of these levels must end up at a processor that takes an FPU. For 0 and 1 this rests on
  // the raise to the 68020; 2 is already there.
  for (const std::uint8_t required : {std::uint8_t{0}, std::uint8_t{1}, std::uint8_t{2}}) {
    std::string source = cpu_directive_lines(o, "\t", required, true);
    // The cut below relies on a processor line coming first. It keeps the text up to and including
    // the first newline, which drops the FPU line.
    ASSERT_TRUE(source.starts_with("\t.cpu"));
    // GNU as has no .fpu line: the FPU comes with the processor.
    source = source.substr(0, source.find('\n') + 1) + "\tfmove.l %fpcr,%d1\n\tfadd.x %fp1,%fp0\n";
    const auto path = dir / "fpu.s";
    ASSERT_TRUE(vq::testing::write_file(
        path, std::span(reinterpret_cast<const std::uint8_t*>(source.data()), source.size())));
    // Both paths are quoted because they pass through a shell. On failure the source is printed,
    // as the assembler's verdict alone would not show which level was being tried.
    EXPECT_TRUE(vq::testing::run_shell("m68k-linux-gnu-as -o " +
                                       vq::testing::shell_quote((dir / "fpu.o").string()) + " " +
                                       vq::testing::shell_quote(path.string())))
        << source;
  }
}

TEST(ProcessorDirectiveEmit, InsertsBeforeTheMarkerLine) {
  DisOptions o = default_dis_options();
  o.auto_target = true;

  ListingWriter w{.track_addresses = true};
  // Lines pushed without a pending address get an empty entry in line_addresses, so the header and
  // the section line have none, and the nop pushed after the change to 0x10 carries that address.
  w.pending_address = std::nullopt;
  push_listing_str(w, "; header\n");
  push_listing_section_lines(w, "    section text\n");
  w.pending_address = 0x10;
  push_listing_str(w, "    nop\n");
  // Called last, when the listing body already exists, since the required processor is known only
  // once the code has been seen.
  emit_cpu_directives(w, o, "    ", 0, false);
  EXPECT_EQ(w.text, "; header\n    .cpu    68000\n\n    section text\n    nop\n");
  // The insertion adds two lines, the directive and a blank one, and must add two empty entries at
  // the same place. Otherwise 0x10 would no longer belong to the nop, the fifth line.
  EXPECT_EQ(w.line_addresses,
            (Entries{std::nullopt, std::nullopt, std::nullopt, std::nullopt, 0x10}));

  // Without a section line the directives go to the top, whatever text
  // looks like one.
  ListingWriter top;
  // Pushed as plain text, so no section line is recorded. Position comes from that record and not
  // from searching the text.
  push_listing_str(top, "    section text\n    nop\n");
  o.dialect = ListingDialect::Devpac3;
  emit_cpu_directives(top, o, "    ", 2, false);
  EXPECT_EQ(top.text, "    OPT\tP=68020\n\n    section text\n    nop\n");

  // A dialect without directives leaves the listing alone.
  ListingWriter same;
  push_listing_str(same, "    nop\n");
  o.dialect = ListingDialect::Devpac1;
  emit_cpu_directives(same, o, "    ", 0, false);
  // Not even the separating blank line is added when there is no directive.
  EXPECT_EQ(same.text, "    nop\n");
}

TEST(ProcessorDirectiveEmit, SectionLineInsertionPrimitive) {
  // Each block goes right above the section line, which stays below it, so
  // a later block follows an earlier one; the label lines below move along.
  ListingWriter w;
  // The tabbed M is a decoy: the block must land above the recorded section line, not above this
  // one.
  push_listing_str(w, "a\n\tM\n");
  push_listing_section_lines(w, "    M\n");
  push_listing_label_line(w, "b:\n");
  insert_lines_before_section(w, "x\n");
  EXPECT_EQ(w.text, "a\n\tM\nx\n\n    M\nb:\n");
  // An empty block changes nothing, so callers need not test for one.
  insert_lines_before_section(w, "");
  EXPECT_EQ(w.text, "a\n\tM\nx\n\n    M\nb:\n");
  // A block gets one blank line after it, however many lines it holds.
  insert_lines_before_section(w, "y\nz\n");
  EXPECT_EQ(w.text, "a\n\tM\nx\n\ny\nz\n\n    M\nb:\n");
  ASSERT_TRUE(w.section_line.has_value());
  // The recorded offset moves with each insertion. It starts at 5, the first block adds 2 + 1
  // characters and the second 4 + 1, which gives 13. A stale offset would put the next block in
  // the middle of earlier text.
  EXPECT_EQ(w.text.substr(*w.section_line), "    M\nb:\n");
  ASSERT_EQ(w.label_lines.size(), 1u);
  // The label name is read back through its record, so this fails if label records are not shifted
  // along with the text. The colon is not part of the name.
  EXPECT_EQ(listing_label_name(w, w.label_lines[0]), "b");
}

TEST(ProcessorDirectiveDialects, NamesAliasesAndCodes) {
  struct Case {
    const char* name;
    int code;  // kNone: no dialect
  };
  constexpr int kNone = -1;
  // Turns a failed parse into -1, so accepted and rejected names fit in one table.
  const auto code_of = [](std::string_view name) {
    const auto dialect = parse_listing_dialect(name);
    return dialect ? static_cast<int>(*dialect) : kNone;
  };
  // Case is ignored and "_" counts as "-", so PURE_C and pure-c both give 7. Nothing else is
  // forgiven: a trailing space, an inner space or a dash that is not the ASCII hyphen makes the
  // name unknown.
  const Case cases[] = {
      {"vq-asm", 0},      {"VQASM", 0},        {"vasm", 1},          {"genst1", 2},
      {"devpac2", 3},     {"devpac3", 4},      {"Devpac", 4},        {"genst", 4},
      {"lc5", 6},         {"pure-c", 7},       {"PURE_C", 7},        {"Turbo_Ass", 8},
      {"gnu", 9},         {"madmac", 10},      {"rmac", 11},         {"as68", 12},
      {"jas", 13},        {"josy", 14},        {"markwilliams", 15}, {"assempro", 16},
      {"GFA_ASM", 17},    {"gfa-assembler", 17}, {"assemble", 18},   {"metacomco", 19},
      {"gst", 20},        {"k-seka", 21},      {"manx", 22},         {"microtec", 23},
      {"sc68", 24},       {"genpc", 24},
      {"devpac4", kNone}, {"", kNone}, {"vq_asm ", kNone},
      {"turbo ass", kNone}, {"gfa–asm", kNone},
  };
  for (const auto& c : cases) EXPECT_EQ(code_of(c.name), c.code) << c.name;

  // Every code that a name selects shows that name in the header, and code
  // 5 shares devpac3's name without being selectable.
  for (std::uint8_t code = 0; code < kDialectCount; ++code) {
    const auto name = listing_dialect_name(ListingDialect{code});
    ASSERT_TRUE(name.has_value());
    // Code 5 is left out because its name parses to code 4.
    if (ListingDialect{code} != ListingDialect::Devpac3Alt) {
      EXPECT_EQ(code_of(*name), code) << *name;
    }
  }
  // Every alias of the table reaches its own row: one written with capitals
  // or "_", or given to two rows, would select nothing or the wrong one.
  for (std::uint8_t code = 0; code < kDialectCount; ++code) {
    const DialectTraits& row = dialect_traits(ListingDialect{code});
    // The table is reached by code, so a row out of order would show up here.
    EXPECT_EQ(row.code, ListingDialect{code});
    for (const std::string_view alias : row.aliases) {
      // Unused alias slots are empty and must be skipped, as an empty name selects no dialect.
      if (!alias.empty()) {
        EXPECT_EQ(code_of(alias), code) << alias;
      }
    }
  }
  EXPECT_EQ(listing_dialect_name(ListingDialect::Devpac3Alt), "devpac3");
  // The count itself is the first code without a name.
  EXPECT_EQ(listing_dialect_name(ListingDialect{kDialectCount}), std::nullopt);

  // Runs on past the named codes, which are expected to have dcb too. The unary plus prints the
  // code as a number and not as a character.
  for (std::uint8_t code = 0; code < 40; ++code) {
    const bool no_dcb = code == 2 || code == 6 || code == 9 || code == 13 || code == 14 ||
                        code == 15 || code == 22;
    EXPECT_EQ(dialect_has_dcb(ListingDialect{code}), !no_dcb) << +code;
  }
}

// The cycle comments time what the processor line names: the code's
// processor (at least the 68020 beside an FPU) when it follows the code, the
// user's otherwise, and nothing for ColdFire.
TEST(ProcessorDirectives, CycleModelIsTheNamedProcessor) {
  struct Case {
    const char* what;
    bool automatic;
    CpuModel user;
    std::uint8_t required;
    bool fpu_used;
    std::optional<CpuModel> model;
  };
  // The 68020 is a lower limit, not a fixed value: required 0 with an FPU is raised to it, while
  // required 4 stays at the 68040. A user's 68000 is kept even where the code requires 2.
  const Case cases[] = {
      {"68000 code", true, CpuModel::M68030, 0, false, CpuModel::M68000},
      {"68000 code with an FPU", true, CpuModel::M68030, 0, true, CpuModel::M68020},
      {"68040 code", true, CpuModel::M68030, 4, true, CpuModel::M68040},
      {"user's 68030", false, CpuModel::M68030, 0, false, CpuModel::M68030},
      {"user's 68000 below the code", false, CpuModel::M68000, 2, false, CpuModel::M68000},
      {"ColdFire", true, CpuModel::ColdFire, 0, false, std::nullopt},
      {"user's ColdFire", false, CpuModel::ColdFire, 0, false, std::nullopt},
  };
  for (const Case& c : cases) {
    DisOptions o;
    o.auto_target = c.automatic;
    o.cpu = c.user;
    EXPECT_EQ(listing_cycle_model(o, c.required, c.fpu_used), c.model) << c.what;
    // The index is the model's own number, with 6 standing for no model, so both functions must
    // agree on when there is none.
    EXPECT_EQ(listing_processor_index(o, c.required, c.fpu_used),
              c.model ? static_cast<std::uint8_t>(*c.model) : 6) << c.what;
  }
}

}  // namespace
}  // namespace zuviz
