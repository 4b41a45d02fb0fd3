// Every relocation of an object reaches its listings, or a warning: real
// objects from the cross tools, linked and unlinked, listed and normalised,
// counted against readelf; and the normalised text tells apart every two
// objects whose code differs in one operand field.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "corpus_c_fixtures.hpp"
#include "input/decode_front.hpp"
#include "objects/object_listing.hpp"
#include "objects/object_loaders.hpp"
#include "objects/object_normalise.hpp"
#include "objects/object_unlisted.hpp"
#include "objects_fixtures.hpp"
#include "run_harness.hpp"
#include "vq/base/bytes.hpp"
#include "vq/link/object_rows.hpp"

namespace zuviz {
namespace {

namespace lk = vq::link;
namespace m = vq::m68k;
using Bytes = std::vector<std::uint8_t>;

// The number of relocations readelf finds in `file`: the sum of its
// "contains N entries" lines.
std::optional<std::size_t> readelf_relocation_count(const std::filesystem::path& file) {
  const auto out = vq::testing::shell_output("m68k-linux-gnu-readelf -r " + vq::testing::shell_quote(file.string()));
  if (!out) return std::nullopt;
  const std::string text(out->begin(), out->end());
  constexpr std::string_view kContains = " contains ";
  std::size_t total = 0;
  for (std::size_t at = text.find(kContains); at != std::string::npos; at = text.find(kContains, at + 1)) {
    total += std::stoul(text.substr(at + kContains.size()));
  }
  return total;
}

std::size_t count_of(std::string_view text, std::string_view word) {
  std::size_t n = 0;
  for (std::size_t at = text.find(word); at != std::string_view::npos; at = text.find(word, at + word.size())) ++n;
  return n;
}

DisOptions options_for(m::CpuModel cpu) {
  DisOptions o = default_dis_options();
  o.cpu = cpu;
  o.fpu = m::FpuKind::None;
  return o;
}

// The C corpus at -O1 and -O2 for the 68000 and the 68020: the annotated
// listing notes, and the normalised listing shows, as many relocations as
// readelf counts, and no relocation is left for a warning.
TEST(ObjectRelocations, CorpusListingsShowEveryRelocation) {
  for (const char* tool : {"m68k-linux-gnu-gcc", "m68k-linux-gnu-readelf"}) VQ_REQUIRE_TOOL(tool);
  const auto sources = corpus_c::sources();
  ASSERT_EQ(sources.size(), 5u);
  vq::testing::ScratchFolder scratch;
  ASSERT_TRUE(scratch.ok());
  std::size_t objects = 0, relocations = 0;
  for (const auto& [cpu_name, cpu] : {std::pair{"68000", m::CpuModel::M68000}, std::pair{"68020", m::CpuModel::M68020}}) {
    for (const char* level : {"1", "2"}) {
      for (const auto& source : sources) {
        const std::string what = fmt::format("{} -O{} for {}", source.filename().string(), level, cpu_name);
        const auto built = corpus_c::build_object(scratch.path(), source, cpu_name, level);
        ASSERT_TRUE(built) << what;
        const auto want = readelf_relocation_count(*built);
        ASSERT_TRUE(want) << what;
        const auto object = testing::load_elf(vq::testing::read_file(*built));
        ASSERT_TRUE(object) << what;
        ASSERT_EQ(object->relocs.size(), *want) << what;

        const auto listed = render_object_listing(*object, options_for(cpu), "ELF32-BE m68k");
        ASSERT_TRUE(listed) << what;
        EXPECT_EQ(count_of(listed->listing, "; R_68K_") + count_of(listed->listing, ", R_68K_"), *want)
            << what << "\n" << listed->listing;
        std::size_t shown = 0;
        const std::string normalised = render_normalised_object(*object, options_for(cpu), &shown);
        EXPECT_EQ(shown, *want) << what << "\n" << normalised;
        EXPECT_EQ(unlisted_relocation_warnings(*object), std::vector<std::string>{}) << what;
        relocations += *want;
        ++objects;
      }
    }
  }
  EXPECT_EQ(objects, 20u);
  EXPECT_GT(relocations, 200u);
}

// The relocation notes of each line, in listing order.
std::vector<std::string> notes_of(const std::string& listing) {
  std::vector<std::string> out;
  std::istringstream in(listing);
  for (std::string line; std::getline(in, line);) {
    const auto at = line.find("  ; R_68K_");
    if (at == std::string::npos) continue;
    std::string notes = line.substr(at + 4);
    // Later comments of the line (system calls, C view) are not notes.
    if (const auto more = notes.find("  ;"); more != std::string::npos) notes.resize(more);
    while (!notes.empty() && notes.back() == ' ') notes.pop_back();
    out.push_back(notes);
  }
  return out;
}

constexpr std::string_view kLinkedSource = R"(
        .text
        .globl  _start
_start: move.l  #msg,-(%sp)
        move.l  msg,-(%sp)
        move.l  #counter+4,%d0
        lea     table,%a0
        jsr     helper
        addq.l  #8,%sp
        rts
helper: move.l  ptr,%a1
        rts
        .data
msg:    .asciz  "hello"
        .even
table:  .long   helper, msg+2, counter
ptr:    .long   table+4
        .bss
counter: .skip  16
)";

// An object and the file `ld -q` links from it at another address carry the
// same relocations; their listings give the same notes at the same places,
// although the linked fields hold addresses and the object's hold zeros.
TEST(ObjectRelocations, LinkedAndRelocatableBuildsGiveTheSameNotes) {
  for (const char* tool : {"m68k-linux-gnu-as", "m68k-linux-gnu-ld", "m68k-linux-gnu-readelf"}) VQ_REQUIRE_TOOL(tool);
  vq::testing::ScratchFolder dir;
  ASSERT_TRUE(dir.ok());
  ASSERT_TRUE(vq::testing::write_file(dir / "a.s", {reinterpret_cast<const std::uint8_t*>(kLinkedSource.data()),
                                                     kLinkedSource.size()}));
  const std::string in = "cd " + vq::testing::shell_quote(dir.path().string()) + " && ";
  ASSERT_TRUE(vq::testing::run_shell(in + "m68k-linux-gnu-as -m68000 a.s -o a.o"));
  ASSERT_TRUE(vq::testing::run_shell(in + "m68k-linux-gnu-ld -q -Ttext=0x3000 a.o -o a.exe"));
  const auto rel_bytes = vq::testing::read_file(dir / "a.o");
  const auto exe_bytes = vq::testing::read_file(dir / "a.exe");
  const auto rel = testing::load_elf(rel_bytes);
  const auto exe = testing::load_elf(exe_bytes);
  ASSERT_TRUE(rel && exe);
  ASSERT_EQ(rel->e_type, 1);
  ASSERT_EQ(exe->e_type, 2);
  const auto count = readelf_relocation_count(dir / "a.exe");
  ASSERT_EQ(count, readelf_relocation_count(dir / "a.o"));
  ASSERT_EQ(count, 9u);

  for (const char* name : {".text", ".data"}) {
    const auto index = [&](const lk::ObjectFile& o) {
      for (std::size_t i = 0; i < o.sections.size(); ++i) {
        if (o.sections[i].name == name) return i;
      }
      return o.sections.size();
    };
    ASSERT_LT(index(*rel), rel->sections.size()) << name;
    ASSERT_LT(index(*exe), exe->sections.size()) << name;
    EXPECT_EQ(lk::relocation_notes(*exe, index(*exe)), lk::relocation_notes(*rel, index(*rel))) << name;
  }
  const auto rel_listing = render_object_listing(*rel, options_for(m::CpuModel::M68000), "ELF32-BE m68k");
  const auto exe_listing = render_object_listing(*exe, options_for(m::CpuModel::M68000), "ELF32-BE m68k");
  ASSERT_TRUE(rel_listing && exe_listing);
  const std::vector<std::string> notes = notes_of(rel_listing->listing);
  EXPECT_EQ(notes_of(exe_listing->listing), notes) << exe_listing->listing;
  EXPECT_EQ(count_of(rel_listing->listing, "R_68K_"), 9u) << rel_listing->listing;
  EXPECT_NE(rel_listing->listing.find("  ; R_68K_32 .data"), std::string::npos) << rel_listing->listing;
}

// `move.l #msg` loads an address, `move.l msg` reads memory there: the
// normalised text keeps them apart and names the symbol, not the section.
TEST(ObjectRelocations, NormalisedTextKeepsImmediatesAndAddressesApart) {
  VQ_REQUIRE_TOOL("m68k-linux-gnu-as");
  const auto object = testing::load_elf(testing::build_object("a.s", kLinkedSource, testing::kAssemble));
  ASSERT_TRUE(object);
  const std::string text = render_normalised_object(*object, options_for(m::CpuModel::M68000));
  EXPECT_NE(text.find(".text\n_start:\nMOVE.L #msg,-(A7)\nMOVE.L msg,-(A7)\nMOVE.L #counter+4,D0\nLEA table,A0\n"
                      "JSR helper(PC)\n"),
            std::string::npos)
      << text;
  // The data's relocations name the symbols as well.
  EXPECT_NE(text.find("  ; R_68K_32 helper, R_68K_32 msg+2, R_68K_32 counter"), std::string::npos) << text;
  EXPECT_NE(text.find("ptr:\n00000000  ; R_68K_32 table+4\n"), std::string::npos) << text;
}

// Whether `a` and `b` decode to the same instruction record.
bool same_instruction(const m::DecodedInstruction& a, const m::DecodedInstruction& b) {
  return a.mnemonic == b.mnemonic && a.length == b.length && a.size == b.size && a.operands == b.operands;
}

// The normalised text as a function of the object: change one field of one
// instruction, or one relocation, and the text changes. Every bit of every
// instruction's bytes is flipped in turn (the bytes a relocation fills
// excepted: the linker overwrites them); a flip the decoder reads as the very
// same instruction (a bit the processor ignores) proves nothing and is passed
// over.
TEST(ObjectRelocations, NormalisedTextChangesWithEveryOperandField) {
  for (const char* tool : {"m68k-linux-gnu-gcc", "m68k-linux-gnu-as"}) VQ_REQUIRE_TOOL(tool);
  constexpr std::string_view kModes = R"(
        .text
        .globl  f
f:      move.w  (4,%a0,%d1.w),%d0
        move.w  (4,%a0,%d1.l),%d0
        move.l  (-2,%pc,%d2.w),%d3
        lea     (tab,%pc),%a2
        movem.l %d2-%d4/%a2,-(%sp)
        andi.w  #0x0F0F,%d5
        subq.l  #3,%a6
        cmpi.b  #0x41,(%a1)+
        bsr.w   ext
        jsr     ext+4
        move.w  0x1234.w,%d6
        move.l  (0x12345678).l,%d7
        btst    #3,(-6,%a5)
        dbra    %d0,f
        bra.s   f
tab:    rts
)";
  DisOptions options = options_for(m::CpuModel::M68000);
  const std::pair<const char*, std::optional<Bytes>> builds[] = {
      {"modes", testing::build_object("a.s", kModes, testing::kAssemble)},
      {"vm.c", [] {
         vq::testing::ScratchFolder scratch;
         const auto built = corpus_c::build_object(scratch.path(), corpus_c::folder() / "vm.c", "68000", "1");
         return built ? vq::testing::read_file(*built) : std::nullopt;
       }()},
  };
  for (const auto& [what, file] : builds) {
    ASSERT_TRUE(file) << what;
    const auto loaded = testing::load_elf(file);
    ASSERT_TRUE(loaded) << what;
    lk::ObjectFile object = *loaded;
    const std::string original = render_normalised_object(object, options);
    ASSERT_EQ(object.sections.at(0).kind, lk::SectionKind::Text) << what;
    Bytes text(object.sections[0].data.begin(), object.sections[0].data.end());
    object.sections[0].data = text;

    // The bytes relocations fill.
    std::vector<bool> relocated(text.size(), false);
    for (const lk::ObjectReloc& r : object.relocs) {
      if (r.section != 0) continue;
      const std::size_t width = r.rtype.code == lk::RelocKind::k8 || r.rtype.code == lk::RelocKind::kPc8   ? 1
                                : r.rtype.code == lk::RelocKind::k16 || r.rtype.code == lk::RelocKind::kPc16 ? 2
                                                                                                             : 4;
      for (std::size_t i = r.offset; i < r.offset + width && i < text.size(); ++i) relocated[i] = true;
    }
    std::size_t instructions = 0, flips = 0;
    for (std::size_t pos = 0; pos < text.size();) {
      const auto span = std::span<const std::uint8_t>(text).subspan(pos);
      const m::DecodedInstruction before = decode_insn_at(span, static_cast<std::uint32_t>(pos), options.cpu, options.fpu);
      const std::size_t step = before.length < 3 ? 2 : before.length;
      for (std::size_t at = pos; at < pos + step && at < text.size(); ++at) {
        if (relocated[at]) continue;
        for (int bit = 0; bit < 8; ++bit) {
          text[at] ^= static_cast<std::uint8_t>(1u << bit);
          const m::DecodedInstruction after = decode_insn_at(span, static_cast<std::uint32_t>(pos), options.cpu, options.fpu);
          if (!same_instruction(before, after)) {
            ++flips;
            EXPECT_NE(render_normalised_object(object, options), original)
                << what << fmt::format(": bit {} of byte ${:X} in {} at ${:X}", bit, at, before.mnemonic, pos);
          }
          text[at] ^= static_cast<std::uint8_t>(1u << bit);
        }
      }
      ++instructions;
      pos += step;
    }
    EXPECT_GT(instructions, 15u) << what;
    EXPECT_GT(flips, 4 * instructions) << what;

    // Each relocation's addend and target.
    for (std::size_t k = 0; k < object.relocs.size(); ++k) {
      lk::ObjectFile changed = object;
      changed.relocs[k].addend += 2;
      EXPECT_NE(render_normalised_object(changed, options), original) << what << ": addend of relocation " << k;
      changed = object;
      changed.relocs[k].symbol = changed.relocs[k].symbol == 0 ? 1 : 0;
      EXPECT_NE(render_normalised_object(changed, options), original) << what << ": symbol of relocation " << k;
    }
  }
}

