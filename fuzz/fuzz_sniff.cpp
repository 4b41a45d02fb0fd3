// The input sniffer on arbitrary bytes: a pure function of the bytes (and
// of the file name for the DSP detector) that answers a known kind.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "check.hpp"
#include "input/sniff.hpp"

namespace {

// Disk serves as the highest enumerator: the unsigned cast turns a negative value into a huge one,
// so one comparison bounds both ends. A kind numbered after Disk would fail here, and the loop
// over explicit kinds below would miss it.
bool known(zuviz::InputKind kind) { return static_cast<unsigned>(kind) <= static_cast<unsigned>(zuviz::InputKind::Disk); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  const zuviz::InputKind kind = zuviz::sniff_input_kind(bytes);
  FUZZ_CHECK(known(kind));
  // A second call on the same bytes exposes an answer that depends on state kept between calls.
  FUZZ_CHECK(zuviz::sniff_input_kind(bytes) == kind);
  FUZZ_CHECK(!zuviz::input_kind_name(kind).empty());
  FUZZ_CHECK(!zuviz::input_kind_description(kind).empty());

  // An absent name (nullopt) and an empty one are separate cases; the rest vary letter case, a
  // bare extension and a trailing dot.
  static constexpr std::optional<std::string_view> kNames[] = {
      std::nullopt, "PROG.LOD", "prog.lod", "x.p56", "X.CLD", "a.dsp", "b.prg", "c.", ".lod", "",
  };
  for (const auto& name : kNames) {
    const zuviz::DspSniff dsp = zuviz::detect_dsp_input_format(name, bytes);
    // The format number is bounded only for a positive DSP answer.
    FUZZ_CHECK(!dsp.is_dsp() || dsp.format <= 6);
    FUZZ_CHECK(zuviz::detect_dsp_input_format(name, bytes) == dsp);
  }

  FUZZ_CHECK(known(zuviz::resolve_input_kind(bytes, std::nullopt, false)));
  FUZZ_CHECK(known(zuviz::resolve_input_kind(bytes, std::nullopt, true)));
  FUZZ_CHECK(known(zuviz::resolve_input_kind_without_dsp(bytes, std::nullopt)));
  FUZZ_CHECK(known(zuviz::resolve_input_kind_with_dsp(bytes, std::nullopt)));
  const zuviz::DetectedInput detected = zuviz::detect_input(bytes, std::nullopt);
  if (detected.tag == zuviz::DetectedInput::Tag::Dsp) FUZZ_CHECK(detected.dsp.is_dsp());
  // The result need only be a known kind; it isn't required to equal the explicit one.
  for (unsigned k = 0; k <= static_cast<unsigned>(zuviz::InputKind::Disk); ++k) {
    const auto explicit_kind = static_cast<zuviz::InputKind>(k);
    FUZZ_CHECK(known(zuviz::resolve_input_kind(bytes, explicit_kind, false)));
    (void)zuviz::detect_input(bytes, explicit_kind);
  }
  return 0;
}
