// The shorthand in which the trap tables are written, and the builder that
// turns the rows into the catalogue's records once.
#pragma once

#include <cstdint>
#include <deque>
#include <initializer_list>
#include <string_view>
#include <vector>

#include "vq/tos/os_calls.hpp"

namespace vq::tos::rows {

using std::string_view;

// Short constructors turn each table row into parameter and result values, and the builder stores
// these and links them into call records. W, L and P set the stack width, the r functions set the
// result width, and when, named and file_handle take a finished result and return it with one more
// field set, so they can be nested. The records hold spans into the builder's lists, so the
// builder must live as long as they are used.
constexpr OsCallParam W(string_view name, string_view description,
                        const ValueTable* values = nullptr, string_view note = {}) {
  return {name, description, note, values, ParamKind::Word};
}
constexpr OsCallParam L(string_view name, string_view description,
                        const ValueTable* values = nullptr, string_view note = {}) {
  return {name, description, note, values, ParamKind::Long};
}
// Takes no value table, so the third argument is the note, unlike in W and L.
constexpr OsCallParam P(string_view name, string_view description, string_view note = {}) {
  return {name, description, note, nullptr, ParamKind::Pointer};
}

// Has static storage because a result's tags are a span that only refers to it.
inline constexpr std::uint8_t kFileHandleTag[] = {kTagFileHandle};

constexpr OsCallResult sized(ResultWidth width, string_view name, string_view description,
                             string_view note) {
  OsCallResult r;
  r.name = name;
  r.description = description;
  r.note = note;
  r.width = width;
  return r;
}
constexpr OsCallResult rbyte(string_view name, string_view description, string_view note = {}) {
  return sized(ResultWidth::Byte, name, description, note);
}
constexpr OsCallResult rword(string_view name, string_view description, string_view note = {}) {
  return sized(ResultWidth::Word, name, description, note);
}
constexpr OsCallResult rlong(string_view name, string_view description, string_view note = {}) {
  return sized(ResultWidth::Long, name, description, note);
}
constexpr OsCallResult rvoid() {
  OsCallResult r = sized(ResultWidth::None, "void", "no return value", {});
  r.is_void = true;
  return r;
}
// The parameter index counts from 0 in the call's own list.
constexpr OsCallResult when(OsCallResult r, std::uint8_t param, std::int32_t value) {
  r.condition = ResultCondition{param, value};
  return r;
}
constexpr OsCallResult named(OsCallResult r, const ValueTable* values) {
  r.values = values;
  return r;
}
constexpr OsCallResult file_handle(OsCallResult r) {
  r.tags = kFileHandleTag;
  return r;
}

class CatalogueBuilder {
 public:
  // Copies the three lists first, since the spans must refer to stored vectors and not to the
  // caller's temporary lists. A variant's own params span is copied as a span, so its target must
  // outlive the catalogue.
  void add(std::uint16_t trap, std::uint16_t function, string_view name,
           string_view description, std::initializer_list<OsCallParam> params,
           std::initializer_list<OsCallResult> results,
           std::initializer_list<OsCallVariant> variants = {}) {
    const auto& p = params_.emplace_back(params);
    const auto& r = results_.emplace_back(results);
    const auto& v = variants_.emplace_back(variants);
    calls_.push_back(OsCall{name, description, p, v, r, function, trap});
  }
  // Moving or sorting the records leaves their spans valid, as the lists stay in the deques.
  std::vector<OsCall>& calls() { return calls_; }

 private:
  // Deques keep the lists in place while more are added.
  std::deque<std::vector<OsCallParam>> params_;
  std::deque<std::vector<OsCallResult>> results_;
  std::deque<std::vector<OsCallVariant>> variants_;
  std::vector<OsCall> calls_;
};

// Each adder appends, so the order of these calls sets the order of the records.
void add_gemdos_calls(CatalogueBuilder& b);
void add_bios_calls(CatalogueBuilder& b);
void add_xbios_calls(CatalogueBuilder& b);

}  // namespace vq::tos::rows
