// The GFA-BASIC run-time catalogues that name the routines a compiled
// program reaches through A6, the three compiled routines whose opening
// bytes identify them directly, and the check that a catalogue name may
// name the code at a call's target. Lookups are pure and cannot fail.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>
#include "core/address_set.hpp"

namespace zuviz {

// A run-time routine as the displacement catalogues name it.
struct GfaRoutineInfo {
  std::string_view label;        // "_gfa_put"
  std::string_view description;  // one line
  friend bool operator==(const GfaRoutineInfo&, const GfaRoutineInfo&) = default;
};

inline constexpr std::size_t kGfaOpeningSize = 32;

// A compiled routine recognised by its first 32 bytes of code.
struct GfaRoutineSample {
  std::string_view statement;  // the BASIC statement the routine implements
  std::string_view label;
  std::string_view description;
  std::string_view sample;  // the BASIC source, every line ended by CR LF
  std::string_view digest;  // SHA-256 of `sample`, 64 lower-case hex digits
  // Carried with the fingerprint as it was taken; no lookup reads it.
  std::uint64_t count = 0;
  std::array<std::uint8_t, kGfaOpeningSize> opening;
  // Carried with the fingerprint as it was taken; no lookup reads it.
  std::int16_t value = 0;
};

// HIDEM, MOUSEK and SHOWM, in that order.
std::span<const GfaRoutineSample> gfa_routine_samples();

// The first sample whose opening equals the first 32 bytes of `code`; none
// for fewer than 32 bytes.
const GfaRoutineSample* match_gfa_routine_prefix(std::span<const std::uint8_t> code);

// The routine reached as JSR or JMP d16(A6) with this displacement, as
// decoded: an exact match, no alignment or range rule.
std::optional<GfaRoutineInfo> gfa_routine_at_a6_offset(std::int16_t displacement);

// The run-time routine reached as JSR d16(A4) with this displacement, as
// decoded: an exact match, no alignment or range rule.
std::optional<GfaRoutineInfo> gfa_routine_at_a4_offset(std::int16_t displacement);

// The one-line description of a run-time routine symbol ("gfa_alert"; one
// leading "_" is dropped first). Case-sensitive, no trimming: "alert" and
// "GFA_ALERT" are unknown. Allocates nothing.
std::optional<std::string_view> gfa_routine_description_text(std::string_view name);

// Every routine symbol the description catalogue knows, sorted.
std::vector<std::string_view> gfa_routine_description_names();

// The A4 work-area slot a d16(A4) operand reaches ("data_ptr (READ/DATA
// pointer)"), empty when the displacement names none. The slots are longs
// from 0 to 188: a negative or unaligned displacement rotates out of range.
std::string_view gfa_a4_slot_text(std::int16_t displacement);

// What the call-target check knows of the program; built once per run.
struct GfaCallTargetContext {
  std::optional<std::uint32_t> a6_base;
  std::uint32_t text_start = 0;
  std::uint32_t basepage_offset = 0;  // 256 behind a basepage, else 0
  std::uint32_t text_end = 0;
  const AddressSet* instruction_starts = nullptr;
  // The first symbol name at each address.
  const std::unordered_map<std::uint32_t, std::string>* symbols = nullptr;
  std::span<const std::uint8_t> text;  // text[0] lies at `text_start`
};

// Whether `candidate` names the routine `expected` (already normalised: no
// blanks around, no leading "_", ASCII lower case): equal after the same
// normalisation, or continued by "_" ("gfa_malloc_2").
bool gfa_routine_names_match(std::string_view expected, std::string_view candidate);

// Whether the catalogue name may name the call whose target is `target`: a
// target outside the text is trusted; inside it, it must be an instruction
// start that the program's own symbols, or else the GFA-BASIC signatures,
// name the same way.
bool gfa_call_target_is_named(std::string_view name, std::optional<std::uint32_t> target,
                              const GfaCallTargetContext& context);

}  // namespace zuviz
