// The reader and the writing pieces against GNU ar: archives that the real
// tool builds from objects compiled here (symbol index, long names, odd
// sizes, real dates, no index), archives written with the core's pieces read
// back by the real tool, and the corpus's programs packed into an archive.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "ar_fixtures.hpp"
#include "vq/ar/archive.hpp"
#include "vq/ar/member.hpp"
#include "vq/ar/symbol_index.hpp"
#include "vq/link/dri_reader.hpp"
#include "vq/testing/support.hpp"
#include "vq/testing/tools.hpp"

namespace vq::ar {
namespace {

namespace stdfs = std::filesystem;
using ::vq::testing::read_file;
using ::vq::testing::ScratchFolder;
using ::vq::testing::shell_output;
using ::vq::testing::shell_quote;
using ::vq::testing::write_file;

// Uses the output of the m68k binutils as the expected value for the ar core. A test compiles or
// writes member files in a scratch folder, packs them with ar or with write_archive, parses the
// bytes, and then compares names, data and symbol maps with what ar and nm print for the same
// file. Both sides are first reduced to plain name-to-member maps by gnu_index and our_index, so
// they compare with one equality. The order matters: member files must exist before archiving, and
// the archive must be on disk before a tool can list it.
constexpr const char* kAr = "m68k-linux-gnu-ar";
constexpr const char* kNm = "m68k-linux-gnu-nm";
constexpr const char* kGcc = "m68k-linux-gnu-gcc";

// The last check has no semicolon, so the line using the macro supplies it.
#define VQ_REQUIRE_AR_ORACLES() \
  VQ_REQUIRE_TOOL(kAr);         \
  VQ_REQUIRE_TOOL(kNm);         \
  VQ_REQUIRE_TOOL(kGcc)

std::string text_of(const std::vector<std::uint8_t>& b) { return {b.begin(), b.end()}; }

// A final newline adds no empty last line, and empty text gives no lines. Blank lines in between
// are kept, because gnu_index needs one to see where the index ends.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::size_t at = 0;
  while (at < text.size()) {
    const auto nl = text.find('\n', at);
    // Without a further newline, nl is npos and the count is huge. substr cuts it to the end of
    // the text, so an unended last line is still returned whole.
    out.push_back(text.substr(at, nl - at));
    if (nl == std::string::npos) break;
    at = nl + 1;
  }
  return out;
}

// A failing command marks the test as failed but does not stop it: the caller gets an empty string
// and goes on comparing.
std::string run(const std::string& command) {
  const auto out = shell_output(command);
  EXPECT_TRUE(out.has_value()) << "failed: " << command;
  return out ? text_of(*out) : std::string{};
}

// The objects the tests archive, compiled once per scratch folder. Member
// names longer than 15 bytes go to the long-name table.
struct Objects {
  ScratchFolder dir;
  std::vector<std::string> names;

  // Adds object names in source order, which later becomes member order. It stops at the first
  // failure, leaving the names compiled so far. The flags go into the command unquoted, so one
  // string may hold several options.
  bool compile(const std::vector<std::pair<std::string, std::string>>& sources, const std::string& flags = "") {
    for (const auto& [stem, code] : sources) {
      const stdfs::path c = dir / fmt::format("{}.c", stem);
      if (!write_file(c, testing::to_bytes(code))) return false;
      const std::string o = fmt::format("{}.o", stem);
      if (!::vq::testing::run_shell(fmt::format("{} -m68000 -O1 {} -c {} -o {}", kGcc, flags, shell_quote(c.string()),
                                                shell_quote((dir / o).string())))) {
        return false;
      }
      names.push_back(o);
    }
    return true;
  }

