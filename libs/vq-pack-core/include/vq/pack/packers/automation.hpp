// Automation Packer: the "LSD!" container of 2.3, 2.4 and 2.51 with its
// backward stream and greedy packer, the "AU5!" container of 5.01 (an ICE
// 2.40 container under another magic), and the packed programs that carry
// either.
#pragma once

#include <cstdint>
#include <string_view>

#include "vq/pack/packers/ice.hpp"
#include "vq/pack/prg.hpp"
#include "vq/pack/registry.hpp"

namespace vq::pack {

inline constexpr std::uint32_t kLsdMagic = 0x4C534421;  // "LSD!"
inline constexpr std::uint32_t kAu5Magic = 0x41553521;  // "AU5!"
inline constexpr std::uint64_t kAutomationDefaultLimit = 0x4000000;

struct LsdHeader {
  std::uint32_t packed_len = 0;  // the container bytes after the magic
  std::uint32_t unpacked_len = 0;
  friend bool operator==(const LsdHeader&, const LsdHeader&) = default;
};
PackResult<LsdHeader> parse_automation_lsd_header(ByteSpan input);
bool is_automation_lsd_data(ByteSpan input);
// Decodes the whole input as one container: the stream ends where the input ends.
PackResult<ByteVec> depack_automation_v251_stream(ByteSpan input, std::uint64_t limit);

// The search window of the 2.3 and 2.51 packers for levels F1 to F10 (0: F8).
std::uint32_t automation_level_window(std::uint8_t level);
PackResult<ByteVec> pack_automation_v251(ByteSpan input, std::uint32_t window);
PackResult<ByteVec> pack_automation_v251_optimal(ByteSpan input, std::uint32_t window);
// The same least-bit member under JAM V2's costs (one bit less for a pair,
// no match of 1024 bytes or more, no source right after the match).
PackResult<ByteVec> pack_lsd_jam_v2_optimal(ByteSpan input, std::uint32_t window);

// Where the "LSD!" member of a packed program lies: [start, end).
struct LsdMember {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  friend bool operator==(const LsdMember&, const LsdMember&) = default;
};
// The three loader texts of a release, the program header left out.
struct AutomationLoaderTexts {
  ByteSpan historical;  // 794 bytes
  ByteSpan corrected;   // 816 bytes
  ByteSpan preceding;   // 804 bytes
};
// `release` is "2_51" or "2_3": the loaders of the two releases differ.
PackResult<AutomationLoaderTexts> automation_loader_texts(std::string_view release);
PackResult<LsdMember> automation_prg_find_loader(ByteSpan input, std::string_view release);
// The same search with the loader texts given.
PackResult<LsdMember> automation_prg_find_loader_with(ByteSpan input, const AutomationLoaderTexts& loaders);

// A packed container wrapped into a program of the release behind its
// historical or corrected loader.
PackResult<ByteVec> automation_prg_repair(ByteSpan program, ByteSpan container, std::string_view release,
                                          LoaderFlavour loader);
PackResult<ByteVec> automation_historical_stub(std::string_view release);
// The 844-byte corrected and the 832-byte preceding stub: the text behind a
// header that carries only the magic and the text length. Nothing writes
// the preceding loader; programs behind it are still read.
PackResult<ByteVec> build_automation_corrected_stub(std::string_view release);
PackResult<ByteVec> build_automation_preceding_stub(std::string_view release);
PackResult<ByteVec> automation_preceding_loader(std::string_view release);
// What the corrected program's header asks for: the container's length
// rounded up to even as DATA, and a BSS that makes the loaded footprint at
// least the packed program's and its file's plus 1024 bytes.
struct AutomationCorrectedLayout {
  std::uint32_t data_len = 0;
  std::uint32_t bss_len = 0;
  friend bool operator==(const AutomationCorrectedLayout&, const AutomationCorrectedLayout&) = default;
};
PackResult<AutomationCorrectedLayout> automation_corrected_layout(std::uint64_t container_len, std::uint64_t file_len,
                                                                  const PrgHeader& program);
// A program behind a 2.51 loader whose member reads as an "LSD!" header.
bool is_automation_lsd_prg(ByteSpan input);
// The historical program: the 822-byte stub with the container's length as
// its data length, the container, and an empty relocation table.
PackResult<ByteVec> automation_wrap_historical(ByteSpan stub, ByteSpan container);

// The data form when the input is a well-formed "LSD!" container, else the
// member of a program of the release.
PackResult<ByteVec> depack_automation_v251(ByteSpan input, std::uint64_t limit = kAutomationDefaultLimit);
PackResult<ByteVec> depack_automation_v23(ByteSpan input, std::uint64_t limit = kAutomationDefaultLimit);
// An "AU5!" container, else the "AU5!" member of a packed program.
PackResult<ByteVec> depack_automation_v501(ByteSpan input, std::uint64_t limit = kAutomationDefaultLimit);
PackResult<ByteVec> depack_automation_v251_unbounded(ByteSpan input);
PackResult<ByteVec> depack_automation_v23_unbounded(ByteSpan input);
PackResult<ByteVec> depack_automation_v501_unbounded(ByteSpan input);

// The "AU5!" header: the crunched length (the whole container) must fit
// the input.
struct Au5Header {
  std::uint32_t crunched_len = 0;
  std::uint32_t unpacked_len = 0;
  friend bool operator==(const Au5Header&, const Au5Header&) = default;
};
PackResult<Au5Header> parse_automation_au5_header(ByteSpan input);
// The "AU5!" member of a 5.01 packed program.
PackResult<PrgMember> find_automation_au5_member(ByteSpan input);

}  // namespace vq::pack
