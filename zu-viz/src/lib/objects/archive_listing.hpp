// The listing of the member of a GNU ar archive that the options select.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>

#include "core/dis_error.hpp"

namespace zuviz {

struct DisOptions;

std::expected<std::string, DisError> disassemble_archive_member(std::span<const std::uint8_t> archive,
                                                                const DisOptions& options);

}  // namespace zuviz
