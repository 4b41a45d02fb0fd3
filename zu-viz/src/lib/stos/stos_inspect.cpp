/*
 * Presents STOS findings in two forms: a multi-line view and a one-line header note. The view
 * formats a finished identification and does no detection. The note works from the file bytes,
 * runs the detectors itself and stops at the first that answers; it never mentions packing.
 */
#include "stos/stos_inspect.hpp"

#include <fmt/format.h>

#include "stos/stos_annotation.hpp"
#include "vq/base/ascii.hpp"

namespace zuviz {
namespace {

constexpr std::string_view kDot = "  \u00B7  ";

void line(std::string& out, std::string_view text) {
  out += text;
  out += '\n';
}

}  // namespace

std::string render_stos_inspect_view(const StosIdentification& id) {
  std::string out;
  // The extension and compiled lines are printed even when nothing was recognised; the other
  // sections appear only when they have content.
  line(out, fmt::format("stos{}{} ({})", kDot, id.extension.identity, id.extension.confidence));
  if (id.extension.tokens.empty()) {
    line(out, "no STOS extension table found");
  } else {
    // These widths must match the row format below. They fit the longest values: "0x" with 8
    // digits is 10 characters, and "provisional" is 11.
    line(out, fmt::format("  {:<10}  {:<5}  {:<11}  name", "offset", "token", "status"));
    for (const StosToken& t : id.extension.tokens) {
      line(out, fmt::format("  {:<10}  {:<5}  {:<11}  {}", fmt::format("0x{:08X}", t.offset),
                            fmt::format("${:02X}", t.token), t.status, t.name));
    }
  }
  const StosCompiledIdentity& c = id.compiled;
  line(out, c.version ? fmt::format("compiled{}{} (compiler V {}, {})", kDot, c.identity, *c.version, c.confidence)
                      : fmt::format("compiled{}{} ({})", kDot, c.identity, c.confidence));
  if (c.mode) line(out, fmt::format("  mode        {}", vq::ascii_uppercase(*c.mode)));
  if (!c.subsystems.empty()) line(out, fmt::format("  subsystems  {}", fmt::join(c.subsystems, ", ")));
  if (!c.extensions.empty()) line(out, fmt::format("  extensions  {}", fmt::join(c.extensions, ", ")));
  if (!c.banks.empty()) {
    std::vector<std::string> banks;
    for (const StosBank& b : c.banks) banks.push_back(fmt::format("#{} {} ({} bytes)", b.index, b.name, b.size));
    line(out, fmt::format("  banks       {}", fmt::join(banks, ", ")));
  }
  if (const auto& e = id.compiler_extension) {
    // Carries its own trailing comma and space, so that an absent slot leaves no gap: slot A gives
    // "slot A (.ECA), ".
    const std::string slot = e->slot ? fmt::format("slot {0} (.EC{0}), ", *e->slot) : std::string();
    line(out, fmt::format("compiler extension{}{} ({}{}, {} routines, {} tokens)", kDot, e->identity, slot,
                          e->confidence, e->routines.size(), e->token_count));
    for (const StosExtensionRoutine& r : e->routines) {
      line(out, fmt::format("  routine {:<2}  code 0x{:08X}  {:>5} bytes  {}", r.index, r.code_offset, r.size,
                            r.name.value_or("-")));
    }
  }
  if (id.packed_hint) line(out, fmt::format("note{}{}", kDot, *id.packed_hint));
  return out;
}

// The order sets the precedence: a compiled program is reported as such before the extension
// catalogue is needed. The number in each note is higher when the author's name backs up the
// banner.
std::optional<IdentityNote> stos_header_comment(std::span<const std::uint8_t> file) {
  const StosCompiledIdentity compiled = detect_stos_compiled_program(file);
  const std::string version = compiled.version ? fmt::format(" V{}", *compiled.version) : std::string();
  if (compiled.confidence == "partial") {
    return IdentityNote{fmt::format("compiler banner{} without its author's name", version), 2, kFamilyStosCompiler};
  }
  if (compiled.confidence == "probable") {
    return IdentityNote{fmt::format("compiler banner{} with its author's name", version), 3, kFamilyStosCompiler};
  }
  // May throw StosInternalError, which is passed on to the caller.
  if (identify_stos_extension(file).identity == "extension") {
    return IdentityNote{"STOS interpreter extension token table", 2, kFamilyStosCompiler};
  }
  if (detect_stos_compiler_extension(file)) {
    return IdentityNote{"STOS compiler extension header", 2, kFamilyStosCompiler};
  }
  return std::nullopt;
}

}  // namespace zuviz
