// The Seka linkable object: a byte stream of section bytes in which a byte
// $A0-$AF at a word position opens a control record. A section word that
// starts with such a byte is copied behind the escape record.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace vq::objfmt {

inline constexpr std::uint8_t kSekaControlNibble = 0xA0;  // the high nibble of every record's first byte
inline constexpr std::array<std::uint8_t, 2> kSekaEscape = {0xA0, 0x00};
inline constexpr std::array<std::uint8_t, 2> kSekaSelectText = {0xA0, 0x01};
inline constexpr std::array<std::uint8_t, 2> kSekaSelectData = {0xA0, 0x02};
// A relocated field: the record stands for the field's bytes and carries
// neither target nor addend.
inline constexpr std::array<std::uint8_t, 6> kSekaRelocatedField = {0xA1, 0x02, 0, 0, 0, 0};
inline constexpr std::uint8_t kSekaExport = 0xA3;
// After the name of an export.
inline constexpr std::array<std::uint8_t, 6> kSekaExportTail = {0x00, 0x01, 0, 0, 0, 0};

// A run of section bytes, word positions counted from the start of the run:
// the escape before every word whose first byte is a control byte; a final
// odd byte is copied as it is.
void append_seka_escaped(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> run);
// An export record; bit 7 is set on the name's last byte. `name` is not empty.
void append_seka_export(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> name);

}  // namespace vq::objfmt
