// Small hand-made ELF32 big-endian objects for the reader's tests: every
// header field under the test's control, so damaged files are one field
// away from good ones.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "vq/base/bytes.hpp"

namespace vq::link::testing {

inline void set_be16(std::vector<std::uint8_t>& b, std::size_t off, std::uint16_t v) {
  b.at(off) = static_cast<std::uint8_t>(v >> 8);
  b.at(off + 1) = static_cast<std::uint8_t>(v);
}

inline void set_be32(std::vector<std::uint8_t>& b, std::size_t off, std::uint32_t v) {
  set_be16(b, off, static_cast<std::uint16_t>(v >> 16));
  set_be16(b, off + 2, static_cast<std::uint16_t>(v));
}

// Header field offsets.
inline constexpr std::size_t kEShoff = 32;
inline constexpr std::size_t kEShentsize = 46;
inline constexpr std::size_t kEShnum = 48;
inline constexpr std::size_t kEShstrndx = 50;

inline constexpr std::uint32_t kProgbits = 1;
inline constexpr std::uint32_t kSymtab = 2;
inline constexpr std::uint32_t kStrtab = 3;
inline constexpr std::uint32_t kRela = 4;
inline constexpr std::uint32_t kNobits = 8;
inline constexpr std::uint32_t kRel = 9;
inline constexpr std::uint32_t kWrite = 1;
inline constexpr std::uint32_t kAlloc = 2;
inline constexpr std::uint32_t kExec = 4;

// A string table under construction: offset 0 is the empty name.
class StringTable {
 public:
  std::uint32_t add(std::string_view s) {
    const auto at = static_cast<std::uint32_t>(bytes_.size());
    bytes_.insert(bytes_.end(), s.begin(), s.end());
    bytes_.push_back(0);
    return at;
  }
  const std::vector<std::uint8_t>& bytes() const { return bytes_; }

 private:
  std::vector<std::uint8_t> bytes_{0};
};

struct SymbolRecord {
  std::uint32_t name = 0;
  std::uint32_t value = 0;
  std::uint32_t size = 0;
  std::uint8_t info = 0;
  std::uint16_t shndx = 0;
};

inline std::vector<std::uint8_t> symbol_table(const std::vector<SymbolRecord>& syms) {
  std::vector<std::uint8_t> out;
  for (const auto& s : syms) {
    put_be32(out, s.name);
    put_be32(out, s.value);
    put_be32(out, s.size);
    out.push_back(s.info);
    out.push_back(0);
    put_be16(out, s.shndx);
  }
  return out;
}

struct RelaRecord {
  std::uint32_t offset = 0;
  std::uint32_t symbol = 0;
  std::uint8_t type = 0;
  std::int32_t addend = 0;
};

inline std::vector<std::uint8_t> rela_table(const std::vector<RelaRecord>& relocs) {
  std::vector<std::uint8_t> out;
  for (const auto& r : relocs) {
    put_be32(out, r.offset);
    put_be32(out, (r.symbol << 8) | r.type);
    put_be32(out, static_cast<std::uint32_t>(r.addend));
  }
  return out;
}

struct SectionLayout {
  std::string name{};
  std::uint32_t type = kProgbits;
  std::uint32_t flags = 0;
  std::vector<std::uint8_t> data{};  // placed in the file unless the type is no-bits
  std::uint32_t link = 0;
  std::uint32_t info = 0;
  std::uint32_t align = 1;
  std::uint32_t entsize = 0;
  std::uint32_t addr = 0;
  std::uint32_t nobits_size = 0;  // sh_size of a no-bits section
};

// An object laid out as: header, section contents, the section-name table,
// then the section header table. ELF index i + 1 is `sections[i]`; the null
// section comes first and the name table last.
struct ElfBuilder {
  std::uint16_t machine = 4;
  std::uint16_t type = 1;
  std::uint32_t entry = 0;
  std::vector<SectionLayout> sections;

  std::uint16_t shnum() const { return static_cast<std::uint16_t>(sections.size() + 2); }

  std::vector<std::uint8_t> build() const {
    std::vector<std::uint8_t> out(52, 0);
    out[0] = 0x7F;
    out[1] = 'E';
    out[2] = 'L';
    out[3] = 'F';
    out[4] = 1;
    out[5] = 2;
    out[6] = 1;
    set_be16(out, 16, type);
    set_be16(out, 18, machine);
    set_be32(out, 20, 1);
    set_be32(out, 24, entry);
    set_be16(out, 40, 52);
    set_be16(out, kEShentsize, 40);
    set_be16(out, kEShnum, shnum());
    set_be16(out, kEShstrndx, static_cast<std::uint16_t>(shnum() - 1));

    StringTable names;
    std::vector<std::uint32_t> name_at, offset_at;
    for (const auto& s : sections) {
      name_at.push_back(names.add(s.name));
      while (out.size() % 4 != 0) out.push_back(0);
      offset_at.push_back(static_cast<std::uint32_t>(out.size()));
      if (s.type != kNobits) out.insert(out.end(), s.data.begin(), s.data.end());
    }
    const std::uint32_t shstrtab_name = names.add(".shstrtab");
    const auto shstrtab_at = static_cast<std::uint32_t>(out.size());
    out.insert(out.end(), names.bytes().begin(), names.bytes().end());
    while (out.size() % 4 != 0) out.push_back(0);
    set_be32(out, kEShoff, static_cast<std::uint32_t>(out.size()));

    out.resize(out.size() + 40, 0);  // the null section
    auto header = [&](std::uint32_t name, std::uint32_t type_, std::uint32_t flags, std::uint32_t addr,
                      std::uint32_t offset, std::uint32_t size, std::uint32_t link, std::uint32_t info,
                      std::uint32_t align, std::uint32_t entsize) {
      for (const std::uint32_t v : {name, type_, flags, addr, offset, size, link, info, align, entsize}) {
        put_be32(out, v);
      }
    };
    for (std::size_t i = 0; i < sections.size(); ++i) {
      const auto& s = sections[i];
      const auto size = s.type == kNobits ? s.nobits_size : static_cast<std::uint32_t>(s.data.size());
      header(name_at[i], s.type, s.flags, s.addr, offset_at[i], size, s.link, s.info, s.align, s.entsize);
    }
    header(shstrtab_name, kStrtab, 0, 0, shstrtab_at, static_cast<std::uint32_t>(names.bytes().size()), 0, 0, 1,
           0);
    return out;
  }
};

// Offset of the section header of ELF index `index` in `file`.
inline std::size_t section_header_at(const std::vector<std::uint8_t>& file, std::size_t index) {
  return read_be32(file, kEShoff).value_or(0) + index * 40;
}

// Header field offsets inside a section header.
inline constexpr std::size_t kShOffset = 16;
inline constexpr std::size_t kShSize = 20;
inline constexpr std::size_t kShAddralign = 32;

}  // namespace vq::link::testing
