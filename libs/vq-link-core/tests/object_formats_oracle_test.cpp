// The DRI, a.out and GST readers on real code: the cross assembler's output
// (read by the ELF reader, which is checked against readelf) is laid out
// again in each of the three formats, whose readers must give back the same
// contents and the same relocations. No tool writes these formats, so the
// layouts are made here, byte by byte, from what the formats define.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>

#include "vq/base/bytes.hpp"
#include "vq/link/dri_reader.hpp"
#include "vq/link/elf_reader.hpp"
#include "vq/link/gst_reader.hpp"
#include "vq/testing/tools.hpp"

namespace vq::link {
namespace {

// The source covers each kind of target in both sections: text, data, bss and external, with and
// without an addend. Five relocated longs lie in the text and four in the data. The constants
// 0xFBFB and 0xFB00 are plain data holding the byte 0xFB, which the GST stream has to escape;
// without them the doubling in that test would go untried.
constexpr const char* kSource = R"(
        .text
        .globl  start
start:  move.l  #msg,%a0
        move.l  #buf+4,%a1
        jsr     ext_puts
        move.l  #start+2,%d0
        move.l  #0xFBFB,%d1
        jsr     ext_exit
        rts
        .data
msg:    .asciz  "hello"
        .even
ptr:    .long   start
        .long   ext_puts+8
        .long   buf+12
        .long   tail
tail:   .word   0xFB00
        .bss
buf:    .skip   16
)";

// One relocation of the assembled object, by where it points.
struct Reloc {
  std::uint16_t section = 0;  // 0 text, 1 data
  std::uint32_t offset = 0;
  int segment = -1;        // 0 text, 1 data, 2 bss; -1 for an external
  std::string external{};  // its name
  std::int32_t addend = 0;
};

// The assembled object reduced to what all three layouts need. The order of `externals` matters: a
// name's position there becomes its symbol number in each format.
struct Assembled {
  std::vector<std::uint8_t> text, data;
  std::uint32_t bss = 0;
  std::vector<Reloc> relocs;
  std::vector<std::string> externals;  // in order of first reference
};

// Gives nullopt when the folder, the assembler or the ELF reader fails, or when the reader reports
// any diagnostic, so no test goes on with a partial object.
std::optional<Assembled> assemble() {
  vq::testing::ScratchFolder dir;
  if (!dir.ok()) return std::nullopt;
  const std::string_view source(kSource);
  if (!vq::testing::write_file(dir / "s.s", {reinterpret_cast<const std::uint8_t*>(source.data()), source.size()})) {
    return std::nullopt;
  }
  if (!vq::testing::run_shell("m68k-linux-gnu-as -m68000 -o " + vq::testing::shell_quote((dir / "s.o").string()) + " " +
                              vq::testing::shell_quote((dir / "s.s").string()))) {
    return std::nullopt;
  }
  const auto file = vq::testing::read_file(dir / "s.o");
  if (!file) return std::nullopt;
  std::vector<LinkDiagnostic> diags;
  const auto elf = read_elf_object(std::span<const std::uint8_t>(*file), "s.o", diags);
  // The code below takes sections 0, 1 and 2 as text, data and bss by position, so any other count
  // is refused.
  if (!elf || !diags.empty() || elf->sections.size() != 3) return std::nullopt;
  Assembled out;
  // The bytes are copied out, because `file` and the parsed object end with this function.
  out.text.assign(elf->sections[0].data.begin(), elf->sections[0].data.end());
  out.data.assign(elf->sections[1].data.begin(), elf->sections[1].data.end());
  out.bss = elf->sections[2].size;
  for (const ObjectReloc& r : elf->relocs) {
    EXPECT_EQ(r.rtype, (RelocKind{RelocKind::k32, 0}));
    // Even offsets matter to the DRI layout, which describes the image one 16-bit word at a time
    // and finds a field's word by halving its offset.
    EXPECT_EQ(r.offset % 2, 0u);
    const ObjectSymbol& sym = elf->symbols.at(r.symbol);
    Reloc rel{.section = r.section, .offset = r.offset, .addend = r.addend};
    if (sym.section.tag == SectionIndex::Tag::Undef) {
      rel.external = std::string(sym.name);
      if (std::ranges::find(out.externals, rel.external) == out.externals.end()) out.externals.push_back(rel.external);
    } else {
      // Against a section symbol, or against a global label of the section.
      rel.segment = sym.section.index;
      // Adding the symbol's value turns the addend into an offset from the start of the segment,
      // whichever symbol the assembler chose. `start` has value 0, so `start+2` ends as segment 0,
      // addend 2.
      rel.addend += static_cast<std::int32_t>(sym.value);
    }
    out.relocs.push_back(rel);
  }
  return out;
}

// The image is text, data and bss end to end, with text at 0. With 40 bytes of text and 24 of
// data, the bases would be 0, 40 and 64.
std::uint32_t segment_base(const Assembled& a, int segment) {
  const auto t = static_cast<std::uint32_t>(a.text.size()), d = static_cast<std::uint32_t>(a.data.size());
  return segment == 0 ? 0 : segment == 1 ? t : t + d;
}

// Writes over an existing field, high byte first (shifts of 24, 16, 8 and 0). A field that runs
// past the end throws through `at` instead of growing the vector.
void set_be32(std::vector<std::uint8_t>& b, std::size_t off, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b.at(off + i) = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}

// Text and data as a program image holds them: each local field holds the
// address of its target in the image, each external field its addend.
std::pair<std::vector<std::uint8_t>, std::vector<std::uint8_t>> image_fields(const Assembled& a) {
  auto text = a.text, data = a.data;
  for (const Reloc& r : a.relocs) {
    auto& bytes = r.section == 0 ? text : data;
    // `buf+4` becomes the sizes of text and data plus 4, while `ext_puts+8` becomes plain 8, since
    // an external has no address yet. The casts let a negative addend wrap as a 32-bit value.
    const std::uint32_t v = r.segment < 0 ? static_cast<std::uint32_t>(r.addend)
                                          : segment_base(a, r.segment) + static_cast<std::uint32_t>(r.addend);
    set_be32(bytes, r.offset, v);
  }
  return {text, data};
}

// Pads with zeros to eight bytes and would cut a longer name. `start` gets three zeros; `ext_puts`
// and `ext_exit` fill the field exactly, leaving no terminator.
std::vector<std::uint8_t> name8(std::string_view name) {
  std::vector<std::uint8_t> out(name.begin(), name.end());
  out.resize(8, 0);
  return out;
}

// The relocations a reader must give, with externals numbered from
// `first_external` in order of first reference.
std::vector<ObjectReloc> expected(const Assembled& a, std::uint32_t first_external, bool external_addends) {
  std::vector<ObjectReloc> out;
  for (const Reloc& r : a.relocs) {
    ObjectReloc o{.offset = r.offset, .section = r.section, .rtype = {RelocKind::k32, 0}};
    if (r.segment < 0) {
      const auto k = std::ranges::find(a.externals, r.external) - a.externals.begin();
      o.symbol = first_external + static_cast<std::uint32_t>(k);
      o.addend = external_addends ? r.addend : 0;
    } else {
      // The readers give the sections symbols 0, 1 and 2, so the segment number is already the
      // symbol index.
      o.symbol = static_cast<std::uint32_t>(r.segment);
      o.addend = r.addend;
    }
    out.push_back(o);
  }
  return out;
}

// Puts both lists in one order, so a test doesn't depend on the order in which a reader reports
// relocations. No two relocations here share a place, so the sort has no ties.
std::vector<ObjectReloc> by_place(std::vector<ObjectReloc> relocs) {
  std::ranges::sort(relocs, {}, [](const ObjectReloc& r) { return std::pair(r.section, r.offset); });
  return relocs;
}

class ObjectFormatsOracle : public ::testing::Test {
 protected:
  void SetUp() override {
    VQ_REQUIRE_TOOL("m68k-linux-gnu-as");
    auto a = assemble();
    ASSERT_TRUE(a);
    a_ = std::move(*a);
    // What the source was written to give.
    ASSERT_EQ(a_.relocs.size(), 9u);
    // The tests rely on this order: `ext_puts` is external 0 and becomes symbol 4, `ext_exit` is
    // external 1 and becomes symbol 5.
    ASSERT_EQ(a_.externals, (std::vector<std::string>{"ext_puts", "ext_exit"}));
  }
  Assembled a_;
};

TEST_F(ObjectFormatsOracle, Dri) {
  const auto [text, data] = image_fields(a_);
  std::vector<std::uint8_t> symbols = name8("start");
  put_be16(symbols, 0xA200);
  put_be32(symbols, 0);
  for (const auto& e : a_.externals) {
    const auto n = name8(e);
    symbols.insert(symbols.end(), n.begin(), n.end());
    put_be16(symbols, 0x8800);
    put_be32(symbols, 0);
  }
  // One relocation word for each word of text and data; those that stay 0 mark words without a
  // relocation.
  std::vector<std::uint16_t> words((text.size() + data.size()) / 2, 0);
  for (const Reloc& r : a_.relocs) {
    // The words for the data follow those for the text, so a data offset is moved up by the text
    // size before it is halved.
    const std::size_t at = (r.section == 0 ? 0 : text.size()) + r.offset;
    words.at(at / 2) = 5;
    if (r.segment >= 0) {
      // Every local field gets the same 1, whichever segment it points to. The reader must tell
      // text, data and bss apart by the address in the field, which is why `image_fields` stores
      // image addresses.
      words.at(at / 2 + 1) = 1;
    } else {
      const auto k = std::ranges::find(a_.externals, r.external) - a_.externals.begin();
      // The external's number sits above the low three bits: `ext_puts` gives 4 and `ext_exit`
      // gives 12. It counts externals alone, so `start` at the head of the symbol table takes no
      // number.
      words.at(at / 2 + 1) = static_cast<std::uint16_t>(4 + 8 * k);
    }
  }
  std::vector<std::uint8_t> file;
  put_be16(file, 0x601A);
  // The magic word, these six longs and the closing zero word make a header of 28 bytes. The
  // pieces must then follow in the order text, data, symbols, relocation words.
  for (const auto v : {text.size(), data.size(), std::size_t{a_.bss}, symbols.size(), std::size_t{0}, std::size_t{0}}) {
    put_be32(file, static_cast<std::uint32_t>(v));
  }
  put_be16(file, 0);
  file.insert(file.end(), text.begin(), text.end());
  file.insert(file.end(), data.begin(), data.end());
  file.insert(file.end(), symbols.begin(), symbols.end());
  for (const auto w : words) put_be16(file, w);

  std::vector<LinkDiagnostic> diags;
  const auto obj = read_dri_object(std::span<const std::uint8_t>(file), "s.o", diags);
  ASSERT_TRUE(obj);
  EXPECT_TRUE(diags.empty());
  EXPECT_TRUE(std::ranges::equal(obj->sections[0].data, text));
  EXPECT_TRUE(std::ranges::equal(obj->sections[1].data, data));
  EXPECT_EQ(obj->sections[2].size, a_.bss);
  // Three section symbols, then `start` at 3 and the two externals at 4 and 5.
  ASSERT_EQ(obj->symbols.size(), 6u);
  EXPECT_EQ(obj->symbols[4].name, "ext_puts");
  EXPECT_EQ(by_place(obj->relocs), by_place(expected(a_, 4, true)));
}

TEST_F(ObjectFormatsOracle, Aout) {
  const auto [text, data] = image_fields(a_);
  std::vector<std::uint8_t> relocs;
  std::size_t text_relocs = 0;
  // Two passes group the text relocations before the data ones, because the header gives a size
  // for each group and nothing in an entry says which section it belongs to.
  for (const std::uint16_t section : {std::uint16_t{0}, std::uint16_t{1}}) {
    for (const Reloc& r : a_.relocs) {
      if (r.section != section) continue;
      text_relocs += section == 0 ? 1 : 0;
      put_be32(relocs, r.offset);
      if (r.segment >= 0) {
        // A local target is named by its segment in the upper 24 bits: 4 for text, 6 for data, 8
        // for bss. A reference to the data gives 0x0640.
        put_be32(relocs, ((std::uint32_t{4} + 2 * static_cast<std::uint32_t>(r.segment)) << 8) | (2 << 5));
      } else {
        const auto k = std::ranges::find(a_.externals, r.external) - a_.externals.begin();
        // An external is named by its place in the symbol table, one higher than `k` because
        // `start` is entry 0. `ext_puts` gives 0x0150 and `ext_exit` 0x0250; the bit 0x10
        // separates them from segment numbers.
        put_be32(relocs, (static_cast<std::uint32_t>(1 + k) << 8) | (2 << 5) | 0x10);
      }
    }
  }
  std::string strings(4, '\0');
  std::vector<std::uint8_t> symbols;
  auto symbol = [&](std::string_view name, std::uint8_t type) {
    // The offset is taken before the name is appended and counts the four leading bytes of the
    // table: `start` is at 4, `ext_puts` at 10 and `ext_exit` at 19.
    put_be32(symbols, static_cast<std::uint32_t>(strings.size()));
    symbols.push_back(type);
    symbols.push_back(0);
    put_be16(symbols, 0);
    put_be32(symbols, 0);
    strings.append(name);
    strings.push_back('\0');
  };
  symbol("start", 0x05);
  for (const auto& e : a_.externals) symbol(e, 0x01);
  std::vector<std::uint8_t> file;
  put_be16(file, 0x0002);
  put_be16(file, 0x0107);
  // Each relocation takes 8 bytes, so the count of text entries gives the first size and the
  // remainder is the data's.
  for (const auto v : {text.size(), data.size(), std::size_t{a_.bss}, symbols.size(), std::size_t{0}, text_relocs * 8,
                       relocs.size() - text_relocs * 8}) {
    put_be32(file, static_cast<std::uint32_t>(v));
  }
  file.insert(file.end(), text.begin(), text.end());
  file.insert(file.end(), data.begin(), data.end());
  file.insert(file.end(), relocs.begin(), relocs.end());
  file.insert(file.end(), symbols.begin(), symbols.end());
  file.insert(file.end(), strings.begin(), strings.end());

  std::vector<LinkDiagnostic> diags;
  const auto obj = read_aout_object(std::span<const std::uint8_t>(file), "s.o", diags);
  ASSERT_TRUE(obj);
  EXPECT_TRUE(diags.empty());
  EXPECT_TRUE(std::ranges::equal(obj->sections[0].data, text));
  EXPECT_TRUE(std::ranges::equal(obj->sections[1].data, data));
  ASSERT_EQ(obj->symbols.size(), 6u);
  EXPECT_EQ(obj->symbols[3].name, "start");
  EXPECT_EQ(obj->symbols[3].section, SectionIndex::idx(0));
  EXPECT_EQ(obj->symbols[5].name, "ext_exit");
  EXPECT_EQ(by_place(obj->relocs), by_place(expected(a_, 4, true)));
}

TEST_F(ObjectFormatsOracle, Gst) {
  std::vector<std::uint8_t> stream;
  auto raw = [&](std::initializer_list<int> bytes) {
    for (const int b : bytes) stream.push_back(static_cast<std::uint8_t>(b));
  };
  for (std::size_t k = 0; k < a_.externals.size(); ++k) {
    raw({0xFB, 0x10});
    // Externals are numbered from 1 and declared before the sections that refer to them.
    put_be16(stream, static_cast<std::uint16_t>(k + 1));
    stream.push_back(static_cast<std::uint8_t>(a_.externals[k].size()));
    stream.insert(stream.end(), a_.externals[k].begin(), a_.externals[k].end());
  }
  // Each section's bytes, with every relocated field replaced by a reference.
  std::vector<std::uint8_t> placeholders[2] = {a_.text, a_.data};
  for (const std::uint16_t section : {std::uint16_t{0}, std::uint16_t{1}}) {
    raw({0xFB, 0x04});
    // Sections have negative numbers, which keeps them apart from externals: -1 for text, -2 for
    // data and, further down, -3 (FF FD) for bss.
    put_be16(stream, static_cast<std::uint16_t>(-1 - section));
    std::map<std::uint32_t, const Reloc*> at;
    for (const Reloc& r : a_.relocs) {
      if (r.section == section) at[r.offset] = &r;
    }
    const auto& bytes = section == 0 ? a_.text : a_.data;
    // The step depends on what is found: one byte for plain contents, four for a relocated field.
    for (std::uint32_t i = 0; i < bytes.size();) {
      const auto found = at.find(i);
      if (found == at.end()) {
        stream.push_back(bytes[i]);
        // 0xFB introduces a directive, so a literal one is written twice. The constant 0xFBFB goes
        // out as FB FB FB FB.
        if (bytes[i] == 0xFB) stream.push_back(0xFB);
        i += 1;
        continue;
      }
      const Reloc& r = *found->second;
      raw({0xFB, 0x07});
      put_be32(stream, static_cast<std::uint32_t>(r.addend));
      raw({'T', 0});
      const auto k = std::ranges::find(a_.externals, r.external) - a_.externals.begin();
      // `jsr ext_puts` refers to 1, while `buf+4` carries the addend 4 and refers to -3.
      put_be16(stream, static_cast<std::uint16_t>(r.segment < 0 ? 1 + k : -1 - r.segment));
      raw({0xFB});
      // The addend travels in the reference, so the parsed section is expected to hold zeros in
      // the field, unlike the other two formats, which keep the value in place.
      set_be32(placeholders[section], i, 0);
      i += 4;
    }
  }
  raw({0xFB, 0x04, 0xFF, 0xFD, 0xFB, 0x05});
  put_be32(stream, a_.bss);
  raw({0xFB, 0x06, 5, 's', 't', 'a', 'r', 't', 0, 0, 0, 0, 0xFF, 0xFF, 0xFB, 0x13});

  const auto parsed = parse_gst_object(stream);
  ASSERT_TRUE(parsed) << fmt_gst_error(parsed.error());
  const ObjectFile obj = gst_to_object_file(*parsed);
  ASSERT_EQ(obj.sections.size(), 3u);
  EXPECT_TRUE(std::ranges::equal(obj.sections[0].data, placeholders[0]));
  EXPECT_TRUE(std::ranges::equal(obj.sections[1].data, placeholders[1]));
  EXPECT_EQ(obj.sections[2].size, a_.bss);
  ASSERT_EQ(obj.symbols.size(), 6u);
  EXPECT_EQ(obj.symbols[3].name, "start");
  EXPECT_EQ(obj.symbols[4].name, "ext_puts");
  EXPECT_EQ(by_place(obj.relocs), by_place(expected(a_, 4, true)));
}

}  // namespace
}  // namespace vq::link
