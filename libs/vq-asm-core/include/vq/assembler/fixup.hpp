// The references of the statement being encoded whose size or value the
// layout may still change. A statement keeps at most two of them (the
// pending-fixup pair); the layout tape takes them after the statement. Their
// names live in one byte pool of the pass, the records hold ranges of it.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

namespace vq::assembler {

struct RelaxRule;

struct NameRef {
  std::uint32_t present = 0;  // 1 when set
  std::uint32_t start = 0;
  std::uint32_t length = 0;
  friend bool operator==(const NameRef&, const NameRef&) = default;
};

struct FixupScale {
  std::uint32_t multiplier = 1;
  std::uint32_t offset = 0;
  std::uint32_t divisor = 1;
  friend bool operator==(const FixupScale&, const FixupScale&) = default;
};

// Copied by value; the builders start from these field values unless an
// encoder says otherwise.
struct Fixup {
  std::uint32_t start = 0;  // source position of the statement
  std::uint32_t end = 0;
  const RelaxRule* relax_rule = nullptr;
  std::uint32_t rung = 1;
  std::uint32_t emitted_rung = 1;
  std::uint32_t floor = 0;
  std::uint32_t ceil = 1;
  std::uint32_t fallback_rung = 1;
  std::uint32_t target_value = 0;
  std::uint32_t addend = 0;
  FixupScale scale;
  std::uint16_t site_code = 0;  // 0 text, 1 data, 2 bss, 3 named section `site_index`
  std::uint16_t site_index = 0;
  NameRef name1;  // the added symbol
  NameRef name2;  // the subtracted symbol of a difference
  NameRef name3;  // a second added symbol
  std::int32_t target_kind = -1;  // -1 none, 0 a value, 1 a place on the tape
  std::uint32_t target_marker = 0;
  std::int32_t target_item = 0;  // -1: the end of the run
  // From the start of the reference's tape item to where a displacement is
  // measured: the second record of a pair starts an item of its own.
  std::uint8_t pc_bias = 2;
  std::uint8_t value_rule = 0;
  std::uint8_t last_rung_for_value = 0;
  std::uint8_t zero_disp_ok = 0;
  std::uint8_t abs_short_ok = 0;
  std::uint8_t pin_external = 0;
  std::uint8_t absolute_target = 0;
  std::uint8_t no_abs_form = 0;
  std::uint8_t scale_enabled = 0;
  std::uint32_t ref_kind = 0;
  std::uint32_t local_number = 0;
};

// The capture states of the pair.
inline constexpr std::uint32_t kPairIdle = 0;
inline constexpr std::uint32_t kPairOne = 1;
inline constexpr std::uint32_t kPairTwo = 2;

}  // namespace vq::assembler
