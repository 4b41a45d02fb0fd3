#include "objects/object_loaders.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "vq/base/bytes.hpp"

namespace zuviz {
namespace {

using ByteVec = std::vector<std::uint8_t>;

// An ELF32 big-endian relocatable object for `machine` with only the null
// section.
ByteVec elf_header(std::uint16_t machine) {
  ByteVec b{0x7F, 'E', 'L', 'F', 1, 2, 1};
  b.resize(16, 0);
  vq::put_be16(b, 1);  // e_type: relocatable
  vq::put_be16(b, machine);
  vq::put_be32(b, 1);  // e_version
  vq::put_be32(b, 0);  // e_entry
  vq::put_be32(b, 0);  // e_phoff
  vq::put_be32(b, 52);  // e_shoff
  vq::put_be32(b, 0);  // e_flags
  vq::put_be16(b, 52);
  vq::put_be16(b, 0);
  vq::put_be16(b, 0);
  vq::put_be16(b, 40);  // e_shentsize
  vq::put_be16(b, 1);   // e_shnum
  vq::put_be16(b, 0);   // e_shstrndx
  b.resize(b.size() + 40, 0);
  return b;
}

// A DRI object of one text word whose PC-relative relocation names symbol
// record 1, after a symbol table of one whole record and six stray bytes:
// the reader warns about the table, then refuses the relocation.
ByteVec dri_with_warning_and_error() {
  ByteVec b;
  vq::put_be16(b, 0x601A);
  for (const std::uint32_t v : {2u, 0u, 0u, 20u, 0u, 0u}) vq::put_be32(b, v);
  vq::put_be16(b, 0);
  vq::put_be16(b, 0);  // the text word
  const ByteVec symbol{'o', 'n', 'e', 0, 0, 0, 0, 0, 0xA2, 0x00, 0, 0, 0, 0};
  b.insert(b.end(), symbol.begin(), symbol.end());
  b.resize(b.size() + 6, 0x41);
  vq::put_be16(b, (1 << 3) | 6);
  return b;
}

TEST(ObjectLoaders, NamesOfTheKinds) {
  struct Case {
    InputKind input;
    MemberObjectKind kind;
    const char* format;
    const char* name;
  };
  const Case cases[] = {
      {InputKind::Elf, MemberObjectKind::Elf, "ELF32-BE m68k", "Elf"},
      {InputKind::Dri, MemberObjectKind::Dri, "DRI m68k", "Dri"},
      {InputKind::Aout, MemberObjectKind::Aout, "a.out OMAGIC m68k", "Aout"},
      {InputKind::Gst, MemberObjectKind::Gst, "GST m68k", "Gst"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(member_object_kind(c.input), c.kind) << c.name;
    EXPECT_EQ(object_format_name(c.kind), c.format);
    EXPECT_EQ(object_kind_name(c.kind), c.name);
  }
  for (const InputKind other : {InputKind::Tos, InputKind::Archive, InputKind::Cpx, InputKind::Raw, InputKind::Disk}) {
    EXPECT_FALSE(member_object_kind(other)) << static_cast<int>(other);
  }
}

TEST(ObjectLoaders, WarningsAloneLeaveTheObjectUsable) {
  // The reader warns about a machine other than the 68000 and reads on; the
  // warning reaches the caller that asks for it, under the format's name.
  const ByteVec elf = elf_header(3);
  const auto loaded = load_elf_object(elf);
  ASSERT_TRUE(loaded) << loaded.error().message();
  EXPECT_EQ(loaded->e_type, 1);
  EXPECT_TRUE(loaded->sections.empty());
  std::vector<std::string> warnings;
  ASSERT_TRUE(load_object(MemberObjectKind::Elf, elf, &warnings));
  EXPECT_EQ(warnings, (std::vector<std::string>{"ELF: unexpected e_machine 0x3 (expected EM_68K 0x0004)"}));
}

TEST(ObjectLoaders, EveryFailureNamesItsFormatAndCarriesAllDiagnostics) {
  ByteVec short_elf = elf_header(4);
  short_elf.resize(20);
  const ByteVec aout{0x00, 0x00, 0x01, 0x08, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                     0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  struct Case {
    MemberObjectKind kind;
    ByteVec bytes;
    std::string message;
  };
  const Case cases[] = {
      {MemberObjectKind::Dri, dri_with_warning_and_error(),
       "DRI: <input>: warning: DRI sym_size 20 not a multiple of 14; truncated; "
       "<input>: error: DRI PC-relative relocation references invalid symbol record"},
      {MemberObjectKind::Elf, short_elf, "ELF: <input>: error: ELF file too short"},
      {MemberObjectKind::Aout, aout, "a.out: <input>: error: not an a.out OMAGIC object (magic_lo 0x0108)"},
      {MemberObjectKind::Gst, {0xFB, 0x01}, "GST: truncated GST object at byte 2"},
      {MemberObjectKind::Gst, {0x41}, "GST: literal data byte before any section at byte 0"},
  };
  for (const auto& c : cases) {
    const auto loaded = load_object(c.kind, c.bytes);
    ASSERT_FALSE(loaded) << c.message;
    EXPECT_EQ(loaded.error().kind(), DisError::Kind::Elf);
    EXPECT_EQ(loaded.error().message(), c.message);
  }
}

TEST(ObjectLoaders, ReadObjectsKeepTheirContents) {
  // A DRI object: text "NOP; RTS", two data bytes, no symbols or relocations.
  ByteVec dri;
  vq::put_be16(dri, 0x601A);
  for (const std::uint32_t v : {4u, 2u, 6u, 0u, 0u, 0u}) vq::put_be32(dri, v);
  vq::put_be16(dri, 1);
  const ByteVec contents{0x4E, 0x71, 0x4E, 0x75, 0xAB, 0xCD};
  dri.insert(dri.end(), contents.begin(), contents.end());
  auto loaded = load_object(MemberObjectKind::Dri, dri);
  dri.assign(dri.size(), 0);  // the object holds its own copy
  ASSERT_TRUE(loaded) << loaded.error().message();
  ASSERT_EQ(loaded->sections.size(), 3u);
  EXPECT_EQ(loaded->sections[0].data.size(), 4u);
  EXPECT_EQ(loaded->sections[0].data[3], 0x75);
  EXPECT_EQ(loaded->sections[1].data[1], 0xCD);
  EXPECT_EQ(loaded->sections[2].size, 6u);
}

}  // namespace
}  // namespace zuviz
