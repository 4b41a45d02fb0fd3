#include "gfa/gfa_runtime_calls.hpp"

namespace zuviz {

GfaCallArguments annotate_gfa_call_arguments(const GfaCallSite& site, std::string_view routine) {
  // PENDING: the call-argument analysis of the GFA-BASIC annotation replaces
  // this; until it exists no argument's loading instruction is known.
  (void)site;
  (void)routine;
  return {};
}

std::optional<std::int32_t> quick_constant_of(const vq::m68k::DecodedInstruction& insn) {
  if (insn.mnemonic_class == vq::m68k::MnemonicClass::Clr) return 0;
  if (insn.mnemonic_class == vq::m68k::MnemonicClass::Moveq) {
    if (const auto* imm = insn.operands[0].get<vq::m68k::Immediate>()) {
      return static_cast<std::int32_t>(imm->value);
    }
  }
  return std::nullopt;
}

std::optional<GfaRuntimeScan> scan_gfa_runtime_calls(std::span<const std::uint8_t> text,
                                                     std::uint32_t base,
                                                     std::span<const std::uint32_t> addresses) {
  // PENDING: the run-time pattern scan of the GFA-BASIC annotation replaces
  // this; until it exists no program shows run-time calls.
  (void)text;
  (void)base;
  (void)addresses;
  return std::nullopt;
}

}  // namespace zuviz
