// Reader of GST objects: a byte stream of section contents interrupted by
// 0xFB escape sequences that carry the directives (sections, symbol
// definitions, external references, origin). Read in two steps: the stream
// into a `GstObject`, then that into the common object model.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "vq/link/object.hpp"

namespace vq::link {

// Ids -1, -2 and -3 are the text, data and bss sections; other negative
// ids are further sections; ids from 0 up name symbols.
struct GstSectionRef {
  std::int16_t id = 0;
  friend bool operator==(const GstSectionRef&, const GstSectionRef&) = default;
};
using GstTarget = std::variant<GstSectionRef, std::string>;

struct GstFixup {
  GstTarget target{};
  std::uint32_t offset = 0;  // the section's length when the reference was read
  std::uint32_t value = 0;
  RelocKind kind{};
  std::uint8_t size_code = 0;  // as read: the reference's size code, or the difference form's
  friend bool operator==(const GstFixup&, const GstFixup&) = default;
};

struct GstSection {
  std::string name{};  // empty until a DEFINE names it
  std::vector<std::uint8_t> data{};
  // Zero bytes reserved after `data` and not yet stored: a reserve at the
  // end of a section costs no memory. One followed by more bytes is stored
  // when it is short; a longer one ends this piece of the section, and the
  // bytes go to a new piece of the same id that starts after the reserve.
  std::uint32_t zero_tail = 0;
  // Where this piece starts in its section: 0 but for a later piece.
  std::uint32_t start = 0;
  std::vector<GstFixup> fixups{};
  std::int16_t id = 0;
};

struct GstXdef {
  std::string name{};
  std::uint32_t value = 0;
  std::int16_t id = 0;
};

struct GstObject {
  std::vector<GstSection> sections;  // in order of first appearance
  std::vector<GstXdef> xdefs;
  std::map<std::int16_t, std::string> names;  // what DEFINE gave each id
  std::optional<std::string> module_name;
  std::optional<std::uint32_t> org;
};

struct GstError {
  enum class Kind : std::uint8_t {
    Truncated,
    UnknownDirective,
    UnknownSizeCode,
    MalformedRelocation,
    LiteralBeforeSection,
    UndeclaredId,
    ReserveTooLarge,
    DuplicateOrg,
  };
  Kind kind = Kind::Truncated;
  std::size_t position = 0;  // the byte the error is about
  std::uint8_t code = 0;     // the directive or size code
  std::int16_t id = 0;       // the undeclared id

  std::string message() const;
  friend bool operator==(const GstError&, const GstError&) = default;
};

// The most zero bytes reserve directives may add, in one section and in all
// sections together.
inline constexpr std::uint32_t kGstReserveLimit = 0x10000000;
// The longest reserve that is stored as zeros when bytes follow it; a
// longer one ends the piece (a few bytes of input never stand for more
// stored bytes than this).
inline constexpr std::uint32_t kGstStoredReserve = 64;

std::expected<GstObject, GstError> parse_gst_object(std::span<const std::uint8_t> bytes);

// What `id` refers to, as read at `position`: one of the sections, or the
// symbol name a DEFINE gave it.
std::expected<GstTarget, GstError> resolve_gst_id(std::uint16_t id, std::size_t position,
                                                  const std::map<std::int16_t, std::string>& names);

// The model of `object`, named "<gst>". Its names and contents live in a
// buffer of its own.
ObjectFile gst_to_object_file(const GstObject& object);

std::string fmt_gst_error(const GstError& error);

}  // namespace vq::link
