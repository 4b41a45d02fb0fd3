// The linker against GNU ld for m68k: objects and archives made by the
// cross compiler, assembler and archiver at test time, linked by both with
// the same rules (a script that places sections in object order, then
// section order), must agree on where every symbol lies and which archive
// members are pulled.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "vq/ar/archive.hpp"
#include "vq/link/layout.hpp"
#include "vq/link/lib.hpp"
#include "vq/link/lto.hpp"
#include "vq/link/symbols.hpp"
#include "vq/objfmt/gemdos_program.hpp"
#include "vq/testing/tools.hpp"

namespace vq::link {
namespace {

using vq::testing::ScratchFolder;
using vq::testing::shell_output;
using vq::testing::shell_quote;

// Text from 0, data after it rounded to its largest alignment and at least
// to a word, bss after that at least to a long; no marker, base 0.
constexpr const char* kGemLd =
    "SECTIONS { . = 0; .text : { *(.text .text.*) } . = ALIGN(2); .data : { *(.data .data.* .rodata .rodata.*) } "
    ". = ALIGN(4); .bss : { *(.bss .bss.*) } /DISCARD/ : { *(.comment) *(.note.*) } }\n";

// Reads and writes across objects: counter and helper come from kHelperC, and the call to lib_one
// is what makes the archive search pull a member. The endless loop stands in for an exit, as
// nothing called _start.
constexpr const char* kMainC = R"(
extern int helper(int);
extern int counter;
extern int lib_one(int);
int table[3] = {1, 2, 3};
static short local_word = 5;
int bssv[5];
static char sbuf[3];
void _start(void) {
  counter = helper(table[1]) + bssv[2] + local_word + sbuf[1] + lib_one(2);
  for (;;) {}
}
)";

// counter_ptr and table_end put addresses into the data, so they need fixups there; table_end also
// carries an offset, 12 bytes past the start of another object's table. use_local has no caller in
// these sources, which the collection test relies on.
constexpr const char* kHelperC = R"(
int counter = 7;
char odd_data = 1;
const char greeting[] = "hello";
int *counter_ptr = &counter;
extern int table[];
int *table_end = &table[3];
int helper(int x) { return (x << 1) + counter + greeting[x]; }
static int unused_local(void) { return 3; }
int use_local(void) { return unused_local(); }
)";

// lib_one calls lib_two and lib_two calls nothing, so pulling the first creates the need for the
// second.
constexpr const char* kLibOneC = "extern int lib_two(int); int lib_one(int x) { return lib_two(x) + 1; }\n";
constexpr const char* kLibTwoC = "int lib_two_data = 4; int lib_two(int x) { return x + lib_two_data; }\n";
// Nothing refers to this routine: an archive search must leave it out, and section collection must
// remove it.
constexpr const char* kLibUnusedC = "int lib_unused(int x) { return x - 1; }\n";

// The assembler's own: an odd-sized text, a data word, bss with a long
// alignment, and a weak definition the C objects do not override.
constexpr const char* kExtraS = R"(
        .text
        .globl  extra
extra:  move.w  #1,%d0
        rts
        .byte   0
        .data
        .globl  extra_data
extra_data: .word 3
        .bss
        .balign 4
        .globl  extra_bss
extra_bss: .skip 6
        .weak   wfun
wfun:   .long   0
)";

// A scratch folder with the sources, objects and outputs of one test, and the commands that make
// them. Sources and objects share a base name, so compiling "main" leaves main.c and main.o in the
// folder.
struct Material {
  ScratchFolder dir;
  // Set only at the end of make_material. A failed ASSERT there returns from that function alone,
  // so the caller has to test this flag before it goes on.
  bool ok = false;

  std::filesystem::path operator/(std::string_view name) const { return dir / name; }
  // For command lines: the scratch path may hold characters the shell would split or expand.
  std::string q(std::string_view name) const { return shell_quote((dir / name).string()); }

  // Writes the source, compiles it and returns false if either step fails. With -fno-common an
  // uninitialised global such as bssv gets its place in a bss section, and -fno-merge-constants
  // keeps constants out of mergeable sections, so that no merging shifts the addresses being
  // compared.
  bool compile(std::string_view name, std::string_view source, std::string_view flags) const {
    const auto src = dir / (std::string(name) + ".c");
    if (!vq::testing::write_file(src, std::span(reinterpret_cast<const std::uint8_t*>(source.data()), source.size()))) {
      return false;
    }
    return vq::testing::run_shell(fmt::format("m68k-linux-gnu-gcc -m68000 -O1 -fno-merge-constants -fno-common {} -c {} -o {}",
                                              flags, shell_quote(src.string()), q(std::string(name) + ".o")));
  }
  // The same for assembler source; no compiler flags apply here.
  bool assemble(std::string_view name, std::string_view source) const {
    const auto src = dir / (std::string(name) + ".s");
    if (!vq::testing::write_file(src, std::span(reinterpret_cast<const std::uint8_t*>(source.data()), source.size()))) {
      return false;
    }
    return vq::testing::run_shell(
        fmt::format("m68k-linux-gnu-as -m68000 {} -o {}", shell_quote(src.string()), q(std::string(name) + ".o")));
  }
};

// Objects for one link, made with `flags`.
void make_material(Material& m, std::string_view flags) {
  // The steps run in order and the first failure ends the function with `ok` still false.
  ASSERT_TRUE(m.dir.ok());
  // The script is written next to the objects, as ld takes it by file name.
  ASSERT_TRUE(vq::testing::write_file(m / "gem.ld", std::span(reinterpret_cast<const std::uint8_t*>(kGemLd),
                                                               std::string_view(kGemLd).size())));
  ASSERT_TRUE(m.compile("main", kMainC, flags));
  ASSERT_TRUE(m.compile("helper", kHelperC, flags));
  ASSERT_TRUE(m.compile("lib_one", kLibOneC, flags));
  ASSERT_TRUE(m.compile("lib_two", kLibTwoC, flags));
  ASSERT_TRUE(m.compile("lib_unused", kLibUnusedC, flags));
  ASSERT_TRUE(m.assemble("extra", kExtraS));
  m.ok = true;
}

std::vector<std::uint8_t> bytes_of(const std::filesystem::path& p) {
  // A function that returns a value cannot use ASSERT, so a missing file is recorded as a failure
  // and an empty vector goes back to the caller.
  auto b = vq::testing::read_file(p);
  EXPECT_TRUE(b) << p;
  return b.value_or(std::vector<std::uint8_t>{});
}

// GNU ld's symbol addresses of the defined text, data and bss symbols.
std::map<std::string, std::uint32_t> nm_symbols(const std::filesystem::path& elf) {
  // Each line of nm is an address, a type letter and a name. An undefined symbol has no address,
  // so its line holds only two words and fails the three reads below.
  std::map<std::string, std::uint32_t> out;
  const auto text = shell_output("m68k-linux-gnu-nm " + shell_quote(elf.string()));
  EXPECT_TRUE(text);
  if (!text) return out;
  std::istringstream in(std::string(text->begin(), text->end()));
  std::string addr, type, name;
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    if (!(words >> addr >> type >> name) || std::string("TtDdBbWwVv").find(type[0]) == std::string::npos) continue;
    // A lower-case letter marks a local symbol, which is left out because the lookup in our global
    // table goes by name. For w and v the case does not mean local, so they are let through.
    if (std::islower(static_cast<unsigned char>(type[0])) != 0 && type != "w" && type != "v") continue;
    out[name] = static_cast<std::uint32_t>(std::stoul(addr, nullptr, 16));
  }
  return out;
}

