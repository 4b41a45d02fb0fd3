// The errors of the assembler's own object-format code: one for the Pure C
// object writer and reader (the DRI writer shares it, since both describe
// fields by image offset and refuse the same relocation kinds), one for the
// a.out reader. Their texts carry no prefix; the caller names the format.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "vq/assembler/assembler.hpp"

namespace vq::assembler {

struct PureCObjectError {
  enum class Kind : std::uint8_t {
    BadMagic = 0,
    Truncated = 1,
    BadNameIndex = 2,
    RelocOffsetOutOfRange = 3,
    BssImageContent = 4,
    UnsupportedRelocation = 5,
    // The writer's refusals of what the format's fields cannot count.
    NameTooLong = 6,
    TooManyNames = 7,
  };
  Kind kind = Kind::BadMagic;
  std::int16_t name_index = 0;  // BadNameIndex
  std::uint32_t offset = 0;     // RelocOffsetOutOfRange
  AsmRelocKind reloc_kind = AsmRelocKind::Abs32;  // UnsupportedRelocation
  std::uint64_t count = 0;                         // NameTooLong: bytes; TooManyNames: names

  static PureCObjectError bad_magic() { return {}; }
  static PureCObjectError truncated() { return {.kind = Kind::Truncated}; }
  static PureCObjectError bad_name_index(std::int16_t index) {
    return {.kind = Kind::BadNameIndex, .name_index = index};
  }
  static PureCObjectError reloc_offset_out_of_range(std::uint32_t offset) {
    return {.kind = Kind::RelocOffsetOutOfRange, .offset = offset};
  }
  static PureCObjectError bss_image_content() { return {.kind = Kind::BssImageContent}; }
  static PureCObjectError unsupported_relocation(AsmRelocKind kind) {
    return {.kind = Kind::UnsupportedRelocation, .reloc_kind = kind};
  }
  static PureCObjectError name_too_long(std::uint64_t bytes) { return {.kind = Kind::NameTooLong, .count = bytes}; }
  static PureCObjectError too_many_names(std::uint64_t names) { return {.kind = Kind::TooManyNames, .count = names}; }

  std::string message() const;
  friend bool operator==(const PureCObjectError&, const PureCObjectError&) = default;
};

struct AoutObjectError {
  enum class Kind : std::uint8_t {
    Truncated = 0,
    BadMagic = 1,
    UnknownRelocLength = 2,
    BadSymbolIndex = 3,
    SizeOverLimit = 4,
  };
  Kind kind = Kind::Truncated;
  std::uint8_t length_code = 0;  // UnknownRelocLength
  std::uint32_t symbol = 0;      // BadSymbolIndex
  std::string_view field{};      // SizeOverLimit: "text size", "data size" or "bss size" (static text)
  std::uint32_t size = 0;        // SizeOverLimit

  static AoutObjectError truncated() { return {}; }
  static AoutObjectError bad_magic() { return {.kind = Kind::BadMagic}; }
  static AoutObjectError unknown_reloc_length(std::uint8_t code) {
    return {.kind = Kind::UnknownRelocLength, .length_code = code};
  }
  static AoutObjectError bad_symbol_index(std::uint32_t number) {
    return {.kind = Kind::BadSymbolIndex, .symbol = number};
  }
  static AoutObjectError size_over_limit(std::string_view field, std::uint32_t size) {
    return {.kind = Kind::SizeOverLimit, .field = field, .size = size};
  }

  std::string message() const;
  friend bool operator==(const AoutObjectError&, const AoutObjectError&) = default;
};

std::string fmt_purec_object_error(const PureCObjectError& error);
std::string fmt_aout_object_error(const AoutObjectError& error);

}  // namespace vq::assembler
