#include <array>
#include <charconv>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "gfa/gfa_patterns.hpp"
#include "gfa/gfa_runtime_calls.hpp"
#include "vq/m68k/forms.hpp"

namespace zuviz {
namespace {

namespace ca = vq::m68k;

constexpr std::size_t kArgumentScan = 12;
constexpr std::size_t kLoopScan = 16;

bool gfa_ca_post_inc_a0(const ca::Operand& op) {
  const auto* p = op.get<ca::AddrPostInc>();
  return p != nullptr && p->reg == 0;
}

// The address registers that an (An)+ or -(An) operand of the instruction
// only steps, unless the instruction loads the register itself.
std::uint8_t gfa_ca_stepped_only(const ca::DecodedInstruction& insn) {
  std::uint8_t stepped = 0;
  for (const ca::Operand& op : std::span(insn.operands).first(2)) {
    if (const auto* p = op.get<ca::AddrPostInc>()) stepped = static_cast<std::uint8_t>(stepped | (1u << (p->reg & 7u)));
    if (const auto* p = op.get<ca::AddrPreDec>()) stepped = static_cast<std::uint8_t>(stepped | (1u << (p->reg & 7u)));
  }
  if (const auto* to = insn.operands[1].get<ca::AddrReg>()) {
    stepped = static_cast<std::uint8_t>(stepped & ~(1u << (to->reg & 7u)));
  }
  return stepped;
}

bool gfa_ca_stops_at(const AddressSet* stops, std::uint32_t a) { return stops != nullptr && stops->contains(a); }

struct GfaFloatSlot {
  bool known = false;
  std::uint32_t value = 0;
  std::uint32_t address = 0;
};

// The float notes of one argument: its value when the high mantissa and
// the exponent registers were loaded with constants.
void gfa_ca_float_notes(std::span<const std::optional<GfaFloatSlot>> slots, std::string_view name,
                        std::vector<GfaNote>& notes, std::optional<std::string>& value_text) {
  const bool known = slots[0] && slots[0]->known && slots[2] && slots[2]->known;
  std::string text;
  if (known) {
    const std::uint32_t middle = slots[1] && slots[1]->known ? slots[1]->value : 0;
    value_text = gfa_float_text(gfa_register_float(slots[0]->value, middle, slots[2]->value));
    text = fmt::format("{}: {}", name, *value_text);
  } else {
    text = fmt::format("{} (float)", name);
  }
  for (const auto& slot : slots) {
    if (slot) notes.emplace_back(slot->address, text);
  }
}

// FOR's loop descriptor: the stores through (A0)+ before the call, the
// start value they hold, and the LEA that pointed A0 at it.
void gfa_ca_loop_notes(std::size_t position, std::span<const std::uint32_t> addresses, const AddressSet* stops,
                       const GfaInstructionReader& reader, std::vector<GfaNote>& notes) {
  std::vector<std::uint32_t> stores;
  std::optional<std::uint16_t> exponent;
  std::optional<std::uint32_t> mantissa;
  std::optional<std::uint32_t> setup;
  for (std::size_t s = 1; s <= kLoopScan && s <= position; ++s) {
    const std::uint32_t a = addresses[position - s];
    const auto insn = reader.decode(a);
    if (!insn || gfa_ends_straight_line_flow(*insn)) break;
    const vq::m68k::ClassFacts& facts = vq::m68k::class_facts(*insn);
    if (gfa_ca_post_inc_a0(insn->operands[1])) {
      stores.push_back(a);
      const auto* imm = insn->operands[0].get<ca::Immediate>();
      if (facts.effect == vq::m68k::EffectKey::Move && imm != nullptr) {
        if (!exponent) {
          exponent = static_cast<std::uint16_t>(imm->value);
        } else if (!mantissa) {
          // The decoder writes the size apart from the mnemonic, so the
          // immediate alone tells a word's half of the mantissa.
          mantissa = imm->value < 0x10000u ? imm->value << 16 : imm->value;
        }
      }
    } else if (vq::m68k::clears_operand(facts) && gfa_ca_post_inc_a0(insn->operands[0])) {
      stores.push_back(a);
    } else if (facts.effect == vq::m68k::EffectKey::Lea && !stores.empty()) {
      const auto* to = insn->operands[1].get<ca::AddrReg>();
      if (to != nullptr && to->reg == 0) {
        setup = a;
        break;
      }
    }
    if (gfa_ca_stops_at(stops, a)) break;
  }
  if (!exponent || !mantissa) return;
  const int power = *exponent & 0x7FFF;
  double value = power == 0 ? 0.0 : std::ldexp(static_cast<double>(*mantissa), power - 1022 - 32);
  if ((*exponent & 0x8000u) != 0 && power != 0) value = -value;
  const std::string text = fmt::format("loop start: {}", gfa_float_text(value));
  for (const std::uint32_t a : stores) notes.emplace_back(a, text);
  if (setup) notes.emplace_back(*setup, "loop descriptor (init)");
}

GfaCallArguments gfa_ca_analyse(std::size_t position, std::span<const std::uint32_t> addresses,
                                const AddressSet* stops, std::string_view routine,
                                const GfaInstructionReader& reader) {
  GfaCallArguments out;
  if (position >= addresses.size() || gfa_ca_stops_at(stops, addresses[position]) || !reader.decode) return out;
  const std::span<const GfaParameter> params = gfa_routine_parameters(routine);
  if (params.empty()) return out;
  out.sources.assign(params.size(), std::nullopt);
  std::optional<std::string_view> value_name;
  std::optional<std::string_view> constant_name;
  for (const GfaParameter& p : params) {
    if (p.kind == GfaParameterKind::FloatValue) value_name = p.name;
    if (p.kind == GfaParameterKind::FloatConstant) constant_name = p.name;
  }

  std::vector<bool> handled(params.size(), false);
  std::size_t left = params.size();
  std::array<std::optional<GfaFloatSlot>, 6> slots{};  // D0-D5
  for (std::size_t k = 1; k <= kArgumentScan && k <= position && left > 0; ++k) {
    const std::uint32_t a = addresses[position - k];
    const auto insn = reader.decode(a);
    if (!insn || gfa_ends_straight_line_flow(*insn)) break;
    // A register that an (A0)+ store only steps is not loaded there: the
    // load that set it up lies further back, and the stored constant is
    // not its value.
    const auto address_writes = static_cast<std::uint8_t>(
        (reader.written_address_registers ? reader.written_address_registers(*insn) : 0) & ~gfa_ca_stepped_only(*insn));
    const std::uint8_t data_writes = reader.written_data_registers ? reader.written_data_registers(*insn) : 0;
    const auto constant = loaded_constant_value(*insn);
    const bool known = constant.has_value();
    const std::uint32_t value = known ? static_cast<std::uint32_t>(*constant) : 0;
    for (std::size_t p = 0; p < params.size(); ++p) {
      const GfaParameter& param = params[p];
      const std::uint8_t writes = param.is_address_register ? address_writes : data_writes;
      if (handled[p] || param.reg > 7 || (writes & (1u << param.reg)) == 0) continue;
      const auto take = [&] {
        handled[p] = true;
        --left;
      };
      switch (param.kind) {
        case GfaParameterKind::FloatValue:
        case GfaParameterKind::FloatConstant: {
          const std::uint8_t first = param.kind == GfaParameterKind::FloatValue ? 0 : 3;
          if (param.is_address_register || param.reg < first || param.reg > first + 2) break;
          if (!slots[param.reg]) {
            slots[param.reg] = GfaFloatSlot{known, value, a};
            take();
          }
          break;
        }
        case GfaParameterKind::FloatVariablePointer:
        case GfaParameterKind::StringDescriptor:
        case GfaParameterKind::ArrayDescriptor:
          out.sources[p] = a;
          take();
          break;
        default:
          out.notes.emplace_back(a, gfa_argument_text_for_operand(param, known, value, insn->operands[0]));
          out.sources[p] = a;
          take();
          break;
      }
    }
    if (gfa_ca_stops_at(stops, a)) break;
  }

  if (value_name) {
    gfa_ca_float_notes(std::span(slots).first(3), *value_name, out.notes, out.float_value_text);
  }
  if (constant_name) {
    gfa_ca_float_notes(std::span(slots).subspan(3), *constant_name, out.notes, out.float_constant_text);
  }
  if (gfa_routine_stem(routine) == "for") gfa_ca_loop_notes(position, addresses, stops, reader, out.notes);
  return out;
}

}  // namespace

GfaInstructionReader gfa_site_reader(const GfaCallSite& site) {
  GfaInstructionReader reader;
  reader.written_address_registers = site.written_address_registers;
  reader.written_data_registers = site.written_data_registers;
  if (!site.decode) return reader;
  reader.decode = [site](std::uint32_t a) -> std::optional<ca::DecodedInstruction> {
    if (a < site.base || a - site.base >= site.bytes.size()) return std::nullopt;
    auto insn = site.decode(site.bytes.subspan(a - site.base), a, site.cpu, site.fpu);
    if (insn.status != ca::kStatusComplete || insn.is_data()) return std::nullopt;
    return insn;
  };
  return reader;
}

GfaCallArguments annotate_gfa_call_arguments(const GfaCallSite& site, std::string_view routine) {
  return gfa_ca_analyse(site.position, site.addresses, site.stops, routine, gfa_site_reader(site));
}

std::vector<GfaNote> annotate_gfa_call_argument_notes(std::size_t position,
                                                     std::span<const std::uint32_t> addresses,
                                                     const AddressSet* stops, std::string_view routine,
                                                     const GfaInstructionReader& reader) {
  return gfa_ca_analyse(position, addresses, stops, routine, reader).notes;
}

double gfa_register_float(std::uint32_t first, std::uint32_t second, std::uint32_t third) {
  const int power = static_cast<int>(third & 0x7FFFu);
  if (power == 0) return 0.0;
  // The 48 mantissa bits are exact in a double; ldexp gives infinity, never
  // NaN, when the exponent runs past the double's range.
  const double mantissa = static_cast<double>(first) + static_cast<double>(second & 0xFFFFu) / 65536.0;
  const double value = std::ldexp(mantissa, power - 1022 - 32);
  return (third & 0x8000u) != 0 ? -value : value;
}

std::string gfa_float_text(double value) {
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  if (std::isnan(value)) return "nan";
  if (std::fabs(value) < 1e12 && value == std::trunc(value)) return fmt::format("{:.1f}", value);
  // The shortest fixed-notation text that reads back as the same double:
  // at most some 330 characters for the smallest and largest doubles.
  std::array<char, 1100> buffer{};
  const auto [end, error] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                          std::chars_format::fixed);
  if (error != std::errc{}) return fmt::format("{}", value);
  return std::string(buffer.data(), end);
}

}  // namespace zuviz