// The members `ld -M` says it included: "lib.a(member.o)".
std::vector<std::string> ld_included_members(const std::string& map_text) {
  // The list keeps the order of the map, which is the order in which ld pulled the members; the
  // test compares that order too.
  std::vector<std::string> out;
  std::istringstream in(map_text);
  bool in_section = false;
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("Archive member included")) {
      in_section = true;
      continue;
    }
    if (!in_section) continue;
    if (line.starts_with("Memory Configuration") || line.starts_with("Discarded") || line.starts_with("Linker script"))
      break;
    const auto open = line.find('(');
    // A member line starts in the first column and ends with the closing parenthesis; indented
    // lines give the reason for the pull and are passed over. From "lib.a(lib_one.o)", 16
    // characters with the parenthesis at 5, the 9 characters from 6 on are taken.
    if (!line.empty() && line[0] != ' ' && open != std::string::npos && line.back() == ')') {
      out.push_back(line.substr(open + 1, line.size() - open - 2));
    }
  }
  return out;
}

// A linked program cut into its header, its text and data, and the
// offsets its relocation stream lists.
struct ProgramParts {
  // The image is a view into the program passed to split_program, which must outlive this struct.
  // The fixups are offsets from the start of the text, so they index the image directly.
  vq::objfmt::GemdosHeader header;
  std::span<const std::uint8_t> image;
  std::vector<std::uint32_t> fixups;
};

// Returns nothing if the header or the relocation stream does not decode, or if the sizes in the
// header point past the end of the program.
std::optional<ProgramParts> split_program(std::span<const std::uint8_t> program) {
  const auto header = vq::objfmt::decode_gemdos_header(program);
  if (!header) return std::nullopt;
  // Widened before the addition, so that two large 32-bit sizes cannot wrap to a small sum.
  const std::size_t image_size = std::size_t{header->text_size} + header->data_size;
  // The file holds a 28-byte header, the text, the data, the symbol table and then the relocation
  // stream.
  const std::size_t stream_at = 28 + image_size + header->symbol_size;
  // This bound covers both cuts below: the image ends no later than the stream begins, and subspan
  // itself does not check its offset.
  if (stream_at > program.size()) return std::nullopt;
  const auto stream = vq::objfmt::decode_relocation_stream(program.subspan(stream_at));
  if (!stream) return std::nullopt;
  return ProgramParts{*header, program.subspan(28, image_size), stream->offsets};
}

// Our stages up to the layout, as a link runs them.
struct Resolved {
  // The objects given come first and pulled members follow them. Definitions in the table name an
  // object by its position here, so the order must not change once symbols are added.
  std::vector<LinkObject> objects;
  GlobalSymbolTable table;
  LinkLayout layout;
  std::vector<LinkDiagnostic> diags;
};

// Runs the stages one by one, so that a test can look at the symbol table and the placement, which
// a finished program no longer shows. It fills a struct of the caller because ASSERT needs a void
// function.
void resolve(const std::vector<std::pair<std::string, std::vector<std::uint8_t>>>& objects,
             const std::vector<std::pair<std::string, std::vector<std::uint8_t>>>& archives, Resolved& r) {
  for (const auto& [name, bytes] : objects) {
    auto o = read_link_object(bytes, name, r.diags);
    ASSERT_TRUE(o) << name;
    r.objects.push_back(std::move(*o));
  }
  // The number given to each object is its index in r.objects, the same number the layout and the
  // placement index use.
  for (std::size_t i = 0; i < r.objects.size(); ++i) {
    add_object_symbols(r.table, r.objects[i], static_cast<std::uint32_t>(i), r.diags);
  }
  // The open names are worked out once all objects are in: a name used by the first object may be
  // defined by the last, and must not pull an archive member.
  recompute_undefined(r.table);
  // Each archive is searched once, in the order given, and its members join r.objects.
  for (const auto& [name, bytes] : archives) {
    auto parsed = vq::ar::parse_ar_archive_indexed(bytes);
    ASSERT_TRUE(parsed) << name;
    search_archive(r.table, *parsed, r.objects, r.diags);
  }
  define_reserved_symbols(r.table, false);
  report_undefined_symbols(r.table, false, referenced_names(r.objects, {}), r.diags);
  // The default options have to match the linker script: no marker, base 0, and bss aligned to at
  // least a long.
  LinkOptions o;
  r.layout = layout_sections(r.objects, nullptr, layout_options_for(o, entry_section_of(r.table, o)), {});
}

// The parameter is a set of extra compiler flags, so each test runs on the same sources cut into
// sections in different ways.
class LinkOracle : public ::testing::TestWithParam<const char*> {};

TEST_P(LinkOracle, SymbolAddressesAndPulledMembersAgreeWithGnuLd) {
  for (const char* tool : {"m68k-linux-gnu-gcc", "m68k-linux-gnu-as", "m68k-linux-gnu-ld", "m68k-linux-gnu-ar",
                           "m68k-linux-gnu-nm"}) {
    VQ_REQUIRE_TOOL(tool);
  }
  Material m;
  make_material(m, GetParam());
  ASSERT_TRUE(m.ok);
  // GNU ld links the indexed archive; the same members without an index
  // ("rcS", which ld refuses) must pull the same members through the
  // reader's own scan.
  for (const char* ar_flags : {"rcs", "rcS"}) {
    // lib_one is stored last although it is needed first; the routine it calls lies before it in
    // the archive.
    ASSERT_TRUE(vq::testing::run_shell(fmt::format("m68k-linux-gnu-ar {} {} {} {} {}", ar_flags,
                                                   m.q(std::string(ar_flags) + ".a"), m.q("lib_unused.o"),
                                                   m.q("lib_two.o"), m.q("lib_one.o"))));
  }
  // -M prints the map to standard output, where it is captured for the list of pulled members; the
  // linked file itself goes to out.elf.
  const auto map = shell_output(fmt::format("m68k-linux-gnu-ld -q -T {} -e _start -M -o {} {} {} {} {}", m.q("gem.ld"),
                                            m.q("out.elf"), m.q("main.o"), m.q("helper.o"), m.q("extra.o"),
                                            m.q("rcs.a")));
  ASSERT_TRUE(map) << "GNU ld refused the link";
  const auto ld_members = ld_included_members(std::string(map->begin(), map->end()));
  // lib_one in the first pass, lib_two, which lies before it, in the second.
  EXPECT_EQ(ld_members, (std::vector<std::string>{"lib_one.o", "lib_two.o"}));
  const auto nm = nm_symbols(m / "out.elf");
  // Both archives are held against the one result of ld, since an archive's index may speed up the
  // search but not change what it finds.
  for (const char* ar_flags : {"rcs", "rcS"}) {
    SCOPED_TRACE(ar_flags);
    Resolved r;
    // The objects stand in the same order as on ld's command line. Sections are placed in object
    // order, so another order would move every address behind the first difference.
    resolve({{"main.o", bytes_of(m / "main.o")}, {"helper.o", bytes_of(m / "helper.o")},
             {"extra.o", bytes_of(m / "extra.o")}},
            {{"lib.a", bytes_of(m / (std::string(ar_flags) + ".a"))}}, r);
    EXPECT_FALSE(has_link_errors(r.diags));

    std::vector<std::string> pulled;
    // The first three objects are the ones named above; whatever follows came out of the archive.
    for (std::size_t i = 3; i < r.objects.size(); ++i) pulled.push_back(r.objects[i].name);
    EXPECT_EQ(pulled, ld_members);

    // Built once from the finished layout, for finding the place of a definition's section by
    // object and section number.
    const auto index = build_placement_index(r.layout.placed, r.objects.size());
    ASSERT_TRUE(index);
    std::size_t compared = 0;
    for (const auto& [name, address] : nm) {
      const auto def = lookup_symbol(r.table, name);
      if (!def) continue;  // linker-script names of ld's own
      // Both images start at 0, so the addresses compare without an adjustment.
      EXPECT_EQ(symbol_address(*def, r.layout, *index).first, address) << name;
      ++compared;
    }
    // Names we do not know are skipped above, so a table that had lost its symbols would compare
    // nothing and pass. This floor prevents that.
    EXPECT_GE(compared, 12u);
  }
}

