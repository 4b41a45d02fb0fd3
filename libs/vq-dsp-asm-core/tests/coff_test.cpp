/*
 * Assembles small sources and checks the COFF object bytes that the writer makes of them, both
 * linkable and absolute. coff() chains program_of(), which parses and runs the passes, with
 * write_dsp_coff(). The first case compares a whole file byte by byte, and the others read single
 * fields at fixed offsets through the Coff reader.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vq/dsp_asm/coff.hpp"

namespace vq::dsp_asm {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A failed assembly marks the test as failed but still returns an empty program, so the caller can
// go on without touching an empty optional.
DspAssembledProgram program_of(std::string_view source) {
  DspDiagnosticSink sink;
  const auto statements = dsp_parse_source(source, "c.asm", sink);
  auto p = dsp_assemble_passes(statements, {}, "c.asm", sink);
  EXPECT_TRUE(p) << source;
  return p ? std::move(*p) : DspAssembledProgram{};
}

// A reader of the fields the writer puts down, to check them by name.
struct Coff {
  // Only a reference: the byte vector has to live as long as the reader.
  const Bytes& b;
  // Numbers are big-endian. at() throws past the end, so a file that is too short fails the test
  // instead of reading stray memory.
  std::uint32_t u16(std::size_t at) const { return std::uint32_t{b.at(at)} << 8 | b.at(at + 1); }
  std::uint32_t u32(std::size_t at) const { return u16(at) << 16 | u16(at + 2); }
  // A name that fills all 8 bytes has no terminating zero, so the length limit must end the loop
  // as well.
  std::string name(std::size_t at) const {
    std::string out;
    for (std::size_t i = 0; i < 8 && b.at(at + i) != 0; ++i) out.push_back(static_cast<char>(b.at(at + i)));
    return out;
  }
  std::uint32_t sections() const { return u16(2); }
  std::uint32_t optional() const { return u16(16); }
  // Section headers of 40 bytes follow the 20-byte file header and the optional header, whose size
  // is read from the file because it is 0 in linkable output.
  std::size_t section(std::size_t k) const { return 20 + optional() + 40 * k; }
  std::size_t symbol(std::size_t k) const { return u32(8) + 18 * k; }
  // The string table starts right behind the symbols: table offset plus 18 bytes for each of the
  // counted entries.
  std::size_t strings() const { return u32(8) + 18 * u32(12); }
};

Bytes coff(std::string_view source, bool absolute) {
  DspDiagnosticSink sink;
  return write_dsp_coff(program_of(source), {}, sink, absolute);
}

TEST(DspCoff, LinkableAndAbsolute) {
  const Bytes cln = coff(" org p:$40\n dc $123456,$abcdef", false);
  // 20 bytes of file header and 40 of section header put the data at $3C. Its 6 bytes end at $42,
  // the symbol table offset. With no symbols, the 4 bytes left are the string table size, which
  // counts itself.
  EXPECT_EQ(cln, (Bytes{0x01, 0xE0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0x42, 0, 0, 0, 0, 0, 0, 0, 0,  // file header
                        '.', 't', 'e', 'x', 't', 0, 0, 0, 0, 0, 0, 0x40, 0, 0, 0, 0x40, 0, 0, 0, 6, 0, 0, 0, 0x3C,
                        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x20,  // section header
                        0x12, 0x34, 0x56, 0xAB, 0xCD, 0xEF, 0, 0, 0, 4}));
  const Bytes cld = coff(" org p:$40\n dc $123456,$abcdef", true);
  const Coff c{cld};
  // The absolute file is the 70 bytes above plus a 28-byte optional header, which also moves the
  // data from 60 to 88.
  EXPECT_EQ(cld.size(), 70u + 28u);
  EXPECT_EQ(c.optional(), 28u);
  EXPECT_EQ(c.u16(18), 0x0007u);
  EXPECT_EQ(c.u16(20), 0x0108u);
  EXPECT_EQ(c.u32(24), 6u);                // text size
  EXPECT_EQ(c.u32(40), 0x40u);             // text start
  EXPECT_EQ(c.u32(c.section(0) + 20), 88u);  // data at 88

  // Addresses $10 to $20 span 17 words, so with the hole filled the one section holds 51 bytes. It
  // counts as data, and the text fields stay 0.
  const Bytes x = coff(" org x:$10\n dc 1\n org x:$20\n dc 2", true);
  const Coff cx{x};
  EXPECT_EQ(cx.sections(), 1u);
  EXPECT_EQ(cx.name(cx.section(0)), "X_DATA");
  EXPECT_EQ(cx.u32(cx.section(0) + 16), 51u);
  EXPECT_EQ(cx.u32(cx.section(0) + 36), 0x40u);
  EXPECT_EQ(cx.u32(24), 0u);     // text size
  EXPECT_EQ(cx.u32(28), 51u);    // data size
  EXPECT_EQ(cx.u32(40), 0u);     // text start
  EXPECT_EQ(cx.u32(44), 0x10u);  // data start

  // An empty program: headers only, then the symbols and the string table.
  const Bytes empty = coff("", false);
  // 20 bytes of file header and the 4-byte string table size. The absolute form puts 28 bytes in
  // between, so its symbol offset is 48.
  EXPECT_EQ(empty.size(), 24u);
  EXPECT_EQ(Coff{empty}.u32(8), 20u);
  EXPECT_EQ(Coff{coff("", true)}.u32(8), 48u);
}

TEST(DspCoff, Symbols) {
  const Bytes b = coff(" nop\nconstant equ -1\neightchr nop\nninechars nop\ntenchars10 nop\nylab org y:5", false);
  const Coff c{b};
  ASSERT_EQ(c.u32(12), 5u);
  // By name: constant, eightchr, ninechars, tenchars10, ylab.
  EXPECT_EQ(c.name(c.symbol(0)), "constant");
  // The value -1 is stored as 32 bits. A symbol without a memory space has section number -1, seen
  // here as $FFFF.
  EXPECT_EQ(c.u32(c.symbol(0) + 8), 0xFFFFFFFFu);
  EXPECT_EQ(c.u16(c.symbol(0) + 12), 0xFFFFu);
  EXPECT_EQ(c.b.at(c.symbol(0) + 16), 2);
  EXPECT_EQ(c.name(c.symbol(1)), "eightchr");
  EXPECT_EQ(c.u16(c.symbol(1) + 12), 1u);
  // A name longer than 8 characters leaves the first four bytes zero and puts its string table
  // offset in the next four. Offsets count from the size field, so the first string is at 4, and
  // the next at 4 + 10 = 14.
  EXPECT_EQ(c.u32(c.symbol(2)), 0u);
  EXPECT_EQ(c.u32(c.symbol(2) + 4), 4u);
  EXPECT_EQ(c.u32(c.symbol(3) + 4), 14u);
  // A Y label with no Y words points at section 1.
  EXPECT_EQ(c.name(c.symbol(4)), "ylab");
  EXPECT_EQ(c.u32(c.symbol(4) + 8), 5u);
  EXPECT_EQ(c.u16(c.symbol(4) + 12), 1u);
  EXPECT_EQ(c.u32(c.strings()), 4u + 10u + 11u);
  // The explicit length of 21 is needed because the text holds zero bytes, at which a plain C
  // string would end.
  EXPECT_EQ(std::string(b.begin() + static_cast<long>(c.strings()) + 4, b.end()),
            std::string("ninechars\0tenchars10\0", 21));
}

}  // namespace
}  // namespace vq::dsp_asm
