/*
 * Writes a one-sentence description of a call to a known run-time helper, chosen by the callee's
 * name. The name loses its leading underscores and at signs, is looked up in a fixed table, and
 * the kind found there selects the sentence and the arguments it needs. Whenever a required
 * argument or type is missing the result is empty, so no partial sentence comes out.
 */
#include "cview/runtime_helpers.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>

#include <fmt/format.h>

#include "cview/c_expression.hpp"

namespace zuviz {

namespace {

enum class RuntimeHelperKind : std::uint8_t { Arithmetic, Memset, Memcpy, Memmove, Strcpy };

struct RuntimeHelperName {
  std::string_view name;
  RuntimeHelperKind kind;
};

// Names are stored without leading `_` or `@` and must match in full. The array size has to equal
// the number of entries: a larger one would add entries with an empty name and the Arithmetic
// kind, which a name made only of underscores would match.
constexpr std::array<RuntimeHelperName, 23> kRuntimeHelperNames{{
    {"divs", RuntimeHelperKind::Arithmetic},    {"ldiv", RuntimeHelperKind::Arithmetic},
    {"divu", RuntimeHelperKind::Arithmetic},    {"mods", RuntimeHelperKind::Arithmetic},
    {"lmod", RuntimeHelperKind::Arithmetic},    {"modu", RuntimeHelperKind::Arithmetic},
    {"lmul", RuntimeHelperKind::Arithmetic},    {"ladd", RuntimeHelperKind::Arithmetic},
    {"CXD33", RuntimeHelperKind::Arithmetic},   {"uldiv", RuntimeHelperKind::Arithmetic},
    {"CXD22", RuntimeHelperKind::Arithmetic},   {"ulmod", RuntimeHelperKind::Arithmetic},
    {"ulmul", RuntimeHelperKind::Arithmetic},   {"CXM33", RuntimeHelperKind::Arithmetic},
    {"divsi3", RuntimeHelperKind::Arithmetic},  {"modsi3", RuntimeHelperKind::Arithmetic},
    {"mulsi3", RuntimeHelperKind::Arithmetic},  {"udivsi3", RuntimeHelperKind::Arithmetic},
    {"umodsi3", RuntimeHelperKind::Arithmetic}, {"memset", RuntimeHelperKind::Memset},
    {"memcpy", RuntimeHelperKind::Memcpy},      {"strcpy", RuntimeHelperKind::Strcpy},
    {"memmove", RuntimeHelperKind::Memmove},
}};

// Multiplication is the fallback, reached by `lmul`, `ulmul`, `mulsi3` and `CXM33`. A new
// arithmetic entry that fits none of the tests would be described as a product.
std::string_view rh_operator(std::string_view name) {
  if (name.find("div") != std::string_view::npos || name == "CXD33" || name == "CXD22") return "/";
  if (name.find("mod") != std::string_view::npos) return "%";
  if (name == "ladd") return "+";
  return "*";
}

std::optional<std::string> rh_arithmetic(const FunctionDiscovery& unit, const RoutineFlow& flow, const CallFact& call,
                                         std::string_view name) {
  const auto* integer = std::get_if<CTypeInteger>(&call.result_type);
  // Signedness must be known because it is dereferenced for the text below, and the wording is
  // fixed to 32 bits, so other widths get no description. A `__divsi3` call with arguments shown
  // as x and 10 and a signed result gives "Computes x / 10 (signed 32-bit)."
  if (integer == nullptr || !integer->is_signed || integer->bytes != std::uint8_t{4}) return std::nullopt;
  if (call.arguments.empty()) return std::nullopt;
  const std::string left = c_expression_text(unit, flow, call.arguments[0].value);
  const auto right = call_argument_text(unit, flow, call, 1);
  if (!right) return std::nullopt;
  return fmt::format("Computes {} {} {} ({}).", left, rh_operator(name), *right,
                     *integer->is_signed ? "signed 32-bit" : "unsigned 32-bit");
}

}  // namespace

std::optional<std::string> describe_runtime_helper_call(const FunctionDiscovery& unit, const RoutineFlow& flow,
                                                        const CallFact& call) {
  if (call.user_declared || !call.name) return std::nullopt;
  std::string_view name = *call.name;
  // When nothing but prefix characters is present the search returns npos; the minimum limits the
  // cut to the name's length, as removing more is undefined.
  name.remove_prefix(std::min(name.find_first_not_of("_@"), name.size()));
  const auto* known = std::ranges::find(kRuntimeHelperNames, name, &RuntimeHelperName::name);
  if (known == kRuntimeHelperNames.end()) return std::nullopt;
  switch (known->kind) {
    case RuntimeHelperKind::Arithmetic:
      return rh_arithmetic(unit, flow, call, name);
    case RuntimeHelperKind::Memset: {
      // Two arguments are enough for the direct index of the fill value below; the count goes
      // through an optional text and is checked after it.
      if (call.arguments.size() < 2) return std::nullopt;
      const auto target = call_argument_text(unit, flow, call, 0);
      const auto count = call_argument_text(unit, flow, call, 2);
      if (!target || !count) return std::nullopt;
      return fmt::format("Fills {} with {}; {} bytes.", *target, fill_value_text(unit, flow, call.arguments[1]),
                         *count);
    }
    case RuntimeHelperKind::Memcpy:
    case RuntimeHelperKind::Memmove: {
      // Source and count are indexed directly, so all three arguments must exist before either is
      // touched.
      if (call.arguments.size() < 3) return std::nullopt;
      if (std::holds_alternative<SymUnknown>(call.arguments[1].value.kind)) return std::nullopt;
      const std::string count = c_expression_text(unit, flow, call.arguments[2].value);
      const std::string source = c_expression_text(unit, flow, call.arguments[1].value);
      const auto destination = call_argument_text(unit, flow, call, 0);
      if (!destination) return std::nullopt;
      return fmt::format("Copies {} bytes from {} to {}{}.", count, source, *destination,
                         known->kind == RuntimeHelperKind::Memmove ? "; overlap safe" : "");
    }
    case RuntimeHelperKind::Strcpy: {
      // C's order is destination first, so the source is argument 1, although the sentence names
      // it first.
      const auto source = call_argument_text(unit, flow, call, 1);
      const auto destination = call_argument_text(unit, flow, call, 0);
      if (!source || !destination) return std::nullopt;
      return fmt::format("Copies NUL-terminated text from {} to {}.", *source, *destination);
    }
  }
  // Each kind returns inside the switch; this covers only a value outside the enumeration.
  return std::nullopt;
}

}  // namespace zuviz