// The empty string gives the usual sections, the other flags one section per function and datum,
// which brings the script's .text.* and .data.* patterns into play.
INSTANTIATE_TEST_SUITE_P(Gcc, LinkOracle, ::testing::Values("", "-ffunction-sections -fdata-sections"));

// An archive is searched where it stands in the input list: a need that arises in a later archive
// does not reopen an earlier one. GNU ld must refuse the same link.
TEST(LinkArchives, EarlierArchivesAreNotSearchedAgain) {
  for (const char* tool : {"m68k-linux-gnu-gcc", "m68k-linux-gnu-ar", "m68k-linux-gnu-ld"}) VQ_REQUIRE_TOOL(tool);
  Material m;
  make_material(m, "");
  ASSERT_TRUE(m.ok);
  // lib_one (second archive) needs lib_two, which only the first archive holds.
  ASSERT_TRUE(vq::testing::run_shell(fmt::format("m68k-linux-gnu-ar rcs {} {}", m.q("first.a"), m.q("lib_two.o"))));
  ASSERT_TRUE(vq::testing::run_shell(fmt::format("m68k-linux-gnu-ar rcs {} {}", m.q("second.a"), m.q("lib_one.o"))));
  // When first.a is searched nobody needs lib_two yet, so nothing is pulled from it. lib_one then
  // comes from second.a and leaves lib_two open.
  EXPECT_FALSE(vq::testing::run_shell(fmt::format("m68k-linux-gnu-ld -q -T {} -e _start -o {} {} {} {} {}",
                                                  m.q("gem.ld"), m.q("out.elf"), m.q("main.o"), m.q("helper.o"),
                                                  m.q("first.a"), m.q("second.a"))));
  const auto main_o = bytes_of(m / "main.o"), helper_o = bytes_of(m / "helper.o");
  const auto first = bytes_of(m / "first.a"), second = bytes_of(m / "second.a");
  const std::vector<LinkInput> inputs{
      {"main.o", main_o, false}, {"helper.o", helper_o, false}, {"first.a", first, true}, {"second.a", second, true}};
  const auto result = link_objects(inputs, LinkOptions{});
  ASSERT_FALSE(result);
  std::vector<std::string> texts;
  for (const auto& d : result.error()) texts.push_back(format_link_diagnostic(d));
  // lib_one itself must have been found, as it would otherwise be listed here too.
  EXPECT_EQ(texts, (std::vector<std::string>{"vq-link: error: undefined symbol 'lib_two'"}));
}

// The image offsets GNU ld kept relocations for: every R_68K_32 of the
// "-q" output whose symbol is not absolute.
std::vector<std::uint32_t> ld_fixups(const std::filesystem::path& elf) {
  // Reads two listings: the symbols first, to learn which names are absolute, then the
  // relocations. With the image based at 0, the offset of a relocation is also its offset in the
  // image.
  std::vector<std::uint32_t> out;
  const auto symbols = shell_output("m68k-linux-gnu-readelf -s -W " + shell_quote(elf.string()));
  const auto relocs = shell_output("m68k-linux-gnu-readelf -r -W " + shell_quote(elf.string()));
  EXPECT_TRUE(symbols && relocs);
  if (!symbols || !relocs) return out;
  std::set<std::string> absolute;
  std::istringstream syms(std::string(symbols->begin(), symbols->end()));
  for (std::string line; std::getline(syms, line);) {
    std::istringstream w(line);
    std::string num, value, size, type, bind, vis, ndx, name;
    // The eight columns of a symbol line; a line with fewer words, such as a symbol without a
    // name, fails the reads and is passed over.
    if (w >> num >> value >> size >> type >> bind >> vis >> ndx >> name && ndx == "ABS") absolute.insert(name);
  }
  std::istringstream rel(std::string(relocs->begin(), relocs->end()));
  for (std::string line; std::getline(rel, line);) {
    std::istringstream w(line);
    std::string offset, info, type, value, name;
    // Only a 32-bit absolute field changes with the load address. A PC-relative one spans two
    // places that move together and needs no fixup.
    if (!(w >> offset >> info >> type) || type != "R_68K_32") continue;
    w >> value >> name;
    // An absolute symbol keeps its value wherever the program is loaded, so a field that refers to
    // it must not be adjusted.
    if (!absolute.contains(name)) out.push_back(static_cast<std::uint32_t>(std::stoul(offset, nullptr, 16)));
  }
  // readelf lists the relocations section by section, while a program's stream runs in ascending
  // order.
  std::ranges::sort(out);
  return out;
}

std::uint32_t ld_bss_size(const std::filesystem::path& elf) {
  const auto text = shell_output("m68k-linux-gnu-readelf -S -W " + shell_quote(elf.string()));
  EXPECT_TRUE(text);
  if (!text) return 0;
  std::istringstream in(std::string(text->begin(), text->end()));
  for (std::string line; std::getline(in, line);) {
    // The blanks on both sides keep names that merely contain .bss, such as a relocation
    // section's, from matching. The 6 characters matched are skipped, which leaves the type, the
    // address, the file offset and the size.
    const auto at = line.find(" .bss ");
    if (at == std::string::npos) continue;
    std::istringstream w(line.substr(at + 6));
    std::string type, addr, off, size;
    w >> type >> addr >> off >> size;
    return static_cast<std::uint32_t>(std::stoul(size, nullptr, 16));
  }
  // An output without a bss section has a bss of size zero.
  return 0;
}

