// The records of host-DSP discovery under their own names, its budget, the
// fixed texts it writes into reports, and the one step that turns a
// resolved upload (source, word count, byte layout) into a decoded payload.
// The records themselves live with the DSP program table (dsp_programs.hpp,
// host_dsp_analysis.hpp), where the reports read them.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "dsp/dsp_programs.hpp"
#include "dsp/host_dsp_analysis.hpp"
#include "dsp/host_upload_support.hpp"

namespace zuviz {

using HostDspStats = UploadStats;
using PayloadPurpose = UploadPurpose;
using PayloadEvidence = HostDspEvidence;
// The relocated text and data the walker reads; one implementation.
using HostImage = LoadableImage;
inline std::optional<HostImage> build_host_image(std::span<const std::uint8_t> file, const TosProgram& program) {
  return prepare_loadable_image(file, program);
}

// The three limits of one discovery run.
struct HostDspBudget {
  std::uint64_t instruction_limit = 1'000'000;   // decoded 68k instructions
  std::uint64_t payload_word_limit = 1'000'000;  // DSP words decoded into payloads
  std::uint64_t payload_count_limit = 1'024;     // payloads
};

// What a report's `limits` may hold, each at most once.
namespace host_dsp_limit {
inline constexpr std::string_view kHostAddressOverflow = "host address overflow";
inline constexpr std::string_view kTruncatedInstruction = "truncated 68k instruction at end of text";
inline constexpr std::string_view kInstructionBudget = "instruction budget exhausted";
inline constexpr std::string_view kRoutineBudget = "routine budget exhausted";
inline constexpr std::string_view kRoutineWindow = "upload candidate exceeded routine instruction window";
inline constexpr std::string_view kHelperBudget = "transparent helper budget exhausted";
inline constexpr std::string_view kInlineLoopBudget = "inline counted-loop budget exhausted";
inline constexpr std::string_view kCallerBudget = "caller budget exhausted";
inline constexpr std::string_view kPayloadBudget = "payload decoding budget exhausted";
inline constexpr std::string_view kUnusableImage = "unsupported or truncated loadable image";
inline constexpr std::string_view kNestedAddressOverflow = "nested host address overflow";
inline constexpr std::string_view kNestedBudget = "nested executable budget exhausted";
}  // namespace host_dsp_limit

// Why a transfer was not resolved completely; a later text replaces an
// earlier one.
namespace host_dsp_unresolved {
inline constexpr std::string_view kOutsideImage = "source/count is outside the loadable file image or overflows";
inline constexpr std::string_view kPayloadBudget = host_dsp_limit::kPayloadBudget;
inline constexpr std::string_view kNotStatic = "source or word count is not statically resolved";
inline constexpr std::string_view kTableAlternatives = "initialised table alternatives; live index and values unresolved";
inline constexpr std::string_view kTableValues = "table values are absent, conflicting or overwritten";
}  // namespace host_dsp_unresolved

// What a transfer's evidence says was recognised.
namespace host_dsp_evidence {
inline constexpr std::string_view kPolling = "transmit-ready polling";
inline constexpr std::string_view kStraightLine = "straight-line counted writes; no readiness polling inferred";
inline constexpr std::string_view kOrderedWrites = "ordered 24-bit host writes";
inline constexpr std::string_view kCountedLoop = "counted source loop";
inline constexpr std::string_view kCardReset = "preceding call asserts and releases the card reset line";
}  // namespace host_dsp_evidence

// "dsp24-in32-be" for stride 4, "dsp24-packed-be" otherwise.
std::string_view host_dsp_encoding(std::uint32_t stride);

// Records the `words` DSP words that `transfer` sends from 68k address
// `guest_address` of the image: checks the bounds (in 64 bits), lists the
// payload's file offset on the transfer, merges it into a payload of the
// same offset, length and stride, or, within the word and count limits,
// decodes and classifies a new one. The words are read from the file's own
// bytes, as the export writes them.
void record_dsp_payload(HostDspReport& report, HostDspTransfer& transfer, const HostImage& image,
                        std::uint32_t guest_address, std::uint32_t words, PayloadEvidence evidence,
                        std::span<const std::uint32_t> initialisation_sites, std::uint64_t payload_word_limit,
                        std::uint64_t payload_count_limit);

}  // namespace zuviz