// An ELF object with a relocation whose offset lies far past its section,
// and a relocation section that names a section the file does not have.
Bytes object_with_lost_relocations(const Bytes& file) {
  Bytes out = file;
  const std::uint32_t shoff = vq::read_be32(out, 32).value();
  const std::uint16_t shnum = vq::read_be16(out, 48).value();
  bool moved = false, misdirected = false;
  for (std::uint16_t i = 1; i < shnum; ++i) {
    const std::size_t h = shoff + 40u * i;
    if (vq::read_be32(out, h + 4).value() != 4) continue;  // SHT_RELA
    if (!moved) {
      const std::size_t first = vq::read_be32(out, h + 16).value();
      for (int k = 0; k < 4; ++k) out[first + k] = 0xFF;  // its first r_offset: 0xFFFFFFFF
      moved = true;
    } else if (!misdirected) {
      for (int k = 0; k < 4; ++k) out[h + 28 + k] = k == 3 ? 99 : 0;  // sh_info: 99
      misdirected = true;
    }
  }
  return moved && misdirected ? out : Bytes{};
}

TEST(ObjectRelocations, RelocationsNoListingCanShowAreWarnings) {
  // Made by hand: one of each place a listing cannot reach.
  const Bytes code{0x4E, 0x75};
  lk::ObjectFile object;
  object.sections = {testing::object_section(".text", lk::SectionKind::Text, code),
                     testing::object_section(".bss", lk::SectionKind::Bss, {}, 8),
                     testing::object_section("extra", lk::SectionKind::Other, code)};
  object.symbols = {testing::defined_symbol("f", 0)};
  const auto reloc = [](std::uint32_t offset, std::uint16_t section) {
    return lk::ObjectReloc{.offset = offset, .symbol = 0, .addend = 4, .section = section, .rtype = {lk::RelocKind::k32, 0}};
  };
  object.relocs = {reloc(0, 0), reloc(2, 0), reloc(0xFFFFFFFF, 0), reloc(4, 1), reloc(0, 2)};
  EXPECT_EQ(unlisted_relocation_warnings(object),
            (std::vector<std::string>{
                "relocation R_68K_32 f+4 at .text+0x2 is not listed: it lies beyond the section's 2 bytes of contents",
                "relocation R_68K_32 f+4 at .text+0xFFFFFFFF is not listed: it lies beyond the section's 2 bytes of "
                "contents",
                "relocation R_68K_32 f+4 at .bss+0x4 is not listed: a bss section holds no contents",
                "relocation R_68K_32 f+4 at extra+0x0 is not listed: its section is not listed",
            }));
  // Past the limit the rest are counted.
  object.relocs.assign(5, reloc(9, 0));
  const auto capped = unlisted_relocation_warnings(object, 3);
  ASSERT_EQ(capped.size(), 4u);
  EXPECT_EQ(capped[3], "2 more relocations are not listed");

  // Through the command line: the run succeeds, and stderr says what the
  // listing lacks.
  VQ_REQUIRE_TOOL("m68k-linux-gnu-as");
  const auto file = testing::build_object("a.s", kLinkedSource, testing::kAssemble);
  ASSERT_TRUE(file);
  const Bytes damaged = object_with_lost_relocations(*file);
  ASSERT_FALSE(damaged.empty());
  for (std::vector<std::string> args : {std::vector<std::string>{"--normalise"}, std::vector<std::string>{}}) {
    cli::testing::RunHarness h;
    const std::string path = h.folder.write("bad.o", std::string(damaged.begin(), damaged.end()));
    args.push_back("--quiet");
    args.push_back(path);
    ASSERT_EQ(h.run(args), 0) << h.err();
    EXPECT_NE(h.err().find("zu-viz: warning: ELF: relocation section "), std::string::npos) << h.err();
    EXPECT_NE(h.err().find("which does not exist; its 4 relocations are ignored"), std::string::npos) << h.err();
    EXPECT_NE(h.err().find("zu-viz: warning: relocation R_68K_32 .data at .text+0xFFFFFFFF is not listed: it lies "
                           "beyond the section's "),
              std::string::npos)
        << h.err();
  }
}

