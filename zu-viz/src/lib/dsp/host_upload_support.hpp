// What the search for DSP uploads does with whole images and its own lists:
// the relocated image the symbolic machine reads memory from, the DSP words
// of a payload table, and the predicates that settle details of a transfer
// loop.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/tos_program.hpp"
#include "dsp/dsp_program.hpp"
#include "dsp/dsp_programs.hpp"
#include "vq/m68k/model.hpp"

namespace zuviz {

// The text and data of a program, relocated to its load base.
struct LoadableImage {
  std::vector<std::uint8_t> bytes;
  std::span<const std::uint8_t> source;  // the same range of the input, unrelocated
  std::uint64_t length = 0;              // text size + data size
  std::uint64_t header_length = 0;       // 28 for executables and CPX modules, 0 for raw images
  std::uint64_t text_size = 0;
  std::uint32_t load_base = 0;
};

// None for another input kind, an input shorter than header + text + data,
// or a relocation below the load base. Relocations whose long does not lie
// wholly inside the copy are ignored.
std::optional<LoadableImage> prepare_loadable_image(std::span<const std::uint8_t> input, const TosProgram& program);

// The payload's words at P:0 up: only the layouts stride 3 with lanes 0, 1,
// 2 and stride 4 with lanes 1, 2, 3, and a length of stride x words.
std::optional<DspProgram> extract_host_payload_words(const HostDspFinding& finding,
                                                     std::span<const std::uint8_t> image);

// A program found in an image: an upload, or a stored file image of a kind
// ("p56", "lod", "cooked") at an offset.
struct FoundDspProgram {
  std::optional<HostDspFinding> host;
  std::string kind;
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
};
std::optional<DspProgram> load_embedded_dsp_program(const FoundDspProgram& found, std::span<const std::uint8_t> image);

// One byte the host code stores to the DSP host port.
struct HostPortStore {
  std::uint32_t port_base = 0;  // $FFFFA200 or $C10000
  std::uint8_t source_register = 0;
  std::uint32_t address = 0;  // of the storing instruction
};

// A table the host code fills before it uploads.
struct HostTableCandidate {
  std::uint32_t start = 0;
  std::uint16_t count = 0;
  std::uint8_t stride = 0;
};

// A BEQ at `x`, before the first store, branching into [low, high].
bool has_status_poll_branch(std::span<const vq::m68k::DecodedInstruction> loop, std::uint32_t x,
                            std::span<const HostPortStore> stores, std::uint32_t low, std::uint32_t high);

// The stores do not share one source register, or one is not to `port_base`.
bool byte_stores_disagree(std::span<const HostPortStore> stores, std::uint32_t port_base);

// Walking the candidates from the last: true at the first that covers `c`,
// or (setting `give_up`) at the first that starts more than 1,024 bytes
// below `a`.
bool find_covering_table(std::span<const HostTableCandidate> candidates, std::uint32_t a, std::uint32_t c,
                         bool& give_up);

// Whether a group of `k` bytes (a partial last group ignored) begins with a
// non-zero byte; false for k = 0.
bool has_nonzero_lead_byte(std::span<const std::uint8_t> bytes, std::size_t k);

}  // namespace zuviz
