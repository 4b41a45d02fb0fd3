/*
 * Works out which elements of a repeated hardware register an access reaches, how to write them as
 * text, and which bits of an access value land in a register. register_element_name chains the
 * first two steps: it takes the span from register_element_span and hands it to element_text.
 * project_value_bytes stands apart and works from plain addresses and sizes.
 */
#include "vq/hw/elements.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "vq/hw/register_access.hpp"

namespace vq::hw {

std::optional<ElementSpan> register_element_span(const HwRegister& r, std::uint32_t access_address,
                                                 std::uint32_t width) {
  // An access that begins before the record is clamped to its first byte, so the subtraction below
  // cannot wrap.
  const std::uint32_t start = std::max(r.address, access_address);
  if (start >= r.span_end()) return std::nullopt;
  // start < end implies a non-zero stride.
  const std::uint32_t into = start - r.address;
  ElementSpan out;
  out.offset = static_cast<std::uint8_t>(into % r.stride);
  out.first = static_cast<std::uint16_t>(into / r.stride);
  out.start = start - out.offset;
  out.last = out.first;
  if (r.count >= 2) {
    // The bytes of the access from the element's start on: the part that
    // lies before the record reaches no element.
    const std::uint32_t before = std::min(width, start - access_address);
    const std::uint64_t covered = std::uint64_t{out.offset} + width - before;
    // With 16 words at address 100, an 8-byte access at 98 has before = 2 and covered = 6, so
    // touched = 3 and the span is elements 0 to 2. The floor of 1 keeps last from falling below
    // first when covered is 0.
    const std::uint64_t touched = std::max<std::uint64_t>(1, (covered + r.stride - 1) / r.stride);
    const std::uint64_t last = std::min<std::uint64_t>(out.first + touched - 1, r.count - 1u);
    out.last = static_cast<std::uint16_t>(last);
  }
  return out;
}

// A span of 2 to 4 with offset 1 gives name[2..4]+1.
std::string element_text(std::string_view name, bool indexed, std::uint16_t first, std::uint16_t last,
                         std::uint32_t offset) {
  std::string out(name);
  if (indexed) out += first == last ? fmt::format("[{}]", first) : fmt::format("[{}..{}]", first, last);
  if (offset != 0) out += fmt::format("+{}", offset);
  return out;
}

std::optional<RegisterElement> register_element_name(const HwRegister& r, std::uint32_t access_address,
                                                     const m68k::DecodedInstruction& insn) {
  const auto span = register_element_span(r, access_address, access_width(insn));
  if (!span) return std::nullopt;
  return RegisterElement{element_text(r.name, r.count >= 2, span->first, span->last, span->offset), span->offset,
                         span->start};
}

std::optional<ProjectedBytes> project_value_bytes(bool unsized, std::uint8_t size_code, std::uint32_t value,
                                                  std::uint32_t access_address, std::uint32_t register_address,
                                                  std::uint8_t register_size) {
  if (unsized) return std::nullopt;
  std::uint32_t width = 0;
  switch (size_code) {
    case m68k::InstructionSize::kByte: width = 1; break;
    case m68k::InstructionSize::kWord: width = 2; break;
    case m68k::InstructionSize::kLong: width = 4; break;
    default: return std::nullopt;
  }
  const std::uint64_t access_end = std::uint64_t{access_address} + width;
  const std::uint64_t register_end = std::uint64_t{register_address} + register_size;
  if (access_end > 0xFFFFFFFFu || register_end > 0xFFFFFFFFu) return std::nullopt;
  const std::uint64_t low = std::max(access_address, register_address);
  const std::uint64_t high = std::min(access_end, register_end);
  if (low >= high) return std::nullopt;
  ProjectedBytes out;
  for (std::uint64_t p = low; p < high; ++p) {
    // Bytes are big-endian, so each shift counts back from the end of its range. A long 0x11223344
    // at 100 gives a two-byte register at 100 the value 0x1122 with mask 0xFFFF. The modulo keeps
    // shifts at 24 or below when the register is longer than four bytes.
    const auto from = static_cast<unsigned>((access_end - 1 - p) % 4) * 8;
    const auto to = static_cast<unsigned>((register_end - 1 - p) % 4) * 8;
    out.value |= ((value >> from) & 0xFFu) << to;
    out.mask |= 0xFFu << to;
  }
  return out;
}

}  // namespace vq::hw
