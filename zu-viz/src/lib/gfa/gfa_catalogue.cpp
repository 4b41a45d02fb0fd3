#include "gfa/gfa_catalogue.hpp"

#include <algorithm>

#include "crt/lib_signatures.hpp"
#include "core/text_fields.hpp"

namespace zuviz {
namespace {

// The openings were taken from small programs compiled for the purpose
// ("A%=1", the statement, "END").
constexpr std::array<GfaRoutineSample, 3> kSamples = {{
    {"HIDEM", "_gfa_hidem", "HIDEM (hide mouse cursor)",
     {0x50, 0xEC, 0x02, 0x27, 0x4A, 0xEC, 0x02, 0x26, 0x66, 0x0A, 0x48, 0xE7, 0xE0, 0xE0, 0xA0, 0x0A,
      0x4C, 0xDF, 0x07, 0x07, 0x4E, 0x75, 0xA0, 0x0A, 0x50, 0xEC, 0x02, 0x26, 0x4E, 0x75, 0x51, 0xEC}},
    {"A%=MOUSEK", "_gfa_mousek", "MOUSEK (read mouse button state)",
     {0x61, 0x34, 0x30, 0x2C, 0x06, 0x0E, 0x48, 0xC0, 0x4E, 0x75, 0x61, 0x2A, 0x70, 0x00, 0x30, 0x2C,
      0x07, 0x10, 0x90, 0x6C, 0x0B, 0x34, 0x4E, 0x75, 0x61, 0x1C, 0x70, 0x00, 0x72, 0x00, 0x74, 0x00}},
    {"SHOWM", "_gfa_showm", "SHOWM (show mouse cursor)",
     {0x51, 0xEC, 0x02, 0x27, 0x60, 0x0C, 0x4A, 0x2C, 0x02, 0x27, 0x66, 0x1E, 0x4A, 0x2C, 0x02, 0x26,
      0x67, 0x18, 0x48, 0xE7, 0xE0, 0xE0, 0x41, 0xFA, 0x00, 0x14, 0x23, 0xC8, 0x87, 0x65, 0x43, 0x21}},
}};

// Blanks around and every leading "_" removed, ASCII lower-cased.
std::string normalised_routine_name(std::string_view name) {
  name = trim_white(name);
  while (name.starts_with('_')) name.remove_prefix(1);
  return ascii_lowered(std::string(name));
}

}  // namespace

std::span<const GfaRoutineSample> gfa_routine_samples() { return kSamples; }

const GfaRoutineSample* match_gfa_routine_prefix(std::span<const std::uint8_t> code) {
  if (code.size() < kGfaOpeningSize) return nullptr;
  for (const auto& sample : kSamples) {
    if (std::equal(sample.opening.begin(), sample.opening.end(), code.begin())) return &sample;
  }
  return nullptr;
}

std::optional<GfaRoutineInfo> gfa_routine_at_a6_offset(std::int16_t displacement) {
  // PENDING: the d16(A6) slot table of the GFA-BASIC annotation replaces
  // this; until it exists no displacement names a routine.
  (void)displacement;
  return std::nullopt;
}

bool gfa_routine_names_match(std::string_view expected, std::string_view candidate) {
  const std::string c = normalised_routine_name(candidate);
  if (c == expected) return true;
  return c.size() > expected.size() && c.starts_with(expected) && c[expected.size()] == '_';
}

bool gfa_call_target_is_named(std::string_view name, std::optional<std::uint32_t> target,
                              const GfaCallTargetContext& context) {
  if (!target || (*target & 1u) != 0) return false;
  const std::uint32_t t = *target;
  if (t < context.text_start || t >= context.text_end) return true;
  if (context.instruction_starts == nullptr || !context.instruction_starts->contains(t)) {
    return false;
  }
  const std::string expected = normalised_routine_name(name);
  if (context.symbols != nullptr) {
    if (const auto it = context.symbols->find(t); it != context.symbols->end()) {
      return gfa_routine_names_match(expected, it->second);
    }
  }
  const std::uint64_t offset = t - context.text_start;
  if (offset < context.text.size()) {
    const auto* signature = match_library_signature(context.text.subspan(offset), false, true);
    if (signature != nullptr) return gfa_routine_names_match(expected, signature->name);
  }
  return false;
}

}  // namespace zuviz
