// The 14-byte DRI symbol record, which GEMDOS programs and DRI objects
// carry in their symbol tables, and its extended-name form: a record whose
// type has a bit of 0x0048 set followed by continuation records of 14 name
// bytes each.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>


namespace vq::objfmt {

inline constexpr std::size_t kDriSymbolSize = 14;
inline constexpr std::size_t kDriNameSize = 8;
inline constexpr std::size_t kDriTypeOffset = 8;   // u16
inline constexpr std::size_t kDriValueOffset = 10;  // u32

// Type bits.
inline constexpr std::uint16_t kDriDefined = 0x8000;
inline constexpr std::uint16_t kDriEquated = 0x4000;
inline constexpr std::uint16_t kDriGlobal = 0x2000;
inline constexpr std::uint16_t kDriRegister = 0x1000;
inline constexpr std::uint16_t kDriExternal = 0x0800;
inline constexpr std::uint16_t kDriData = 0x0400;
inline constexpr std::uint16_t kDriText = 0x0200;
inline constexpr std::uint16_t kDriBss = 0x0100;
inline constexpr std::uint16_t kDriSectionBits = kDriData | kDriText | kDriBss;
// The name goes on in the records that follow.
inline constexpr std::uint16_t kDriLongName = 0x0048;
// A continuation record's byte 8 is name text; one whose byte 8 is at least
// this is a symbol of its own (its type has the defined bit).
inline constexpr std::uint8_t kDriTypeHighDefined = 0x80;

struct DriSymbolRecord {
  std::array<std::uint8_t, kDriNameSize> name{};  // zero-padded (some writers pad with spaces)
  std::uint16_t type = 0;
  std::uint32_t value = 0;

  friend bool operator==(const DriSymbolRecord&, const DriSymbolRecord&) = default;
};

// The record at the start of `record`; none when fewer than 14 bytes.
std::optional<DriSymbolRecord> decode_dri_symbol(std::span<const std::uint8_t> record);
std::array<std::uint8_t, kDriSymbolSize> encode_dri_symbol(const DriSymbolRecord& record);
void append_dri_symbol(std::vector<std::uint8_t>& out, const DriSymbolRecord& record);

// The name field of a record: the first (up to) 8 bytes of `name`, zero-padded.
std::array<std::uint8_t, kDriNameSize> dri_name_field(std::span<const std::uint8_t> name);
// The bytes of a zero-padded name field up to its first zero byte.
std::span<const std::uint8_t> dri_name_bytes(std::span<const std::uint8_t> field);

// The continuation records of an extended name that start `offset` bytes
// into `table`: a record that lies wholly in the table and whose byte 8 is
// below 0x80 belongs to the run; a record with a zero byte is its last.
std::size_t dri_continuation_records(std::span<const std::uint8_t> table, std::size_t offset);

// The name bytes that the head record at `offset` and its continuation
// records spell: the head's name field, then each continuation record up to
// its first zero byte; with the number of records read, head included. The
// caller has decided that the head announces a long name.
struct DriLongName {
  std::string name;
  std::size_t records = 0;
};
DriLongName decode_dri_long_name(std::span<const std::uint8_t> table, std::size_t offset);

// A symbol in the extended form when its name is longer than 8 bytes: the
// head with the first 8 bytes and `type | kDriLongName`, then the rest in
// 14-byte continuation records, the last zero-padded; `close_full_run`
// adds an all-zero record when the last one is full, so that a reader stops
// there. A name of at most 8 bytes gives one plain record.
void append_dri_long_name_symbol(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> name,
                                 std::uint16_t type, std::uint32_t value, bool close_full_run);

}  // namespace vq::objfmt
