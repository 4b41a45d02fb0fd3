// ORG and the even alignment some dialects give instructions and word data
// on their own: the pieces of the ORG step that other steps share. The step
// itself is `execute_org` (execute.hpp).
#pragma once

#include <cstdint>
#include <string_view>

#include "vq/assembler/assembler.hpp"

namespace vq::assembler {

// Starts the region of an absolute address: offsets emitted from here on
// stand for `address` onwards.
void begin_org_region(Assembler& a, std::uint32_t address);

// With the event log on, the padding an automatic alignment added since
// `address_before`, as event kind 3 of the pass's log.
void log_auto_even(Assembler& a, std::uint32_t address_before, bool final_pass);

// Words of the mnemonic column that never count as instructions for the
// automatic alignment (run, fail, xdef, align, txtlong, ...), in any case.
bool is_non_instruction_word(std::string_view text);

// The largest gap a raw image's ORG fills.
inline constexpr std::uint64_t kMaxOrgGap = 0x4000000;

}  // namespace vq::assembler
