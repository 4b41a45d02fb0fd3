/*
 * Writes an uploaded DSP payload into the 68k listing, either as DSP source between CPU-switch
 * directives or as data lines under a commented DSP listing. The renderer unpacks the words, names
 * labels from an analysis of them, has the DSP disassembler produce a listing and then re-indents
 * or comments out its lines. Source form is used only when it loses no payload byte; otherwise the
 * bytes themselves are listed. The transfer entry wraps that result for the general block listing
 * and takes a length of 0 as a refusal, while the last function registers table records that carry
 * a host transfer as blocks.
 */
#include "dsp/host_dsp_block.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "core/dis_options.hpp"
#include "dsp/host_upload_support.hpp"
#include "vq/dsp_dis/analysis.hpp"
#include "vq/dsp_dis/layout.hpp"

namespace zuviz {

namespace {

// A count, not a highest address: 65536 words fill $0000..$FFFF, so a payload of exactly that size
// is still accepted.
constexpr std::uint64_t kPSpaceWords = 0x10000;

}  // namespace

bool retain_code_words(const HostDspFinding& finding, std::uint32_t word_address) {
  return finding.classification.code_words.contains(word_address);
}

HostDspBlock render_host_dsp_block(std::span<const std::uint8_t> bytes, std::size_t available,
                                   const HostDspFinding& finding, std::string_view indent,
                                   const HostDspBlockSettings& settings, bool track_last) {
  HostDspBlock out;
  out.track_last = track_last;
  const std::uint64_t length = finding.length;
  // A payload beyond the 16-bit P space would not fit one DSP program.
  if (available < length || available > bytes.size() || finding.words > kPSpaceWords) return out;
  HostDspFinding local = finding;
  // The finding's offset counts from the start of the file, but the bytes passed here begin at the
  // payload, so the extraction must start at 0.
  local.offset = 0;
  const auto extracted = extract_host_payload_words(local, bytes.first(static_cast<std::size_t>(length)));
  if (!extracted) return out;
  DspProgram program = *extracted;
  const std::uint32_t stride = finding.source_stride;
  const bool code = finding.purpose == UploadPurpose::CodeCandidate;
  const bool vectors = code && finding.classification.vector_table_candidate;

  // Labels from the analysis of the words (only the code words of a code
  // candidate), each carrying the guest address so that they stay unique.
  DspProgram copy = program;
  // Only the copy is thinned out. Unreached words would otherwise yield labels from data decoded
  // as instructions, while the full program must keep them to be listed.
  if (code) std::erase_if(copy.p_words, [&](const auto& w) { return !retain_code_words(finding, w.first); });
  const vq::dsp_dis::DspProgramAnalysis analysis = vq::dsp_dis::analyse_dsp_program_default(copy);
  vq::dsp_dis::DspLabelMap vector_names;
  if (vectors && settings.vector_labels) vector_names = vq::dsp_dis::dsp_vector_labels(copy);
  for (const auto& [address, word] : program.p_words) {
    (void)word;
    // A payload at $1A2B0 with a label at P:$0040 gets the name D1A2B0_0040. A vector name takes
    // precedence and gets _1A2B0 appended, so two payloads with the same vectors do not clash.
    if (!vq::dsp_dis::label_at(analysis.p_labels, address)) continue;
    const auto vector = vq::dsp_dis::label_at(vector_names, address);
    std::string name = vector ? fmt::format("{}_{:X}", *vector, finding.address)
                              : fmt::format("D{:X}_{:04X}", finding.address, address);
    program.symbols.push_back({std::move(name), address, false, vq::dsp_dis::DspSymbolSpace::P});
  }

  vq::dsp_dis::DspListingOptions options = settings.listing;
  options.annotate_vectors = options.annotate_vectors && vectors;
  const vq::dsp_dis::DspListing listing = code ? vq::dsp_dis::disassemble_dsp_annotated(
                                                     program, options, finding.classification.code_words)
                                               : vq::dsp_dis::disassemble_dsp(program, options);

  const bool clean_bootstrap = finding.purpose == UploadPurpose::BootstrapCodeCandidate &&
                               finding.decode.illegal == 0 && !finding.decode.truncated;
  bool lead_bytes_zero = true;
  if (stride == 4) {
    // The lead bytes are tested again on the bytes given here, because the finding's own flag was
    // set from whatever was read when it was recorded.
    for (std::uint64_t at = 0; at < length; at += 4) lead_bytes_zero = lead_bytes_zero && bytes[at] == 0;
  }
  // DSP source carries 24 bits a word, so a non-zero lead byte in a 4-byte group would vanish from
  // it; such a payload stays data. A bootstrap candidate must also decode without illegal or
  // truncated instructions, whereas a code candidate relies on its code word set.
  const bool code_mode = (code || clean_bootstrap) && finding.skipped_bytes_zero && lead_bytes_zero &&
                         !settings.keep_as_data;

  const std::string_view evidence = finding.evidence == HostDspEvidence::InitialisedTableCandidate
                                        ? "initialised table candidate; live selection unresolved"
                                        : "direct arguments";
  std::string_view purpose = "purpose unknown; DSP decoding is an interpretation of the original data";
  if (code) purpose = "control-flow code candidate; unreached words retained as data";
  if (finding.purpose == UploadPurpose::BootstrapCodeCandidate) {
    purpose = code_mode ? "bootstrap code candidate" : "bootstrap code candidate; original data retained";
  }
  std::string& t = out.text;
  // Each line as it is written, with the 68k address it stands for.
  const auto line = [&](std::string text, std::optional<std::uint32_t> address = std::nullopt) {
    t += text;
    if (track_last) out.line_addresses.push_back(address);
    if (address) out.last_address = address;
  };
  line(fmt::format("{0}; Embedded Motorola DSP56001 host transfer ({1} words, {2})\n", indent, finding.words,
                   finding.encoding));
  line(fmt::format("{}; {}; {}\n", indent, evidence, purpose));
  line(fmt::format("{}; DSP origin/entry unknown; P:$0 below is a local word-offset basis\n", indent));
  if (vectors) {
    line(fmt::format("{}; Candidate interrupt vector table at P:$0000..$003F; zero origin inferred from layout\n",
                     indent));
  }
  // Word 5 of a payload at $1000 lies at $100F with stride 3 and at $1014 with stride 4.
  const auto guest_of = [&](std::uint64_t word) {
    return static_cast<std::uint32_t>(finding.address + word * stride);
  };
  // The DSP listing line by line, as its builder wrote them.
  const std::size_t line_count = listing.line_starts.size();
  if (code_mode) {
    line(fmt::format("{}pushcpu    56001, {}, noeven\n", indent, stride == 4 ? "unpacked" : "packed"));
    for (std::size_t i = 0; i < line_count; ++i) {
      const std::string_view text = vq::dsp_dis::dsp_listing_line(listing, i);
      std::optional<std::uint32_t> address;
      // The address list may be shorter than the line list, and an address at or past the word
      // count lies outside the payload; both leave the line without a 68k address.
      if (i < listing.line_addresses.size() && listing.line_addresses[i] && *listing.line_addresses[i] < finding.words) {
        address = guest_of(*listing.line_addresses[i]);
      }
      if (text.empty()) {
        line("\n", address);
      } else if (text.front() == '\t') {
        line(fmt::format("{}{}\n", indent, text.substr(1)), address);
      } else {
        line(fmt::format("{}\n", text), address);
      }
    }
    line(fmt::format("{}popcpu\n", indent));
  } else {
    // The DSP lines are comments here and get no address; the data lines after them carry the
    // addresses, one per word.
    for (std::size_t i = 0; i < line_count; ++i) {
      const std::string_view text = vq::dsp_dis::dsp_listing_line(listing, i);
      if (!text.empty()) line(fmt::format("{}; DSP: {}\n", indent, text));
    }
    for (std::uint64_t w = 0; w < finding.words; ++w) {
      const std::uint64_t at = w * stride;
      if (stride == 4) {
        // All four bytes are kept, lead byte included: 00 0A F0 80 becomes $000AF080. The packed
        // form writes the three bytes 0A F0 80 separately.
        const std::uint32_t v = (std::uint32_t{bytes[at]} << 24) | (std::uint32_t{bytes[at + 1]} << 16) |
                                (std::uint32_t{bytes[at + 2]} << 8) | bytes[at + 3];
        line(fmt::format("{}dc.l    ${:08X}\n", indent, v), guest_of(w));
      } else {
        line(fmt::format("{}dc.b    ${:02X},${:02X},${:02X}\n", indent, bytes[at], bytes[at + 1], bytes[at + 2]),
             guest_of(w));
      }
    }
  }
  if (settings.trailing_blank) line("\n");
  // The line writer notes the last address even without tracking, so it is cleared for callers
  // that did not ask for it.
  if (!track_last) out.last_address.reset();
  out.length = length;
  return out;
}

// The spacing option drives both the blank lines within the DSP listing and the one after the
// block. Settings not assigned here keep their defaults.
HostDspBlockSettings host_dsp_block_settings(const DisOptions& options) {
  HostDspBlockSettings s;
  s.listing.annotate = options.annotate_hw;
  s.listing.annotate_cycles = options.annotate_cycles;
  s.listing.spacing = options.spacing;
  s.listing.jump_tables = options.jump_tables;
  s.listing.strings = options.strings;
  s.trailing_blank = options.spacing;
  return s;
}

EmbeddedDspRendering render_host_transfer_entry(std::span<const std::uint8_t> bytes, std::size_t available,
                                                const HostDspFinding& finding, std::string_view indent,
                                                const DisOptions& options, bool track_addresses) {
  EmbeddedDspRendering out;
  out.listing.track_addresses = track_addresses;
  HostDspBlock block =
      render_host_dsp_block(bytes, available, finding, indent, host_dsp_block_settings(options), track_addresses);
  // The consumed count has 32 bits, so a longer block is refused rather than cut short; the
  // returned rendering then has no text and consumes 0 bytes.
  if (block.length == 0 || block.length > 0xFFFFFFFFu) return out;
  out.listing.text = std::move(block.text);
  if (track_addresses) out.listing.line_addresses = std::move(block.line_addresses);
  out.consumed = static_cast<std::uint32_t>(block.length);
  return out;
}

void add_host_dsp_blocks(std::unordered_map<std::uint32_t, EmbeddedDspBlock>& blocks, const DspProgramTable& table,
                         std::vector<std::uint32_t>* starts) {
  for (const auto& [address, record] : table) {
    // A block already present at the address wins, and its start is not added a second time.
    if (!record.host_transfer || blocks.contains(address)) continue;
    EmbeddedDspBlock& block = blocks[address];
    block.finding.address = address;
    block.finding.byte_size = record.byte_size;
    block.finding.format = record.host_transfer->encoding;
    block.host_transfer = record.host_transfer;
    if (starts != nullptr) starts->push_back(address);
  }
  // The whole list is sorted, including starts the caller had put in before.
  if (starts != nullptr) std::ranges::sort(*starts);
}

}  // namespace zuviz