// Compares the finished program with what ld makes of the same inputs: the bytes of text and data,
// the places to relocate and the size of the bss.
TEST_P(LinkOracle, ProgramsAgreeWithGnuLd) {
  for (const char* tool : {"m68k-linux-gnu-gcc", "m68k-linux-gnu-as", "m68k-linux-gnu-ld", "m68k-linux-gnu-ar",
                           "m68k-linux-gnu-objcopy", "m68k-linux-gnu-readelf"}) {
    VQ_REQUIRE_TOOL(tool);
  }
  Material m;
  make_material(m, GetParam());
  ASSERT_TRUE(m.ok);
  ASSERT_TRUE(vq::testing::run_shell(fmt::format("m68k-linux-gnu-ar rcs {} {} {} {}", m.q("lib.a"), m.q("lib_unused.o"),
                                                 m.q("lib_two.o"), m.q("lib_one.o"))));
  struct Link {
    const char* what;
    std::vector<const char*> objects;
    bool with_archive;
  };
  // The second link names the library members as objects and swaps helper and extra, so that other
  // neighbours and paddings meet. The last has a single assembler object and no address to
  // relocate.
  const Link links[] = {
      {"gcc and gas objects with an archive", {"main.o", "helper.o", "extra.o"}, true},
      {"the same objects, the archive's members named", {"main.o", "extra.o", "helper.o", "lib_one.o", "lib_two.o"},
       false},
      {"gas alone", {"extra.o"}, false},
  };
  for (const auto& link : links) {
    SCOPED_TRACE(link.what);
    std::string names;
    std::vector<std::vector<std::uint8_t>> bytes;
    std::vector<LinkInput> inputs;
    for (const char* o : link.objects) {
      names += " " + m.q(o);
      bytes.push_back(bytes_of(m / o));
    }
    if (link.with_archive) {
      names += " " + m.q("lib.a");
      bytes.push_back(bytes_of(m / "lib.a"));
    }
    // The inputs are built only when `bytes` is complete, so that nothing in them can refer to an
    // element a later push_back would have moved.
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      // The archive, if there is one, was pushed last, right behind the named objects; without one
      // this index is not reached.
      const bool archive = i == link.objects.size();
      inputs.push_back({archive ? "lib.a" : link.objects[i], bytes[i], archive});
    }
    // `names` starts with a blank, which is why no blank stands between the last two fields of the
    // format.
    ASSERT_TRUE(vq::testing::run_shell(
        fmt::format("m68k-linux-gnu-ld -q -T {} -e _start -o {}{}", m.q("gem.ld"), m.q("out.elf"), names)));
    // The raw binary runs from the lowest loaded address, here 0, so its first byte matches the
    // byte behind our header.
    ASSERT_TRUE(vq::testing::run_shell(
        fmt::format("m68k-linux-gnu-objcopy -O binary {} {}", m.q("out.elf"), m.q("out.bin"))));
    const auto ld_image = bytes_of(m / "out.bin");

    LinkOptions options;
    options.symbol_table = 3;
    const auto result = link_objects(inputs, options);
    ASSERT_TRUE(result) << format_link_diagnostic(result.error().front());
    EXPECT_TRUE(result->warnings.empty());
    const auto& program = result->output.image;
    const auto parts = split_program(program);
    ASSERT_TRUE(parts);
    const vq::objfmt::GemdosHeader* header = &parts->header;
    ASSERT_TRUE(result->output.program_layout && result->output.program_layout->valid);
    EXPECT_EQ(result->output.program_layout->total_size, program.size());
    const std::size_t image_size = std::size_t{header->text_size} + header->data_size;
    // Checked before the slice below, which would otherwise read past the end of the program.
    ASSERT_LE(28 + image_size, program.size());
    // ld's binary stops at the end of the data; our data region runs on to
    // the bss start with zeros.
    ASSERT_LE(ld_image.size(), image_size);
    const std::vector<std::uint8_t> ours(program.begin() + 28, program.begin() + 28 + static_cast<std::ptrdiff_t>(image_size));
    EXPECT_EQ(std::vector<std::uint8_t>(ours.begin(), ours.begin() + static_cast<std::ptrdiff_t>(ld_image.size())), ld_image);
    // The bytes ld does not write must be zero, or the padding would carry stray content.
    EXPECT_TRUE(std::all_of(ours.begin() + static_cast<std::ptrdiff_t>(ld_image.size()), ours.end(),
                            [](std::uint8_t b) { return b == 0; }));
    const auto expected_fixups = ld_fixups(m / "out.elf");
    // The image bytes alone would not show a missing fixup: a pointer holds the same value before
    // loading whether or not it is listed.
    EXPECT_EQ(parts->fixups, expected_fixups);
    EXPECT_EQ(header->bss_size, ld_bss_size(m / "out.elf"));
    // extra.o refers to no address, so its list is empty on both sides. The larger links must have
    // fixups, or the comparison above would prove nothing.
    if (link.objects.size() > 1) {
      EXPECT_GE(expected_fixups.size(), 5u);
    }
  }
}

// The symbol names GNU ld keeps with --gc-sections: every defined text,
// data and bss symbol, local or global.
std::set<std::string> nm_names(const std::filesystem::path& elf) {
  // Unlike nm_symbols this keeps local names as well, since collection removes static functions
  // too, and it drops the addresses.
  std::set<std::string> out;
  const auto text = shell_output("m68k-linux-gnu-nm " + shell_quote(elf.string()));
  EXPECT_TRUE(text);
  if (!text) return out;
  std::istringstream in(std::string(text->begin(), text->end()));
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::string addr, type, name;
    if (words >> addr >> type >> name && std::string("TtDdBbRrWV").find(type[0]) != std::string::npos) {
      out.insert(name);
    }
  }
  return out;
}

// Compares the survivors of section collection by name: a symbol counts as kept when the section
// that defines it is kept.
TEST(LinkOracleGc, KeepsWhatGnuLdKeeps) {
  for (const char* tool : {"m68k-linux-gnu-gcc", "m68k-linux-gnu-as", "m68k-linux-gnu-ld", "m68k-linux-gnu-nm"}) {
    VQ_REQUIRE_TOOL(tool);
  }
  Material m;
  // With one section per function and datum, each can be removed by itself; in a shared section
  // one live function would hold all the others.
  make_material(m, "-ffunction-sections -fdata-sections");
  ASSERT_TRUE(m.ok);
  // lib_unused is named as an object here, not offered in an archive, so it takes part in the link
  // and only collection can remove it.
  const char* names[] = {"main.o", "helper.o", "extra.o", "lib_one.o", "lib_two.o", "lib_unused.o"};
  std::string args;
  for (const char* n : names) args += " " + m.q(n);
  ASSERT_TRUE(vq::testing::run_shell(fmt::format("m68k-linux-gnu-ld -q --gc-sections -T {} -e _start -o {}{}",
                                                 m.q("gem.ld"), m.q("gc.elf"), args)));
  const std::set<std::string> kept_by_ld = nm_names(m / "gc.elf");

  std::vector<LinkDiagnostic> diags;
  std::vector<LinkObject> objects;
  for (const char* n : names) {
    auto o = read_link_object(bytes_of(m / n), n, diags);
    ASSERT_TRUE(o) << n;
    objects.push_back(std::move(*o));
  }
  GlobalSymbolTable table;
  // As in a full link, an object's number is its position in the list; the removed sections are
  // looked up by that number below.
  for (std::size_t i = 0; i < objects.size(); ++i) add_object_symbols(table, objects[i], static_cast<std::uint32_t>(i), diags);
  recompute_undefined(table);
  // The live sections are found first, by following references through the objects; what remains
  // is returned as pairs of object and section number.
  const RemovedSections removed =
      collect_removed_sections(objects, collect_live_sections(objects, table, std::nullopt, false), 1);
  std::set<std::string> kept;
  for (std::size_t i = 0; i < objects.size(); ++i) {
    for (const ObjectSymbol& s : objects[i].symbols) {
      // Undefined and absolute symbols lie in no section, so collection cannot remove them and
      // they have no part in the comparison.
      if (s.name.empty() || s.section.tag != SectionIndex::Tag::Idx) continue;
      if (!removed.contains({static_cast<std::uint32_t>(i), s.section.index})) kept.insert(std::string(s.name));
    }
  }
  EXPECT_EQ(kept, kept_by_ld);
  // Something went: the unused library routine and the static helper.
  EXPECT_FALSE(kept.contains("lib_unused"));
  EXPECT_FALSE(kept.contains("use_local"));
  // Reached only through a chain: _start calls lib_one, that calls lib_two, and lib_two reads this
  // datum.
  EXPECT_TRUE(kept.contains("lib_two_data"));
}

