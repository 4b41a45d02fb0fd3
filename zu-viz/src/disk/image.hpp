// Floppy images (.ST, .MSA, .STX) turned into one flat sector model.
//
// Everything that reads a floppy works on `DiskImage`: 512-byte sectors track
// by track, side 0 then side 1, sector 1 upwards. The three container formats
// are decoded here (STX in stx.cpp); the layer is pure: bytes in, a value or
// a `DiskError` out, nothing printed, no file system.
#pragma once

#include <compare>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace zuviz::disk {

using Bytes = std::span<const std::uint8_t>;

// The visitor of the error variants of this layer: one lambda per variant.
template <class... F>
struct Overload : F... {
  using F::operator()...;
};
template <class... F>
Overload(F...) -> Overload<F...>;

inline constexpr std::size_t kSectorBytes = 512;

enum class DiskImageKind : std::uint8_t { St = 0, Msa = 1, Stx = 2 };

// "ST", "MSA" or "STX", as every report and listing shows the container.
std::string_view disk_image_kind_text(DiskImageKind kind);

// One sector address; sectors count from 1. Ordered by track, side, sector.
struct Chs {
  std::uint16_t track = 0;
  std::uint8_t side = 0;
  std::uint8_t sector = 0;

  friend auto operator<=>(const Chs&, const Chs&) = default;
};

// "track/side/sector", for example "0/0/1" (`fmt_disk_position`).
std::string format_chs(Chs chs);

struct DiskImage {
  // track_count x sides x spt sectors of 512 bytes, in the order above.
  std::vector<std::uint8_t> data;
  // STX sectors that were read but lie outside the inferred geometry, in
  // the order met; always empty for ST and MSA.
  std::vector<Chs> dropped_sectors;
  std::uint16_t start_track = 0;  // the MSA header's first track; 0 otherwise
  std::uint16_t track_count = 0;
  std::uint8_t sides = 0;
  std::uint8_t spt = 0;
  DiskImageKind kind = DiskImageKind::St;
};

// The error of the whole disk layer. The alternative's index is the error's
// code (0 to 16); some codes are produced by the selection and listing steps
// that sit on top of this model.
struct DiskError {
  struct TooShort {
    std::uint64_t length;
    std::uint64_t needed;
  };
  struct MsaBadMagic {};
  struct MsaCorrupt {};
  struct StxBadMagic {};
  struct StxCorrupt {};
  struct StxNoSectors {};
  struct StxNonStandardSector {
    std::uint64_t sector_size;
    Chs chs;
  };
  struct EmptyImage {};
  struct UnknownGeometry {
    std::uint64_t length;
  };
  struct InvalidChsSpec {
    std::string text;
  };
  struct ChsOutsideGeometry {
    Chs chs;
  };
  struct EmptyRange {};
  struct RangeReversed {
    Chs start;
    Chs end;
  };
  struct OffsetPastEnd {
    std::uint64_t offset;
    std::uint64_t selection_length;
  };
  struct NoBootPayload {};
  struct DisassemblyFailed {
    std::string message;
  };
  // A service of another part of the tool that a step needs and that is not
  // built yet; it goes once nothing stands in for a service any more.
  struct NotAvailable {
    std::string service;
  };

  using Variant = std::variant<TooShort, MsaBadMagic, MsaCorrupt, StxBadMagic, StxCorrupt, StxNoSectors,
                               StxNonStandardSector, EmptyImage, UnknownGeometry, InvalidChsSpec,
                               ChsOutsideGeometry, EmptyRange, RangeReversed, OffsetPastEnd, NoBootPayload,
                               DisassemblyFailed, NotAvailable>;
  Variant value;

  std::uint16_t code() const { return static_cast<std::uint16_t>(value.index()); }
  template <typename T>
  bool is() const {
    return std::holds_alternative<T>(value);
  }
  std::string message() const;
};

// The fixed one-line message of `error`.
std::string fmt_disk_error(const DiskError& error);

// What an MSA or STX wrapper shows beyond the sectors it decodes to.
struct StWrapperStats {};

struct MsaWrapperStats {
  std::vector<bool> per_track_rle;  // one per track record, true when packed
  std::uint64_t tracks = 0;
  std::uint64_t compressed = 0;
  std::uint64_t literal = 0;
};

struct StxWrapperStats {
  std::vector<Chs> non_512_sectors;
  std::vector<Chs> crc_error_sectors;
  std::vector<Chs> address_mismatch_sectors;
  std::vector<Chs> duplicate_sector_ids;
  std::vector<Chs> out_of_range_sectors;
  std::uint64_t track_records = 0;
  std::uint64_t sectors = 0;
  std::uint64_t fuzzy_tracks = 0;
  std::uint64_t fuzzy_bytes = 0;
  std::uint64_t no_data_sectors = 0;
  std::uint64_t unformatted_tracks = 0;
  std::uint64_t lost_data_sectors = 0;
  std::uint64_t deleted_data_sectors = 0;
  std::uint64_t variable_time_sectors = 0;
  std::uint64_t fuzzy_flag_sectors = 0;
};

using WrapperStats = std::variant<StWrapperStats, MsaWrapperStats, StxWrapperStats>;

// The container an input's first bytes announce: STX ("RSY" and a zero byte),
// then MSA ($0E $0F), then any input of at least one sector as ST. Nothing
// but the content is looked at.
std::optional<DiskImageKind> detect_disk_image_kind(Bytes bytes);

// Decodes the container chosen by the same magics into the sector model.
std::expected<DiskImage, DiskError> open_disk_image(Bytes bytes);

// A tolerant second walk over the container that counts what its wrapper
// shows. Never fails: a container cut short yields what was gathered.
WrapperStats read_wrapper_stats(Bytes bytes, DiskImageKind kind);

}  // namespace zuviz::disk
