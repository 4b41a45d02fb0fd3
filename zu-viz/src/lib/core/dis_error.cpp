/*
 * Words the two error values as one line of English each, picked by kind. A Cpx error nests the
 * message it carries, so a 100-byte file reads "CPX: CPX file too short: 100 bytes (minimum 540)".
 */
#include "core/dis_error.hpp"

#include <fmt/format.h>

namespace zuviz {

std::string CpxError::message() const {
  switch (kind_) {
    case Kind::TooShort:
      return fmt::format("CPX file too short: {} bytes (minimum 540)", value_);
    case Kind::NoEmbeddedProgram:
      // The field is 64 bits wide to hold a file length, but this kind stores a 16-bit word, so
      // the cast loses nothing.
      return fmt::format("no TOS executable at CPX offset 512: magic 0x{:04X} (expected 0x601A)",
                         static_cast<std::uint16_t>(value_));
  }
  return "internal: unknown CPX error kind";
}

std::string DisError::message() const {
  switch (kind_) {
    case Kind::BadMagic:
      return fmt::format("bad magic: 0x{:04X} (expected 0x601A)", magic());
    case Kind::HeaderTooShort:
      return "file too short for 28-byte header";
    case Kind::SectionsTooShort:
      return "file too short for declared section sizes";
    case Kind::Elf:
      return fmt::format("{}: {}", format_, text());
    case Kind::Archive:
      return fmt::format("archive: {}", text());
    case Kind::Cpx: {
      return fmt::format("CPX: {}", cpx_ ? cpx_->message() : std::string());
    }
    case Kind::Message:
      return text();
    case Kind::DiskImage:
      return "disk image: a floppy container has no text section \u2014 use the disk pipeline "
             "(`zu-viz --disk`, or `vq_dis::disk::disassemble_disk_annotated`)";
    case Kind::Dsp:
      return fmt::format("DSP: {}", text());
  }
  // Reached only by a kind outside the enumeration, since every enumerator returns above.
  return "internal: unknown library error kind";
}

}  // namespace zuviz
