#include "stos/stos_labels.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "core/text_fields.hpp"
#include "stos/stos_annotation.hpp"
#include "stos/stos_fingerprints.hpp"
#include "vq/base/ascii.hpp"

namespace zuviz {
namespace {

// Routines whose names cut and spelt as labels would say too little, or
// collide with a neighbour's.
constexpr std::array<std::pair<std::string_view, std::string_view>, 10> kFixedRoutineLabels = {{
    {"=FUNCTION(xx)", "FKEY_STR"},
    {"CONVERSION HEX-ASCII TO HEX-HEX", "CONV_HEX_TO_INT"},
    {"CONVERSION DECIMAL ---> HEX / INTEGERS", "CONV_DEC_TO_INT"},
    {"CONTINUATION AND END OF SPACE$ AND STRING$", "SPACE_STRING_END"},
    {"CONVERSION BINARY ASCII ---> HEX, FOUR BYTES", "CONV_BIN_TO_INT"},
    {"TIME ROUTINE / for TIME / DIR FIRST / DIR NEXT", "TIME_DIR_HELPER"},
    {"REQUESTS a block of space for string processing", "DEMANDE_STRING_ALLOC"},
    {"Common LEFT/RIGHT/MID routine as a STATEMENT (I)", "LEFT_RIGHT_MID_STMT_1"},
    {"ROUTINE for DATE$: DATE$ / DIR FIRST / DIR NEXT$", "DATE_DIR_HELPER"},
    {"Common LEFT/RIGHT/MID routine as a STATEMENT (II)", "LEFT_RIGHT_MID_STMT_2"},
}};

constexpr std::size_t kRoutineLabelMax = 32;
// A long label is cut at its last '_' within 32 characters only when that
// leaves more than this many characters.
constexpr std::size_t kRoutineLabelCutFloor = 11;

}  // namespace

std::vector<StosLabelEntry> name_stos_runtime_calls(std::span<const std::uint32_t> instructions,
                                                    std::uint32_t base,
                                                    std::span<const std::uint8_t> text) {
  const StosImage image{text, base};
  return build_stos_call_names(
      match_stos_calls(instructions, base, image, load_routine_fingerprints(), load_extension_fingerprints()), image,
      base);
}

std::vector<StosLabelEntry> build_stos_call_names(std::span<const StosCallMatch> matches, const StosImage& image,
                                                  std::uint32_t base) {
  std::vector<StosLabelEntry> labels;
  for (const StosCallMatch& match : matches) {
    const auto insn = decode_stos_instruction_at(image, match.call_address);
    if (!insn) continue;
    const auto target = stos_call_operand_target(*insn, base);
    if (!target) continue;
    auto label = stos_routine_label(match.catalogue_name);
    if (!label) continue;
    labels.push_back(StosLabelEntry{std::move(*label), *target, kStosLabelRoutine});
  }
  return labels;
}

std::optional<std::string> stos_routine_label(std::string_view name) {
  for (const auto& [whole, label] : kFixedRoutineLabels) {
    if (whole == name) return std::string(label);
  }
  const std::string_view cut = trim_white(name.substr(0, name.find_first_of("(:")));
  std::string label;
  for (const char c : cut) {
    const auto u = static_cast<unsigned char>(c);
    if (vq::is_ascii_lower(u)) {
      label.push_back(vq::ascii_upper(c));
    } else if (vq::is_ascii_upper(u) || vq::is_ascii_digit(u)) {
      label.push_back(c);
    } else if (!label.empty() && label.back() != '_') {
      label.push_back('_');
    }
  }
  while (!label.empty() && label.back() == '_') label.pop_back();
  if (label.empty()) return std::nullopt;
  if (label.size() > kRoutineLabelMax) {
    const std::size_t last = label.rfind('_', kRoutineLabelMax - 1);
    if (last != std::string::npos && last > kRoutineLabelCutFloor) {
      label.resize(last);
    } else {
      label.resize(kRoutineLabelMax);
      while (!label.empty() && label.back() == '_') label.pop_back();
    }
  }
  return label;
}

bool name_qualifier_is_empty(std::string_view name) {
  // The identifier spelling keeps the runs of ASCII letters and digits and
  // nothing else, so the cut name and the whole name spell alike exactly
  // when the part from the first '(' or ':' holds no letter or digit.
  const std::size_t cut = name.find_first_of("(:");
  if (cut == std::string_view::npos) return true;
  const std::string_view qualifier = name.substr(cut);
  return std::none_of(qualifier.begin(), qualifier.end(),
                      [](char c) { return vq::is_ascii_alnum(static_cast<unsigned char>(c)); });
}

}  // namespace zuviz