  // Runs `ar <mode> <archive> <members...>` in the folder and reads the result.
  std::vector<std::uint8_t> archive(const std::string& mode, const std::string& file,
                                    const std::vector<std::string>& members) const {
    // Changing into the folder lets members be passed as bare file names. The old archive is
    // removed first because ar's r operation would otherwise update it and keep its earlier
    // members. The mode is left unquoted so that "rcs --thin" splits into two arguments.
    std::string cmd = fmt::format("cd {} && rm -f {} && {} {} {}", shell_quote(dir.path().string()), shell_quote(file),
                                  kAr, mode, shell_quote(file));
    for (const std::string& m : members) cmd.append(" ").append(shell_quote(m));
    EXPECT_TRUE(::vq::testing::run_shell(cmd)) << cmd;
    // An unreadable result becomes an empty vector, so callers notice the failure through the
    // parser or an emptiness check.
    return read_file(dir / file).value_or(std::vector<std::uint8_t>{});
  }

  // The result is already quoted for the shell: put it into commands as it is, not into file
  // calls.
  std::string path(const std::string& file) const { return shell_quote((dir / file).string()); }
};

// Together these define eight global symbols: alpha, beta_long_symbol_name, use, gamma_,
// common_var, odd_text, odd_fn and delta. The tests expect that count, so a new global here
// changes it. The statics hidden and unused must stay out of the index. Two object names, of 25
// and 26 bytes, are too long for the header field.
const std::vector<std::pair<std::string, std::string>> kSources = {
    {"a",
     "int alpha(void){return 1;}\nint beta_long_symbol_name = 3;\n"
     "static int hidden(void){return 2;}\nint use(void){return hidden();}\n"},
    {"a_very_long_member_name", "extern int alpha(void);\nint gamma_(void){return alpha();}\nint common_var;\n"},
    {"odd", "const char odd_text[] = \"x\";\nint odd_fn(void){return odd_text[0];}\n"},
    {"another_long_member_name", "static int unused;\nint *delta(void){return &unused;}\n"},
};

// "symbol in member" pairs of `nm --print-armap`, the first member for each name.
std::map<std::string, std::string> gnu_index(const std::string& nm_output) {
  std::map<std::string, std::string> out;
  bool in_index = false;
  for (const std::string& line : lines_of(nm_output)) {
    if (line == "Archive index:") {
      in_index = true;
    } else if (in_index && line.empty()) {
      // The first blank line closes the index. nm goes on to list the symbols of the members,
      // which must not be read as index lines.
      break;
    } else if (in_index) {
      const auto sep = line.find(" in ");
      // The line "alpha in a.o" gives the key "alpha" and the value "a.o"; 4 is the length of " in
      // ". try_emplace ignores a name already seen, which keeps its first member.
      if (sep != std::string::npos) out.try_emplace(line.substr(0, sep), line.substr(sep + 4));
    }
  }
  return out;
}

std::map<std::string, std::string> our_index(const ArArchive& a, const ArSymbolMap& map) {
  std::map<std::string, std::string> out;
  for (const auto& [name, offset] : map) {
    for (const ArMemberEntry& e : a.members) {
      // An offset that matches no member header adds nothing, so a wrong offset shows up as a
      // missing entry when the maps are compared.
      if (e.header_offset == offset) out.emplace(name, member_view(a, e).name);
    }
  }
  return out;
}

// Members, names, data and dates as the real tool lists and extracts them.
void expect_matches_gnu_listing(const Objects& objs, const std::string& file, const ArArchive& a) {
  const std::vector<std::string> listed = lines_of(run(fmt::format("{} t {}", kAr, objs.path(file))));
  // This leaves just the helper when it fails; the calling test continues.
  ASSERT_EQ(a.members.size(), listed.size());
  for (std::size_t i = 0; i < listed.size(); ++i) {
    const ArMember m = member_view(a, a.members[i]);
    EXPECT_EQ(m.name, listed[i]);
    // ar p selects members by name, so this comparison needs names that are unique within the
    // archive.
    EXPECT_EQ(testing::to_text(m.data),
              run(fmt::format("{} p {} {}", kAr, objs.path(file), shell_quote(listed[i]))))
        << listed[i];
  }
}

TEST(GnuArOracle, MembersLongNamesAndSymbolIndex) {
  VQ_REQUIRE_AR_ORACLES();
  Objects objs;
  // With -fcommon the uninitialised common_var is emitted as a common symbol, so the index
  // comparison covers that kind as well.
  ASSERT_TRUE(objs.compile(kSources, "-fcommon"));
  // A member of odd size between the objects.
  ASSERT_TRUE(write_file(objs.dir / "notes.txt", testing::to_bytes("odd-sized\n!")));
  std::vector<std::string> members = objs.names;
  // Third place, between the long-named object and odd.o. Its 11 bytes need a padding byte, so a
  // reader that forgot the padding would miss the next header. Being plain text, it must also add
  // no symbols.
  members.insert(members.begin() + 2, "notes.txt");
  const auto bytes = objs.archive("rcs", "lib.a", members);
  const auto parsed = parse_ar_archive(bytes);
  ASSERT_TRUE(parsed.has_value()) << parsed.error().message();
  EXPECT_TRUE(parsed->warnings.empty());
  EXPECT_FALSE(parsed->long_names.empty());
  expect_matches_gnu_listing(objs, "lib.a", *parsed);
  // Without the U modifier, the tool is expected to write zero dates.
  for (const ArMemberEntry& e : parsed->members) EXPECT_EQ(e.mtime, 0U) << e.raw_name;

  const auto gnu = gnu_index(run(std::string(kNm) + " --print-armap " + objs.path("lib.a")));
  ASSERT_EQ(gnu.size(), 8U);
  EXPECT_EQ(our_index(*parsed, parsed->symbol_index), gnu);
  for (const auto& [symbol, member] : gnu) {
    const auto found = find_member_defining(*parsed, symbol);
    ASSERT_TRUE(found.has_value()) << symbol;
    EXPECT_EQ(found->name, member);
  }

  // Our index of the same members is GNU's "/" member byte for byte, but for
  // the NUL that GNU adds to make the member's size even.
  const auto gnu_header = parse_member_header(bytes, 8);
  ASSERT_TRUE(gnu_header.has_value());
  ASSERT_EQ(gnu_header->name, "/");
  const std::string gnu_data = testing::to_text(Bytes(bytes).subspan(8 + kArHeaderSize, gnu_header->size));
  std::vector<ArMemberData> data;
  // Reusing the offsets of the parsed archive lets the rebuilt index point at the same headers as
  // GNU's, which the byte comparison depends on.
  for (const ArMemberEntry& e : parsed->members) data.push_back({e.header_offset, member_view(*parsed, e).data});
  const auto built = build_symbol_index(collect_symbol_index(data));
  ASSERT_TRUE(built.has_value());
  std::string ours = text_of(*built);
  // For these sources the index takes 4 bytes of count, 8 * 4 of offsets and 72 of names with
  // their NULs: 108 bytes, already even.
  if (ours.size() % 2 != 0) ours.push_back('\0');
  EXPECT_EQ(ours, gnu_data);
}

TEST(GnuArOracle, WeakSymbolsAreTheOneDifferenceFromGnuIndex) {
  VQ_REQUIRE_AR_ORACLES();
  Objects objs;
  ASSERT_TRUE(objs.compile({{"w", "int strong(void){return 1;}\n__attribute__((weak)) int wfun(void){return 2;}\n"},
                            {"v", "__attribute__((weak)) int wvar = 1;\nint other = 2;\n"}}));
  const auto bytes = objs.archive("rcs", "weak.a", objs.names);
  const auto indexed = parse_ar_archive(bytes);
  ASSERT_TRUE(indexed.has_value());
  auto gnu = gnu_index(run(std::string(kNm) + " --print-armap " + objs.path("weak.a")));
  // GNU ar indexes weak definitions; the quick scan leaves them out.
  EXPECT_EQ(our_index(*indexed, indexed->symbol_index), gnu);
  // Each erase returns 1 if the name was present, so the sum proves that GNU listed both weak
  // symbols. It also removes them, leaving strong and other as the expected result of the scan
  // below.
  EXPECT_EQ(gnu.erase("wfun") + gnu.erase("wvar"), 2U);

  // The S modifier keeps ar from writing an index, so symbols can come just from scanning the
  // members.
  const auto unindexed_bytes = objs.archive("rcS", "plain.a", objs.names);
  const auto scanned = parse_ar_archive_indexed(unindexed_bytes);
  ASSERT_TRUE(scanned.has_value());
  EXPECT_TRUE(scanned->symbol_index.empty());
  EXPECT_EQ(our_index(*scanned, scanned->scanned_symbols), gnu);
  const auto unscanned = parse_ar_archive(unindexed_bytes);
  ASSERT_TRUE(unscanned.has_value());
  EXPECT_TRUE(unscanned->scanned_symbols.empty());
  // With neither an index nor scanned symbols there is nothing to look the name up in, even though
  // a member defines it.
  EXPECT_FALSE(find_member_defining(*unscanned, "strong").has_value());
}

TEST(GnuArOracle, RealDatesAndThinArchives) {
  VQ_REQUIRE_AR_ORACLES();
  Objects objs;
  ASSERT_TRUE(objs.compile({kSources[0], kSources[1]}));
  // The dates are set after compiling, which would overwrite them, and before archiving, which
  // copies them. They differ, so swapped members would be noticed.
  ASSERT_TRUE(::vq::testing::run_shell("touch -d @1600000000 " + objs.path("a.o") + " && touch -d @1700000001 " +
                                       objs.path("a_very_long_member_name.o")));
  // U makes ar store the files' real modification times.
  const auto bytes = objs.archive("rcsU", "dated.a", objs.names);
  const auto parsed = parse_ar_archive(bytes);
  ASSERT_TRUE(parsed.has_value());
  ASSERT_EQ(parsed->members.size(), 2U);
  EXPECT_EQ(parsed->members[0].mtime, 1600000000U);
  EXPECT_EQ(parsed->members[1].mtime, 1700000001U);
  expect_matches_gnu_listing(objs, "dated.a", *parsed);

  const auto thin = objs.archive("rcs --thin", "thin.a", objs.names);
  // Makes sure ar did write a file, so that the refusal below concerns a thin archive and not
  // empty input.
  ASSERT_FALSE(thin.empty());
  EXPECT_EQ(parse_ar_archive(thin), std::unexpected(ArError::plain(ArErrorKind::BadMagic)));
}

// An archive made of the core's writing pieces: the symbol index first, the
// long-name table, then each member under a short name or a "/N" reference.
std::vector<std::uint8_t> write_archive(const std::vector<std::pair<std::string, std::vector<std::uint8_t>>>& members) {
  std::string table;
  std::vector<ArNameField> fields;
  for (const auto& [name, data] : members) {
    if (const auto field = short_member_name_field(name)) {
      fields.push_back(*field);
    } else {
      // The reference is the table's size before the name is appended, which is where the name
      // will start. With a 25-byte first name, the first reference is 0 and the second 27, as each
      // entry also takes the two bytes "/\n".
      fields.push_back(*long_name_reference_field(table.size()));
      table += name + "/\n";
    }
  }
  const auto padded = [](std::uint64_t n) { return n + n % 2; };
  // Works out where each member header will land for a given index size. It must follow the same
  // order and padding as the writes below, or the index would point at the wrong places.
  const auto lay_out = [&](std::uint64_t index_size) {
    // With 60-byte headers, an index of 101 bytes is padded to 102, and whatever follows it starts
    // at 8 + 60 + 102 = 170.
    std::uint64_t at = 8 + kArHeaderSize + padded(index_size);
    if (!table.empty()) at += kArHeaderSize + padded(table.size());
    std::vector<ArMemberData> out;
    for (const auto& [name, data] : members) {
      out.push_back({at, Bytes(data)});
      at += kArHeaderSize + padded(data.size());
    }
    return out;
  };
  // The offsets in the index depend on its own size, but that size depends just on the number and
  // length of the names. A first pass with size 0 therefore gives the true size, and the second
  // pass gives the true offsets.
  const auto index = *build_symbol_index(collect_symbol_index(lay_out(build_symbol_index(collect_symbol_index(lay_out(0)))->size())));
  std::vector<std::uint8_t> out(kArMagic.begin(), kArMagic.end());
  const auto put = [&](const ArNameField& field, Bytes data) {
    const auto header = *write_member_header(field, data.size());
    out.insert(out.end(), header.begin(), header.end());
    out.insert(out.end(), data.begin(), data.end());
    // The padding byte follows the data but is not counted in the header's size field.
    if (data.size() % 2 != 0) out.push_back('\n');
  };
  ArNameField special{};
  // The value-initialised field holds zero bytes, while unused positions of an ar name field are
  // spaces.
  special.fill(' ');
  special[0] = '/';
  put(special, index);
  if (!table.empty()) {
    // Turns "/" into "//" in the same field, so the index must have been written before this
    // point.
    special[1] = '/';
    put(special, testing::to_bytes(table));
  }
  for (std::size_t i = 0; i < members.size(); ++i) put(fields[i], members[i].second);
  return out;
}

TEST(GnuArOracle, GnuToolsReadWhatTheCoreWrites) {
  VQ_REQUIRE_AR_ORACLES();
  Objects objs;
  ASSERT_TRUE(objs.compile(kSources));
  std::vector<std::pair<std::string, std::vector<std::uint8_t>>> members;
  for (const std::string& name : objs.names) members.emplace_back(name, *read_file(objs.dir / name));
  members.emplace_back("odd-sized.txt", testing::to_bytes("abc"));
  // A name of 15 bytes is the longest that still fits the 16-byte field with its closing slash.
  members.emplace_back("fifteen_bytes.o", testing::to_bytes("fifteen"));
  const auto bytes = write_archive(members);
  ASSERT_TRUE(write_file(objs.dir / "ours.a", bytes));

  const std::vector<std::string> listed = lines_of(run(std::string(kAr) + " t " + objs.path("ours.a")));
  ASSERT_EQ(listed.size(), members.size());
  for (std::size_t i = 0; i < members.size(); ++i) {
    EXPECT_EQ(listed[i], members[i].first);
    EXPECT_EQ(run(std::string(kAr) + " p " + objs.path("ours.a") + " " + shell_quote(listed[i])),
              text_of(members[i].second));
  }
  const auto parsed = parse_ar_archive(bytes);
  ASSERT_TRUE(parsed.has_value());
  EXPECT_TRUE(parsed->warnings.empty());
  const auto gnu = gnu_index(run(std::string(kNm) + " -s " + objs.path("ours.a")));
  // The two text members define nothing, so the count remains that of kSources.
  EXPECT_EQ(gnu.size(), 8U);
  EXPECT_EQ(our_index(*parsed, parsed->symbol_index), gnu);
}

// Plain names without the GNU "/" (the BSD short form) read the same in
// both readers.
TEST(GnuArOracle, PlainMemberNames) {
  VQ_REQUIRE_TOOL(kAr);
  ScratchFolder dir;
  // The first name ends at its space padding, the second at its slash, so the space inside the
  // second must survive.
  const std::string text = "!<arch>\n" + testing::member("plain.o", "one") + testing::member("with space.o/", "two");
  ASSERT_TRUE(write_file(dir / "bsd.a", testing::to_bytes(text)));
  const auto bytes = testing::to_bytes(text);
  const auto parsed = parse_ar_archive(bytes);
  ASSERT_TRUE(parsed.has_value());
  const std::vector<std::string> listed =
      lines_of(run(std::string(kAr) + " t " + shell_quote((dir / "bsd.a").string())));
  ASSERT_EQ(listed.size(), 2U);
  EXPECT_EQ(member_view(*parsed, parsed->members[0]).name, listed[0]);
  EXPECT_EQ(member_view(*parsed, parsed->members[1]).name, listed[1]);
}

// The corpus's GEMDOS programs share the DRI object layout. Packed into an
// archive by GNU ar, they come back whole, and the member scan finds the
// symbols that the linker core's DRI reader reads from them.
TEST(GnuArOracle, CorpusProgramsInAnArchive) {
  VQ_REQUIRE_TOOL(kAr);
  const stdfs::path root = ::vq::testing::corpus_dir();
  if (!stdfs::is_directory(root)) {
    // A missing corpus fails in CI, where a skip could go unnoticed, but merely skips elsewhere.
    if (::vq::testing::in_ci()) FAIL() << "corpus missing: " << root;
    GTEST_SKIP() << "corpus missing: " << root;
  }
  std::vector<stdfs::path> programs;
  for (const auto& entry : stdfs::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    const auto bytes = read_file(entry.path());
    // Keeps files that have a full 28-byte header and start with 0x601A, the GEMDOS program magic.
    // The size is tested before the bytes are read.
    if (bytes && bytes->size() >= 28 && (*bytes)[0] == 0x60 && (*bytes)[1] == 0x1A) programs.push_back(entry.path());
  }
  // Directory iteration has no fixed order, and member order decides which program counts as the
  // first to define a symbol.
  std::sort(programs.begin(), programs.end());
  ASSERT_EQ(programs.size(), 18U);

  ScratchFolder dir;
  std::vector<std::string> names;
  for (const stdfs::path& p : programs) {
    // Long names, unique per program, so that every member goes through "//".
    std::string name = "corpus_" + stdfs::relative(p, root).string();
    // A path such as "x/y.prg" becomes "corpus_x_y.prg", a plain file name in the scratch folder.
    // If two paths ended up with the same name, copy_file would throw instead of overwriting.
    std::replace(name.begin(), name.end(), '/', '_');
    stdfs::copy_file(p, dir / name);
    names.push_back(name);
  }
  std::string cmd = fmt::format("cd {} && {} rcS corpus.a", shell_quote(dir.path().string()), kAr);
  for (const std::string& n : names) cmd.append(" ").append(shell_quote(n));
  ASSERT_TRUE(::vq::testing::run_shell(cmd));
  const auto bytes = read_file(dir / "corpus.a");
  ASSERT_TRUE(bytes.has_value());

  const auto parsed = parse_ar_archive_indexed(*bytes);
  ASSERT_TRUE(parsed.has_value()) << parsed.error().message();
  EXPECT_TRUE(parsed->warnings.empty());
  ASSERT_EQ(parsed->members.size(), programs.size());
  std::set<std::string> first_seen;
  std::size_t with_symbols = 0;
  std::size_t checked = 0;
  for (std::size_t i = 0; i < programs.size(); ++i) {
    const ArMember m = member_view(*parsed, parsed->members[i]);
    EXPECT_EQ(m.name, names[i]);
    EXPECT_TRUE(std::ranges::equal(m.data, *read_file(programs[i]))) << names[i];

    const auto scanned = defined_symbol_names(m.data);
    // A program's relocation stream is not an object's relocation words:
    // the object reader reads the symbols of a copy whose absolute flag says
    // that none follow, and must agree with the scan.
    std::vector<std::uint8_t> as_object(m.data.begin(), m.data.end());
    // Byte 26 lies within the 28 bytes that the filter above guaranteed. The change is made in a
    // copy, so the archive's data stays as parsed.
    as_object[26] = 0xFF;
    std::vector<link::LinkDiagnostic> diagnostics;
    if (const auto object = link::read_dri_object(as_object, names[i], diagnostics)) {
      std::vector<std::string> expected;
      for (const link::ObjectSymbol& s : object->symbols) {
        // Undefined and unnamed symbols are dropped, as the scan drops them. Both sides are
        // vectors, so the order must agree too.
        if (!s.name.empty() && s.section != link::SectionIndex::undef()) expected.emplace_back(s.name);
      }
      EXPECT_EQ(scanned, expected) << names[i];
      // Counts programs with symbols that the object reader accepted, while with_symbols counts
      // them regardless. Both must come to 2, which proves that no program with symbols skipped
      // the comparison.
      checked += scanned.empty() ? 0 : 1;
    }
    with_symbols += scanned.empty() ? 0 : 1;
    for (const std::string& symbol : scanned) {
      const auto found = find_member_defining(*parsed, symbol);
      ASSERT_TRUE(found.has_value()) << symbol;
      // The first member that defines a name is the one found.
      if (first_seen.insert(symbol).second) {
        EXPECT_EQ(found->name, names[i]) << symbol;
      }
    }
  }
  EXPECT_EQ(with_symbols, 2U);
  EXPECT_EQ(checked, 2U);
}

}  // namespace
}  // namespace vq::ar
