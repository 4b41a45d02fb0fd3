// The GEMDOS program writer: header, the relocation stream of a fixup list,
// the refusals, and reading a written program's layout back; real programs
// rebuilt from their own pieces.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vq/link/program.hpp"
#include "vq/objfmt/gemdos_program.hpp"
#include "vq/testing/support.hpp"

namespace vq::link {
namespace {

using Bytes = std::vector<std::uint8_t>;

// `from` must not be greater than the size; equal to it gives an empty copy.
Bytes tail(const Bytes& b, std::size_t from) { return Bytes(b.begin() + static_cast<std::ptrdiff_t>(from), b.end()); }

TEST(GemdosProgram, FixupStreams) {
  struct Case {
    std::vector<std::uint32_t> fixups;
    bool no_reloc_absflag;
    Bytes stream;
    std::uint16_t absflag;
  };
  // The first fixup is a big-endian long, and each later one a distance in a byte. A distance
  // above 254 is split: a byte 1 advances by 254 without a fixup, and 0 ends the stream. From 2 to
  // 256 is 254 and fits in one byte; from 2 to 258 is 256, written 1, 2; from 6 to 518 is 512,
  // written 1, 1, 4. The flag changes the result just for an empty list: with a fixup at 0, the
  // header word stays 0.
  const Case cases[] = {
      {{}, false, {0, 0, 0, 0}, 0},
      {{}, true, {0}, 0xFFFF},
      {{0}, false, {0, 0, 0, 0, 0}, 0},
      {{0}, true, {0, 0, 0, 0, 0}, 0},
      {{2, 256}, false, {0, 0, 0, 2, 254, 0}, 0},
      {{2, 258}, false, {0, 0, 0, 2, 1, 2, 0}, 0},
      {{2, 6, 518}, false, {0, 0, 0, 2, 4, 1, 1, 4, 0}, 0},
  };
  const Bytes text{0x4E, 0x75, 0, 0}, data{1, 2}, symbols{9, 9, 9};
  for (const auto& c : cases) {
    const auto program = write_gemdos_program(text, data, 0x20, symbols, c.fixups, 0x17, c.no_reloc_absflag);
    ASSERT_TRUE(program);
    const Bytes header{0x60, 0x1A, 0, 0, 0, 4, 0, 0, 0, 2, 0, 0, 0, 0x20, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0x17,
                       static_cast<std::uint8_t>(c.absflag >> 8), static_cast<std::uint8_t>(c.absflag)};
    EXPECT_EQ(Bytes(program->begin(), program->begin() + 28), header);
    // The 28 header bytes are followed by 4 of text, 2 of data and 3 of symbols without padding,
    // so the fixup stream starts at 37.
    EXPECT_EQ(Bytes(program->begin() + 28, program->begin() + 37), (Bytes{0x4E, 0x75, 0, 0, 1, 2, 9, 9, 9}));
    EXPECT_EQ(tail(*program, 37), c.stream);
    const ProgramLayout layout = read_program_layout(*program);
    // The table size isn't stored in the header; it is what remains of the file behind the
    // symbols.
    EXPECT_EQ(layout, (ProgramLayout{true, 28, 4, 2, 0x20, 3, static_cast<std::uint32_t>(c.stream.size()),
                                     static_cast<std::uint32_t>(program->size())}));
  }
}

TEST(GemdosProgram, RefusedFixupLists) {
  using K = RelocTableError::Kind;
  struct Case {
    std::vector<std::uint32_t> fixups;
    std::optional<RelocTableError> error;
    const char* debug;
  };
  // An order error reports the two neighbours, an odd offset only itself. The debug text writes
  // numbers in hex without a prefix, so 11 appears as `b`. In the list 8, 4, 11 the odd offset
  // wins although the wrong order comes earlier, so the whole list is tested for odd offsets
  // first.
  const Case cases[] = {
      {{4, 4}, RelocTableError{.kind = K::NotStrictlyAscending, .prev = 4, .next = 4},
       "Some(NotStrictlyAscending { prev: 4, next: 4 })"},
      {{4, 7}, RelocTableError{.kind = K::OddOffset, .offset = 7}, "Some(OddOffset(7))"},
      {{0x1a, 0x1a}, RelocTableError{.kind = K::NotStrictlyAscending, .prev = 0x1a, .next = 0x1a},
       "Some(NotStrictlyAscending { prev: 1a, next: 1a })"},
      {{8, 4, 11}, RelocTableError{.kind = K::OddOffset, .offset = 11}, "Some(OddOffset(b))"},  // odd first
      {{2, 4}, std::nullopt, "None"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(describe_fixup_error(c.fixups), c.error) << c.debug;
    EXPECT_EQ(debug_hex(describe_fixup_error(c.fixups)), c.debug);
    const auto program = write_gemdos_program({}, {}, 0, {}, c.fixups, 0, false);
    // The writer must refuse exactly the lists that `describe_fixup_error` finds fault with, and
    // with the same error.
    EXPECT_EQ(program.has_value(), !c.error.has_value()) << c.debug;
    if (!program && c.error) {
      EXPECT_EQ(program.error(), *c.error);
    }
  }
}

TEST(GemdosProgram, LayoutOfDamagedPrograms) {
  // This gives 36 bytes: 28 of header, 2 of text, 2 of data and the four zeros of an empty fixup
  // table. The cases below change copies of it.
  const auto good = write_gemdos_program(Bytes{1, 2}, Bytes{3, 4}, 0, {}, {}, 0, false);
  ASSERT_TRUE(good);
  EXPECT_TRUE(read_program_layout(*good).valid);
  Bytes short27(good->begin(), good->begin() + 27);
  EXPECT_FALSE(read_program_layout(short27).valid);
  Bytes no_magic = *good;
  no_magic[1] = 0x1B;
  EXPECT_FALSE(read_program_layout(no_magic).valid);
  Bytes sizes_past = *good;
  // 28 + 9 + 2 is 39, more than the 36 bytes present.
  sizes_past[5] = 9;  // a text of 9 bytes: past the end
  EXPECT_FALSE(read_program_layout(sizes_past).valid);
  // Sizes whose 32-bit sum wraps to something small must not read as valid.
  Bytes wrapping = *good;
  // These are the sizes of text, data and symbols. The bss size at 10 is left alone, as bss takes
  // no room in the file.
  for (std::size_t at : {2u, 6u, 14u}) {
    wrapping[at] = 0x55;
    wrapping[at + 1] = 0x55;
    wrapping[at + 2] = 0x55;
    wrapping[at + 3] = 0x55;
  }
  // The low byte of the symbol size makes the three sizes add up to exactly 2^32. In 32 bits the
  // sum with the header would be 28, which fits in the file, so the check needs a wider sum.
  wrapping[17] = 0x56;  // 3 * 0x55555555 + 1 + 28 wraps past 2^32 to a small sum
  EXPECT_FALSE(read_program_layout(wrapping).valid);
  // Exactly the pieces, no fixup table: valid, a table of length 0.
  Bytes bare(good->begin(), good->begin() + 32);
  const ProgramLayout l = read_program_layout(bare);
  EXPECT_TRUE(l.valid);
  EXPECT_EQ(l.fixup_table_size, 0u);
}

TEST(GemdosProgram, RebuildsRealProgramsFromTheirPieces) {
  const char* files[] = {"hatari-tests/autostart/4s_sleep.prg", "hatari-tests/blitter/blitemu.ttp",
                         "hatari-tests/buserror/buserr_b.prg",  "hatari-tests/buserror/buserr_w.prg",
                         "hatari-tests/cpu/int_test.tos",        "hatari-tests/cycles/cyccheck.prg",
                         "hatari-tests/gemdos/gmdostst.tos",     "hatari-tests/keymap/keytest.prg",
                         "hatari-tests/mem_end/dsnd_end.prg",    "hatari-tests/mem_end/scr_end.prg",
                         "hatari-tests/natfeats/nf_ahcc.tos",    "hatari-tests/screen/flixfull.prg",
                         "hatari-tests/serial/mfp_ser.tos",      "hatari-tests/serial/midi_ser.tos",
                         "hatari-tests/serial/scc_ser.tos",      "hatari-tests/tosboot/disk/GEMDOS.PRG",
                         "hatari-tests/tosboot/disk/MINIMAL.PRG", "hatari-tests/xbios/xbiostst.prg"};
  std::size_t rebuilt = 0, with_fixups = 0;
  for (const char* file : files) {
    SCOPED_TRACE(file);
    VQ_LOAD_CORPUS(bytes, file);
    const auto header = vq::objfmt::decode_gemdos_header(bytes);
    ASSERT_TRUE(header);
    const std::size_t text_at = 28, data_at = text_at + header->text_size, sym_at = data_at + header->data_size,
                      fix_at = sym_at + header->symbol_size;
    // Must hold before the spans below are cut, since `subspan` past the end is undefined.
    ASSERT_LE(fix_at, bytes.size());
    // The offsets are decoded and then encoded again by the writer, so the comparison covers the
    // stream as well as the copied pieces.
    const auto stream = vq::objfmt::decode_relocation_stream(std::span(bytes).subspan(fix_at));
    ASSERT_TRUE(stream);
    const std::span<const std::uint8_t> all(bytes);
    const auto program = write_gemdos_program(all.subspan(text_at, header->text_size),
                                              all.subspan(data_at, header->data_size), header->bss_size,
                                              all.subspan(sym_at, header->symbol_size), stream->offsets,
                                              header->prgflags, header->absflag != 0);
    ASSERT_TRUE(program);
    // Equality of the whole file also means that nothing may follow the fixup stream in these
    // programs.
    EXPECT_EQ(*program, bytes);
    const ProgramLayout layout = read_program_layout(bytes);
    EXPECT_TRUE(layout.valid);
    EXPECT_EQ(layout.text_size, header->text_size);
    EXPECT_EQ(layout.fixup_table_size, bytes.size() - fix_at);
    EXPECT_EQ(layout.total_size, bytes.size());
    ++rebuilt;
    if (!stream->offsets.empty()) ++with_fixups;
  }
  // Every listed file must have gone through the loop, and enough of them must have fixups for the
  // stream encoding to be put to use.
  EXPECT_EQ(rebuilt, 18u);
  EXPECT_GT(with_fixups, 10u);
}

}  // namespace
}  // namespace vq::link
