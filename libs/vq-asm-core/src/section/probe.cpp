// The instruction probe: a statement encoded in an assembler state of its
// own, with a sink of its own, so that nothing of the real assembly changes
// and none of the probe's messages reach the user.
#include "vq/assembler/probe.hpp"

#include "vq/assembler/encoder.hpp"
#include "vq/assembler/execute.hpp"
#include "vq/assembler/pass_start.hpp"
#include "vq/base/ascii.hpp"

namespace vq::assembler {

bool is_vsync_word(std::string_view text) { return equals_ascii_nocase(text, "vsync"); }

bool probe_skips_word(std::string_view text) {
  static constexpr std::string_view kWords[] = {"run",    "pop",    "fail",    "push",    "weak",    "xref",   "xdef",
                                                "globl",  "error",  "entry",   "extrn",   "align",   "extern", "export",
                                                "import", "global", "popall",  "bsslong", "datlong", "pushall",
                                                "txtlong"};
  for (std::string_view w : kWords) {
    if (equals_ascii_nocase(text, w)) return true;
  }
  return false;
}

std::uint32_t probe_instruction_size(const vq::fs::FileSystem& fs, std::string_view source_text,
                                     std::string_view source_name, const AsmOptions& options,
                                     const AsmStatement& statement) {
  const auto* insn = std::get_if<InstructionPayload>(&statement.payload);
  if (insn == nullptr || is_vsync_word(insn->mnemonic) || probe_skips_word(insn->mnemonic)) return 0;
  Assembler scratch = new_assembler(fs, {}, source_text, source_name, options, {});
  DiagnosticSink quiet = new_default_sink();
  return encode_instruction_statement(scratch, statement, false, quiet).encoded;
}

}  // namespace vq::assembler
