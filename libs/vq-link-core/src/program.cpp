/*
 * Builds a GEMDOS program image from linked regions and reads the piece sizes back out of one.
 * write_gemdos_program encodes the fixups first, so a bad list fails before any output is
 * assembled, then appends header, text, data, symbol table and relocation stream in that order.
 * read_program_layout relies on the same order and takes what follows the symbol table as the
 * fixup table.
 */
#include "vq/link/program.hpp"

#include <fmt/format.h>

#include "vq/objfmt/gemdos_program.hpp"

namespace vq::link {
namespace {

// An odd offset concerns one entry, carried in fault.next, while an ordering fault needs both
// neighbours.
RelocTableError from_fault(const vq::objfmt::RelocationListFault& fault) {
  if (fault.kind == vq::objfmt::RelocationListFault::Kind::OddOffset) {
    return RelocTableError{.kind = RelocTableError::Kind::OddOffset, .offset = fault.next};
  }
  return RelocTableError{.kind = RelocTableError::Kind::NotStrictlyAscending, .prev = fault.prev, .next = fault.next};
}

std::uint32_t length32(std::size_t n) { return static_cast<std::uint32_t>(n); }

}  // namespace

std::expected<std::vector<std::uint8_t>, RelocTableError> write_gemdos_program(
    std::span<const std::uint8_t> text, std::span<const std::uint8_t> data, std::uint32_t bss_size,
    std::span<const std::uint8_t> symbol_table, std::span<const std::uint32_t> fixups, std::uint32_t program_flags,
    bool no_reloc_absflag) {
  // Both conditions are needed: a single fixup brings back the normal stream. An empty list
  // without the request still goes through the encoder, with absflag 0.
  const bool absolute = no_reloc_absflag && fixups.empty();
  std::vector<std::uint8_t> stream;
  if (absolute) {
    stream.push_back(vq::objfmt::kRelocEnd);
  } else {
    auto encoded = vq::objfmt::encode_relocation_stream(fixups);
    if (!encoded) return std::unexpected(from_fault(encoded.error()));
    stream = std::move(*encoded);
  }
  const vq::objfmt::GemdosHeader header{.text_size = length32(text.size()),
                                        .data_size = length32(data.size()),
                                        .bss_size = bss_size,
                                        .symbol_size = length32(symbol_table.size()),
                                        .reserved = 0,
                                        .prgflags = program_flags,
                                        .absflag = absolute ? vq::objfmt::kAbsflagNoRelocation : std::uint16_t{0}};
  std::vector<std::uint8_t> out;
  out.reserve(vq::objfmt::kGemdosHeaderSize + text.size() + data.size() + symbol_table.size() + stream.size());
  vq::objfmt::append_gemdos_header(out, header);
  out.insert(out.end(), text.begin(), text.end());
  out.insert(out.end(), data.begin(), data.end());
  out.insert(out.end(), symbol_table.begin(), symbol_table.end());
  out.insert(out.end(), stream.begin(), stream.end());
  return out;
}

std::optional<RelocTableError> describe_fixup_error(std::span<const std::uint32_t> fixups) {
  const auto fault = vq::objfmt::find_relocation_list_fault(fixups);
  if (!fault) return std::nullopt;
  return from_fault(*fault);
}

// Doubled braces print as single ones, and offsets are hex without a prefix: an odd offset of 27
// gives "Some(OddOffset(1b))".
std::string debug_hex(const std::optional<RelocTableError>& error) {
  if (!error) return "None";
  if (error->kind == RelocTableError::Kind::OddOffset) return fmt::format("Some(OddOffset({:x}))", error->offset);
  return fmt::format("Some(NotStrictlyAscending {{ prev: {:x}, next: {:x} }})", error->prev, error->next);
}

ProgramLayout read_program_layout(std::span<const std::uint8_t> program) {
  const auto header = vq::objfmt::decode_gemdos_header(program);
  if (!header || !header->has_magic()) return ProgramLayout{};
  // In 64 bits: sizes that wrap a 32-bit sum would read as a valid file.
  const std::uint64_t pieces = vq::objfmt::kGemdosHeaderSize + std::uint64_t{header->text_size} + header->data_size +
                               header->symbol_size;
  // The first test keeps the subtraction below from wrapping, the second keeps the casts to 32
  // bits exact. With a 28-byte header, text 100, data 20 and symbols 14, pieces is 162, so a
  // 166-byte file has a 4-byte fixup table. Bss takes no room in the file and is not in the sum.
  if (program.size() < pieces || program.size() > 0xFFFFFFFFu) return ProgramLayout{};
  return ProgramLayout{.valid = true,
                       .header_size = static_cast<std::uint32_t>(vq::objfmt::kGemdosHeaderSize),
                       .text_size = header->text_size,
                       .data_size = header->data_size,
                       .bss_size = header->bss_size,
                       .symbol_table_size = header->symbol_size,
                       .fixup_table_size = static_cast<std::uint32_t>(program.size() - pieces),
                       .total_size = static_cast<std::uint32_t>(program.size())};
}

}  // namespace vq::link