// A static datum behind a global in one data section, reached from live
// code only through the section's own symbol plus an offset: split at the
// global, the piece that holds it must stay, at the address the code uses.
TEST(LinkDeadCode, StaticBehindAGlobalStaysWhereTheCodeLooks) {
  VQ_REQUIRE_TOOL("m68k-linux-gnu-gcc");
  Material m;
  ASSERT_TRUE(m.dir.ok());
  // No section flags here: all data share one section and all code another, so that only splitting
  // inside a section can drop anything.
  ASSERT_TRUE(m.compile("statics", R"(
static int first = 0x11111111;
int unused_global = 0x22222222;
static int behind = 0x33333333;
int unused_code(void) { return unused_global; }
int *_start(void) { first++; return &behind; }
)", ""));
  const auto object = bytes_of(m / "statics.o");
  const std::vector<LinkInput> inputs{{"statics.o", object, false}};
  LinkOptions options;
  options.symbol_table = 3;
  // dead_code and gc_sections are on together: the sections are cut into pieces, and the pieces
  // that nothing reaches go.
  options.dead_code = true;
  options.gc_sections = 1;
  const auto linked = link_objects(inputs, options);
  ASSERT_TRUE(linked) << format_link_diagnostic(linked.error().front());
  const auto& program = linked->output.image;
  const auto parts = split_program(program);
  ASSERT_TRUE(parts);
  const vq::objfmt::GemdosHeader* header = &parts->header;
  const std::span<const std::uint8_t> image = parts->image;
  // Every pointer the code holds leads to the datum it meant.
  std::set<std::uint32_t> targets;
  // Each fixup marks a long that holds an address. The address is an offset into the same image,
  // so the datum it leads to can be read back without running the program.
  for (const std::uint32_t at : parts->fixups) {
    ASSERT_LE(at + 4u, image.size());
    const std::uint32_t target = (std::uint32_t{image[at]} << 24) | (std::uint32_t{image[at + 1]} << 16) |
                                 (std::uint32_t{image[at + 2]} << 8) | image[at + 3];
    // A pointer that was not moved along with its datum might lead past the end of the image, so
    // the target is checked before it is read.
    ASSERT_LE(target + 4u, image.size()) << at;
    targets.insert((std::uint32_t{image[target]} << 24) | (std::uint32_t{image[target + 1]} << 16) |
                   (std::uint32_t{image[target + 2]} << 8) | image[target + 3]);
  }
  // The values of first and behind and no other: 0x22222222 would mean that the reference from
  // unused_code is still in the program.
  EXPECT_EQ(targets, (std::set<std::uint32_t>{0x11111111, 0x33333333}));
  // The unused function went with its piece.
  std::vector<LinkDiagnostic> diags;
  // The object is read again without a link, to learn how large its text was before the unused
  // function went.
  const auto read = read_link_object(object, "statics.o", diags);
  ASSERT_TRUE(read);
  EXPECT_LT(header->text_size, read->sections[0].size);
}

// Reads a big-endian long. Each byte is widened before the shift, as a byte of 0x80 or more
// shifted by 24 would not fit a signed int. The bounds are not checked: `at` + 4 must lie within
// the span.
std::uint32_t be32(std::span<const std::uint8_t> b, std::size_t at) {
  return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) | (std::uint32_t{b[at + 2]} << 8) | b[at + 3];
}

