// One relocatable 68000-family object as every object reader returns it,
// whatever the file format: sections, symbols and relocations.
//
// Section names, symbol names and section contents are views. They point
// into `ObjectFile::storage`, a shared buffer that the object itself keeps
// alive (the reader's input, or the bytes a reader built), so dropping the
// caller's input never leaves a model with dangling views. A copy of an
// `ObjectFile` shares the same buffer. Only a view copied out of the model
// and kept past the last `ObjectFile` holding the buffer can dangle.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vq::link {

// The bytes the views of a model point into.
using SharedBytes = std::shared_ptr<const std::vector<std::uint8_t>>;

enum class SectionKind : std::uint8_t { Text = 0, Data = 1, Bss = 2, Other = 3 };

enum class SymbolBinding : std::uint8_t { Local = 0, Global = 1, Weak = 2 };

// Where a symbol lives. `index` means something only with the tag `Idx`;
// an `Idx` whose section did not become a model section holds kNoSection.
struct SectionIndex {
  enum class Tag : std::uint8_t { Undef = 0, Abs = 1, AbsStorage = 2, Common = 3, Idx = 4 };
  static constexpr std::uint16_t kNoSection = 0xFFFF;

  Tag tag = Tag::Undef;
  std::uint16_t index = 0;

  static constexpr SectionIndex undef() { return {Tag::Undef, 0}; }
  static constexpr SectionIndex abs() { return {Tag::Abs, 0}; }
  // An absolute data object rather than an absolute value.
  static constexpr SectionIndex abs_storage() { return {Tag::AbsStorage, 0}; }
  static constexpr SectionIndex common() { return {Tag::Common, 0}; }
  static constexpr SectionIndex idx(std::uint16_t i) { return {Tag::Idx, i}; }

  friend bool operator==(const SectionIndex&, const SectionIndex&) = default;
};

// A relocation type. Codes 1 to 6 equal the ELF R_68K numbers (32, 16, 8,
// PC32, PC16, PC8), 0 is NONE and 0x80 a 16-bit difference; every other ELF
// type becomes kOther with the file's type byte kept in `raw`.
struct RelocKind {
  static constexpr std::uint8_t kNone = 0;
  static constexpr std::uint8_t k32 = 1;
  static constexpr std::uint8_t k16 = 2;
  static constexpr std::uint8_t k8 = 3;
  static constexpr std::uint8_t kPc32 = 4;
  static constexpr std::uint8_t kPc16 = 5;
  static constexpr std::uint8_t kPc8 = 6;
  static constexpr std::uint8_t kSub16 = 0x80;
  static constexpr std::uint8_t kOther = 0x81;

  std::uint8_t code = kNone;
  std::uint8_t raw = 0;  // the ELF type byte, with kOther only

  static constexpr RelocKind from_elf_type(std::uint8_t type) {
    if (type <= kPc8 || type == kSub16) return {type, 0};
    return {kOther, type};
  }

  friend bool operator==(const RelocKind&, const RelocKind&) = default;
};

struct ObjectSection {
  std::string_view name{};               // empty when the file gives none that is valid UTF-8
  std::span<const std::uint8_t> data{};  // empty for bss, no-bits sections and unreadable contents
  std::uint32_t size = 0;                // kept even when `data` could not be read
  // The last `zero_tail` bytes of `size` are zeros the file reserved without
  // spelling them out; `data` holds the bytes before them.
  std::uint32_t zero_tail = 0;
  std::uint32_t align = 1;               // never 0
  std::uint32_t flags = 0;
  std::uint32_t entsize = 0;
  std::uint32_t addr = 0;
  std::uint32_t offset = 0;  // file offset of the contents
  SectionKind kind = SectionKind::Other;
};

struct ObjectSymbol {
  std::string_view name{};  // empty for section symbols and names that are not valid UTF-8
  std::uint32_t value = 0;
  std::uint32_t size = 0;
  SectionIndex section{};
  SymbolBinding bind = SymbolBinding::Local;
};

struct ObjectReloc {
  std::uint32_t offset = 0;  // of the relocated field, from the start of its section
  // Index into `symbols`. ELF keeps the file's symbol number unchecked, so
  // a consumer must bound-check it before use.
  std::uint32_t symbol = 0;
  std::int32_t addend = 0;
  std::uint16_t section = 0;  // index into `sections` of the section holding the field
  RelocKind rtype{};

  friend bool operator==(const ObjectReloc&, const ObjectReloc&) = default;
};

struct ObjectFile {
  std::vector<ObjectSection> sections;
  std::vector<ObjectSymbol> symbols;
  std::vector<ObjectReloc> relocs;
  std::string name;  // the name the caller gave the reader
  std::uint32_t entry = 0;
  std::uint16_t e_type = 1;  // 1: relocatable
  SharedBytes storage;       // what the views above point into
  // Bytes the linker made for this object (merged strings): views of the
  // model may point into these as well.
  std::vector<SharedBytes> made;
};

// `bytes` as a buffer a model can share; the one copy a reader makes when
// its caller hands it a plain span.
SharedBytes share_bytes(std::span<const std::uint8_t> bytes);

}  // namespace vq::link
