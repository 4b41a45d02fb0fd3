#include "vq/assembler/conditions.hpp"

#include <string>

#include "vq/m68k/forms.hpp"
#include "vq/m68k/fpu.hpp"
#include "form_rows.hpp"

namespace vq::assembler {

namespace {

std::optional<std::uint8_t> trap_on_condition_row(std::string_view w) {
  const m68k::NamedForms rows = detail::forms_named_once(w);
  for (const m68k::NamedForm& row : rows.view()) {
    if (row.form->spelling == m68k::Spelling::TrapOnCondition) return row.condition;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::uint8_t> trapcc_condition(std::string_view w) {
  if (const auto condition = trap_on_condition_row(w)) return condition;
  // HS and LO, the other names of CC and CS, name no row of their own: the
  // word is asked again under the condition's own name.
  if (w.size() < 2) return std::nullopt;
  const std::string_view suffix = w.substr(w.size() - 2);
  const auto other = m68k::condition_named(suffix);
  if (!other || m68k::condition_name(*other) == suffix) return std::nullopt;
  std::string spelled(w.substr(0, w.size() - 2));
  spelled += m68k::condition_name(*other);
  return trap_on_condition_row(spelled);
}

std::optional<std::uint8_t> fpcc_suffix_condition(std::string_view w, std::string_view prefix) {
  if (w.size() < prefix.size() || w.substr(0, prefix.size()) != prefix) return std::nullopt;
  const std::string_view rest = w.substr(prefix.size());
  for (std::uint8_t p = 0; p < 32; ++p) {
    if (m68k::fpu_predicate_name(p) == rest) return p;
  }
  return std::nullopt;
}

}  // namespace vq::assembler