// Constructors and destructors named by convention, listed by the link and
// found by the program through the list labels; with collection, nothing
// calls them and they stay.
TEST(LinkConstructors, ListsReachTheFunctions) {
  VQ_REQUIRE_TOOL("m68k-linux-gnu-as");
  Material m;
  ASSERT_TRUE(m.dir.ok());
  ASSERT_TRUE(m.assemble("start", R"(
        .text
        .globl  _start
_start: move.l  #___CTOR_LIST__,%a0
        move.l  #___DTOR_LIST__,%a1
        rts
)"));
  // The constructor numbered 20 stands before the one numbered 3. Both the source order and a
  // comparison of the names as text would put 20 first, so only ordering by the number gives the
  // expected list.
  ASSERT_TRUE(m.assemble("ctors", R"(
        .section .text.a,"ax"
        .globl  __INIT_20_late
__INIT_20_late: move.w #20,%d0
        rts
        .section .text.b,"ax"
        .globl  __INIT_3_early
__INIT_3_early: move.w #3,%d0
        rts
        .section .text.c,"ax"
        .globl  __EXIT_1_end
__EXIT_1_end: move.w #1,%d0
        rts
        .section .text.d,"ax"
        .globl  unused
unused: rts
)"));
  const auto start = bytes_of(m / "start.o"), ctors = bytes_of(m / "ctors.o");
  const std::vector<LinkInput> inputs{{"start.o", start, false}, {"ctors.o", ctors, false}};
  // Collection must make no difference to the lists: no code calls the listed functions, and only
  // the list entries refer to them.
  for (const std::uint8_t gc : {std::uint8_t{0}, std::uint8_t{1}}) {
    SCOPED_TRACE(gc);
    LinkOptions options;
    options.symbol_table = 3;
    options.constructor_lists = true;
    options.gc_sections = gc;
    const auto linked = link_objects(inputs, options);
    ASSERT_TRUE(linked) << format_link_diagnostic(linked.error().front());
    const auto& program = linked->output.image;
    const auto parts = split_program(program);
    ASSERT_TRUE(parts);
    const vq::objfmt::GemdosHeader* header = &parts->header;
    const auto image = parts->image;
    // _start: 207C <ctor list> 227C <dtor list> 4E75; each function: 303C nnnn 4E75.
    const std::uint32_t ctor_list = be32(image, 2), dtor_list = be32(image, 8);
    // The constructor list is two pointers and a closing zero, 12 bytes, and the destructor list
    // follows directly.
    EXPECT_EQ(dtor_list, ctor_list + 12);
    // Takes the first long of a function apart: the upper word must be the opcode, and the lower
    // word is the number the function loads, which tells which one it is.
    auto number_at = [&](std::uint32_t function) {
      EXPECT_EQ(be32(image, function) >> 16, 0x303Cu);
      return be32(image, function) & 0xFFFF;
    };
    EXPECT_EQ(number_at(be32(image, ctor_list)), 3u);
    EXPECT_EQ(number_at(be32(image, ctor_list + 4)), 20u);
    // The zero behind the last pointer ends the list for a program that walks it.
    EXPECT_EQ(be32(image, ctor_list + 8), 0u);
    EXPECT_EQ(number_at(be32(image, dtor_list)), 1u);
    EXPECT_EQ(be32(image, dtor_list + 4), 0u);
    // 14 bytes of start, 6 per listed function and "unused" (2) only
    // without collection; the text runs on to the lists' long alignment.
    EXPECT_EQ(header->text_size, gc == 0 ? 36u : 32u);
  }
}

// Small data: the base lands inside a placed section, in reach of every
// small-data byte, and moves with the program; a window too wide fails.
TEST(LinkSmallData, BaseIsSectionRelative) {
  VQ_REQUIRE_TOOL("m68k-linux-gnu-as");
  Material m;
  ASSERT_TRUE(m.dir.ok());
  // The gap widens .sdata without touching anything else, so one source gives both a window that
  // fits and one that does not.
  const auto source = [](unsigned gap) {
    return fmt::format(R"(
        .text
        .globl  _start
_start: lea     __sda_base,%a4
        move.w  #1,%d0
        rts
        .data
        .long   0
        .section .sdata,"aw"
small:  .word   5
        .skip   {}
        .section .sbss,"aw",@nobits
        .skip   8
        .bss
        .skip   4
)",
                       gap);
  };
  ASSERT_TRUE(m.assemble("narrow", source(100)));
  ASSERT_TRUE(m.assemble("wide", source(70000)));
  LinkOptions options;
  options.symbol_table = 3;
  options.small_data = true;
  const auto narrow = bytes_of(m / "narrow.o");
  const std::vector<LinkInput> inputs{{"narrow.o", narrow, false}};
  const auto linked = link_objects(inputs, options);
  ASSERT_TRUE(linked) << format_link_diagnostic(linked.error().front());
  const auto& program = linked->output.image;
  const auto parts = split_program(program);
  ASSERT_TRUE(parts);
  // The lea's address (at 2) is rebased: relative to a section, not absolute.
  EXPECT_EQ(parts->fixups, (std::vector<std::uint32_t>{2}));
  // The operand of the lea is the base itself, as an offset into the image.
  const std::uint32_t base = be32(parts->image, 2);
  // Text 10 bytes (data from 10, rounded to 12 for the long), .data 4,
  // .sdata 102 from 16; .sbss 8 from the bss start 120.
  const std::uint32_t window_start = 16, window_end = 128;
  EXPECT_EQ(base % 2, 0u);
  // The base lies in the middle of the window: 16 + (128 - 16) / 2 = 72.
  EXPECT_EQ(base, window_start + (window_end - window_start) / 2);
  // Written as a sum on the right: with these unsigned values, base - 32768 would wrap for a base
  // of 72.
  EXPECT_LE(base, window_start + 32768);
  EXPECT_GE(base + 32767, window_end);

  // Here .sdata has 70002 bytes from 16 and ends at 70018; the bss starts at 70020 and the 8 bytes
  // of .sbss end at 70028, which is 0x1118c. The window of 70012 bytes is more than a signed
  // 16-bit displacement can cover.
  const auto wide = bytes_of(m / "wide.o");
  const auto failed = link_objects(std::vector<LinkInput>{{"wide.o", wide, false}}, options);
  ASSERT_FALSE(failed);
  ASSERT_EQ(failed.error().size(), 1u);
  EXPECT_TRUE(format_link_diagnostic(failed.error()[0])
                  .starts_with("link: error: small-data window 0x10..0x1118c (70012 bytes) is wider than a (d16,An) "
                               "displacement can span (-32768..+32767)"))
      << format_link_diagnostic(failed.error()[0]);
}

// Strings as gcc leaves them, in mergeable sections of entry size 1 and 4:
// after merging, every pointer still reads its own string.
TEST(LinkStrings, EveryPointerReadsItsString) {
  VQ_REQUIRE_TOOL("m68k-linux-gnu-gcc");
  Material m;
  ASSERT_TRUE(m.dir.ok());
  // Not Material::compile, whose -fno-merge-constants would keep the strings out of the mergeable
  // sections this test is about.
  const auto compile = [&](std::string_view name, std::string_view source) {
    const auto src = m / (std::string(name) + ".c");
    ASSERT_TRUE(vq::testing::write_file(src, std::span(reinterpret_cast<const std::uint8_t*>(source.data()), source.size())));
    ASSERT_TRUE(vq::testing::run_shell(fmt::format("m68k-linux-gnu-gcc -m68000 -O1 -fno-common -c {} -o {}",
                                                   shell_quote(src.string()), m.q(std::string(name) + ".o"))));
  };
  // "world" is the tail of "hello world" and L"de" the tail of L"wide", so each can share the
  // longer string's bytes, terminator included.
  compile("s1", R"(struct t { const char *n[3]; const int *w[2]; };
struct t tab1 = {{"hello world", "world", "shared"}, {(const int *)L"wide", (const int *)L"de"}};
void _start(void) { for (;;) {} })");
  // "hello" begins another string but does not end one, so it needs a copy of its own with its own
  // terminator.
  compile("s2", R"(struct t { const char *n[3]; const int *w[2]; };
struct t tab2 = {{"shared", "hello", "world"}, {(const int *)L"wide", (const int *)L"other"}};)");
  const auto s1 = bytes_of(m / "s1.o"), s2 = bytes_of(m / "s2.o");
  std::vector<LinkDiagnostic> diags;
  const auto read = read_link_object(s1, "s1.o", diags);
  ASSERT_TRUE(read);
  // The two flag bits are ELF's marks for mergeable and for string sections. Without a section of
  // 4-byte entries the wide half of the test would check nothing, so the test stops here.
  ASSERT_TRUE(std::ranges::any_of(read->sections, [](const LinkSection& s) { return (s.flags & 0x30) == 0x30 && s.entsize == 4; }))
      << "gcc gave no wide string section";
  LinkOptions options;
  options.symbol_table = 3;
  const auto linked = link_objects(std::vector<LinkInput>{{"s1.o", s1, false}, {"s2.o", s2, false}}, options);
  ASSERT_TRUE(linked) << format_link_diagnostic(linked.error().front());
  const auto& program = linked->output.image;
  const auto parts = split_program(program);
  ASSERT_TRUE(parts);
  const vq::objfmt::GemdosHeader* header = &parts->header;
  const auto image = parts->image;
  const std::uint32_t data = header->text_size;
  // Follows the pointer stored at `at` and reads up to the zero byte. The bound on p ends the loop
  // for a pointer that leads out of the image.
  auto narrow = [&](std::uint32_t at) {
    std::string out;
    for (std::uint32_t p = be32(image, at); p < image.size() && image[p] != 0; ++p) out.push_back(static_cast<char>(image[p]));
    return out;
  };
  // The same for 4-byte characters; the texts are plain ASCII, so cutting each one down to a char
  // loses nothing.
  auto wide = [&](std::uint32_t at) {
    std::string out;
    for (std::uint32_t p = be32(image, at); p + 4 <= image.size() && be32(image, p) != 0; p += 4) {
      out.push_back(static_cast<char>(be32(image, p)));
    }
    return out;
  };
  const char* expected[2][5] = {{"hello world", "world", "shared", "wide", "de"},
                                {"shared", "hello", "world", "wide", "other"}};
  // The two tables are the rebased longs of the data, in object order.
  std::vector<std::uint32_t> pointers;
  // The fixups come in ascending order, and those from the data start on are the entries of the
  // tables.
  for (const std::uint32_t at : parts->fixups) {
    if (at >= data) pointers.push_back(at);
  }
  // Two tables of three narrow and two wide pointers each; the loops below index this list as 5 *
  // t + k.
  ASSERT_EQ(pointers.size(), 10u);
  EXPECT_EQ(pointers[0], data);
  // Entry k of table t is pointers[5 * t + k]: the wide "other" of the second table, for example,
  // is pointers[9].
  for (std::uint32_t t = 0; t < 2; ++t) {
    for (std::uint32_t k = 0; k < 3; ++k) EXPECT_EQ(narrow(pointers[5 * t + k]), expected[t][k]) << t << " " << k;
    for (std::uint32_t k = 3; k < 5; ++k) EXPECT_EQ(wide(pointers[5 * t + k]), expected[t][k]) << t << " " << k;
  }
  // Each text once: "world" and "de" share the tails of longer strings.
  const std::string all(image.begin(), image.end());
  for (const std::string text : {"hello world", "shared", "hello"}) {
    // The first and the last match agree only if there is a single copy. The terminator is part of
    // the search, or "hello" would also match the start of "hello world".
    EXPECT_EQ(all.find(text + '\0'), all.rfind(text + '\0')) << text;
  }
  // The first "world" with its terminator must be the one 6 bytes into "hello world", so no
  // separate copy lies before it.
  EXPECT_EQ(all.find(std::string("world") + '\0'), all.find("hello world") + 6);
}

// Short forms relaxed by the linker give the program GNU ld links from the
// long forms written out: `bra.s`, `bsr.w` and `lea (d16,PC)` to other
// sections against `bra.w`, `jsr` and `lea` absolute.
TEST(LinkRelax, ShortFormsBecomeTheLongFormsGnuLdLinks) {
  for (const char* tool : {"m68k-linux-gnu-as", "m68k-linux-gnu-ld", "m68k-linux-gnu-objcopy", "m68k-linux-gnu-readelf"}) {
    VQ_REQUIRE_TOOL(tool);
  }
  Material m;
  ASSERT_TRUE(m.dir.ok());
  ASSERT_TRUE(vq::testing::write_file(m / "gem.ld", std::span(reinterpret_cast<const std::uint8_t*>(kGemLd),
                                                               std::string_view(kGemLd).size())));
  // The gap lies between x and y: the short branch to x still reaches.
  const auto source = [](const char* branch, const char* call, const char* lea, unsigned gap) {
    return fmt::format(R"(
        .text
        .globl  _start
_start: {0}
        {1}
        {2}
        move.l  #here,%d1
here:   {1}
        rts
        .section .text.far,"ax"
        .globl  x
x:      nop
        .skip   {3}
        .globl  y
y:      rts
        .data
        .long   here
        .skip   {3}
        .globl  z
z:      .long   1
)",
                       branch, call, lea, gap);
  };
  // `long_branch` is the form in which the expected program writes the branch to x. The call and
  // the lea have their long form in both cases, because y and z are out of reach or everything is
  // lengthened.
  struct Case {
    const char* what;
    unsigned gap;
    bool relax_all;
    const char* long_branch;
    LinkRelaxStats stats;
  };
  // Each long form is 2 bytes longer than its short one. The first case lengthens the branch, both
  // calls and the lea, 8 bytes in all; the second leaves the branch alone and adds 6. The gap of
  // 40000 is more than a 16-bit displacement reaches.
  for (const Case& c : {Case{"every candidate lengthened", 0, true, "bra.w   x", {1, 1, 3, 3}},
                        Case{"only what does not reach", 40000, false, "bra.s   x", {1, 1, 3, 2}}}) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(m.assemble("short", source("bra.s   x", "bsr.w   y", "lea     z(%pc),%a0", c.gap)));
    ASSERT_TRUE(m.assemble("long", source(c.long_branch, "jsr     y", "lea     z,%a0", c.gap)));
    // ld gets the long forms written out and so has nothing to lengthen; its output is the
    // reference for the bytes as well as for the fixups.
    ASSERT_TRUE(vq::testing::run_shell(fmt::format("m68k-linux-gnu-ld -q -T {} -e _start -o {} {}", m.q("gem.ld"),
                                                   m.q("long.elf"), m.q("long.o"))));
    ASSERT_TRUE(vq::testing::run_shell(
        fmt::format("m68k-linux-gnu-objcopy -O binary {} {}", m.q("long.elf"), m.q("long.bin"))));
    const auto ld_image = bytes_of(m / "long.bin");
    const auto object = bytes_of(m / "short.o");
    LinkOptions options;
    options.symbol_table = 3;
    options.relax = true;
    options.relax_all = c.relax_all;
    const auto linked = link_objects(std::vector<LinkInput>{{"short.o", object, false}}, options);
    ASSERT_TRUE(linked) << format_link_diagnostic(linked.error().front());
    ASSERT_TRUE(linked->output.relax_stats);
    EXPECT_EQ(*linked->output.relax_stats, c.stats);
    const auto& program = linked->output.image;
    const auto parts = split_program(program);
    ASSERT_TRUE(parts);
    const vq::objfmt::GemdosHeader* header = &parts->header;
    const std::size_t image_size = std::size_t{header->text_size} + header->data_size;
    ASSERT_LE(ld_image.size(), image_size);
    EXPECT_EQ(std::vector<std::uint8_t>(program.begin() + 28, program.begin() + 28 + static_cast<std::ptrdiff_t>(ld_image.size())),
              ld_image);
    // The lengthened calls and the lea turn from PC-relative into absolute, so each of them needs
    // a fixup that the short object did not ask for.
    EXPECT_EQ(parts->fixups, ld_fixups(m / "long.elf"));
  }
}

