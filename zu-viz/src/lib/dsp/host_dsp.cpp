/*
 * Turns one resolved upload into a payload record on the report, or into a reason on the transfer
 * why there is none. The bounds test comes first because every later read indexes the image
 * without further checks. A payload already recorded is merged before the budget is looked at, so
 * repeated uploads cost nothing; a new one is charged, unpacked to 24-bit words, decoded linearly
 * for statistics and then classified.
 */
#include "dsp/host_dsp.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include "vq/dsp56k/decode.hpp"
#include "vq/dsp_dis/classify.hpp"

namespace zuviz {

namespace {

template <typename T>
void push_once(std::vector<T>& list, const T& value) {
  if (std::ranges::find(list, value) == list.end()) list.push_back(value);
}

}  // namespace

std::string_view host_dsp_encoding(std::uint32_t stride) { return stride == 4 ? "dsp24-in32-be" : "dsp24-packed-be"; }

void record_dsp_payload(HostDspReport& report, HostDspTransfer& transfer, const HostImage& image,
                        std::uint32_t guest_address, std::uint32_t words, PayloadEvidence evidence,
                        std::span<const std::uint32_t> initialisation_sites, std::uint64_t payload_word_limit,
                        std::uint64_t payload_count_limit) {
  const std::uint64_t n = words;
  const std::uint64_t stride = transfer.source_stride;
  const std::uint64_t bytes = n * stride;
  const std::uint64_t image_offset = guest_address >= image.load_base ? std::uint64_t{guest_address} - image.load_base : 0;
  // With load base $10000, guest address $10200 and 100 words of stride 3, the payload covers
  // image bytes $200 up to but excluding $32C. An address below the base gets offset 0 above, but
  // is still refused here. The last term keeps the header addition below from wrapping.
  if (n == 0 || bytes > 0xFFFFFFFFu || guest_address < image.load_base || image_offset + bytes > image.length ||
      image_offset + bytes > image.source.size() || image.header_length > ~std::uint64_t{0} - image_offset) {
    transfer.unresolved = std::string(host_dsp_unresolved::kOutsideImage);
    return;
  }
  const std::uint64_t file_offset = image.header_length + image_offset;
  transfer.payload_offsets.push_back(file_offset);

  const auto same = std::ranges::find_if(report.findings, [&](const HostDspFinding& f) {
    return f.offset == file_offset && f.length == bytes && f.source_stride == stride;
  });
  if (same != report.findings.end()) {
    push_once(same->callers, transfer.caller);
    // Evidence is only ever raised to direct arguments; a weaker later sighting leaves it alone.
    if (evidence == HostDspEvidence::DirectArguments) same->evidence = HostDspEvidence::DirectArguments;
    for (const std::uint32_t site : initialisation_sites) push_once(same->initialisation_sites, site);
    return;
  }

  // The remainder stops at 0 instead of wrapping. With a limit of 1000 and 900 words used, a
  // 200-word payload is refused whole and not charged, so a later one of 100 words still fits.
  const std::uint64_t used = report.stats.payload_words_decoded;
  const std::uint64_t left = payload_word_limit > used ? payload_word_limit - used : 0;
  if (report.findings.size() >= payload_count_limit || left < n) {
    // The offset listed above is taken back, since no finding stands for it.
    transfer.payload_offsets.pop_back();
    transfer.unresolved = std::string(host_dsp_unresolved::kPayloadBudget);
    push_once(report.limits, std::string(host_dsp_limit::kPayloadBudget));
    return;
  }
  report.stats.payload_words_decoded += n;

  const auto& lanes = transfer.byte_lanes;
  std::vector<std::uint32_t> dsp_words;
  dsp_words.reserve(static_cast<std::size_t>(n));
  bool skipped_zero = true;
  for (std::uint64_t i = 0; i < n; ++i) {
    const std::span<const std::uint8_t> group =
        image.source.subspan(static_cast<std::size_t>(image_offset + i * stride), static_cast<std::size_t>(stride));
    // Lanes pick the bytes from high to low: lanes 1, 2, 3 turn the group 00 12 34 56 into
    // $123456. A lane outside the group reads as 0.
    const auto lane = [&](std::size_t k) -> std::uint32_t { return lanes[k] < group.size() ? group[lanes[k]] : 0; };
    dsp_words.push_back((lane(0) << 16) | (lane(1) << 8) | lane(2));
    if (stride == 4 && group[0] != 0) skipped_zero = false;
  }

  PayloadDecodeStats decode;
  std::uint64_t i = 0;
  while (i < n) {
    const auto insn = vq::dsp56k::decode_dsp_instruction(std::span(dsp_words).subspan(static_cast<std::size_t>(i)),
                                                         static_cast<std::uint32_t>(i));
    ++decode.instructions;
    if (insn.status == vq::dsp56k::DspDecodeStatus::Illegal) ++decode.illegal;
    // A word count of 0 still advances by one, so the loop ends.
    i += insn.word_count == 0 ? 1 : insn.word_count;
  }
  // A two-word instruction at index 4 of a 5-word payload leaves i at 6, past the end.
  decode.truncated = i > n;

  HostDspFinding f;
  f.classification = vq::dsp_dis::classify_dsp_words(dsp_words);
  f.callers = {transfer.caller};
  f.initialisation_sites.assign(initialisation_sites.begin(), initialisation_sites.end());
  f.decode = decode;
  f.encoding = std::string(host_dsp_encoding(transfer.source_stride));
  f.offset = file_offset;
  f.length = bytes;
  f.address = guest_address;
  f.words = words;
  f.source_stride = transfer.source_stride;
  f.byte_lanes = transfer.byte_lanes;
  f.skipped_bytes_zero = skipped_zero;
  f.evidence = evidence;
  f.purpose = f.classification.code_candidate ? UploadPurpose::CodeCandidate : UploadPurpose::Unknown;
  report.findings.push_back(std::move(f));
}

}  // namespace zuviz
