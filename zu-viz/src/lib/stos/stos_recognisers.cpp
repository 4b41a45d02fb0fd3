/*
 * Collects the code addresses that STOS tables name: line starts for a compiled program, entry
 * points for a compiler extension, nothing for other files. compiled_stos_addresses asks the
 * replaceable detectors in `stos`, while stos_compiler_extension_entry_points calls the built-in
 * one; both pass an extension on to compiler_extension_entry_points.
 */
#include "stos/stos_recognisers.hpp"

#include <algorithm>
#include <cstddef>

#include "vq/base/bytes.hpp"

namespace zuviz {

std::vector<std::uint32_t> compiler_extension_entry_points(const StosCompilerExtension& extension,
                                                           std::uint32_t base) {
  std::vector<std::uint32_t> entries;
  entries.reserve(extension.routines.size() + 1);
  entries.push_back(base + extension.init_offset);
  for (const auto& routine : extension.routines) {
    // Summed in 64 bits so that offsets near 2^32 do not wrap. A routine at 100 with size 20 and
    // code at 120 has no code and gets no entry.
    const std::uint64_t end = std::uint64_t{routine.header_offset} + routine.size;
    if (routine.code_offset < end) entries.push_back(base + routine.code_offset);
  }
  return entries;
}

std::vector<std::uint32_t> stos_compiler_extension_entry_points(
    std::span<const std::uint8_t> file, std::uint32_t base) {
  const auto extension = detect_stos_compiler_extension(file);
  if (!extension) return {};
  return compiler_extension_entry_points(*extension, base);
}

std::vector<std::uint32_t> compiled_stos_addresses(std::span<const std::uint8_t> file,
                                                   std::uint32_t text_start,
                                                   const StosRecognisers& stos) {
  // A "compiled" answer is final: the extension detector is not asked, even if no address comes
  // out.
  if (stos.detect_compiled(file).identity == "compiled") {
    const auto text_size = vq::read_be32(file, 2);
    if (file.size() <= 27 || !text_size) return {};
    const std::size_t present = file.size() - 28;
    // The header's size is capped to the bytes present: 1000 in a 528-byte file gives 500 bytes of
    // text.
    const auto text = file.subspan(28, std::min<std::uint64_t>(*text_size, present));
    auto addresses = stos.line_offsets(text);
    for (auto& a : addresses) a = text_start + a + 2;
    return addresses;
  }
  if (const auto extension = stos.detect_extension(file)) {
    return compiler_extension_entry_points(*extension, text_start);
  }
  return {};
}

}  // namespace zuviz
