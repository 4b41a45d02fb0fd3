// The assembler's GST output: a stream of section bytes interleaved with
// records that each open with the escape byte $FB (the module name, section
// and external-name definitions, exports, one expression record per
// relocated field, the end). Four flavours, after the assemblers whose
// linkers read it; only the linker flavour carries 16-bit section
// differences, reserved space as OFFSET records, an origin and a comment.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vq/assembler/assembler.hpp"
#include "vq/assembler/symbol.hpp"

namespace vq::assembler {

enum class GstFlavour : std::uint8_t {
  Plain = 0,      // every other dialect
  Devpac = 1,     // devpac1, devpac2, devpac3
  Metacomco = 2,  // metacomco
  GstLink = 3,    // gstasm, link mode
};

// What only the linker flavour writes: the recorded comment and ORG.
struct GstHeaderExtras {
  std::optional<std::string> comment;
  std::optional<std::uint32_t> org;
};

// `module_name`: the source name after its last '/' or '\' (empty: none);
// `module_override`: the name a source directive set. The error is one
// fixed line of text.
std::expected<std::vector<std::uint8_t>, std::string> write_gst_object(
    const Assembler& a, const AsmSymbolTable& symbols, std::string_view module_name, GstFlavour flavour,
    std::optional<std::string_view> module_override, const std::optional<GstHeaderExtras>& extras);

// The plain flavour, without an override or extras.
std::expected<std::vector<std::uint8_t>, std::string> write_gst_object_default(const Assembler& a,
                                                                               const AsmSymbolTable& symbols,
                                                                               std::string_view module_name);

// "TEXT", "DATA" or "BSS" for "text", "data" and "bss" when `upper` is on,
// else the name unchanged.
std::string gst_section_name(std::string_view name, bool upper);

// The 1-based id of `name` among the external names, or 1 when the list
// lacks it. The list holds the names as the flavour writes them: upper-cased
// in the linker flavour, which therefore looks the name up upper-cased.
std::uint16_t gst_external_index(const std::vector<std::string>& externals, std::string_view name, bool upper);

}  // namespace vq::assembler
