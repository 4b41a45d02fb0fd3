// Identifying STOS images: compiled programs by the compiler's banner,
// interpreter extensions by their token table against the catalogue,
// compiler extensions, and the packed-program hint. No STOS file of any
// kind is at hand: images are built from the byte rules (the author's name
// is the build's stand-in constant), and interpreter extensions carry the
// catalogue's own keywords.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "stos/stos_annotation.hpp"
#include "stos/stos_identification.hpp"
#include "stos/stos_packer_registry.hpp"
#include "stos_fixtures.hpp"

namespace zuviz {
namespace {

using FileBytes = std::vector<std::uint8_t>;

// Grows the file with zero bytes when the text runs past its end, but never shrinks it, so a test
// that needs a truncated file must cut the text first. An empty text at the end, as in compiled()
// with no `after`, changes nothing.
void put(FileBytes& b, std::size_t at, std::string_view text) {
  if (b.size() < at + text.size()) b.resize(at + text.size(), 0);
  for (std::size_t i = 0; i < text.size(); ++i) b[at + i] = static_cast<std::uint8_t>(text[i]);
}

// Stores the high byte first, the 68000's order, so 0x6000 becomes the bytes $60 $00.
void put16(FileBytes& b, std::size_t at, std::uint16_t v) {
  if (b.size() < at + 2) b.resize(at + 2, 0);
  b[at] = static_cast<std::uint8_t>(v >> 8);
  b[at + 1] = static_cast<std::uint8_t>(v);
}

// A compiled program's first bytes: BRA.W at file offset 108, the banner at
// 112, then `after` from 133.
FileBytes compiled(std::string_view after = "", std::size_t size = 133) {
  // The default size of 133 is exactly 112 plus the 21 bytes of the banner. A longer `after` grows
  // the file, while a larger `size` leaves zeros behind the text. The displacement word at 110
  // stays zero.
  FileBytes b(size, 0);
  put16(b, 0, 0x601A);
  put16(b, 108, 0x6000);
  put(b, 112, kStosCompilerBanner);
  put(b, 133, after);
  return b;
}

TEST(StosCompiledProgram, BannerRules) {
  const auto id = detect_stos_compiled_program(compiled());
  EXPECT_EQ(id.identity, "compiled");
  EXPECT_EQ(id.confidence, "partial");
  EXPECT_EQ(id.version, std::nullopt);
  EXPECT_EQ(id.mode, std::nullopt);
  EXPECT_TRUE(id.subsystems.empty() && id.extensions.empty() && id.banks.empty());

  // The extra banner at 40 comes before the real one at 112, and that alone brings back the
  // default identity, although the branch and the banner at 112 are intact.
  FileBytes copy = compiled();
  put(copy, 40, kStosCompilerBanner);
  EXPECT_EQ(detect_stos_compiled_program(copy), StosCompiledIdentity{});
  FileBytes wrong_branch = compiled();
  // $601A is also a branch, but a short one with displacement $1A; the word at 108 has to be
  // $6000, the word form.
  put16(wrong_branch, 108, 0x601A);
  EXPECT_EQ(detect_stos_compiled_program(wrong_branch).identity, "none");
  FileBytes elsewhere(200, 0);
  // Branch and banner keep their distance of four bytes but sit two bytes later, which shows that
  // the offsets are fixed and not searched for.
  put16(elsewhere, 110, 0x6000);
  put(elsewhere, 114, kStosCompilerBanner);
  EXPECT_EQ(detect_stos_compiled_program(elsewhere).identity, "none");
  // A later copy does not matter; the first word is not tested.
  FileBytes later = compiled("", 300);
  put(later, 250, kStosCompilerBanner);
  later[0] = 0;
  EXPECT_EQ(detect_stos_compiled_program(later).identity, "compiled");
  // One byte less than the shortest file that can hold the banner, 112 + 21 = 133.
  EXPECT_EQ(detect_stos_compiled_program(FileBytes(132, 0)).identity, "none");
}

TEST(StosCompiledProgram, VersionAndAuthor) {
  // `after` is the text right behind the banner. Leading spaces are skipped, then digits and dots
  // are taken, at most eight characters: "  2.6a" stops at the letter and gives "2.6", and
  // "123456789" loses its last digit. Anything else in first place means no version, not an empty
  // one.
  struct Case {
    std::string after;
    std::optional<std::string> version;
  } cases[] = {
      {"  2.6a", "2.6"}, {"123456789", "12345678"}, {"x2.6", std::nullopt}, {"2.06", "2.06"}, {" ", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(detect_stos_compiled_program(compiled(c.after, 200)).version, c.version) << c.after;
  }
  // The author's name must lie wholly within the 48 bytes after the banner.
  for (const auto& [gap, confidence] : std::vector<std::pair<std::size_t, std::string>>{
           {0, "probable"}, {33, "probable"}, {34, "partial"}}) {
    // The window covers file offsets 133 to 180. The expected values fit a name of 15 characters:
    // with a gap of 33 it ends at 33 + 15 = 48, just inside, and with 34 its last character falls
    // outside. The file is 300 bytes long, so only the window can decide.
    FileBytes b = compiled("", 300);
    put(b, 133 + gap, kStosCompilerAuthor);
    EXPECT_EQ(detect_stos_compiled_program(b).confidence, confidence) << gap;
  }
  // Here the file itself ends after 14 characters of the name, inside the window. A name cut short
  // by the end of the file must not count as a match.
  FileBytes cut = compiled("", 133 + 14);
  put(cut, 133, kStosCompilerAuthor.substr(0, 14));
  EXPECT_EQ(detect_stos_compiled_program(cut).confidence, "partial");
}

TEST(StosCompiledProgram, LayoutFacts) {
  // Indices into the text are file offsets less the 28-byte header, so 80, 84 and 105 here are the
  // 108, 112 and 133 of compiled(). The size of 1200 leaves room for the library below; the put
  // functions use at(), which throws beyond the end.
  stos_test::StosText text(1200);
  text.put16(80, 0x6000).put_text(84, kStosCompilerBanner).put_text(105, " 2.7");
  // The extension slots are four bytes each from index 194, so 4 / 4 = 1 is slot B and 20 / 4 = 5
  // is slot F. Slots left at zero are not reported.
  text.put32(194 + 4, 0x500).put32(194 + 20, 0x600);  // slots B and F
  // Writes $81000200 at index 10 + 4 * 2 = 18: the kind in the top byte, the size in the lower
  // three. Kind $81 is what yields the name "Music" below.
  text.bank(3, 0x81, 0x200);
  // Stored offset 1000 means text index 1002, where the library's $601A goes. Its name follows at
  // 1034, past a 28-byte header and four bytes of its text.
  text.library(178, 1000, "WINDOWS");
  const auto id = detect_stos_compiled_program(stos_test::gemdos_file(text.bytes()));
  EXPECT_EQ(id.identity, "compiled");
  EXPECT_EQ(id.version, "2.7");
  EXPECT_EQ(id.mode, "gem");
  EXPECT_EQ(id.extensions, (std::vector<std::string>{"EXT_B (.ECB)", "EXT_F (.ECF)"}));
  EXPECT_EQ(id.subsystems, std::vector<std::string>{"WINDO102.LIB (WINDOWS)"});
  ASSERT_EQ(id.banks.size(), 1u);
  EXPECT_EQ(id.banks[0].name, "Music");
}

// An interpreter extension: BRA.S at file offset 28 with displacement
// `displacement`, the marker $80 at 30, then `table`.
FileBytes extension(const FileBytes& table, std::uint8_t displacement = 0x40) {
  // The file must hold both the whole table and a word at the branch target, which is 30 +
  // displacement because a 68000 branch counts from two bytes past its opcode. The default $40
  // gives 30 + 64 + 2 = 96 bytes. The displacement counts as unsigned here, so $E0 makes a file of
  // 256 bytes.
  FileBytes b(std::max<std::size_t>(31 + table.size(), 30 + displacement + 2), 0);
  b[0] = 0x60, b[1] = 0x1A;
  b[28] = 0x60, b[29] = displacement, b[30] = 0x80;
  std::copy(table.begin(), table.end(), b.begin() + 31);
  return b;
}

// There is no length or separator between name and token: the parser finds the end of a name by
// the token byte, so tokens in these tables are $80 or above.
FileBytes entry(std::string_view name, std::uint8_t token) {
  FileBytes b(name.begin(), name.end());
  b.push_back(token);
  return b;
}

FileBytes concat(std::initializer_list<FileBytes> parts) {
  FileBytes out;
  for (const FileBytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

TEST(StosInterpreterExtension, TokenTable) {
  // The first entry takes 5 + 1 bytes, which puts the second at 31 + 6 = 37. The final zero byte
  // ends the table.
  const FileBytes file = extension(concat({entry("extra", 0x80), entry("caps lock on", 0x82), FileBytes{0x00}}));
  const auto tokens = parse_stos_token_table(file, 31);
  ASSERT_EQ(tokens.size(), 2u);
  EXPECT_EQ(tokens[0], (StosToken{31, "extra", 0x80, "unlisted"}));
  EXPECT_EQ(tokens[1], (StosToken{37, "caps lock on", 0x82, "unlisted"}));
  // `count` is the number of entries read before the table ends. A malformed entry ends the table
  // without discarding those before it, and entries after it are not reached.
  struct Case {
    std::string what;
    FileBytes table;
    std::size_t count;
  } cases[] = {
      {"a one-character name ends the table", concat({entry("ab", 0x80), entry("c", 0x81), entry("de", 0x82)}), 1},
      {"32 characters", entry(std::string(32, 'k'), 0x80), 1},
      {"33 characters", concat({entry("ab", 0x80), entry(std::string(33, 'k'), 0x80)}), 1},
      {"a digit first", entry("9lives", 0x80), 0},
      {"a control byte", concat({entry("ab", 0x80), FileBytes{'c', 'd', 0x09, 0x81}}), 1},
      {"the file ends", concat({entry("ab", 0x80), FileBytes{'c', 'd'}}), 1},
      {"the last entry at the end", entry("ab", 0xFF), 1},
  };
  for (const Case& c : cases) {
    // The parser is given the start of the table, so the 31 bytes before it can stay zero; header,
    // branch and marker are checked by identify_stos_extension.
    FileBytes f(31, 0);
    f.insert(f.end(), c.table.begin(), c.table.end());
    EXPECT_EQ(parse_stos_token_table(f, 31).size(), c.count) << c.what;
  }
}

TEST(StosInterpreterExtension, HeaderAndBranch) {
  const FileBytes table = entry("extra", 0x80);
  EXPECT_EQ(identify_stos_extension(extension(table)).identity, "extension");
  FileBytes long_branch = extension(table);
  // A displacement byte of $FF is not taken as a short branch of -1; later processors of the
  // family use it to announce a 32-bit displacement.
  long_branch[29] = 0xFF;
  EXPECT_EQ(identify_stos_extension(long_branch), StosExtensionIdentity{});
  // $04 with the marker at 30: the table starts at 31.
  const auto short_branch = identify_stos_extension(extension(table, 0x04));
  ASSERT_EQ(short_branch.tokens.size(), 1u);
  EXPECT_EQ(short_branch.tokens[0].offset, 31u);
  // A word branch: the marker at 32.
  FileBytes word(28, 0);
  word[0] = 0x60, word[1] = 0x1A;
  // The displacement word $0010 counts from 30 and leads to 46. The file is only 39 bytes long
  // once the table is added, so the resize to 60 is needed to bring the target inside it.
  word.insert(word.end(), {0x60, 0x00, 0x00, 0x10, 0x80});
  const FileBytes after = entry("extra", 0x80);
  word.insert(word.end(), after.begin(), after.end());
  word.resize(60, 0);
  const auto w = identify_stos_extension(word);
  ASSERT_EQ(w.tokens.size(), 1u);
  EXPECT_EQ(w.tokens[0].offset, 33u);
  struct Case {
    std::string what;
    FileBytes file;
  };
  std::vector<Case> refused;
  // As a signed byte $E0 is -32, which leads to -2. Read as unsigned it would lead to 30 + 224 =
  // 254, inside the 256 bytes built here, so the case fails if the sign is lost.
  FileBytes backwards = extension(table, 0xE0);  // 30 - 32 lies before the file
  refused.push_back({"a branch before the file", backwards});
  FileBytes beyond = extension(table, 0x7F);
  // The target is 30 + 127 = 157. The helper sized the file to contain it, so the file has to be
  // cut afterwards.
  beyond.resize(100);
  refused.push_back({"a branch past the file", beyond});
  FileBytes no_marker = extension(table);
  no_marker[30] = 0x81;
  refused.push_back({"no marker", no_marker});
  FileBytes no_bra = extension(table);
  no_bra[28] = 0x4E;
  refused.push_back({"no branch", no_bra});
  FileBytes data = extension(table);
  // Bytes 6 to 9 of a GEMDOS header hold the size of the data segment, high byte first, so this
  // declares two bytes of data.
  data[9] = 2;
  refused.push_back({"a data segment", data});
  refused.push_back({"no table", extension(FileBytes{0x00})});
  refused.push_back({"too short", FileBytes{0x60, 0x1A}});
  // Comparing with a default identity also proves that a refused file leaves no tokens or
  // confidence behind.
  for (const Case& c : refused) EXPECT_EQ(identify_stos_extension(c.file), StosExtensionIdentity{}) << c.what;
}

TEST(StosInterpreterExtension, StatusFromTheCatalogue) {
  // A row matches only when name and token both agree, and the case of the letters counts. The
  // second entry has the wrong token and the third the wrong case; both stay in the result, in
  // file order, marked as unlisted.
  const auto id = identify_stos_extension(
      extension(concat({entry("extra", 0x80), entry("extra", 0x81), entry("EXTRA", 0x80), entry("cyber", 0x80)})));
  ASSERT_EQ(id.tokens.size(), 4u);
  EXPECT_EQ(id.tokens[0].status, "provisional");
  EXPECT_EQ(id.tokens[1].status, "unlisted");
  EXPECT_EQ(id.tokens[2].status, "unlisted");
  EXPECT_EQ(id.tokens[3].status, "provisional");
  EXPECT_EQ(id.confidence, "probable");
  // Every keyword of the catalogue, with its own token, comes back provisional.
  const auto rows = load_stos_extension_catalogue();
  ASSERT_TRUE(rows.has_value());
  for (const std::string_view image : {"EXTRA.EXZ", "CYBER.EXY"}) {
    FileBytes table;
    for (const CatalogueRow& r : *rows) {
      if (r.image == image) {
        // std::get throws if a row of these two images is dispatched by anything but a token, so
        // such a change in the catalogue fails the test here.
        const FileBytes e = entry(r.name, std::get<TokenDispatch>(r.dispatch).token);
        table.insert(table.end(), e.begin(), e.end());
      }
    }
    const auto all = identify_stos_extension(extension(table, 0x7E));
    // The fixed counts catch a keyword that the parser would refuse, since it would end the table
    // early and drop those behind it. They have to change together with the catalogue's rows for
    // these images.
    EXPECT_EQ(all.tokens.size(), image == "EXTRA.EXZ" ? 61u : 2u) << image;
    for (const StosToken& t : all.tokens) EXPECT_EQ(t.status, "provisional") << t.name;
  }
  // Another band confirms; with no rows everything is unlisted.
  std::vector<CatalogueRow> confirmed = {{"X.EXZ", "v1.0", TokenDispatch{0x80}, "extra", {}, {}, "x"}};
  EXPECT_EQ(match_stos_extension_tokens(extension(entry("extra", 0x80)), confirmed).tokens.at(0).status, "confirmed");
  EXPECT_EQ(match_stos_extension_tokens(extension(entry("extra", 0x80)), {}).tokens.at(0).status, "unlisted");
  std::vector<CatalogueRow> trap = {{"X.S", "any", TrapDispatch{3, 0x80}, "extra", {}, {}, "x"}};
  // Name and number are the same as in the entry, but the number belongs to a trap call, and a row
  // of that kind does not match a token.
  EXPECT_EQ(match_stos_extension_tokens(extension(entry("extra", 0x80)), trap).tokens.at(0).status, "unlisted");
}

// A GEMDOS file of `size` bytes with `tags` at their offsets.
FileBytes gemdos(std::size_t size, std::initializer_list<std::pair<std::size_t, std::string_view>> tags = {}) {
  // `size` must be at least 2 for the magic word. A tag that passes the end makes the file longer,
  // because put() grows it.
  FileBytes b(size, 0);
  b[0] = 0x60, b[1] = 0x1A;
  for (const auto& [at, tag] : tags) put(b, at, tag);
  return b;
}

TEST(StosPackedHint, TagScan) {
  const std::string ice = "possibly packed (Pack-Ice 'ICE!' magic in the first 2 KB, not decoded); any inner STOS program is unverified";
  // A header and one four-byte tag need 28 + 4 = 32 bytes, so 31 is just too short; the LSD! case
  // below has exactly 32.
  EXPECT_EQ(stos_packed_hint(gemdos(31)), std::nullopt);
  // SP20 is a known tag as well and lies earlier in the file, yet ICE! is the one reported: the
  // first position does not win.
  EXPECT_EQ(stos_packed_hint(gemdos(100, {{40, "SP20"}, {60, "ICE!"}})), ice);
  // The 2 KB are counted from the end of the header, so the window ends at 28 + 2048 = 2076. A tag
  // at 2072 ends exactly there; one at 2073 would need a byte beyond it.
  EXPECT_EQ(stos_packed_hint(gemdos(3000, {{2072, "ICE!"}})), ice);
  EXPECT_EQ(stos_packed_hint(gemdos(3000, {{2073, "ICE!"}})), std::nullopt);
  EXPECT_EQ(stos_packed_hint(gemdos(32, {{28, "LSD!"}})),
            "possibly packed (Automation 'LSD!' magic in the first 2 KB, not decoded); any inner STOS program is unverified");
  EXPECT_EQ(stos_packed_hint(gemdos(100, {{10, "ICE!"}})), std::nullopt);  // in the header
  FileBytes not_gemdos = gemdos(100, {{40, "ICE!"}});
  not_gemdos[1] = 0;
  EXPECT_EQ(stos_packed_hint(not_gemdos), std::nullopt);
}

TEST(StosPackedHint, FromTheRegistry) {
  StosPackerServices services;
  std::string asked;
  // The candidate comes without a version, so the format to unpack with must take the family's
  // "2_40". That gives "ice@2_40" for the call, while the hint shows the version as 2.40.
  services.detect_single_packer = [](std::span<const std::uint8_t>) {
    return std::optional<StosPackerCandidate>(StosPackerCandidate{"ice", ""});
  };
  services.find_packer_family = [](std::string_view id) -> std::optional<StosPackerFamily> {
    if (id != "ice") return std::nullopt;
    return StosPackerFamily{"Pack-Ice", "2_40"};
  };
  // `asked` is captured by reference to record the format handed over, so it has to outlive this
  // function object.
  services.unpack_with_format = [&asked](std::span<const std::uint8_t>, std::string_view format) {
    asked = std::string(format);
    return std::optional<FileBytes>(compiled());
  };
  // The tag names a different packer from the stubbed registry, so each hint shows whether the
  // registry or the tag scan gave the answer.
  const FileBytes file = gemdos(100, {{40, "ATM5"}});
  EXPECT_EQ(stos_packed_hint(file, services),
            "packed executable (Pack-Ice 2.40); unpacked, it is a compiled STOS program");
  EXPECT_EQ(asked, "ice@2_40");
  // Unpacking succeeds here, but ten zero bytes hold no banner. That still counts as a packed
  // executable, unlike an unpack that returns nothing.
  services.unpack_with_format = [](std::span<const std::uint8_t>, std::string_view) {
    return std::optional<FileBytes>(FileBytes(10, 0));
  };
  EXPECT_EQ(stos_packed_hint(file, services),
            "packed executable (Pack-Ice 2.40); unpacked, it has no STOS compiler banner");
  // A failed unpack falls back to the tag scan.
  services.unpack_with_format = [](std::span<const std::uint8_t>, std::string_view) { return std::optional<FileBytes>(); };
  EXPECT_EQ(stos_packed_hint(file, services),
            "possibly packed (Atomik 'ATM5' magic in the first 2 KB, not decoded); any inner STOS program is unverified");
  services.find_packer_family = [](std::string_view) { return std::optional<StosPackerFamily>(); };
  EXPECT_TRUE(stos_packed_hint(file, services)->starts_with("possibly packed (Atomik"));
}

// A GEMDOS file carrying a Pack-Ice member whose header claims `unpacked`
// bytes of output over 16 bytes of stream.
FileBytes ice_member_file(std::uint32_t unpacked) {
  // The member is 28 bytes long: a 12-byte header of magic, packed size and unpacked size, then
  // the 16 bytes of stream. The packed size counts the header too. Only `unpacked` varies, so a
  // test can claim any output size without building the data.
  FileBytes file = gemdos(28);
  const FileBytes member = {'I', 'C', 'E', '!', 0, 0, 0, 28,
                        static_cast<std::uint8_t>(unpacked >> 24), static_cast<std::uint8_t>(unpacked >> 16),
                        static_cast<std::uint8_t>(unpacked >> 8), static_cast<std::uint8_t>(unpacked),
                        0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0, 1, 2, 3, 4, 5, 6, 7, 8};
  file.insert(file.end(), member.begin(), member.end());
  // Sets the low byte of the text size, which lies at offsets 2 to 5. One byte is enough as long
  // as the member stays below 256 bytes.
  file[5] = static_cast<std::uint8_t>(member.size());
  return file;
}

TEST(StosPackedHint, RealRegistryStaysBounded) {
  const StosPackerServices registry = stos_packer_registry_services();
  // Almost 4 GB claimed: past the registry's bounded default, so no
  // candidate, and the tag scan answers.
  const FileBytes huge = ice_member_file(0xFFFFFFF0);
  EXPECT_FALSE(registry.detect_single_packer(huge).has_value());
  // 63 MiB claimed over a stream that cannot hold it: the candidate's unpack
  // fails, and the tag scan answers.
  const FileBytes large = ice_member_file(0x3F00000);
  const auto candidate = registry.detect_single_packer(large);
  ASSERT_TRUE(candidate.has_value()) << "the registry claims the member";
  EXPECT_EQ(candidate->family, "ice");
  // The format is joined as family, "@" and version, the same form the stubbed services receive in
  // the test above.
  EXPECT_FALSE(registry.unpack_with_format(large, candidate->family + "@" + candidate->version).has_value());
  for (const FileBytes& file : {huge, large}) {
    const auto hint = stos_packed_hint(file, registry);
    ASSERT_TRUE(hint.has_value());
    EXPECT_TRUE(hint->starts_with("possibly packed (Pack-Ice 'ICE!'")) << *hint;
  }
}

TEST(StosIdentification, CombinedAnswer) {
  // Both an interpreter extension and a compiled program: both answers, no hint.
  FileBytes both = extension(entry("extra", 0x80), 0x7E);
  // The pieces do not overlap: the table ends at 36 and the zero at 37 closes it, the banner lies
  // at 112 to 132, and the extension's branch goes to 30 + 126 = 156, behind both.
  both.resize(200, 0);
  put16(both, 108, 0x6000);
  put(both, 112, kStosCompilerBanner);
  const StosIdentification id = identify_stos_image(both);
  EXPECT_EQ(id.extension.identity, "extension");
  EXPECT_EQ(id.compiled.identity, "compiled");
  EXPECT_EQ(id.compiler_extension, std::nullopt);
  EXPECT_EQ(id.packed_hint, std::nullopt);
  const StosIdentification plain = identify_stos_image(gemdos(100, {{50, "SP20"}}));
  EXPECT_EQ(plain.extension.identity, "none");
  EXPECT_EQ(plain.compiled.identity, "none");
  EXPECT_TRUE(plain.packed_hint.has_value());
  // An empty file must give the default answer in every part, which requires each detector to
  // check the length before it reads.
  EXPECT_EQ(identify_stos_image(FileBytes{}), StosIdentification{});
}

TEST(StosIdentification, CatalogueErrorForms) {
  EXPECT_EQ(debug_stos_catalogue_error(StosCatalogueError::parse("missing field `name`")),
            "Parse(\"missing field `name`\")");
  // Quotes inside a name come out with a backslash, so the quoted field still has a clear end.
  EXPECT_EQ(debug_stos_catalogue_error(StosCatalogueError::missing_provenance(3, "a \"b\"")),
            "MissingProvenance { index: 3, name: \"a \\\"b\\\"\" }");
  // A file that is no extension is still a successful result; the error side reports trouble with
  // the catalogue. The streamed error() is evaluated only if the assertion fails.
  const auto ok = try_identify_stos_extension(FileBytes{});
  ASSERT_TRUE(ok.has_value()) << ok.error();
}

TEST(StosCallNames, QualifierTest) {
  // `empty` is true when nothing meaningful qualifies the name. A qualifier starts at a
  // parenthesis or a colon, not at a space, so "ADD float" has none. It also needs more than
  // punctuation: "RESTORE ()" and "X: --- !" count as empty, while "(a)" does not, even with no
  // name before it.
  struct Case {
    std::string_view name;
    bool empty;
  } cases[] = {
      {"POINT", true}, {"ADD float", true}, {"INT(xx)", false}, {"KEY: tests the keys and the function keys", false},
      {"RESTORE ()", true}, {"X: --- !", true}, {"(a)", false}, {"", true},
  };
  for (const Case& c : cases) EXPECT_EQ(name_qualifier_is_empty(c.name), c.empty) << c.name;
}

}  // namespace
}  // namespace zuviz
