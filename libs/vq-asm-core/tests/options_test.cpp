/*
 * Checks how assembler options become the settings, dialect features and profile arguments that an
 * assembly works with, and how source text is read from a file system. Values the caller sets
 * explicitly win over those derived from the dialect, the output kind or the clock. The clock is
 * passed in as a callable, which lets the tests fix the time and count the readings. The loops
 * over dialects cast the numbers below kAsmDialectCount to the enumeration, so a new dialect is
 * covered by them at once.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <vq/fs/mem/mem_fs.hpp>

#include "vq/assembler/options.hpp"

namespace vq::assembler {
namespace {

using D = AsmDialect;

// A clock that counts how often it was read.
struct FixedClock {
  LocalDateTime at;
  // The counter lives outside the clock, so the const call operator can still change it and copies
  // of the clock share one count. The integer must outlive them.
  int* reads;
  LocalDateTime operator()() const {
    ++*reads;
    return at;
  }
};

// Follows one counter through the calls. A missing date or time costs one reading, two missing
// values still cost only one, and none is made when both are given. Using one reading for both
// keeps date and time from straddling midnight.
TEST(AsmSettings, TimestampsComeFromOneClockReadingOnlyWhenAbsent) {
  int reads = 0;
  const FixedClock clock{{2024, 5, 17, 13, 45, 59}, &reads};
  // DOS format: the year counted from 1980 sits above bit 9, the month above bit 5 and the day
  // below. Time is packed alike, with seconds in steps of two, so 59 becomes 29.
  const std::uint16_t date = (2024 - 1980) * 512 + 5 * 32 + 17;
  const std::uint16_t time = 13 * 2048 + 45 * 32 + 29;
  AsmOptions o;
  o.date = 0x1234;
  AsmSettings s = build_asm_settings(o, clock);
  EXPECT_EQ(s.date, 0x1234);
  EXPECT_EQ(s.time, time);
  EXPECT_EQ(reads, 1);
  o.time = 0x0042;
  s = build_asm_settings(o, clock);
  EXPECT_EQ(s.time, 0x0042);
  EXPECT_EQ(reads, 1);
  AsmOptions none;
  s = build_asm_settings(none, clock);
  EXPECT_EQ(s.date, date);
  EXPECT_EQ(reads, 2);
  fill_missing_timestamp(none, clock);
  EXPECT_EQ(none.date, date);
  EXPECT_EQ(none.time, time);
  EXPECT_EQ(reads, 3);
  // The call before stored both values in the options, so this one has nothing to fill in and
  // leaves the clock alone.
  fill_missing_timestamp(none, clock);
  EXPECT_EQ(reads, 3);
}

TEST(AsmSettings, DosPacking) {
  struct Case {
    LocalDateTime at;
    std::uint16_t date;
    std::uint16_t time;
  };
  // Fields out of range are clamped one by one. 1979 becomes year 0 of the format but keeps 31
  // December; 2108 and 2300 stop at 127, which is 2107. Month and day 0 rise to 1, month 13 falls
  // to 12 and day 40 to 31. Hour 30 becomes 23, minute 75 becomes 59, and second 60 is stored as
  // 29.
  const Case cases[] = {
      {{1979, 12, 31, 23, 59, 58}, 12 * 32 + 31, 23 * 2048 + 59 * 32 + 29},
      {{2108, 1, 1, 0, 0, 1}, 127 * 512 + 32 + 1, 0},
      {{2300, 0, 0, 30, 75, 60}, 127 * 512 + 32 + 1, 23 * 2048 + 59 * 32 + 29},
      {{1980, 13, 40, 1, 2, 3}, 12 * 32 + 31, 2048 + 2 * 32 + 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pack_dos_date(c.at), c.date) << c.at.year;
    EXPECT_EQ(pack_dos_time(c.at), c.time) << c.at.year;
  }
}

TEST(AsmSettings, DerivedFlagsByDialectAndOutput) {
  int reads = 0;
  const FixedClock clock{{}, &reads};
  for (std::size_t d = 0; d < kAsmDialectCount; ++d) {
    AsmOptions o;
    o.dialect = static_cast<D>(d);
    const bool lattice_or_gas = o.dialect == D::Lattice || o.dialect == D::Gas;
    EXPECT_EQ(build_asm_settings(o, clock).even_align_code, !lattice_or_gas) << d;
    // An explicit 0 or 1 must win for each dialect, including Lattice and gas, whose default is
    // off.
    for (const std::uint8_t v : {std::uint8_t{0}, std::uint8_t{1}}) {
      o.even_align_code = v;
      EXPECT_EQ(build_asm_settings(o, clock).even_align_code, v == 1) << d;
    }
    const bool power_words = o.dialect == D::Gas || o.dialect == D::Madmac || o.dialect == D::Rmac ||
                             o.dialect == D::Mri || o.dialect == D::Genpc;
    EXPECT_EQ(build_asm_settings(o, clock).align_by_exponent, !power_words) << d;
    const bool devpac = o.dialect == D::Devpac1 || o.dialect == D::Devpac2 || o.dialect == D::Devpac3;
    EXPECT_EQ(build_asm_settings(o, clock).lowercase_args, devpac) << d;
  }
  AsmOptions o;
  // PRG output counts as based on ELF, while raw output does not.
  o.output_kind = AsmOutputKind::Prg;
  AsmSettings s = build_asm_settings(o, clock);
  EXPECT_TRUE(s.elf_based);
  EXPECT_TRUE(s.elf_based_b8);
  EXPECT_FALSE(s.raw);
  o.output_kind = AsmOutputKind::Raw;
  s = build_asm_settings(o, clock);
  EXPECT_TRUE(s.raw);
  EXPECT_FALSE(s.elf_based);
  o.output_kind = AsmOutputKind::Gst;
  EXPECT_FALSE(build_asm_settings(o, clock).keep_comment);
  o.dialect = D::Gstasm;
  EXPECT_TRUE(build_asm_settings(o, clock).keep_comment);
  o.output_kind = AsmOutputKind::Dri;
  EXPECT_TRUE(build_asm_settings(o, clock).dri_output);
  // The dialect is gstasm by now, for which the loop above found the flag off, so the option alone
  // turns it on.
  o.lowercase_macro_args = true;
  EXPECT_TRUE(build_asm_settings(o, clock).lowercase_args);
}

TEST(AsmSettings, FeatureOverrides) {
  for (std::size_t d = 0; d < kAsmDialectCount; ++d) {
    AsmOptions o;
    o.dialect = static_cast<D>(d);
    EXPECT_EQ(dialect_features_for_options(o).gas_syntax, o.dialect == D::Gas ? 1 : 0) << d;
    // While unset, this option leaves the choice to the dialect. 0 and 1 both override it, so 0
    // turns gas syntax off even for gas.
    o.feature_byte4 = 0;
    EXPECT_EQ(dialect_features_for_options(o).gas_syntax, 0) << d;
    o.feature_byte4 = 1;
    EXPECT_EQ(dialect_features_for_options(o).gas_syntax, 1) << d;
  }
  AsmOptions rmac;
  rmac.dialect = D::Rmac;
  EXPECT_EQ(dialect_features_for_options(rmac).precedence_scheme, 4);
  EXPECT_EQ(dialect_features_for_options(rmac).colon_required, 0);
  rmac.rmac_feature_off = true;
  rmac.strict_dialect = true;
  rmac.feature_byte24 = 1;
  const DialectFeatures f = dialect_features_for_options(rmac);
  EXPECT_EQ(f.precedence_scheme, 0);
  EXPECT_EQ(f.colon_required, 1);
  EXPECT_EQ(f.strict_dialect, 1);
  EXPECT_EQ(f.numeric_local_setting, 1);
  // The same two switches leave gas at its own precedence scheme and colon rule, unlike rmac
  // above.
  AsmOptions gas;
  gas.dialect = D::Gas;
  gas.rmac_feature_off = true;
  gas.strict_dialect = true;
  EXPECT_EQ(dialect_features_for_options(gas).precedence_scheme, 2);
  EXPECT_EQ(dialect_features_for_options(gas).colon_required, 0);
}

TEST(AsmOptions, DialectNamesAndProfiles) {
  // The order must match the enumeration, as the position in this list is the dialect's number.
  const char* names[] = {"vasm",     "devpac1", "devpac2", "devpac3",    "lattice",   "purec",
                         "turboasm", "gas",     "madmac",  "rmac",       "alcyon",    "sozobon",
                         "josy",     "mwc",     "assempro", "gfaasm",    "brainstorm", "metacomco",
                         "gstasm",   "seka",    "aztec",   "mri",        "genpc",     "easyrider"};
  for (std::size_t d = 0; d < kAsmDialectCount; ++d) EXPECT_EQ(asm_dialect_name(static_cast<D>(d)), names[d]);
  // The first number past the last dialect gives an empty name and does not read beyond the table.
  EXPECT_EQ(asm_dialect_name(static_cast<D>(kAsmDialectCount)), "");
  using V = std::vector<std::string>;
  struct Case {
    D dialect;
    V args;
  };
  const Case cases[] = {
      {D::Gstasm, {"--dialect=gstasm", "--raw"}},
      {D::Assempro, {"--dialect=assempro"}},
      {D::Vasm, {"--dialect=vasm", "--raw", "--no-opt-size"}},
      {D::Turboasm, {"--dialect=turboasm", "--prg", "--strip"}},
      {D::Easyrider, {"--dialect=easyrider", "--obj=dri"}},
      {D::Alcyon, {"--dialect=alcyon", "--obj=dri", "--long-addresses"}},
      {D::Lattice, {"--dialect=lattice", "--obj=hunk"}},
      {D::Rmac, {"--dialect=rmac", "--obj=elf", "--sym-order=discovery"}},
      {D::Mwc, {"--dialect=mwc", "--obj=lout"}},
      {D::Metacomco, {"--dialect=metacomco", "--obj=gst"}},
      {D::Seka, {"--dialect=seka", "--obj=seka"}},
      {D::Purec, {"--dialect=purec", "--obj=purec"}},
  };
  for (const Case& c : cases) EXPECT_EQ(dialect_profile_args(c.dialect), c.args) << asm_dialect_name(c.dialect);
}

TEST(AsmOptions, ReadTextFile) {
  vq::fs::MemFs fs = vq::fs::MemFs::new_mem_fs();
  const std::vector<std::uint8_t> plain{'n', 'o', 'p', '\n'};
  // 0x81 is not ASCII. It comes out as the mark U+E000 followed by U+E081, that is 0xE000 + 0x81,
  // both in UTF-8, so the original byte can be recovered from the text.
  const std::vector<std::uint8_t> atari{'d', 'c', '.', 'b', ' ', '"', 0x81, '"'};
  ASSERT_TRUE(fs.create_dir_all("/src/dir"));
  ASSERT_TRUE(fs.write("/src/a.s", plain));
  ASSERT_TRUE(fs.write("/src/b.s", atari));
  EXPECT_EQ(read_text_file(fs, "/src/a.s"), "nop\n");
  EXPECT_EQ(read_text_file(fs, "/src/b.s"), "dc.b \"\xEE\x80\x80\xEE\x82\x81\"");
  EXPECT_EQ(read_text_file(fs, "/src/missing.s"), std::nullopt);
  EXPECT_EQ(read_text_file(fs, "/src/dir"), std::nullopt);
}

}  // namespace
}  // namespace vq::assembler