// A DRI object is one image, text then data then bss, and counts its
// addresses from the start of the text; a data symbol stored so is listed at
// its place in the data. A writer that stores the offset in the section
// instead (a value below the data's start) is read as meant, too.
TEST(ObjectRelocations, DriDataSymbolsAreListedAtTheirPlace) {
  Bytes file;
  vq::put_be16(file, 0x601A);
  const Bytes text{0x4E, 0x71, 0x4E, 0x75};
  const Bytes data{0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
  Bytes symbols;
  const auto symbol = [&](std::string_view name, std::uint16_t type, std::uint32_t value) {
    Bytes record(name.begin(), name.end());
    record.resize(8, 0);
    symbols.insert(symbols.end(), record.begin(), record.end());
    vq::put_be16(symbols, type);
    vq::put_be32(symbols, value);
  };
  symbol("_main", 0xA200, 0);
  symbol("_dat", 0xA400, 4 + 4);   // from the text's start: data + 4
  symbol("_ofs", 0x8400, 2);       // below the data's start: data + 2
  symbol("_buf", 0xA100, 4 + 8 + 2);  // bss + 2
  for (const std::uint32_t v : {std::uint32_t{4}, std::uint32_t{8}, std::uint32_t{6},
                                static_cast<std::uint32_t>(symbols.size()), std::uint32_t{0}, std::uint32_t{0}}) {
    vq::put_be32(file, v);
  }
  vq::put_be16(file, 1);  // no relocation table
  file.insert(file.end(), text.begin(), text.end());
  file.insert(file.end(), data.begin(), data.end());
  file.insert(file.end(), symbols.begin(), symbols.end());

  const auto object = load_object(MemberObjectKind::Dri, file);
  ASSERT_TRUE(object) << object.error().message();
  DisOptions options = options_for(m::CpuModel::M68000);
  options.strings = false;
  const auto listed = render_object_listing(*object, options, "DRI m68k");
  ASSERT_TRUE(listed);
  EXPECT_NE(listed->listing.find("    .data\n    dc.b    $11,$22\n_ofs:\n    dc.b    $33,$44\n_dat:\n"
                                 "    dc.b    $55,$66,$77,$88\n"),
            std::string::npos)
      << listed->listing;
  EXPECT_NE(listed->listing.find("    .bss\n_buf:\n    ds.b    6\n"), std::string::npos) << listed->listing;
  const std::string normalised = render_normalised_object(*object, options);
  EXPECT_NE(normalised.find(".data\n1122\n_ofs:\n3344\n_dat:\n55667788\n"), std::string::npos) << normalised;
}

}  // namespace
}  // namespace zuviz
