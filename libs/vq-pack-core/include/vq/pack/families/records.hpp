// What every family's records header builds on: the container mode and
// loader choice that many option records hold, the option entry and option
// description records, the helpers that write the common record shapes, and
// the slot records that place each record in its union.
//
// Each options or metadata record says which alternative of its union it
// is (`alternative`); a family lists its records in `record_slots`, and
// the unions `PackOptions` and `PackerMetadata` are built from the family
// list (vq/pack/families/list.inc) in the order of those numbers. A number
// taken twice, or one left out, stops the build.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "vq/pack/error.hpp"

namespace vq::pack {

// The container mode of a pack or of a recognised input: a bare packed
// stream, or a packed GEMDOS program that unpacks itself.
enum class PackMode : std::uint8_t { data = 0, prg = 1 };

constexpr std::string_view pack_mode_text(PackMode m) { return m == PackMode::prg ? "prg" : "data"; }

// One parsed `key=value` option, compared byte for byte.
struct OptionEntry {
  std::string key;
  std::string value;
  friend bool operator==(const OptionEntry&, const OptionEntry&) = default;
};

using OptionEntries = std::span<const OptionEntry>;

// One option a version accepts, as its option list shows it.
struct OptionSpec {
  std::string_view key;
  std::string_view help;
  std::string_view default_value;
};

// Which stored loader a packed program gets: the corrected one, or the
// historical one that behaves exactly as the original startup code did.
enum class LoaderFlavour : std::uint8_t { corrected = 0, historical = 1 };

// No options: what unpacking passes, and what a family without an option
// parser gets.
struct NoOptions {
  static constexpr std::size_t alternative = 0;
  friend bool operator==(const NoOptions&, const NoOptions&) = default;
};

// The metadata of a family whose identify records nothing of its own.
struct NoPackerMetadata {
  static constexpr std::size_t alternative = 0;
  friend bool operator==(const NoPackerMetadata&, const NoPackerMetadata&) = default;
};

// The common record shapes. A record with a `mode` field can ask for the
// packed-program container; the others pack data only.
#define VQ_PACK_MODE_RECORD(Name, slot)                            \
  struct Name {                                                    \
    static constexpr std::size_t alternative = slot;               \
    PackMode mode = PackMode::data;                                \
    friend bool operator==(const Name&, const Name&) = default;    \
  }
// A mode field that a family packing data only reads and checks: its
// record asks for data whatever the field holds.
#define VQ_PACK_DATA_MODE_RECORD(Name, slot)                       \
  struct Name {                                                    \
    static constexpr std::size_t alternative = slot;               \
    static constexpr bool packs_data_only = true;                  \
    PackMode mode = PackMode::data;                                \
    friend bool operator==(const Name&, const Name&) = default;    \
  }
// A mode and a compression level.
#define VQ_PACK_LEVEL_RECORD(Name, default_level, slot)            \
  struct Name {                                                    \
    static constexpr std::size_t alternative = slot;               \
    PackMode mode = PackMode::data;                                \
    std::uint8_t level = default_level;                            \
    friend bool operator==(const Name&, const Name&) = default;    \
  }
// No options at all.
#define VQ_PACK_EMPTY_RECORD(Name, slot)                           \
  struct Name {                                                    \
    static constexpr std::size_t alternative = slot;               \
    friend bool operator==(const Name&, const Name&) = default;    \
  }
// A mode and the search window depth 1..4096.
#define VQ_PACK_DEPTH_RECORD(Name, slot)                           \
  struct Name {                                                    \
    static constexpr std::size_t alternative = slot;               \
    PackMode mode = PackMode::data;                                \
    std::uint16_t depth = 4096;                                    \
    friend bool operator==(const Name&, const Name&) = default;    \
  }
// The two lengths of a 12-byte header.
#define VQ_PACK_LENGTHS_METADATA(Name, slot)                       \
  struct Name {                                                    \
    static constexpr std::size_t alternative = slot;               \
    std::uint32_t unpacked_len = 0;                                \
    std::uint32_t packed_len = 0;                                  \
    friend bool operator==(const Name&, const Name&) = default;    \
  }

// The family list names each family's header by the family id.
#define VQ_PACK_STRINGIZE_(x) #x
#define VQ_PACK_STRINGIZE(x) VQ_PACK_STRINGIZE_(x)

namespace families {

template <std::size_t I, class Record>
struct slot {};

// A family's records, each at its own alternative.
template <class... Records>
struct record_slots : slot<Records::alternative, Records>... {
  static constexpr std::size_t count = sizeof...(Records);
};

// Declared only: the record at alternative I of a map that holds it once.
template <std::size_t I, class Record>
Record record_at(const slot<I, Record>&);

// The alternative 0 of both unions, as a family of its own.
struct none {
  using options = record_slots<NoOptions>;
  using metadata = record_slots<NoPackerMetadata>;
};

namespace detail {

template <class F>
struct options_of : F::options {};
template <class F>
struct metadata_of : F::metadata {};

template <class Map, std::size_t... I>
auto union_over(std::index_sequence<I...>) -> std::variant<decltype(record_at<I>(std::declval<const Map&>()))...>;

}  // namespace detail

// Every family of the list; the unions are read off it.
template <class... F>
struct family_list {
  struct option_map : detail::options_of<F>... {};
  struct metadata_map : detail::metadata_of<F>... {};
  using options_union =
      decltype(detail::union_over<option_map>(std::make_index_sequence<(F::options::count + ...)>{}));
  using metadata_union =
      decltype(detail::union_over<metadata_map>(std::make_index_sequence<(F::metadata::count + ...)>{}));
};

}  // namespace families
}  // namespace vq::pack
