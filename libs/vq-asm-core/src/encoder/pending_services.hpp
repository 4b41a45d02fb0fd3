// Services the output stage and the entry points call that other parts of
// the assembler build: the object writers other than ELF and the marking of
// branches to the next label. Each is declared with the signature its own
// module gives it; the bodies here are stand-ins until those modules land,
// and this header goes away with them.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vq/assembler/assembler.hpp"
#include "vq/assembler/statement.hpp"
#include "vq/assembler/symbol.hpp"

namespace vq::assembler {

// A writer's file, or the text of its error (without the format prefix the
// output stage puts in front).
using ObjectWriterResult = std::expected<std::vector<std::uint8_t>, std::string>;

struct GstHeaderExtras {
  std::optional<std::string> comment;
  std::optional<std::uint32_t> org;
};

// `flavour`: 0 plain, 1 devpac, 2 metacomco, 3 gstasm link mode.
ObjectWriterResult write_gst_object(const Assembler& a, const AsmSymbolTable& symbols, std::string_view module_name,
                                    std::uint8_t flavour, const std::optional<std::string>& module_name_override,
                                    const std::optional<GstHeaderExtras>& extras);
ObjectWriterResult write_aout_object(const Assembler& a, const AsmSymbolTable& symbols, std::uint32_t entry);
ObjectWriterResult write_purec_object(const Assembler& a, const AsmSymbolTable& symbols);
// `flavour`: 2 madmac, 1 alcyon, sozobon and josy, 0 the others.
ObjectWriterResult write_dri_object(const Assembler& a, const AsmSymbolTable& symbols, std::uint8_t flavour);
ObjectWriterResult write_lout_object(const Assembler& a);
ObjectWriterResult write_seka_object(const Assembler& a, const AsmSymbolTable& symbols);
ObjectWriterResult write_hunk_object(const Assembler& a, const AsmSymbolTable& symbols, std::string_view unit_name);

// Marks each one-operand instruction whose operand names the label defined
// at the very next location.
void scan_label_references(std::vector<AsmStatement>& statements);

}  // namespace vq::assembler
