#include "vq/assembler/object_errors.hpp"

#include <fmt/format.h>

namespace vq::assembler {

std::string fmt_purec_object_error(const PureCObjectError& e) {
  using K = PureCObjectError::Kind;
  switch (e.kind) {
    case K::BadMagic: return "not a Pure C object (bad magic)";
    case K::Truncated: return "truncated Pure C object";
    case K::BadNameIndex: return fmt::format("Pure C fixup references bad name index {}", e.name_index);
    case K::RelocOffsetOutOfRange: return fmt::format("Pure C relocation offset {} out of range", e.offset);
    case K::BssImageContent: return "Pure C object with BSS image content unsupported";
    case K::UnsupportedRelocation:
      return fmt::format("relocation {} has no Pure C object encoding", reloc_kind_name(e.reloc_kind));
    case K::NameTooLong: return fmt::format("Pure C name of {} bytes is longer than 255", e.count);
    case K::TooManyNames: return fmt::format("Pure C object needs {} names, more than 65535", e.count);
  }
  return "not a Pure C object (bad magic)";
}

std::string fmt_aout_object_error(const AoutObjectError& e) {
  using K = AoutObjectError::Kind;
  switch (e.kind) {
    case K::Truncated: return "truncated a.out object";
    case K::BadMagic: return "not an a.out object (bad magic)";
    case K::UnknownRelocLength: return fmt::format("unknown a.out reloc length-code {}", e.length_code);
    case K::BadSymbolIndex: return fmt::format("a.out reloc references bad symbol {}", e.symbol);
    case K::SizeOverLimit:
      return fmt::format(
          "a.out header declares a {} of {} bytes, over the {} MiB limit \u2014 the object is corrupt or truncated",
          e.field, e.size, kSectionLimitMiB);
  }
  return "truncated a.out object";
}

std::string PureCObjectError::message() const { return fmt_purec_object_error(*this); }
std::string AoutObjectError::message() const { return fmt_aout_object_error(*this); }

}  // namespace vq::assembler
