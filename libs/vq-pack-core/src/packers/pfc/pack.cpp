#include <algorithm>

#include "packers/codec_support.hpp"
#include "packers/pfc/versions.hpp"
#include "vq/pack/packers/pfc.hpp"
#include "vq/pack/version_blocks.hpp"

namespace vq::pack {
namespace {

// Shorter runs cost less as literals than as a 6-byte record.
constexpr std::size_t kPfcShortestRun = 6;
constexpr std::size_t kPfcLongestRecord = 65536;
// A record's target is 24 bits wide.
constexpr std::size_t kPfcInputLimit = std::size_t{1} << 24;

void pfc_put_be(ByteVec& out, std::uint64_t v, unsigned bytes) {
  for (unsigned i = bytes; i-- > 0;) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

}  // namespace

PackResult<ByteVec> pack_pfc(ByteSpan input) {
  if (input.size() >= kPfcInputLimit) return pack_failed("pfc input exceeds its 24-bit length field");
  ByteVec control;
  ByteVec literals;
  std::uint64_t run_total = 0;
  std::size_t literal_from = 0;
  std::size_t i = 0;
  while (i + 1 < input.size()) {
    std::size_t g = 1;
    while (i + g < input.size() && input[i + g] == input[i]) ++g;
    if (g < kPfcShortestRun) {
      ++i;
      continue;
    }
    literals.insert(literals.end(), input.begin() + static_cast<std::ptrdiff_t>(literal_from),
                    input.begin() + static_cast<std::ptrdiff_t>(i));
    // A run longer than one record goes on in the next, 65,536 bytes on;
    // a full record stores its length as 0.
    for (std::size_t done = 0; done < g; done += kPfcLongestRecord) {
      const std::size_t len = std::min(g - done, kPfcLongestRecord);
      control.push_back(input[i]);
      pfc_put_be(control, i + done, 3);
      pfc_put_be(control, len == kPfcLongestRecord ? 0 : len, 2);
      run_total += len;
    }
    i += g;
    literal_from = i;
  }
  literals.insert(literals.end(), input.begin() + static_cast<std::ptrdiff_t>(literal_from), input.end());
  ByteVec out = {'P', 'F', 'C', ' '};
  out.reserve(kPfcHeaderBytes + control.size() + literals.size());
  pfc_put_be(out, control.size(), 4);
  pfc_put_be(out, literals.size(), 4);
  pfc_put_be(out, input.size(), 4);
  pfc_put_be(out, run_total, 4);
  out.insert(out.end(), control.begin(), control.end());
  out.insert(out.end(), literals.begin(), literals.end());
  return out;
}

PackResult<ByteVec> PfcVersion::pack(ByteSpan input, const PackSettings&) const { return pack_pfc(input); }

PackResult<ByteVec> PfcVersion::pack_with_settings(ByteSpan input, const PackSettings& settings) const {
  return pack_with_checked_settings(input, settings, version_id(), PackSettingsCheck::RefuseOptimal,
                                    [this](ByteSpan in, const PackSettings& s) { return pack(in, s); });
}

}  // namespace vq::pack
