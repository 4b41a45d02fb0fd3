// Pack-Ice: the "ICE!" container of 2.20 to 2.40 and its backward bit
// stream, the "Ice!" container of 2.11 to 2.13, the trailer-ended stream
// of 1.0 and 1.13, the packed programs that carry them, and the version
// operations built on them.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "vq/pack/capabilities.hpp"
#include "vq/pack/registry.hpp"

namespace vq::pack {

inline constexpr std::uint32_t kIceMagic = 0x49434521;       // "ICE!"
inline constexpr std::uint32_t kIceEarlyMagic = 0x49636521;  // "Ice!"
inline constexpr std::uint64_t kIceDefaultLimit = 0x4000000;

// Other packers of the time shipped the 2.11 stream under magics of their
// own; the header and the stream behind them are the 2.11 ones.
inline constexpr std::uint32_t kIceV211CloneMagics[] = {
    0x53484521,  // "SHE!"
    0x544D4D21,  // "TMM!"
    0x54534D21,  // "TSM!"
};

// "Ice!" or one of the clones' magics in front of a 2.11 container.
constexpr bool is_ice_v211_data_magic(std::uint32_t magic) {
  if (magic == kIceEarlyMagic) return true;
  for (const std::uint32_t clone : kIceV211CloneMagics) {
    if (magic == clone) return true;
  }
  return false;
}

// A packed container kept inside a GEMDOS program behind its loader.
struct PrgMember {
  std::uint64_t offset = 0;  // of the magic
  std::uint32_t member_len = 0;
  std::uint32_t unpacked_len = 0;
  friend bool operator==(const PrgMember&, const PrgMember&) = default;
};

// The first `magic` past a program's 28-byte header, with its length word
// checked against the program's end.
PackResult<PrgMember> find_packed_prg_member(ByteSpan input, std::uint32_t magic);

// The "ICE!" container (or either magic) decoded into at most `limit` bytes.
PackResult<ByteVec> depack_ice_v240_data(ByteSpan input, std::uint64_t limit = kIceDefaultLimit);
PackResult<ByteVec> depack_ice_v240_data_any_magic(ByteSpan input, std::uint64_t limit = kIceDefaultLimit);

// One literal run or match of a decoded "ICE!" stream, in decoding order
// (from the output's end down).
struct IceToken {
  static constexpr std::uint8_t kLiteral = 0;
  static constexpr std::uint8_t kMatch = 1;
  std::uint64_t output_pos = 0;  // the lowest output index written
  std::uint64_t source_pos = 0;  // a match's lowest source index; 0 for literals
  std::uint32_t length = 0;
  std::int32_t offset = 0;  // D as the stream codes it, after the distance-1 rule; 0 for literals
  std::uint8_t kind = kLiteral;
  friend bool operator==(const IceToken&, const IceToken&) = default;
};

struct IceTracedOutput {
  ByteVec bytes;
  std::vector<IceToken> tokens;
};

PackResult<IceTracedOutput> depack_ice_v240_traced(ByteSpan input, std::uint64_t limit = kIceDefaultLimit);
// The picture flag that follows the stream of an "ICE!" container, without
// running the picture pass; false for anything that does not decode.
bool probe_ice_v240_picture_flag(ByteSpan input);

// In place: the container at the start of `buffer`, which must hold
// max(unpacked, container length) + 120 bytes; the output ends up at the
// buffer's start and the bytes above it are left as they were. The answer
// is the unpacked length.
PackResult<std::uint64_t> ice_v240_in_place_size(ByteSpan input);
PackResult<std::uint64_t> ice_v240_in_place_size_any_magic(ByteSpan input);
PackResult<std::uint64_t> depack_ice_v240_in_place(std::uint64_t crunched_len, std::uint64_t unpacked_len,
                                                   std::span<std::uint8_t> buffer);
PackResult<std::uint64_t> depack_ice_v240_in_place(std::span<std::uint8_t> buffer);
PackResult<std::uint64_t> depack_ice_v240_in_place_any_magic(std::span<std::uint8_t> buffer);

// The two length words of an ICE container header.
struct IceHeader {
  std::uint32_t total_len = 0;
  std::uint32_t unpacked_len = 0;
  friend bool operator==(const IceHeader&, const IceHeader&) = default;
};
bool is_ice_magic(ByteSpan input);
// "ICE!" only / either magic; the total length is checked against the input.
PackResult<IceHeader> parse_ice_v240_header(ByteSpan input);
PackResult<IceHeader> parse_ice_header(ByteSpan input);
bool has_ice_v113_trailer(ByteSpan input);
bool has_ice_prg_member(ByteSpan input);
PackResult<PrgMember> find_ice_prg_member(ByteSpan input);

// The 2.40 identify and depack: an "ICE!" member of a program, else the
// whole input as a data container.
PackResult<PackMetadata> identify_ice_v240(ByteSpan input);
PackResult<ByteVec> depack_ice_v240(ByteSpan input, std::uint64_t limit = kIceDefaultLimit);

// ---- 2.11 to 2.13: the "Ice!" container read through a 32-bit bit buffer.

// The two picture restores: 2.11 and 2.13 re-order the last 32000 bytes of
// a screen, 2.12 every whole group from the start with the inverse order.
enum class IcePictureVariant : std::uint8_t { v211 = 0, v212 = 1 };

struct IceStreamOutput {
  ByteVec bytes;
  bool picture = false;  // the flag after the stream
};

PackResult<IceStreamOutput> depack_ice_v211_stream(ByteSpan input);
PackResult<ByteVec> depack_ice_v211_picture(ByteSpan input, IcePictureVariant variant);
bool probe_ice_v211_picture_flag(ByteSpan input);
PackResult<void> ice_v211_restore_picture(ByteVec& output);
void ice_v212_restore_picture(ByteVec& output);
// An early packed program's payload, else the input as a container.
PackResult<ByteVec> depack_ice_v211(ByteSpan input, std::uint64_t limit = kIceDefaultLimit);
PackResult<PackMetadata> identify_ice_v211(ByteSpan input);

// ---- 1.0 and 1.13: a headerless stream ended by the unpacked length and "Ice!".

PackResult<std::uint32_t> read_ice_v113_trailer(ByteSpan input);
PackResult<ByteVec> depack_ice_v113_stream(ByteSpan input, std::uint64_t limit = kIceDefaultLimit);
// A 1.13 packed program's stream, else the input as a data stream.
PackResult<ByteVec> depack_ice_v113(ByteSpan input, std::uint64_t limit = kIceDefaultLimit);
PackResult<PackMetadata> identify_ice_v113(ByteSpan input);

// ---- Packed programs of the early releases and of 1.13.

struct IceEarlyPrg {
  std::uint64_t payload_offset = 0;
  std::uint64_t container_len = 0;  // payload length + 12
  std::uint32_t unpacked_len = 0;
  friend bool operator==(const IceEarlyPrg&, const IceEarlyPrg&) = default;
};
PackResult<IceEarlyPrg> ice_find_early_prg(ByteSpan file);
bool is_ice_early_prg(ByteSpan file);
ByteSpan ice_early_prg_payload(const IceEarlyPrg& found, ByteSpan file);
// The payload under its own "Ice!" header, ready for the 2.11 decoder.
ByteVec ice_early_prg_to_container(const IceEarlyPrg& found, ByteSpan file);

struct IceV113Prg {
  std::uint64_t stream_offset = 0;
  std::uint64_t stream_len = 0;
  std::uint32_t plain_len = 0;
  friend bool operator==(const IceV113Prg&, const IceV113Prg&) = default;
};
PackResult<IceV113Prg> ice_find_v113_prg(ByteSpan file);
bool is_ice_113_prg(ByteSpan file);
// The stream with its trailer put back, ready for the 1.13 decoder.
ByteVec ice_v113_prg_to_stream(const IceV113Prg& found, ByteSpan file);

// ---- Packers: data streams, pictures, programs and the loader repair.

// The program loaders a 2.x program packer writes (each with its own magic).
enum class IcePrgLoader : std::uint8_t { v220 = 0, v231 = 1, v234 = 2, v240 = 3 };

PackResult<ByteVec> pack_ice_v211(ByteSpan input, std::uint8_t flags);
PackResult<ByteVec> pack_ice_v211_picture(ByteSpan input);
PackResult<ByteVec> pack_ice_v212_picture(ByteSpan input);
PackResult<ByteVec> pack_ice_prg_v211(ByteSpan input, bool relocate);
PackResult<ByteVec> pack_ice_v240_data(ByteSpan input, bool optimal, std::uint32_t picture_flag,
                                       std::uint32_t picture_groups);
PackResult<ByteVec> pack_ice_picture(ByteSpan input);

// The "ICE!" header in front of a 2.40 stream: "ICE!", stream length + 12,
// the unpacked length. The write form takes the stream over.
ByteVec build_ice_v240_container(ByteSpan stream, std::uint32_t unpacked_len);
ByteVec write_ice_v240_container(ByteVec stream, std::uint32_t unpacked_len);

// One step of a 2.40 parse, in ascending position order; the bytes between
// steps and after the last one are literals.
struct IcePlanStep {
  static constexpr std::uint8_t kLiteralByte = 0;
  static constexpr std::uint8_t kLiteralRun = 1;
  static constexpr std::uint8_t kMatch = 2;
  std::uint8_t kind = kLiteralByte;
  std::uint16_t offset = 0;  // E of a match: 0 repeats the byte above (distance 1), else distance - length + 1
  std::uint64_t position = 0;
  std::uint64_t length = 0;
  friend bool operator==(const IcePlanStep&, const IcePlanStep&) = default;
};

// What a traced 2.40 writer did, item by item, with the stream length and
// the accumulator as they stood after it.
struct IceWriterEvent {
  static constexpr std::uint8_t kLiteral = 0;
  static constexpr std::uint8_t kOptionalByte = 1;  // a far two-byte match written as a literal
  static constexpr std::uint8_t kRunCode = 2;
  static constexpr std::uint8_t kOffset = 3;
  static constexpr std::uint8_t kOffset2 = 4;
  static constexpr std::uint8_t kLength = 5;
  static constexpr std::uint8_t kFinish = 6;
  std::uint32_t value = 0;  // the byte, run count, offset value, length or final stream length
  std::uint32_t stream_len = 0;
  std::uint8_t accumulator = 0;
  std::uint8_t counter = 0;  // free accumulator slots minus one
  std::uint8_t kind = kLiteral;
  friend bool operator==(const IceWriterEvent&, const IceWriterEvent&) = default;
};

struct IceTracedPack {
  ByteVec container;
  std::vector<IceWriterEvent> events;
};

// Re-orders screen data in place for the decoder's picture pass: whether
// it did, and the group count less one that the stream must then carry.
struct IcePicturePrepass {
  bool applied = false;
  std::uint32_t groups_minus_one = 0;
  friend bool operator==(const IcePicturePrepass&, const IcePicturePrepass&) = default;
};
PackResult<IcePicturePrepass> ice_picture_prepass(ByteVec& data);

// The greedy 2.40 plan, as `pack_ice_v240_data` writes it.
std::vector<IcePlanStep> plan_ice_v240_items(ByteSpan input);
// The least-bit parse; `groups_minus_one` as the picture bits carry it.
PackResult<ByteVec> pack_ice_v240_optimal(ByteSpan input, bool picture_applied = false,
                                          std::uint32_t groups_minus_one = 0);
// The stream ends on the picture flag alone, which the decoder takes as the
// default 4000 groups: only for data whose pre-pass chose that count.
PackResult<ByteVec> pack_ice_v240_flag_only(ByteSpan input);
// A plan from elsewhere; every match is checked against the data first.
PackResult<ByteVec> pack_ice_v240_from_plan(ByteSpan input, std::span<const IcePlanStep> plan, bool picture_applied,
                                            std::uint32_t groups_minus_one);
// The greedy container without a picture, with the writer's events.
PackResult<IceTracedPack> pack_ice_v240_traced(ByteSpan input);

// The 2.11 and 1.13 match finder over one input: the longest match at a
// position whose source lies wholly above it within 5416 bytes and below
// `search_end`. Built once per input; each look-up visits only the sources
// that share the position's first two bytes.
struct IceV211Match {
  std::uint32_t length = 1;  // 1: no match
  std::uint32_t offset = 0;  // D: the source starts length + D bytes above
  friend bool operator==(const IceV211Match&, const IceV211Match&) = default;
};
class IceV211MatchFinder {
 public:
  explicit IceV211MatchFinder(ByteSpan data);
  // `end_of_data`: the 1.0 finder, which counts a match that runs into the
  // data's end in full.
  IceV211Match find(std::size_t position, std::size_t search_end, bool end_of_data) const;

