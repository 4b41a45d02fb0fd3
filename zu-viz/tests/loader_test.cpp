// The GEMDOS program loader: header checks, segment bounds, relocation
// streams, debug line hunks, embedded program headers and program flags,
// on small made-up programs and on the real programs of the corpus.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "input/tos_loader.hpp"
#include "vq/base/bytes.hpp"
#include "vq/fat12/launcher.hpp"
#include "vq/testing/support.hpp"

namespace zuviz {
namespace {

using ByteVec = std::vector<std::uint8_t>;

// Base used by load() when a test names none. Its low half is zero, so an offset reads straight
// off the expected address: offset 6 becomes 0x10006.
constexpr std::uint32_t kLoadBase = 0x00010000;

// Defaults describe an empty program with relocations enabled (absflag 0), so a case names only
// the fields it varies. Nothing ties the sizes to the bytes that follow: a case may declare four
// bytes of text and supply three.
struct Header {
  std::uint32_t text = 0;
  std::uint32_t data = 0;
  std::uint32_t bss = 0;
  std::uint32_t sym = 0;
  std::uint32_t reserved = 0;
  std::uint32_t prgflags = 0;
  std::uint16_t absflag = 0;
  std::uint16_t magic = 0x601A;
};

// The fields are written big-endian in file order: magic at 0, text at 2, data at 6, bss at 10,
// sym at 14, reserved at 18, prgflags at 22 and absflag at 26, which makes 28 bytes. Tests that
// patch single bytes or read the header back depend on these offsets.
ByteVec header_bytes(const Header& h) {
  ByteVec b;
  vq::put_be16(b, h.magic);
  vq::put_be32(b, h.text);
  vq::put_be32(b, h.data);
  vq::put_be32(b, h.bss);
  vq::put_be32(b, h.sym);
  vq::put_be32(b, h.reserved);
  vq::put_be32(b, h.prgflags);
  vq::put_be16(b, h.absflag);
  return b;
}

// A program whose text and data are NOPs, with `symbols` as its symbol area
// and `tail` (relocations, debug hunks) behind it.
ByteVec program(const Header& h, const ByteVec& tail = {}, const ByteVec& symbols = {}) {
  ByteVec b = header_bytes(h);
  // The byte pair 4E 71 is one NOP, and an odd total leaves half of one at the end. As the loop
  // really writes text + data bytes, cases with huge declared sizes go through header_bytes()
  // instead. A huge bss costs nothing here, because bss has no bytes in the file.
  for (std::uint32_t i = 0; i < h.text + h.data; ++i) b.push_back(i % 2 == 0 ? 0x4E : 0x71);
  // h.sym is not consulted, so the caller must pass a symbol area that agrees with it if the
  // program is to be well formed.
  b.insert(b.end(), symbols.begin(), symbols.end());
  b.insert(b.end(), tail.begin(), tail.end());
  return b;
}

// Appends the characters alone, without length or terminator. A view built with an explicit length
// may therefore carry NUL bytes into the output.
void put_text(ByteVec& b, std::string_view s) { b.insert(b.end(), s.begin(), s.end()); }

// A HUNK_DEBUG with the given identifier, base offset and file name (padded
// to whole longs); `body` follows the name.
ByteVec debug_hunk(std::string_view id, std::uint32_t base_offset, std::string_view name,
                   const ByteVec& body) {
  ByteVec payload;
  vq::put_be32(payload, base_offset);
  put_text(payload, id);
  // Rounds up to whole longs: "main.s" has 6 characters, (6 + 3) / 4 gives 2 longs, and the name
  // takes 8 bytes with two zeros behind it.
  const std::uint32_t name_longs = static_cast<std::uint32_t>((name.size() + 3) / 4);
  vq::put_be32(payload, name_longs);
  put_text(payload, name);
  // The unpadded name is already in the payload, so only the difference up to name_longs * 4 is
  // added. Without it the body would start before the place the name length announces.
  payload.resize(payload.size() + name_longs * 4 - name.size(), 0);
  payload.insert(payload.end(), body.begin(), body.end());
  // The hunk length counts longs, so a body that is not a multiple of four bytes has to be filled
  // up before the division below.
  payload.resize((payload.size() + 3) / 4 * 4, 0);
  ByteVec hunk;
  vq::put_be32(hunk, 0x3F1);
  // The length leaves out the hunk type and itself. For "a.s" with one line entry the payload is
  // base offset 4, identifier 4, name length 4, name 4 and entry 8, so 24 bytes or 6 longs.
  vq::put_be32(hunk, static_cast<std::uint32_t>(payload.size() / 4));
  hunk.insert(hunk.end(), payload.begin(), payload.end());
  return hunk;
}

// Each pair becomes eight bytes, line number first. The offset is relative to the hunk's base
// offset, so the loader's address is load base + base offset + offset.
ByteVec line_entries(std::initializer_list<std::pair<std::uint32_t, std::uint32_t>> entries) {
  ByteVec b;
  for (const auto& [line, offset] : entries) {
    vq::put_be32(b, line);
    vq::put_be32(b, offset);
  }
  return b;
}

// Joins stream pieces in order. Since a part can be a braced byte list, a case can put raw
// relocation bytes in front of a built hunk.
ByteVec cat(std::initializer_list<ByteVec> parts) {
  ByteVec out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// A refusal is recorded as a non-fatal failure and an empty TosProgram is returned, so the calling
// test carries on with default values. Tests that index into a result list assert its size first
// for that reason.
TosProgram load(const ByteVec& bytes, std::uint32_t base = kLoadBase) {
  auto r = parse_tos_program(bytes, base);
  EXPECT_TRUE(r.has_value()) << (r ? std::string() : r.error().message());
  return r ? std::move(*r) : TosProgram{};
}

TEST(LoaderHeader, RefusedFiles) {
  struct Case {
    std::string_view what;
    ByteVec bytes;
    std::string_view message;
  };
  ByteVec short_header = header_bytes({});
  // Leaves 27 bytes, one below the smallest header the parser takes.
  short_header.pop_back();
  ByteVec text_missing = program({.text = 4});
  // The header still declares four text bytes but three remain, so the length and magic checks
  // pass and only the section sizes can fail.
  text_missing.pop_back();
  ByteVec sym_missing = program({.text = 2, .data = 2}, {}, ByteVec(13, 0));
  // Index 17 is the low byte of the big-endian symbol size at offset 14.
  sym_missing[17] = 14;  // sym size 14, but only 13 bytes follow
  // The messages are compared whole, so the table also fixes which check answers. A text size of
  // 0xFFFFFFF0 plus the 28 header bytes is 0x10000000C, which cut to 32 bits would be 12 and would
  // seem to fit a 28-byte file.
  const Case cases[] = {
      {"empty", {}, "file too short for 28-byte header"},
      {"27 bytes", short_header, "file too short for 28-byte header"},
      {"magic $0601", header_bytes({.magic = 0x0601}), "bad magic: 0x0601 (expected 0x601A)"},
      {"magic $0ABC", header_bytes({.magic = 0x0ABC}), "bad magic: 0x0ABC (expected 0x601A)"},
      {"text $FFFFFFF0", header_bytes({.text = 0xFFFFFFF0}),
       "file too short for declared section sizes"},
      {"text, data and sym summing past 2^32",
       header_bytes({.text = 0x80000000, .data = 0x80000000, .sym = 0x20}),
       "file too short for declared section sizes"},
      {"text one byte short", text_missing, "file too short for declared section sizes"},
      {"symbol table one byte short", sym_missing, "file too short for declared section sizes"},
  };
  for (const auto& c : cases) {
    const auto got = parse_tos_program(c.bytes, kLoadBase);
    // Fatal because the next line reads error(), which exists only for a refused file. The first
    // case that is accepted ends the test.
    ASSERT_FALSE(got.has_value()) << c.what;
    EXPECT_EQ(got.error().message(), c.message) << c.what;
  }
}

// With all sizes zero each segment starts where the one before it ends, at the base. has_relocs is
// true although no relocation bytes follow: it reflects absflag 0, not whether a stream was found.
TEST(LoaderHeader, EmptyProgramLoadsWithEveryBoundAtTheBase) {
  const TosProgram p = load(header_bytes({}));
  EXPECT_TRUE(p.symbols.empty());
  EXPECT_TRUE(p.relocs.empty());
  EXPECT_TRUE(p.debug_lines.empty());
  EXPECT_TRUE(p.has_relocs);
  EXPECT_FALSE(p.dvp_table);
  EXPECT_FALSE(p.symtab_discard.has_value());
  EXPECT_EQ(p.kind, InputKind::Tos);
  for (const std::uint32_t bound : {p.text_start, p.text_end, p.data_start, p.data_end,
                                    p.bss_start, p.bss_end, p.load_base}) {
    EXPECT_EQ(bound, kLoadBase);
  }
}

// Bounds that pass the top of the 32-bit address space stop at 0xFFFFFFFF instead of wrapping,
// which keeps every end at or above its start.
TEST(LoaderHeader, FieldsAndSegmentBounds) {
  struct Case {
    std::string_view what;
    Header h;
    std::uint32_t base;
    std::uint32_t text_end, data_end, bss_end;
  };
  // In the ordinary row 0x10000 + 0x10 + 0x20 + 0x30 runs through 0x10010 and 0x10030 to 0x10060.
  // In the second, 0xFFFFFF00 + 0x200 would be 0x100000100, so text ends at 0xFFFFFFFF and the
  // data and bss behind it collapse to that same point.
  const Case cases[] = {
      {"ordinary", {.text = 0x10, .data = 0x20, .bss = 0x30}, kLoadBase, 0x10010, 0x10030, 0x10060},
      {"text reaching past the top", {.text = 0x200, .data = 2, .bss = 4}, 0xFFFFFF00,
       0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF},
      {"bss reaching past the top", {.text = 2, .bss = 0xFFFFFFFF}, kLoadBase, 0x10002, 0x10002,
       0xFFFFFFFF},
  };
  for (const auto& c : cases) {
    const TosProgram p = load(program(c.h), c.base);
    EXPECT_EQ(p.text_start, c.base) << c.what;
    EXPECT_EQ(p.text_end, c.text_end) << c.what;
    EXPECT_EQ(p.data_start, c.text_end) << c.what;
    EXPECT_EQ(p.data_end, c.data_end) << c.what;
    EXPECT_EQ(p.bss_start, c.data_end) << c.what;
    EXPECT_EQ(p.bss_end, c.bss_end) << c.what;
    // The sizes stay as declared even where the bounds were limited: in the second row text_size
    // is still 0x200 although text_end - text_start is only 0xFF. Code that needs the length in
    // memory can't take it from the size alone.
    EXPECT_EQ(p.text_size, c.h.text) << c.what;
    EXPECT_EQ(p.data_size, c.h.data) << c.what;
    EXPECT_EQ(p.bss_size, c.h.bss) << c.what;
  }
  // Three header fields with no effect on the bounds: reserved and prgflags come through
  // unchanged, and a nonzero absflag turns has_relocs off.
  const TosProgram p = load(program(
      {.text = 2, .reserved = kMintMarker, .prgflags = 0x10000007, .absflag = 1}));
  EXPECT_EQ(p.reserved, kMintMarker);
  EXPECT_EQ(p.prgflags, 0x10000007u);
  EXPECT_FALSE(p.has_relocs);
}

// The AUTO-folder launcher of the boot disks loads as it is meant to run:
// absolute, text only, whatever it was asked to do before Pexec.
TEST(LoaderHeader, BootLauncherIsAnAbsoluteTextOnlyProgram) {
  // Views a literal as bytes without its closing NUL. The span owns nothing, which works here
  // because string literals live for the whole run.
  const auto b = [](std::string_view s) {
    return std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
  };
  const struct {
    std::string_view what;
    std::vector<std::uint8_t> launcher;
  } cases[] = {
      {"bare name", vq::fat12::build_launcher(b("RUN.PRG"))},
      {"drive and folder", vq::fat12::build_launcher_with_tail_set_path(b("D:\\GAMES\\RUN.PRG"), b("-x"))},
      {"resolution", vq::fat12::build_launcher_with_resolution_set_path(b("A:\\RUN.PRG"), {}, {1, 2})},
      {"video mode", vq::fat12::build_launcher_with_video_mode_set_path(b("C:\\A\\B.TOS"), b("1 2"), 0x0093)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto program = zuviz::parse_tos_program(c.launcher, 0x10000);
    ASSERT_TRUE(program.has_value());
    EXPECT_FALSE(program->has_relocs);
    EXPECT_TRUE(program->relocs.empty());
    // Everything behind the 28-byte header is text, so the text size must account for the whole
    // rest of the file.
    EXPECT_EQ(program->text_size, c.launcher.size() - 28);
    EXPECT_EQ(program->text_start, 0x10000u);
    EXPECT_EQ(program->text_end, program->data_start);
    EXPECT_EQ(program->data_size, 0u);
    EXPECT_EQ(program->bss_size, 0u);
    EXPECT_EQ(program->sym_size, 0u);
    EXPECT_EQ(program->prgflags, 0u);
    EXPECT_TRUE(program->symbols.empty());
    EXPECT_FALSE(program->symtab_discard.has_value());
  }
  // Pins the launcher for a bare name at 28 header bytes and 76 bytes of text, so a change to the
  // generated code that alters its length shows here.
  EXPECT_EQ(cases[0].launcher.size(), 104u);
}

// The stream is a long with the offset of the first relocated long, then one byte per step: 0 ends
// it, 1 moves on by 254 without recording anything, and other values move on and record the new
// place.
TEST(LoaderRelocs, Streams) {
  struct Case {
    std::string_view what;
    std::uint16_t absflag;
    ByteVec tail;
    std::uint32_t base;
    std::vector<std::uint32_t> relocs;
  };
  // The first row records 0x10006, then 0x10006 + 0x0A = 0x10010. The byte 0x01 moves to 0x1010E
  // without an entry, and 0x04 gives 0x10112. A first long of 0 means no relocations, so the 0x0A
  // behind it is not read as a step. With absflag set a well-formed stream is ignored, and three
  // bytes are too few for the first long. In the wrapping row 0xFFFFFFF0 + 0x20 becomes 0x10.
  const Case cases[] = {
      {"offsets, a 254 step and the end mark",
       0, {0, 0, 0, 6, 0x0A, 0x01, 0x04, 0x00}, kLoadBase, {0x10006, 0x10010, 0x10112}},
      {"first long 0", 0, {0, 0, 0, 0, 0x0A, 0x00}, kLoadBase, {}},
      {"absflag set", 1, {0, 0, 0, 6, 0x0A, 0x00}, kLoadBase, {}},
      {"three bytes left", 0, {0, 0, 6}, kLoadBase, {}},
      {"no end mark keeps what was read", 0, {0, 0, 0, 6, 0x02, 0x01}, kLoadBase, {0x10006, 0x10008}},
      {"addresses wrap at 32 bits", 0, {0, 0, 0, 0x20, 0x04, 0x00}, 0xFFFFFFF0, {0x10, 0x14}},
      {"offsets past the segments stay", 0, {0x00, 0x10, 0x00, 0x00, 0x00}, kLoadBase, {0x110000}},
  };
  for (const auto& c : cases) {
    // Text is just 0x10 bytes, so most offsets in the table point outside the program. The loader
    // keeps them, and anyone who follows an entry has to check it against the segment bounds.
    const TosProgram p = load(program({.text = 0x10, .absflag = c.absflag}, c.tail), c.base);
    EXPECT_EQ(p.relocs, c.relocs) << c.what;
  }
}

TEST(LoaderDebug, WhereTheScanStarts) {
  const ByteVec hunk = debug_hunk("LINE", 0, "a.s", line_entries({{5, 8}}));
  // The same hunk and result serve all rows, so only the bytes in front of the hunk decide whether
  // it is found.
  const std::vector<DebugLine> one{{"a.s", 5, kLoadBase + 8}};
  struct Case {
    std::string_view what;
    std::uint16_t absflag;
    ByteVec tail;
  };
  // In the second row the first long and the end mark take five bytes, so the hunk starts at the
  // sixth and the 0xEE between them is skipped unread. In the third the stream already ends on an
  // even byte, and the scan has to step over a zero word. With absflag 1 there is no stream, and
  // the hunk follows directly.
  const Case cases[] = {
      {"right behind a first long of 0", 0, cat({{0, 0, 0, 0}, hunk})},
      {"behind the end mark, from the next even byte", 0, cat({{0, 0, 0, 4, 0x00}, {0xEE}, hunk})},
      {"two zero bytes in front of the hunk", 0, cat({{0, 0, 0, 4, 0x06, 0x00}, {0, 0}, hunk})},
      {"right behind the symbol area without relocations", 1, hunk},
  };
  for (const auto& c : cases) {
    const TosProgram p = load(program({.text = 0x10, .absflag = c.absflag}, c.tail));
    EXPECT_EQ(p.debug_lines, one) << c.what;
  }
}

TEST(LoaderDebug, LineAndHclnHunks) {
  const ByteVec base = {0, 0, 0, 0};  // no relocations
  // Announces 0xFFFFFFFF longs with four bytes present. The length in bytes does not fit 32 bits,
  // so the comparison with the remaining file must not be made in a wrapped value.
  ByteVec hostile_n = {0, 0, 3, 0xF1, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0};
  ByteVec hcln_body;
  vq::put_be32(hcln_body, 2);  // pair count
  // A zero byte means that a 16-bit number follows, and a zero there means a 32-bit one. The line
  // number is thus 00, 0000, 00000100, which is 256, and the last byte is the offset 4.
  hcln_body.insert(hcln_body.end(), {0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x04});
  hcln_body.insert(hcln_body.end(), {0x02, 0x00, 0x00, 0x10});
  ByteVec hcln_cut;
  vq::put_be32(hcln_cut, 5);  // five pairs announced, one and a half present
  hcln_cut.insert(hcln_cut.end(), {0x03, 0x02, 0x00, 0x01});
  ByteVec long_name_line = debug_hunk("LINE", 0, "x.s", line_entries({{1, 2}}));
  // In the finished hunk the type is at 0, the length at 4, the base offset at 8, the identifier
  // at 12 and the name length at 16. The patch makes the name 64 longs, 256 bytes, in a payload of
  // 24.
  long_name_line[16 + 3] = 0x40;  // name length far beyond the payload
  // Two longs hold the base offset and the identifier, with no room for a name length. Reading one
  // anyway would take it from the next hunk.
  ByteVec two_longs = {0, 0, 3, 0xF1, 0, 0, 0, 2, 0, 0, 0, 0, 'L', 'I', 'N', 'E'};
  struct Case {
    std::string_view what;
    ByteVec tail;
    std::vector<DebugLine> lines;
  };
  // A bad hunk whose own length fits the file is stepped over, and the "b.s" hunk behind it proves
  // that the scan resumes in the right place. A length past the end leaves no next position, so
  // the scan stops there and keeps the lines already collected. In the name row tab and 0xE9 turn
  // into underscores. That view needs its explicit length of 9, or it would end at the NUL and
  // "zz" would never reach the loader.
  const Case cases[] = {
      {"LINE entries with the hunk's base offset",
       cat({base, debug_hunk("LINE", 0x100, "main.s", line_entries({{3, 4}, {7, 0x10}}))}),
       {{"main.s", 3, kLoadBase + 0x104}, {"main.s", 7, kLoadBase + 0x110}}},
      {"HCLN packed numbers, the long form included",
       cat({base, debug_hunk("HCLN", 0x20, "c.c", hcln_body)}),
       {{"c.c", 256, kLoadBase + 0x24}, {"c.c", 258, kLoadBase + 0x34}}},
      {"HCLN cut short keeps whole pairs",
       cat({base, debug_hunk("HCLN", 0, "c.c", hcln_cut)}),
       {{"c.c", 3, kLoadBase + 2}}},
      {"a LINE hunk of two longs is skipped",
       cat({base, two_longs, debug_hunk("LINE", 0, "b.s", line_entries({{9, 0}}))}),
       {{"b.s", 9, kLoadBase}}},
      {"a name longer than the payload skips the hunk",
       cat({base, long_name_line, debug_hunk("LINE", 0, "b.s", line_entries({{9, 0}}))}),
       {{"b.s", 9, kLoadBase}}},
      {"other identifiers are skipped",
       cat({base, debug_hunk("ODEF", 0, "o.s", line_entries({{1, 1}})),
            debug_hunk("LINE", 0, "b.s", line_entries({{9, 0}}))}),
       {{"b.s", 9, kLoadBase}}},
      {"name bytes outside printable ASCII, cut at NUL",
       cat({base, debug_hunk("LINE", 0, std::string_view("a\tb\xE9.s\0zz", 9),
                             line_entries({{1, 0}}))}),
       {{"a_b_.s", 1, kLoadBase}}},
      {"a hunk longer than the file ends the scan", cat({base, hostile_n}), {}},
      {"a hunk ending past the file after a good one",
       cat({base, debug_hunk("LINE", 0, "b.s", line_entries({{9, 0}})), hostile_n}),
       {{"b.s", 9, kLoadBase}}},
  };
  for (const auto& c : cases) {
    const TosProgram p = load(program({.text = 0x10}, c.tail));
    EXPECT_EQ(p.debug_lines, c.lines) << c.what;
  }
}

TEST(LoaderDebug, LongFileNamesAreCut) {
  // 300 characters are exactly 75 longs, so no padding takes part and the limit of 255 alone
  // shortens the name.
  const std::string name(300, 'n');
  const ByteVec tail = cat({{0, 0, 0, 0}, debug_hunk("LINE", 0, name, line_entries({{1, 0}, {2, 2}}))});
  const TosProgram p = load(program({.text = 0x10}, tail));
  ASSERT_EQ(p.debug_lines.size(), 2u);
  // The second entry is checked to show that the shortened name holds for later lines of the hunk
  // too.
  EXPECT_EQ(p.debug_lines[1].file, std::string(255, 'n'));
}

// 0xFFFFFFE0 + 0x30 + 0x10 is 0x100000020 and becomes 0x20. Line addresses wrap as relocations do,
// unlike segment bounds, which stop at the top.
TEST(LoaderDebug, LineAddressesWrap) {
  const ByteVec tail = cat({{0, 0, 0, 0}, debug_hunk("LINE", 0x30, "w.s", line_entries({{1, 0x10}}))});
  const TosProgram p = load(program({.text = 0x10}, tail), 0xFFFFFFE0);
  ASSERT_EQ(p.debug_lines.size(), 1u);
  EXPECT_EQ(p.debug_lines[0].address, 0x00000020u);
}

TEST(LoaderSymbols, TableIsReadAtTheLoadBase) {
  ByteVec table;
  // One record is 14 bytes: an eight-byte name, a type word and a value long. The explicit length
  // keeps the three padding NULs, without which the type would be read from the wrong place.
  put_text(table, std::string_view("start\0\0\0", 8));
  vq::put_be16(table, 0xA200);  // defined, global, text
  // The value is an offset into text. The loader adds the base, so 4 becomes 0x20004 here.
  vq::put_be32(table, 0x0004);
  const TosProgram p = load(program({.text = 0x10, .sym = 14}, {0, 0, 0, 0}, table), 0x20000);
  ASSERT_EQ(p.symbols.size(), 1u);
  EXPECT_EQ(p.symbols[0].name, "start");
  EXPECT_EQ(p.symbols[0].value, 0x20004u);
  EXPECT_EQ(p.symbols[0].segment, SymbolSegment::Text);
  EXPECT_EQ(p.sym_size, 14u);
  EXPECT_FALSE(p.dvp_table);

  // Five bytes don't hold one 14-byte record. The program still loads, with no symbols and with
  // the reason in symtab_discard, so a bad table does not cost the user the code.
  const TosProgram odd = load(program({.text = 0x10, .sym = 5}, {}, ByteVec(5, 0x41)));
  EXPECT_TRUE(odd.symbols.empty());
  EXPECT_TRUE(odd.symtab_discard.has_value());
}

// A raw image has no header, so all of it counts as text: 0xFC0000 + 0x30000 = 0xFF0000, where the
// empty data and bss also lie. Its end is limited at the top of the address space in the same way
// as a program's.
TEST(LoaderRawImage, OneTextSegment) {
  const TosProgram p = raw_image_program(0xFC0000, 0x30000);
  EXPECT_EQ(p.kind, InputKind::Raw);
  EXPECT_EQ(p.load_base, 0xFC0000u);
  EXPECT_EQ(p.text_start, 0xFC0000u);
  EXPECT_EQ(p.text_size, 0x30000u);
  for (const std::uint32_t bound : {p.text_end, p.data_start, p.data_end, p.bss_start, p.bss_end}) {
    EXPECT_EQ(bound, 0xFF0000u);
  }
  EXPECT_FALSE(p.has_relocs);
  EXPECT_EQ(raw_image_program(0xFFFFFFF0, 0x100).text_end, 0xFFFFFFFFu);
}

// The probe judges bytes found inside other data, so it is stricter than parse_tos_program(): it
// also limits sizes, flags and absflag and looks at the first instruction word.
TEST(LoaderEmbeddedHeader, Probe) {
  // A sound program header 2 bytes into a buffer: text starts with MOVEQ #0,D0; RTS.
  const Header sound{.text = 4, .data = 2, .bss = 0x100, .sym = 0};
  // The two bytes in front put the header at offset 2, so a probe that forgot to add the offset
  // would fail. The default text covers the four text and two data bytes declared above.
  auto embed = [](const Header& h, ByteVec text = {0x70, 0x00, 0x4E, 0x75, 0x12, 0x34}) {
    ByteVec b{0xAA, 0xBB};
    const ByteVec head = header_bytes(h);
    b.insert(b.end(), head.begin(), head.end());
    b.insert(b.end(), text.begin(), text.end());
    return b;
  };
  struct Case {
    std::string_view what;
    ByteVec bytes;
    std::size_t offset;
    bool valid;
  };
  // Scratch header for the table. Each comma expression first resets it to the sound one, then
  // changes what the row is about and yields it, so no change carries over to the next row.
  Header h;
  const ByteVec whole = embed(sound);
  // The size limit is inclusive: 0x1000000 passes and 0x1000001 fails. The text row uses 0x1000002
  // so that oddness is not a second reason. Only text and data must be present: bss and sym of 16
  // MiB pass in a 36-byte buffer, while 4 + 4 bytes with six present fail. The odd-offset row has
  // an extra byte in front, so a whole header does stand at 3. Cutting at 29 leaves 27 header
  // bytes.
  const Case cases[] = {
      {"sound", embed(sound), 2, true},
      {"reserved MiNT", embed((h = sound, h.reserved = kMintMarker, h)), 2, true},
      {"absflag 1", embed((h = sound, h.absflag = 1, h)), 2, true},
      {"16 MiB segments at the limit",
       embed((h = sound, h.bss = 0x1000000, h.sym = 0x1000000, h)), 2, true},
      {"odd offset", cat({{0}, embed(sound)}), 3, false},
      {"offset past the end", embed(sound), 200, false},
      {"header cut short", ByteVec(whole.begin(), whole.begin() + 29), 2, false},
      {"wrong magic", embed((h = sound, h.magic = 0x601B, h)), 2, false},
      {"prgflags $10000", embed((h = sound, h.prgflags = 0x10000, h)), 2, false},
      {"prgflags $FFFF", embed((h = sound, h.prgflags = 0xFFFF, h)), 2, true},
      {"text 0", embed((h = sound, h.text = 0, h)), 2, false},
      {"odd text", embed((h = sound, h.text = 3, h)), 2, false},
      {"text over 16 MiB", embed((h = sound, h.text = 0x1000002, h)), 2, false},
      {"data over 16 MiB", embed((h = sound, h.data = 0x1000001, h)), 2, false},
      {"sym over 16 MiB", embed((h = sound, h.sym = 0x1000001, h)), 2, false},
      {"absflag 2", embed((h = sound, h.absflag = 2, h)), 2, false},
      {"reserved other than 0 or MiNT", embed((h = sound, h.reserved = 0x4D694E55, h)), 2, false},
      {"text and data not all present", embed((h = sound, h.data = 4, h)), 2, false},
      {"first word is an F-line word", embed(sound, {0xF2, 0x00, 0x4E, 0x75, 0, 0}), 2, false},
      {"first word is no 68000 instruction", embed(sound, {0x4E, 0x7B, 0x4E, 0x75, 0, 0}), 2,
       false},
      {"first instruction is a Line-A call", embed(sound, {0xA0, 0x00, 0x4E, 0x75, 0, 0}), 2,
       true},
  };
  for (const auto& c : cases) {
    const EmbeddedPrgHeader got = probe_embedded_tos_header(c.bytes, c.offset);
    EXPECT_EQ(got.valid, c.valid) << c.what;
  }
  const EmbeddedPrgHeader got = probe_embedded_tos_header(embed(sound), 2);
  EXPECT_EQ(got, (EmbeddedPrgHeader{4, 2, 0x100, 0, 0, 0, 0, true}));
  // A refused header comes back as the default value, so the plausible data and bss sizes of this
  // one are not passed on.
  EXPECT_EQ(probe_embedded_tos_header(embed((h = sound, h.text = 0, h)), 2), EmbeddedPrgHeader{});
}

TEST(LoaderPrgFlags, Decoded) {
  struct Case {
    std::uint32_t flags;
    std::string_view protection;
    std::uint32_t min_tt_ram;
    bool fastload, tt_ram_load, tt_ram_malloc, bit3, shared_text, other_flags;
    std::uint8_t units;
  };
  // In 0x37 the low three bits set fastload, tt_ram_load and tt_ram_malloc, and the 3 above them
  // selects "readable". The top four bits count units of TT RAM, and the minimum is (units + 1) *
  // 0x20000: 1 gives 0x40000 and 15 gives 0x200000. Bit 3 and the shared-text bit have members of
  // their own, so they do not raise other_flags, and neither does the protection value "other".
  const Case cases[] = {
      {0x00000000, "private", 0x20000, false, false, false, false, false, false, 0},
      {0x00000010, "global", 0x20000, false, false, false, false, false, false, 0},
      {0x00000020, "super", 0x20000, false, false, false, false, false, false, 0},
      {0x00000037, "readable", 0x20000, true, true, true, false, false, false, 0},
      {0x00000040, "other", 0x20000, false, false, false, false, false, false, 0},
      {0x00000008, "private", 0x20000, false, false, false, true, false, false, 0},
      {0x00001000, "private", 0x20000, false, false, false, false, true, false, 0},
      {0x00000100, "private", 0x20000, false, false, false, false, false, true, 0},
      {0x00002000, "private", 0x20000, false, false, false, false, false, true, 0},
      {0x08000000, "private", 0x20000, false, false, false, false, false, true, 0},
      {0x10000000, "private", 0x40000, false, false, false, false, false, false, 1},
      {0xF0000000, "private", 0x200000, false, false, false, false, false, false, 15},
  };
  for (const auto& c : cases) {
    const PrgFlags f = decode_prgflags(c.flags);
    // Built once and added to every check, so a failure names its row by the flag value in hex.
    const auto at = ::testing::Message() << "flags " << std::hex << c.flags;
    EXPECT_EQ(f.protection, c.protection) << at;
    EXPECT_EQ(f.raw, c.flags) << at;
    EXPECT_EQ(f.min_tt_ram, c.min_tt_ram) << at;
    EXPECT_EQ(f.fastload, c.fastload) << at;
    EXPECT_EQ(f.tt_ram_load, c.tt_ram_load) << at;
    EXPECT_EQ(f.tt_ram_malloc, c.tt_ram_malloc) << at;
    EXPECT_EQ(f.bit3, c.bit3) << at;
    EXPECT_EQ(f.shared_text, c.shared_text) << at;
    EXPECT_EQ(f.other_flags, c.other_flags) << at;
    EXPECT_EQ(f.tt_ram_units, c.units) << at;
  }
}

// The real programs of the corpus. Relocation counts, the first and last
// relocated offsets and the symbol counts (a GST long name takes two 14-byte
// records) were counted from the files by a separate script.
TEST(LoaderCorpus, EveryProgramLoads) {
  struct Case {
    std::string_view path;
    std::size_t relocs;
    std::uint32_t first, last;  // text-relative offsets
    std::size_t symbols;
  };
  // Where one relocation exists, first and last are equal. The last row has none, and its zeros
  // are not compared.
  const Case cases[] = {
      {"autostart/4s_sleep.prg", 86, 18, 7978, 0},
      {"blitter/blitemu.ttp", 34, 52, 2240, 36},
      {"buserror/buserr_b.prg", 23, 62, 342, 0},
      {"buserror/buserr_w.prg", 23, 62, 342, 0},
      {"cpu/int_test.tos", 63, 52, 1366, 34},
      {"cycles/cyccheck.prg", 53, 4, 1236, 0},
      {"gemdos/gmdostst.tos", 21, 52, 2352, 0},
      {"keymap/keytest.prg", 111, 18, 7564, 0},
      {"mem_end/dsnd_end.prg", 1, 16, 16, 0},
      {"mem_end/scr_end.prg", 1, 16, 16, 0},
      {"natfeats/nf_ahcc.tos", 38, 52, 816, 0},
      {"screen/flixfull.prg", 41, 472, 2494, 0},
      {"serial/mfp_ser.tos", 2, 52, 142, 0},
      {"serial/midi_ser.tos", 2, 52, 158, 0},
      {"serial/scc_ser.tos", 5, 52, 350, 0},
      {"tosboot/disk/GEMDOS.PRG", 135, 18, 9040, 0},
      {"tosboot/disk/MINIMAL.PRG", 120, 18, 8582, 0},
      {"xbios/xbiostst.prg", 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.path));
    VQ_LOAD_CORPUS(bytes, std::filesystem::path("hatari-tests") / c.path);
    // Reads the sizes from the raw file, so the loader's fields are compared with the bytes and
    // not with themselves.
    const auto header = [&](std::size_t off) { return vq::read_be32(bytes, off).value(); };
    const TosProgram p = load(bytes);
    EXPECT_EQ(p.text_size, header(2));
    EXPECT_EQ(p.data_size, header(6));
    EXPECT_EQ(p.bss_size, header(10));
    EXPECT_EQ(p.sym_size, header(14));
    EXPECT_EQ(p.text_end, kLoadBase + p.text_size);
    EXPECT_EQ(p.data_end, p.text_end + p.data_size);
    EXPECT_EQ(p.bss_end, p.data_end + p.bss_size);
    ASSERT_EQ(p.relocs.size(), c.relocs);
    // front() and back() are undefined on an empty list, which the program without relocations
    // gives.
    if (!p.relocs.empty()) {
      EXPECT_EQ(p.relocs.front(), kLoadBase + c.first);
      EXPECT_EQ(p.relocs.back(), kLoadBase + c.last);
      EXPECT_TRUE(std::is_sorted(p.relocs.begin(), p.relocs.end()));
      // Every relocated long of a real program lies inside text and data.
      EXPECT_GE(p.relocs.front(), p.text_start);
      // An entry marks the first byte of a long, so four bytes from there must still lie inside
      // the data segment.
      EXPECT_LE(p.relocs.back() + 4, p.data_end);
    }
    EXPECT_EQ(p.symbols.size(), c.symbols);
    EXPECT_TRUE(p.debug_lines.empty());
  }
}

// int_test.sym lists the text symbols of int_test.tos as the compiler wrote them.
TEST(LoaderCorpus, SymbolsMatchTheCompilersList) {
  VQ_LOAD_CORPUS(bytes, "hatari-tests/cpu/int_test.tos");
  VQ_LOAD_CORPUS(listing, "hatari-tests/cpu/int_test.sym");
  const TosProgram p = load(bytes);
  std::string text(listing.begin(), listing.end());
  std::size_t checked = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    // The last line may lack a newline. pos then lands one past the end of the text, which ends
    // the loop.
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    pos = end + 1;
    // With a carriage return left on, the name would match no symbol.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // A listing line has eight hex digits, a space, one type character, a space and the name from
    // column 11. The length test comes first because it makes line[8] and line[10] valid, and it
    // also ensures a name of at least one character. Lines of another shape are passed over.
    if (line.size() < 12 || line[8] != ' ' || line[10] != ' ') continue;
    const std::uint32_t offset = static_cast<std::uint32_t>(std::stoul(line.substr(0, 8), nullptr, 16));
    const std::string name = line.substr(11);
    const auto hit = std::find_if(p.symbols.begin(), p.symbols.end(),
                                  [&](const ProgramSymbol& s) { return s.name == name; });
    // Has to be fatal, because hit is dereferenced next.
    ASSERT_NE(hit, p.symbols.end()) << name;
    EXPECT_EQ(hit->value, kLoadBase + offset) << name;
    ++checked;
  }
  // If the listing's layout changed, the filter above could skip every line and the test would
  // pass without comparing anything. This count prevents that.
  EXPECT_GT(checked, 20u);
}

}  // namespace
}  // namespace zuviz
