// The tokenised STOS source reader on arbitrary bytes: a program or one of
// its two errors with a message; the variables' slots follow one another
// from the first slot, one name per slot at most.
#include <cstddef>
#include <cstdint>
#include <span>

#include "check.hpp"
#include "stos/stos_source.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  const auto program = zuviz::parse_stos_source_variables(bytes);
  if (!program) {
    FUZZ_CHECK(!zuviz::fmt_stos_source_error(program.error()).empty());
    // A line or an operand is cut short where it starts or would end: past
    // the magic and its unread bytes, perhaps past the file.
    if (program.error().kind() == zuviz::StosSourceError::Kind::CutShort) {
      FUZZ_CHECK(program.error().offset() >= zuviz::kStosSourceLinesStart);
    }
    return 0;
  }
  const auto& variables = program->variables;
  const auto slots = zuviz::source_variable_slot_map(variables, 16);
  FUZZ_CHECK(slots.size() <= variables.size());
  std::uint64_t next = 16;
  for (const auto& variable : variables) next += zuviz::source_variable_slot_size(variable);
  if (!slots.empty()) FUZZ_CHECK(slots.rbegin()->first < next);
  (void)zuviz::source_variable_slot_map_from_base(variables, size > 0 ? data[0] : 0);
  return 0;
}