 private:
  ByteSpan data_;
  std::vector<std::uint32_t> next_;
};
// The bit stream alone of the 2.x greedy parse without a picture: sources
// lie below position + `window`; a literal run longer than `longest_run`
// fails with `run_refusal`.
PackResult<ByteVec> pack_ice_2x_stream(ByteSpan input, std::size_t window, std::uint32_t longest_run,
                                       std::string_view run_refusal);
PackResult<ByteVec> pack_ice_v240_picture(ByteSpan input, bool optimal);
// Without a loader: the 2.40 loader and "ICE!".
PackResult<ByteVec> pack_ice_prg_v240(ByteSpan input, bool relocate, IcePrgLoader loader = IcePrgLoader::v240,
                                      std::uint32_t magic = kIceMagic);
// `one_zero` selects the 1.0 match finder.
PackResult<ByteVec> pack_ice_v113(ByteSpan input, bool one_zero);
PackResult<ByteVec> pack_ice_prg_v113(ByteSpan input, bool relocate);
// Replaces a packed program's historical loader by the corrected one of
// `loader_version` ("1_13", "2_11", ...), unless `historical` keeps it.
PackResult<ByteVec> ice_prg_repair(PackResult<ByteVec> packed, std::string_view loader_version, bool historical);

// One loader generation: where its per-file fields and switches lie in a
// packed program (file offsets, header included), its historical image
// (header and loader as the program packer writes them) and the corrected
// code (no header) that the repair puts in its place.
struct IceLoaderLayout {
  std::optional<std::uint32_t> length_operand;  // the unpacked length; none in 1.13
  ByteSpan historical_image;
  ByteSpan corrected_code;
  std::uint32_t packed_end_operand = 0;
  std::uint32_t relocation_skip = 0;
  std::uint32_t clear_entry = 0;
  bool shrinks_bss = false;    // the growth comes out of the BSS length (2.40)
  bool text_relative = false;  // the packed end counts from the loader's start
};
// By the loader text of a version ("1_13", "2_11", "2_12", "2_13", "2_20",
// "2_31", "2_34", "2_40" or "2_4").
PackResult<IceLoaderLayout> ice_loader_layout(std::string_view loader_version);
// The corrected loader alone as a program, and that program's length.
PackResult<ByteVec> ice_corrected_loader_prg(std::string_view loader_version);
PackResult<std::uint64_t> ice_corrected_loader_prg_len(std::string_view loader_version);

// Refuses a + b above `limit`; a sum that overflows counts as the largest value.
PackResult<void> check_output_sum(std::uint64_t a, std::uint64_t b, std::uint64_t limit);

// The first family record of `report` whose id is exactly "ice".
std::optional<FamilyCapabilities> find_ice_capabilities(const PackerCapabilities& report);

}  // namespace vq::pack