// The nm-style listing against m68k-linux-gnu-nm of the same link by GNU
// ld, global symbols only. nm writes addresses in lower case and sorts by
// name: its lines are brought to our form before the comparison.
TEST(LinkSymbols, ListingAgreesWithNm) {
  for (const char* tool : {"m68k-linux-gnu-gcc", "m68k-linux-gnu-as", "m68k-linux-gnu-ld", "m68k-linux-gnu-ar",
                           "m68k-linux-gnu-nm"}) {
    VQ_REQUIRE_TOOL(tool);
  }
  Material m;
  make_material(m, "-ffunction-sections");
  ASSERT_TRUE(m.ok);
  ASSERT_TRUE(vq::testing::run_shell(fmt::format("m68k-linux-gnu-ar rcs {} {} {} {}", m.q("lib.a"), m.q("lib_unused.o"),
                                                 m.q("lib_two.o"), m.q("lib_one.o"))));
  ASSERT_TRUE(vq::testing::run_shell(fmt::format("m68k-linux-gnu-ld -q -T {} -e _start -o {} {} {} {}", m.q("gem.ld"),
                                                 m.q("out.elf"), m.q("main.o"), m.q("helper.o"), m.q("lib.a"))));
  const auto nm = shell_output("m68k-linux-gnu-nm -g " + m.q("out.elf"));
  ASSERT_TRUE(nm);
  std::vector<std::string> expected;
  std::istringstream in(std::string(nm->begin(), nm->end()));
  for (std::string line; std::getline(in, line);) {
    // A defined symbol's line has 8 digits, a blank and the type letter at 9. Undefined symbols
    // have blanks for the address and are dropped.
    if (line.size() < 9 || line[8] != ' ' || line[9] == 'U') continue;
    // Only the address is raised to upper case; the name behind it must keep its spelling.
    std::transform(line.begin(), line.begin() + 8, line.begin(), [](char c) { return static_cast<char>(std::toupper(c)); });
    expected.push_back(line);
  }
  // The addresses have a fixed width, so sorting the lines as text sorts them by address, and by
  // type letter and name where addresses are equal.
  std::ranges::sort(expected);
  std::string expected_text;
  for (const auto& line : expected) expected_text += line + "\n";

  const auto main_o = bytes_of(m / "main.o"), helper_o = bytes_of(m / "helper.o"), lib = bytes_of(m / "lib.a");
  LinkOptions options;
  options.symbol_table = 2;
  options.globals_only = true;
  // The linker defines names of its own that ld does not know; they would be extra lines in the
  // listing.
  options.no_reserved_symbols = true;
  options.emit_label_file = true;
  const auto linked = link_objects(
      std::vector<LinkInput>{{"main.o", main_o, false}, {"helper.o", helper_o, false}, {"lib.a", lib, true}}, options);
  ASSERT_TRUE(linked) << format_link_diagnostic(linked.error().front());
  ASSERT_TRUE(linked->output.symbol_listing);
  EXPECT_EQ(*linked->output.symbol_listing, expected_text);
  // Keeps the comparison from passing on two nearly empty texts.
  EXPECT_GE(expected.size(), 8u);
  // The program carries no table then; the label script is there.
  EXPECT_EQ(vq::objfmt::decode_gemdos_header(linked->output.image)->symbol_size, 0u);
  ASSERT_TRUE(linked->output.label_file);
  EXPECT_NE(linked->output.label_file->find("al C:000000 ._start\n"), std::string::npos) << *linked->output.label_file;

  // In the program: one 14-byte record per global, by name.
  options.symbol_table = 0;
  options.emit_label_file = false;
  const auto with_table = link_objects(
      std::vector<LinkInput>{{"main.o", main_o, false}, {"helper.o", helper_o, false}, {"lib.a", lib, true}}, options);
  ASSERT_TRUE(with_table);
  // Both the header and the reported layout must count 14 bytes for each name in the listing, with
  // no second record for a long name.
  EXPECT_EQ(vq::objfmt::decode_gemdos_header(with_table->output.image)->symbol_size, 14 * expected.size());
  EXPECT_EQ(with_table->output.program_layout->symbol_table_size, 14 * expected.size());
}

