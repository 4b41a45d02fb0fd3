/*
 * Tests how a printf format string becomes the list of arguments its call takes: first as type
 * codes with roles, then as C types under an ABI profile. Most tests are tables whose rows go
 * through scan(), which hands the fields of an Abi to scan_printf_format, and the result is
 * compared with an expected Args. A refused format gives nullopt, which is a different outcome
 * from the empty list of a format that takes no arguments. The last test bypasses scan() and
 * passes AbiProfile values to printf_format_arguments.
 */
#include "cview/printf_format.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string_view>
#include <utility>
#include <string>
#include <vector>

#include "vq/base/text.hpp"
#include "vq/testing/support.hpp"

namespace zuviz {
namespace {

using Args = std::vector<FormatArgument>;

// The role is left to FormatArgument's default here; among these helpers only kCount sets one.
FormatArgument s(std::uint8_t bytes) { return {format_signed_int(bytes)}; }
FormatArgument u(std::uint8_t bytes) { return {format_unsigned_int(bytes)}; }
const FormatArgument kStr{kFormatString};
const FormatArgument kPtr{kFormatPointer};
const FormatArgument kDbl{kFormatDouble};
const FormatArgument kLdbl{kFormatLongFloat};
// %n takes a pointer that the call writes through, hence the Written role; the profile test
// expects the same conversion as an Out parameter.
const FormatArgument kCount{kFormatCountPointer, FormatArgumentRole::Written};

struct Abi {
  // Empty when the ABI does not fix the size of int. Then %d, %c and a star are refused, while %ld
  // and %s still scan because they need no int size.
  std::optional<std::uint8_t> int_bytes;
  // When false, a floating conversion makes the scan refuse the format: "%f" under kShort gives
  // nullopt.
  bool float_allowed;
  bool long_float;
  std::string_view name;
};
const Abi kShort{2, false, false, "Pure C 16-bit int"};
const Abi kLong{4, true, false, "GCC MiNT stack ABI"};
const Abi kOpen{std::nullopt, true, false, "VBCC stack ABI"};
// long_float is false here, yet "%f" is expected as kLdbl, so in this row the long form comes from
// the name and not from the flag.
const Abi kAhcc{2, true, false, "AHCC 16-bit int"};
const Abi kLongFloat{4, true, true, "Lattice C ABI"};

std::optional<Args> scan(std::string_view format, const Abi& abi) {
  return scan_printf_format(format, abi.int_bytes, abi.float_allowed, abi.long_float, abi.name);
}

// The tables below build their expected values with the same format_signed_int and
// format_unsigned_int calls, so a changed encoding could pass there unnoticed. The literals here
// pin the codes and the role numbers themselves.
TEST(PrintfFormat, TypeCodes) {
  EXPECT_EQ(format_signed_int(2), 0x02010102u);
  EXPECT_EQ(format_unsigned_int(4), 0x04010002u);
  EXPECT_EQ(static_cast<int>(FormatArgumentRole::Value), 1);
  EXPECT_EQ(static_cast<int>(FormatArgumentRole::Written), 2);
}

TEST(PrintfFormat, ListsTheArgumentsOfEachConversion) {
  struct Case {
    std::string_view format;
    Abi abi;
    Args args;
  };
  // Arguments are listed in the order the call passes them, with the int for a star ahead of the
  // value it formats. "%-*.*lu" under kLong gives s(4) for the width, s(4) for the precision, then
  // u(4) for the value. %c counts as a signed int, since a char is promoted when passed to a
  // variadic function.
  const Case cases[] = {
      {"", kShort, {}},
      {"no conversions", kShort, {}},
      {"%d%s", kShort, {s(2), kStr}},
      {"%d%s", kLong, {s(4), kStr}},
      {"%i %o %u %x %X", kShort, {s(2), u(2), u(2), u(2), u(2)}},
      // "l" and "ll" fix the size whatever the ABI says, even when it says nothing.
      {"%ld %lu", kShort, {s(4), u(4)}},
      {"%lld %llx", kShort, {s(8), u(8)}},
      {"%ld %llu", kOpen, {s(4), u(8)}},
      // "h" and "hh" change nothing.
      {"%hd %hhu %hn", kShort, {s(2), u(2), kCount}},
      {"%c %p %s %n", kShort, {s(2), kPtr, kStr, kCount}},
      {"%ln %lln", kShort, {kCount, kCount}},
      // Flags, widths and precisions consume nothing, except a star.
      {"%-08.3d|%+ #x|%.s|%5.c", kShort, {s(2), u(2), kStr, s(2)}},
      {"%*d", kShort, {s(2), s(2)}},
      {"%-*.*lu", kLong, {s(4), s(4), u(4)}},
      {"%.*s", kShort, {s(2), kStr}},
      // Doubled percent signs are literal.
      {"100%%", kShort, {}},
      {"%%d %d%%", kShort, {s(2)}},
      // Floating point: double, or the long form for this ABI or on request.
      {"%f %e %E %g %G %a %A %F", kLong, {kDbl, kDbl, kDbl, kDbl, kDbl, kDbl, kDbl, kDbl}},
      {"%lf %hg", kLong, {kDbl, kDbl}},
      {"%f", kAhcc, {kLdbl}},
      {"%.2f", kLongFloat, {kLdbl}},
  };
  for (const Case& c : cases) {
    const auto args = scan(c.format, c.abi);
    // Must come before *args is read; a refused format ends the test at this row.
    ASSERT_TRUE(args.has_value()) << c.format;
    EXPECT_EQ(*args, c.args) << c.format;
  }
}

TEST(PrintfFormat, RefusesWhatItDoesNotUnderstand) {
  struct Case {
    std::string_view format;
    Abi abi;
  };
  // One bad conversion voids the whole format. Rows such as "%-" and "%.*" end before a conversion
  // character. "l" is accepted before integers, n and f, but not before c, s or p. "%*ld" fails
  // under kOpen because of the star: "l" fixes the size of the value, but the width is still an
  // int of unknown size.
  const Case cases[] = {
      {"50%", kShort},        {"%", kShort},          {"%-", kShort},       {"%5", kShort},
      {"%l", kShort},         {"%.*", kShort},        {"%Lf", kLong},       {"%zd", kLong},
      {"%jd", kLong},         {"%td", kLong},         {"%qd", kLong},       {"%lllx", kLong},
      {"%5%", kShort},        {"%b", kShort},         {"%(", kShort},       {"%S", kShort},
      {"%f", kShort},         {"%llf", kLong},        {"%lc", kShort},      {"%llc", kShort},
      {"%lp", kShort},        {"%lls", kShort},       {"%ls", kShort},
      // What needs the ABI's int size when the ABI leaves it open.
      {"%d", kOpen},          {"%x", kOpen},          {"%c", kOpen},        {"%*ld", kOpen},
      {"%.*s", kOpen},
      // A NUL inside the text is no conversion character.
      {std::string_view("%\0d", 3), kShort},
  };
  for (const Case& c : cases) EXPECT_EQ(scan(c.format, c.abi), std::nullopt) << vq::debug_quote(c.format);
}

TEST(PrintfFormat, LimitsLengthBytesAndArguments) {
  struct Case {
    // Owns its text, because rows are built from temporaries that a string_view would outlive.
    std::string format;
    std::optional<std::size_t> count;
  };
  std::string repeated_d;
  for (int k = 0; k < 32; ++k) repeated_d += "%d";
  std::string stars;
  // Each "%*d" takes two arguments, so 16 of them reach the limit of 32 with half the conversions:
  // the limit counts arguments.
  for (int k = 0; k < 16; ++k) stars += "%*d";
  // The length limit is 512 bytes, literal text included: "%d" plus 510 spaces just fits. "%%"
  // adds no argument, so it may follow a full list. A byte of 0x80 or above refuses the format
  // even outside a conversion.
  const Case cases[] = {
      {repeated_d, 32},
      {repeated_d + "%d", std::nullopt},
      {stars, 32},
      {stars + "%d", std::nullopt},
      {stars.substr(3) + "%*.*d", std::nullopt},  // 30 before, the third does not fit
      {repeated_d + "%%", 32},
      {std::string(512, 'a'), 0},
      {std::string(513, 'a'), std::nullopt},
      {"%d" + std::string(510, ' '), 1},
      {"%d" + std::string(511, ' '), std::nullopt},
      {"caf\xC3\xA9 %d", std::nullopt},
      {"%d \x80", std::nullopt},
      {"\xFF", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto args = scan(c.format, kShort);
    EXPECT_EQ(args.has_value(), c.count.has_value()) << vq::debug_quote(c.format);
    // Sizes are compared only when both sides have a value; a mismatch in presence was already
    // reported above.
    if (args && c.count) {
      EXPECT_EQ(args->size(), *c.count) << vq::debug_quote(c.format);
    }
  }
}

// Format strings of real Atari programs, found in the files themselves:
// test programs built with a 16-bit-int compiler and the EmuTOS ROM (GCC
// with 16-bit int).
TEST(PrintfFormat, FormatsOfRealPrograms) {
  struct Case {
    const char* file;
    std::string_view format;
    std::optional<Args> args;
  };
  const Case cases[] = {
      {"hatari-tests/keymap/keytest.prg",
       "[1][Mod state:  $%02x (%d)|Scan code:  $%02x (%d)|ASCII code: $%02x (%d)][ OK ]",
       Args{u(2), s(2), u(2), s(2), u(2), s(2)}},
      {"hatari-tests/blitter/blitemu.ttp", "\r\nSRC_INC = DST_INC = %+d, FXSR = %d, NFSR = %d\r\n",
       Args{s(2), s(2), s(2)}},
      {"hatari-tests/tosboot/disk/GEMDOS.PRG", "ERROR: Fopen(%c: '%s', %d) -> %ld\r\n", Args{s(2), kStr, s(2), s(4)}},
      {"hatari-tests/tosboot/disk/GEMDOS.PRG", "ERROR: %s(%d, %d, %p) -> %ld\r\n", Args{kStr, s(2), s(2), kPtr, s(4)}},
      {"hatari-tests/tosboot/disk/GEMDOS.PRG", "\x1B" "EGEMDOS version = 0x%x\r\n", Args{u(2)}},
      {"hatari-tests/autostart/4s_sleep.prg", "=> Sleeping %d seconds.\n", Args{s(2)}},
      {"emutos/etos192uk.img", "%04d/%02d/%02d %02d:%02d:%02d", Args{s(2), s(2), s(2), s(2), s(2), s(2)}},
      {"emutos/etos192uk.img", "%*.*lu", Args{s(2), s(2), u(4)}},
      {"emutos/etos192uk.img", "addr=%08lx sr=%04x pc=%08lx\n", Args{u(4), u(2), u(4)}},
      {"emutos/etos192uk.img", "\nD0-3:%s%08lx %08lx %08lx %08lx\n", Args{kStr, u(4), u(4), u(4), u(4)}},
      {"emutos/etos192uk.img", "%ld bytes used in %d items.", Args{s(4), s(2)}},
      {"emutos/etos192uk.img", "[3][TOS error #%u.][Cancel]", Args{u(2)}},
      {"emutos/etos192uk.img", "%c:\\%s", Args{s(2), kStr}},
      // A character class, not a format: "%(" is no conversion.
      {"emutos/etos192uk.img", "a..zA..Z0..9 $#&@!%()-{}'`_^~", std::nullopt},
  };
  std::size_t found = 0;
  for (const Case& c : cases) {
    VQ_LOAD_CORPUS(bytes, c.file);
    // The whole string: its text followed by the terminating NUL.
    std::vector<std::uint8_t> needle(c.format.begin(), c.format.end());
    // The NUL ties the match to the end of a string, so a format that is merely the beginning of a
    // longer one is not found.
    needle.push_back(0);
    const auto at = std::search(bytes.begin(), bytes.end(), needle.begin(), needle.end());
    ASSERT_NE(at, bytes.end()) << c.file << ": " << c.format;
    ++found;
    // Copies the matched bytes without the NUL, which the scan would otherwise receive as part of
    // the text.
    const std::string in_file(at, at + static_cast<std::ptrdiff_t>(c.format.size()));
    EXPECT_EQ(scan(in_file, kShort), c.args) << c.format;
  }
  EXPECT_EQ(found, std::size(cases));
}

// Only the name and int size differ between profiles, so differing results in the table below come
// from these two.
AbiProfile profile_named(std::string name, std::optional<std::uint8_t> int_bytes) {
  AbiProfile p;
  p.name = std::move(name);
  p.int_bytes = int_bytes;
  p.stack_alignment = 2;
  p.scalar_registers = 0;
  return p;
}

TEST(PrintfFormat, ArgumentTypesUnderAProfile) {
  using Typed = std::vector<std::pair<CType, ParameterDirection>>;
  const auto in = ParameterDirection::In;
  // The pointer conversions differ by role: String for %s, Unknown for %p and ResultStorage for
  // %n.
  const CType string{CTypePointer{PointerRole::String}};
  const AbiProfile pure_c = profile_named("Pure C 16-bit int", 2);
  const AbiProfile gcc = profile_named("GCC MiNT stack ABI", 4);
  const AbiProfile ahcc = profile_named("AHCC 16-bit int", 2);
  const AbiProfile open = profile_named("VBCC stack ABI", std::nullopt);
  struct Case {
    std::string_view format;
    AbiProfile profile;
    std::optional<Typed> typed;
  };
  // "%f" is typed as an 8-byte float under pure_c, although scan() refuses it under kShort, which
  // has the same name and int size but disallows floats.
  const Case cases[] = {
      {"%d then %s", pure_c, Typed{{CTypeInteger{2, true}, in}, {string, in}}},
      {"%d then %s", gcc, Typed{{CTypeInteger{4, true}, in}, {string, in}}},
      {"%lu %p %%", pure_c, Typed{{CTypeInteger{4, false}, in}, {CTypePointer{PointerRole::Unknown}, in}}},
      {"%*d", pure_c, Typed{{CTypeInteger{2, true}, in}, {CTypeInteger{2, true}, in}}},
      {"%n", gcc, Typed{{CTypePointer{PointerRole::ResultStorage}, ParameterDirection::Out}}},
      // Floats are typed under every profile; only the AHCC name makes them long.
      {"%f", pure_c, Typed{{CTypeFloat{8}, in}}},
      {"%g", ahcc, Typed{{CTypeFloat{10}, in}}},
      {"%s", open, Typed{{string, in}}},
      {"%d", open, std::nullopt},  // the int size is not fixed
      {"%q", gcc, std::nullopt},
      {"", gcc, Typed{}},
  };
  for (const Case& c : cases) EXPECT_EQ(printf_format_arguments(c.format, c.profile), c.typed) << c.format;
}

}  // namespace
}  // namespace zuviz
