// The number syntax, the typed option readers and the region range readers.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "input/numbers.hpp"
#include "input/user_regions.hpp"
#include "main/arg_parser.hpp"
#include "main/cli.hpp"
#include "main/value_parsers.hpp"

namespace zuviz {
namespace {

using cli::ValueReader;

// Checks how typed numbers, names and address ranges turn into values, and with what words bad
// ones are refused. The tests go from the bare number syntax through the typed readers, each
// adding its own range, up to whole command lines, where the same reasons must come out in the
// error text with status 2. Region ranges and table rows are covered in between, since they read
// their locations with the same number forms. The expected texts are spelled out in full, so a
// changed message breaks the test that names it; this helper builds the one shared by the
// hex-or-decimal readers.
std::string syntax_error(const std::string& quoted) {
  return "expects hex (0x…/$…) or decimal, got " + quoted;
}

// A $, 0x or 0X prefix selects base 16 and anything else is decimal, so "007" is 7 and not octal.
// One plus sign is allowed, either before the prefix or after it: "+$10" and "$+10" are both 16.
// The largest value is that of 64 set bits.
TEST(NumberSyntax, AcceptedForms) {
  struct Case {
    std::string text;
    std::uint64_t value;
  };
  const Case cases[] = {
      {"$FC0000", 16515072},
      {"0xFC0000", 16515072},
      {"0XFC0000", 16515072},
      {"16515072", 16515072},
      {"$1F", 31},
      {"0x1f", 31},
      {"0X1F", 31},
      {"31", 31},
      {"+31", 31},
      {"$+1F", 31},
      {"0x+1f", 31},
      {"+$10", 16},
      {"+0x10", 16},
      {"0", 0},
      {"$0", 0},
      {"007", 7},
      {"18446744073709551615", UINT64_MAX},
      {"$FFFFFFFFFFFFFFFF", UINT64_MAX},
  };
  for (const auto& c : cases) {
    const auto got = parse_hex_or_decimal(c.text);
    ASSERT_TRUE(got.has_value()) << c.text << ": " << got.error();
    EXPECT_EQ(*got, c.value) << c.text;
  }
}

// Every refusal has the same wording, overflow included: 18446744073709551616 is one past the
// 64-bit maximum and is reported like a typing error. Blanks are not trimmed, and a plus sign on
// both sides of the prefix is one too many. Control characters come out escaped in the quoted
// text.
TEST(NumberSyntax, RefusedFormsQuoteTheWholeText) {
  struct Case {
    std::string text;
    std::string quoted;
  };
  const Case cases[] = {
      {"", R"("")"},
      {"$", R"("$")"},
      {"+", R"("+")"},
      {"-1", R"("-1")"},
      {"0x", R"("0x")"},
      {"$+", R"("$+")"},
      {"1F", R"("1F")"},
      {"1_000", R"("1_000")"},
      {" 1", R"(" 1")"},
      {"1 ", R"("1 ")"},
      {"++1", R"("++1")"},
      {"+$+1", R"("+$+1")"},
      {"$-1", R"("$-1")"},
      {"0x0x1", R"("0x0x1")"},
      {"$$1", R"("$$1")"},
      {"x10", R"("x10")"},
      {"18446744073709551616", R"("18446744073709551616")"},
      {"$10000000000000000", R"("$10000000000000000")"},
      {"1\t", R"("1\t")"},
      {"\x1b[2J", R"("\u{1b}[2J")"},
  };
  for (const auto& c : cases) {
    const auto got = parse_hex_or_decimal(c.text);
    // The streamed *got is evaluated only when the assertion fails, which is when a value exists
    // to be shown.
    ASSERT_FALSE(got.has_value()) << c.text << " gave " << *got;
    EXPECT_EQ(got.error(), syntax_error(c.quoted));
  }
}

// $FFFFFFFF is the last address that fits; one more gives no value rather than wrapping to 0. A
// bad syntax and a value that is too large look the same to the caller, which gets no reason.
TEST(NumberGuestAddress, StopsAt32Bits) {
  EXPECT_EQ(parse_guest_address("$FFFFFFFF"), std::optional<std::uint32_t>(0xFFFFFFFFu));
  EXPECT_EQ(parse_guest_address("$100000000"), std::nullopt);
  EXPECT_EQ(parse_guest_address("4294967296"), std::nullopt);
  EXPECT_EQ(parse_guest_address("main"), std::nullopt);
}

// The checks run in order: empty, then the first character, then the rest. A digit is therefore
// refused in "9L" but accepted in "L.9_", and "a-b@" names only the hyphen, its first bad
// character. The dollar sign is refused here although symbol names in the labels tables may
// contain it.
TEST(NumberLabelPrefix, AcceptsIdentifiersAndNamesTheOffendingCharacter) {
  struct Case {
    std::string prefix;
    std::optional<std::string> error;  // none: accepted unchanged
  };
  const Case cases[] = {
      {".L", std::nullopt},
      {"_x", std::nullopt},
      {"foo", std::nullopt},
      {"L.9_", std::nullopt},
      {"", "label prefix cannot be empty"},
      {"9L", "invalid label prefix '9L': must start with an ASCII letter, '_', or '.'"},
      {"$L", "invalid label prefix '$L': must start with an ASCII letter, '_', or '.'"},
      {"\xc3\xa9L", "invalid label prefix '\xc3\xa9L': must start with an ASCII letter, '_', or '.'"},
      // The whole character, not its first byte.
      {"a\xc3\xa9", "invalid label prefix 'a\xc3\xa9': character '\xc3\xa9' is not valid in an assembler identifier"},
      {"L\xc3\xa9x", "invalid label prefix 'L\xc3\xa9x': character '\xc3\xa9' is not valid in an assembler identifier"},
      {"a-b@", "invalid label prefix 'a-b@': character '-' is not valid in an assembler identifier"},
      {"a$", "invalid label prefix 'a$': character '$' is not valid in an assembler identifier"},
  };
  for (const auto& c : cases) {
    const auto got = check_label_prefix(c.prefix);
    if (!c.error) {
      ASSERT_TRUE(got.has_value()) << c.prefix << ": " << got.error();
      EXPECT_EQ(*got, c.prefix);
    } else {
      ASSERT_FALSE(got.has_value()) << c.prefix;
      EXPECT_EQ(got.error(), *c.error);
    }
  }
}

// Every reader must fit the parser's hook unchanged.
constexpr ValueReader kNumberReader = &cli::number_value_parser;
constexpr ValueReader kAddressReader = &cli::address_value_parser;
constexpr ValueReader kMinScoreReader = &cli::min_score_value_parser;
constexpr ValueReader kEntrySymbolReader = &cli::entry_symbol_value_parser;
constexpr ValueReader kLabelPrefixReader = &cli::label_prefix_value_parser;
constexpr ValueReader kCountReader = &cli::count_value_parser;
constexpr ValueReader kIndentReader = &cli::indent_count_value_parser;

// A row with a number expects success and ignores the reason. Readers for names deliver no number
// of their own, so their accepted rows expect 0.
struct ReaderCase {
  const char* reader_name;
  ValueReader reader;
  std::string value;
  std::optional<std::uint64_t> number;  // none: refused with `reason`
  std::string reason;
};

TEST(ValueReaders, AcceptAndRefuseWithTheirReasons) {
  // Starts with the closing quote of the name, so a row puts "invalid entry symbol '" and the
  // refused text in front of it.
  const std::string entry_reason =
      "': must be an assembler identifier (a letter or '_', then letters, digits or '_')";
  // Several rows sit on the border between two checks. For the score, $FF passes the narrowing to
  // the small integer type and fails the limit of 100, while 256 already fails the narrowing and
  // gets the other message. An address of 0x100000000 is a good number but too wide, and is shown
  // in decimal as 4294967296; past 64 bits, the syntax message appears instead. The count and
  // indent readers take decimal only, with their own wording, so "$10" is an invalid digit there.
  const ReaderCase cases[] = {
      {"address", kAddressReader, "$FC0000", 16515072, ""},
      {"address", kAddressReader, "0xFC0000", 16515072, ""},
      {"address", kAddressReader, "0XFC0000", 16515072, ""},
      {"address", kAddressReader, "16515072", 16515072, ""},
      {"address", kAddressReader, "+$10", 16, ""},
      {"address", kAddressReader, "0xFFFFFFFF", 0xFFFFFFFFu, ""},
      {"address", kAddressReader, "-1", std::nullopt, syntax_error(R"("-1")")},
      {"address", kAddressReader, "$", std::nullopt, syntax_error(R"("$")")},
      {"address", kAddressReader, "0x", std::nullopt, syntax_error(R"("0x")")},
      {"address", kAddressReader, "1_000", std::nullopt, syntax_error(R"("1_000")")},
      {"address", kAddressReader, " 1", std::nullopt, syntax_error(R"(" 1")")},
      {"address", kAddressReader, "0x100000000", std::nullopt,
       "value 4294967296 out of range: out of range integral type conversion attempted"},
      {"address", kAddressReader, "18446744073709551615", std::nullopt,
       "value 18446744073709551615 out of range: out of range integral type conversion attempted"},
      {"number", kNumberReader, "18446744073709551615", UINT64_MAX, ""},
      {"number", kNumberReader, "$1FFFFFFFFFFFFFFFF", std::nullopt, syntax_error(R"("$1FFFFFFFFFFFFFFFF")")},
      {"number", kNumberReader, "36893488147419103231", std::nullopt,
       syntax_error(R"("36893488147419103231")")},
      {"min score", kMinScoreReader, "100", 100, ""},
      {"min score", kMinScoreReader, "$64", 100, ""},
      {"min score", kMinScoreReader, "0", 0, ""},
      {"min score", kMinScoreReader, "101", std::nullopt, "101 is out of range: --strings-min-score takes 0 to 100"},
      {"min score", kMinScoreReader, "$FF", std::nullopt, "255 is out of range: --strings-min-score takes 0 to 100"},
      {"min score", kMinScoreReader, "256", std::nullopt,
       "value 256 out of range: out of range integral type conversion attempted"},
      {"min score", kMinScoreReader, "high", std::nullopt, syntax_error(R"("high")")},
      {"entry symbol", kEntrySymbolReader, "_start9", 0, ""},
      {"entry symbol", kEntrySymbolReader, "Main", 0, ""},
      {"entry symbol", kEntrySymbolReader, "9start", std::nullopt, "invalid entry symbol '9start" + entry_reason},
      {"entry symbol", kEntrySymbolReader, "main.x", std::nullopt, "invalid entry symbol 'main.x" + entry_reason},
      {"entry symbol", kEntrySymbolReader, "", std::nullopt, "invalid entry symbol '" + entry_reason},
      {"entry symbol", kEntrySymbolReader, "a$b", std::nullopt, "invalid entry symbol 'a$b" + entry_reason},
      {"label prefix", kLabelPrefixReader, ".L", 0, ""},
      {"label prefix", kLabelPrefixReader, "a\xc3\xa9", std::nullopt,
       "invalid label prefix 'a\xc3\xa9': character '\xc3\xa9' is not valid in an assembler identifier"},
      {"count", kCountReader, "0", 0, ""},
      {"count", kCountReader, "+3", 3, ""},
      {"count", kCountReader, "18446744073709551615", UINT64_MAX, ""},
      {"count", kCountReader, "", std::nullopt, "cannot parse integer from empty string"},
      {"count", kCountReader, "-1", std::nullopt, "invalid digit found in string"},
      {"count", kCountReader, "+", std::nullopt, "invalid digit found in string"},
      {"count", kCountReader, "$10", std::nullopt, "invalid digit found in string"},
      {"count", kCountReader, "18446744073709551616", std::nullopt, "number too large to fit in target type"},
      {"indent", kIndentReader, "+1024", 1024, ""},
      {"indent", kIndentReader, "1025", std::nullopt, "1025 is out of range: an indentation takes 0 to 1024 units"},
      {"indent", kIndentReader, "18446744073709551615", std::nullopt,
       "18446744073709551615 is out of range: an indentation takes 0 to 1024 units"},
      {"indent", kIndentReader, "-1", std::nullopt, "invalid digit found in string"},
  };
  for (const auto& c : cases) {
    // The table is one long loop, so the trace tells which reader and value a failure belongs to.
    SCOPED_TRACE(std::string(c.reader_name) + " reader, value \"" + c.value + "\"");
    const auto got = c.reader(c.value);
    if (c.number) {
      ASSERT_TRUE(got.has_value()) << got.error();
      EXPECT_EQ(*got, *c.number);
    } else {
      ASSERT_FALSE(got.has_value()) << *got;
      EXPECT_EQ(got.error(), c.reason);
    }
  }
}

// One option takes "is", several are joined by commas and take "are". The second argument closes
// the sentence unchanged, so it must bring its own article and any advice that follows.
TEST(ValueRawImageOnly, NamesTheOptionsWithTheRightVerb) {
  const std::vector<std::string> one{"--org"};
  const std::vector<std::string> two{"--offset", "--len"};
  EXPECT_EQ(cli::raw_image_only_message(one, "a Tos input — pass --input-format raw to force the raw path"),
            "--org is raw-image only and cannot be used with a Tos input — pass --input-format raw to force "
            "the raw path");
  EXPECT_EQ(cli::raw_image_only_message(two, "a --container member listing"),
            "--offset, --len are raw-image only and cannot be used with a --container member listing");
}

// An option counts only when its source is the user. The first row has --offset present through
// its default and expects an empty list, and --json, though typed in each row, must not show up.
TEST(ValueRawImageOnly, ListsOnlyTypedPlacementOptionsInFixedOrder) {
  // Only the source is set, as that alone decides whether an option is listed.
  const auto entry = [](cli::ValueSource source) {
    cli::OptionMatch m;
    m.source = source;
    return m;
  };
  struct Case {
    cli::ValueSource org, offset, len;
    std::vector<std::string> names;
  };
  using S = cli::ValueSource;
  const Case cases[] = {
      {S::kAbsent, S::kDefault, S::kAbsent, {}},
      {S::kUser, S::kDefault, S::kAbsent, {"--org"}},
      {S::kAbsent, S::kUser, S::kUser, {"--offset", "--len"}},
      {S::kUser, S::kUser, S::kUser, {"--org", "--offset", "--len"}},
  };
  // The names and the matches below pair up by position, so the two lists have to be changed
  // together.
  for (const auto& c : cases) {
    // Declared in another order than the message's, to show the order is fixed.
    const cli::Matches matches({"len", "offset", "org", "json"},
                               {entry(c.len), entry(c.offset), entry(c.org), entry(S::kUser)});
    EXPECT_EQ(cli::parse_org_offset_len(matches), c.names);
  }
}

TEST(RegionValue, ReadsStartEndWithOptionAsSource) {
  struct Case {
    UserRegionKind kind;
    std::string option;
    std::string value;
    std::uint32_t start, end;
  };
  const Case cases[] = {
      {UserRegionKind::Code, "--region-code", "$1000:$1100", 0x1000, 0x1100},
      {UserRegionKind::Code, "--region-code", " $1000 : $1100 ", 0x1000, 0x1100},
      {UserRegionKind::Data, "--region-data", "4096:0x1100", 0x1000, 0x1100},
      {UserRegionKind::Data, "--region-data", "0:$FFFFFFFF", 0, 0xFFFFFFFFu},
  };
  for (const auto& c : cases) {
    const auto got = parse_region_value(c.kind, c.option, c.value);
    ASSERT_TRUE(got.has_value()) << c.value << ": " << got.error().message();
    EXPECT_EQ(*got, (UserRegion{c.option, 0, c.start, c.end, c.kind})) << c.value;
  }
}

// The shape comes first: exactly one colon with something on both sides once blanks are trimmed,
// so " : " fails there. Then the start is read, then the end, and only two good locations are
// compared. Start equal to end is refused too, because a half-open range would then be empty. The
// order message prints both bounds as eight hex digits, however they were typed.
TEST(RegionValue, RefusalsInCheckOrder) {
  struct Case {
    UserRegionKind kind;
    std::string option;
    std::string value;
    std::string message;
  };
  const std::string shape = ": expected START:END, e.g. '$1234:$1240'";
  const Case cases[] = {
      {UserRegionKind::Code, "--region-code", "$1000", R"(--region-code "$1000")" + shape},
      {UserRegionKind::Code, "--region-code", "$1000:", R"(--region-code "$1000:")" + shape},
      {UserRegionKind::Code, "--region-code", ":$1100", R"(--region-code ":$1100")" + shape},
      {UserRegionKind::Code, "--region-code", "$1:$2:$3", R"(--region-code "$1:$2:$3")" + shape},
      {UserRegionKind::Code, "--region-code", " : ", R"(--region-code " : ")" + shape},
      {UserRegionKind::Data, "--region-data", "$1100:$1000",
       "--region-data:0: start $00001100 is not below end $00001000 — a range is half-open [start, end)"},
      {UserRegionKind::Data, "--region-data", "$1000:$1000",
       "--region-data:0: start $00001000 is not below end $00001000 — a range is half-open [start, end)"},
      {UserRegionKind::Code, "--region-code", "x:$1000",
       R"(--region-code:0: "x" is not a location — expected $1234, 0x1234 or decimal)"},
      // The start is read before the end.
      {UserRegionKind::Code, "--region-code", "x:y",
       R"(--region-code:0: "x" is not a location — expected $1234, 0x1234 or decimal)"},
      {UserRegionKind::Code, "--region-code", "$10:$100000000",
       R"(--region-code:0: "$100000000" is not a location — expected $1234, 0x1234 or decimal)"},
  };
  for (const auto& c : cases) {
    const auto got = parse_region_value(c.kind, c.option, c.value);
    ASSERT_FALSE(got.has_value()) << c.value;
    EXPECT_EQ(got.error().message(), c.message) << c.value;
  }
}

// A row is checked in the order locations, kind, start below end. That is why "1000 zz bogus"
// complains about zz, "2000 1000 bogus" about the kind, and only "2000 1000 data" about the order.
TEST(RegionRow, KindIsCaseBlindAndCheckedBeforeTheOrder) {
  EXPECT_EQ(parse_region_kind("CODE"), UserRegionKind::Code);
  EXPECT_EQ(parse_region_kind("Data"), UserRegionKind::Data);
  EXPECT_EQ(parse_region_kind(""), std::nullopt);
  EXPECT_EQ(parse_region_kind("text"), std::nullopt);
  EXPECT_EQ(parse_region_kind("codes"), std::nullopt);

  // Without a prefix the bounds are decimal, so the expected region starts at 1000 and not at
  // 0x1000.
  const auto row = parse_region_row("r.txt", 3, "1000", "2000", "CODE");
  ASSERT_TRUE(row.has_value());
  EXPECT_EQ(*row, (UserRegion{"r.txt", 3, 1000, 2000, UserRegionKind::Code}));

  struct Case {
    std::string start, end, kind, message;
  };
  // In the last row decimal 2000 and 1000 appear as $000007D0 and $000003E8.
  const Case cases[] = {
      {"1000", "2000", "text", R"(r.txt:3: "text" is not a section kind — expected code or data)"},
      {"2000", "1000", "bogus", R"(r.txt:3: "bogus" is not a section kind — expected code or data)"},
      {"1000", "zz", "bogus", R"(r.txt:3: "zz" is not a location — expected $1234, 0x1234 or decimal)"},
      {"2000", "1000", "data",
       "r.txt:3: start $000007D0 is not below end $000003E8 — a range is half-open [start, end)"},
  };
  for (const auto& c : cases) {
    const auto got = parse_region_row("r.txt", 3, c.start, c.end, c.kind);
    ASSERT_FALSE(got.has_value()) << c.start << ' ' << c.end << ' ' << c.kind;
    EXPECT_EQ(got.error().message(), c.message);
  }
}

// File faults carry no line number, while a wrong field count does and quotes the row with its tab
// escaped. The overlap message gets both places as ready-made text and adds nothing to them.
TEST(RegionErrors, TableAndOverlapMessages) {
  EXPECT_EQ(RegionFileError::io("r.txt", "entity not found").message(), "r.txt: entity not found");
  EXPECT_EQ(RegionFileError::field_count("r.txt", 7, "1 2\tcode x").message(),
            R"(r.txt:7: expected exactly three whitespace-separated fields (start end kind), got "1 2\tcode x")");
  EXPECT_EQ(RegionFileError::overlap("--region-data", "r.txt:3").message(),
            "--region-data: overlaps r.txt:3 — two section ranges may not cover the same byte");
  EXPECT_EQ(region_location_text(UserRegion{"r.txt", 7, 1, 2, UserRegionKind::Data}), "r.txt:7");
  EXPECT_EQ(region_location_text(UserRegion{"--region-code", 0, 1, 2, UserRegionKind::Code}), "--region-code");
}

// The input, output, display, target and raw-image options as the whole
// command line reads them (pre-pass, parser, options record).
cli::CommandLine read(std::vector<std::string> words) {
  // The first word of a command line is the program's name; without it the first option under test
  // would be taken for that name.
  words.insert(words.begin(), "zu-viz");
  return cli::read_command_line(words);
}

// For command lines that must succeed. The status check is not fatal, since this function has to
// return a record; after a failure the caller goes on with a default one, so look at the status
// failure first when a later comparison fails too.
cli::Cli parsed(std::vector<std::string> words) {
  const auto line = read(words);
  EXPECT_EQ(line.status, 0) << line.err_text;
  return line.cli.value_or(cli::Cli{});
}

// Whether case matters differs by option. The output format, CPU, FPU, arch, machine and space
// values are accepted in capitals, while capitals in --input-format, --color and --inspect are
// among the usage errors further down. Aliases of a value give the same enumerator, as "ikbd" and
// "HD6301" do.
TEST(ValueOptions, ClosedListsWithTheirCaseRulesAndAliases) {
  using cli::ArchChoice;
  using cli::InputFormat;
  EXPECT_EQ(parsed({"--output-format", "RAW"}).output_format, cli::OutputFormat::Raw);
  // Four ways to write the same choice: long and short option, value joined with an equals sign,
  // and value attached directly, where "-m68000" is -m with the value 68000.
  for (const auto& words : std::vector<std::vector<std::string>>{
           {"--cpu", "M68000"}, {"-m", "68K"}, {"--cpu=000"}, {"-m68000"}}) {
    EXPECT_EQ(parsed(words).cpu, CpuChoice::M68000) << words[0];
  }
  EXPECT_EQ(parsed({"--cpu", "cf548x"}).cpu, CpuChoice::ColdFire);
  EXPECT_EQ(parsed({"--fpu", "CF"}).fpu, FpuChoice::ColdFire);
  EXPECT_EQ(parsed({"--arch", "ikbd"}).arch, ArchChoice::Hd6301);
  EXPECT_EQ(parsed({"--arch", "HD6301"}).arch, ArchChoice::Hd6301);
  EXPECT_EQ(parsed({"--arch", "M68K"}).arch, ArchChoice::M68k);
  EXPECT_EQ(parsed({"--input-format", "archive"}).input_format, InputFormat::Ar);
  EXPECT_EQ(parsed({"--format", "msa"}).input_format, InputFormat::Disk);
  EXPECT_EQ(parsed({"--input-format", "dsp"}).input_format, InputFormat::Cooked);
  EXPECT_EQ(parsed({"--machine", "MEGA-STE"}).machine, cli::MachineModel::Mste);
  EXPECT_EQ(parsed({"--space", "Y"}).space, cli::SpaceChoice::Y);
  EXPECT_EQ(parsed({"--inspect=dsp"}).inspect, std::vector{cli::InspectView::EmbeddedDsp});
  // Comma lists and repeated options add to one list in the order typed.
  EXPECT_EQ(parsed({"--inspect=header,symbols", "--inspect=cpu"}).inspect,
            (std::vector{cli::InspectView::Header, cli::InspectView::Symbols, cli::InspectView::Cpu}));
  // Without a value, --inspect stands for the summary view.
  EXPECT_EQ(parsed({"--inspect"}).inspect, std::vector{cli::InspectView::Summary});
  EXPECT_TRUE(parsed({"--normalize"}).normalise);
}

TEST(ValueOptions, NumbersAndDefaults) {
  // An empty command line is valid at this level and yields the defaults, with org and len unset
  // rather than 0.
  const cli::Cli none = parsed({});
  EXPECT_EQ(none.offset, 0u);
  EXPECT_EQ(none.org, std::nullopt);
  EXPECT_EQ(none.len, std::nullopt);
  EXPECT_EQ(none.color, cli::ColorWhen::Auto);
  EXPECT_EQ(none.strings_min_score, 40);

  // --base is another spelling of --org and fills the same field.
  EXPECT_EQ(parsed({"--base", "$FC0000"}).org, 0xFC0000u);
  EXPECT_EQ(parsed({"--org", "0xFFFFFFFF"}).org, 0xFFFFFFFFu);
  EXPECT_EQ(parsed({"--offset=+$10", "--len", "16"}).offset, 16u);
  EXPECT_EQ(parsed({"--strings-min-len", "18446744073709551615"}).strings_min_len, UINT64_MAX);
  EXPECT_EQ(parsed({"--strings-min-score", "$64"}).strings_min_score, 100);
  EXPECT_EQ(parsed({"--entry-symbol", "_start9"}).entry_symbol, "_start9");

  // Only what the user typed counts as given; the default of --offset does not.
  EXPECT_TRUE(cli::parse_org_offset_len(read({}).matches).empty());
  // The result uses the option's main name and a fixed order: --base is reported as --org, and
  // comes before --len although it was typed after it. Its value 0 still counts as given, because
  // the source is looked at and not the number.
  EXPECT_EQ(cli::parse_org_offset_len(read({"--len", "4", "--base", "0"}).matches),
            (std::vector<std::string>{"--org", "--len"}));
}

// A refused command line ends with status 2 and no options record. Rows with a text also check
// that the reader's reason reaches the error output; it is searched for as a part, since the
// parser puts words of its own around it.
TEST(ValueOptions, UsageErrorsCarryTheReadersReasons) {
  struct Case {
    std::vector<std::string> words;
    std::string in_message;  // empty: only the status is checked
  };
  // The later rows cover the command line itself: an option given twice, also through its alias as
  // with --org and --base, pairs that exclude each other, values in the wrong case, an empty
  // value, and --banner or --hex combined with a file name.
  const Case cases[] = {
      // The next word is the value even when it looks like a number with a sign.
      {{"--org", "-1"}, R"(expects hex (0x…/$…) or decimal, got "-1")"},
      {{"--org", "0x100000000"}, "value 4294967296 out of range: out of range integral type conversion attempted"},
      {{"--offset", "1_000"}, R"(expects hex (0x…/$…) or decimal, got "1_000")"},
      {{"--len", " 1"}, R"(expects hex (0x…/$…) or decimal, got " 1")"},
      {{"--strings-min-len", "36893488147419103231"}, R"(expects hex (0x…/$…) or decimal, got "36893488147419103231")"},
      {{"--strings-min-score", "101"}, "101 is out of range: --strings-min-score takes 0 to 100"},
      {{"--strings-min-score", "256"}, "value 256 out of range: out of range integral type conversion attempted"},
      {{"--entry-symbol", "main.x"}, "invalid entry symbol 'main.x'"},
      {{"--label-prefix", "a\xc3\xa9"}, "character '\xc3\xa9' is not valid in an assembler identifier"},
      {{"--org", "$10", "--base", "$20"}, ""},
      {{"--input-format", "TOS"}, ""},
      {{"--color=NEVER"}, ""},
      // The pre-pass leaves NEVER alone, so it is a second positional word here.
      {{"--color", "NEVER", "demo.prg"}, ""},
      {{"--inspect=HEADER"}, ""},
      {{"--inspect="}, ""},
      {{"--inspect", "--normalise"}, ""},
      {{"--normalise", "--inspect"}, ""},
      {{"--banner", "demo.prg"}, ""},
      {{"--banner"}, ""},
      {{"--auto-target", "--no-auto-target"}, ""},
      {{"--hex", "4e75", "demo.prg"}, ""},
      {{"--json", "--json"}, ""},
  };
  for (const auto& c : cases) {
    const auto line = read(c.words);
    SCOPED_TRACE(c.words.front());
    EXPECT_EQ(line.status, 2);
    EXPECT_FALSE(line.cli.has_value());
    if (!c.in_message.empty()) {
      EXPECT_NE(line.err_text.find(c.in_message), std::string::npos) << line.err_text;
    }
  }
}

// Hidden spellings go on working, as the tests above show for --normalize and ikbd, but the help
// does not mention them. Both help options print to the normal output with status 0. Finding
// --base proves that the searched text is the real help, since an empty one would satisfy the two
// absence checks.
TEST(ValueOptions, HiddenNamesStayOutOfTheHelp) {
  for (const char* help : {"--help", "-h"}) {
    const auto line = read({help});
    ASSERT_EQ(line.status, 0);
    EXPECT_EQ(line.out_text.find("--normalize"), std::string::npos) << help;
    EXPECT_EQ(line.out_text.find("ikbd"), std::string::npos) << help;  // a value's alias
    EXPECT_NE(line.out_text.find("--base"), std::string::npos) << help;
  }
}

}  // namespace
}  // namespace zuviz