// The relocatable output read by binutils without a complaint, and linked
// by GNU ld into the program GNU ld makes from the inputs themselves.
TEST(LinkRelocatable, GnuLdLinksItLikeItsInputs) {
  for (const char* tool : {"m68k-linux-gnu-gcc", "m68k-linux-gnu-as", "m68k-linux-gnu-ld", "m68k-linux-gnu-objcopy",
                           "m68k-linux-gnu-readelf"}) {
    VQ_REQUIRE_TOOL(tool);
  }
  Material m;
  make_material(m, "");
  ASSERT_TRUE(m.ok);
  LinkOptions options;
  options.relocatable = true;
  // A relocatable link of no inputs must still give an object that other tools accept.
  const auto empty = link_objects({}, options);
  ASSERT_TRUE(empty);
  ASSERT_TRUE(vq::testing::write_file(m / "empty.o", empty->output.image));
  // readelf's warnings go to its standard error: into the captured text.
  const auto readelf_all = [&](std::string_view file) {
    return shell_output("sh -c " + shell_quote("m68k-linux-gnu-readelf -a -W " + m.q(file) + " 2>&1"));
  };
  const auto readelf_empty = readelf_all("empty.o");
  ASSERT_TRUE(readelf_empty);
  // readelf puts its own name in front of a complaint, so that text in the output means it
  // objected to something.
  EXPECT_EQ(std::string(readelf_empty->begin(), readelf_empty->end()).find("readelf:"), std::string::npos);
  // ld must be able to take the empty object as an input too.
  EXPECT_TRUE(vq::testing::run_shell(fmt::format("m68k-linux-gnu-ld -r -o {} {}", m.q("empty2.o"), m.q("empty.o"))));

  const char* names[] = {"main.o", "helper.o", "lib_one.o", "lib_two.o"};
  std::vector<std::vector<std::uint8_t>> bytes;
  std::vector<LinkInput> inputs;
  std::string args;
  for (const char* n : names) bytes.push_back(bytes_of(m / n));
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    inputs.push_back({names[i], bytes[i], false});
    args += " " + m.q(names[i]);
  }
  // Four objects go in and one comes out, with the references between them still left for ld to
  // resolve in the final link.
  const auto combined = link_objects(inputs, options);
  ASSERT_TRUE(combined) << format_link_diagnostic(combined.error().front());
  ASSERT_TRUE(vq::testing::write_file(m / "combined.o", combined->output.image));
  const auto readelf = readelf_all("combined.o");
  ASSERT_TRUE(readelf);
  EXPECT_EQ(std::string(readelf->begin(), readelf->end()).find("readelf:"), std::string::npos);
  std::vector<LinkDiagnostic> diags;
  // Our own reader has to accept what our writer made.
  EXPECT_TRUE(read_link_object(combined->output.image, "combined.o", diags));
  EXPECT_FALSE(has_link_errors(diags));

  // The same link twice: once from the four objects, once from the combined one. The second
  // element starts with a blank, as the format puts it right behind the output name.
  for (const auto& [out, in] : {std::pair{"direct", args}, std::pair{"via", " " + m.q("combined.o")}}) {
    ASSERT_TRUE(vq::testing::run_shell(fmt::format("m68k-linux-gnu-ld -q -T {} -e _start -o {}{}", m.q("gem.ld"),
                                                   m.q(std::string(out) + ".elf"), in)));
    ASSERT_TRUE(vq::testing::run_shell(fmt::format("m68k-linux-gnu-objcopy -O binary {} {}",
                                                   m.q(std::string(out) + ".elf"), m.q(std::string(out) + ".bin"))));
  }
  EXPECT_EQ(bytes_of(m / "via.bin"), bytes_of(m / "direct.bin"));
  // A reference written out as a plain value would give the same bytes but no relocation, so the
  // lists are compared as well.
  EXPECT_EQ(ld_fixups(m / "via.elf"), ld_fixups(m / "direct.elf"));
}

// With no inputs the program is only what the link itself adds, which pins down the header, the
// empty relocation stream and the marker byte by byte.
TEST(LinkDriver, EmptyLinks) {
  LinkOptions options;
  options.symbol_table = 3;
  auto result = link_objects({}, options);
  ASSERT_TRUE(result);
  EXPECT_TRUE(result->warnings.empty());
  // The 28-byte header, with all sizes zero behind its magic, and one zero long, which is the
  // whole relocation stream of a program without fixups.
  const std::vector<std::uint8_t> empty_program{0x60, 0x1A, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                                0,    0,    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(result->output.image, empty_program);
  EXPECT_EQ(result->output.program_layout->fixup_table_size, 4u);
  options.identity_marker = true;
  result = link_objects({}, options);
  ASSERT_TRUE(result);
  // The marker room moves the bss start to a long, and the data runs up
  // to it: two zero bytes of data.
  ASSERT_EQ(result->output.image.size(), 28u + 6 + 2 + 4);
  EXPECT_EQ(result->output.image[5], 6);  // the text size
  EXPECT_EQ(result->output.image[9], 2);  // the data size
  // The marker is the start of the text, right behind the header.
  EXPECT_EQ(std::vector<std::uint8_t>(result->output.image.begin() + 28, result->output.image.begin() + 34),
            (std::vector<std::uint8_t>{0x60, 0x04, 0x56, 0x51, 0x43, 0x43}));
}

}  // namespace
}  // namespace vq::link
