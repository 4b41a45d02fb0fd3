// The GEMDOS program loader on arbitrary bytes: it fails only with an error
// that has a message, never allocates what a header merely declares, and
// what it loads is consistent with the header it read.
#include <cstddef>
#include <cstdint>
#include <span>

#include "check.hpp"
#include "input/program_symbols.hpp"
#include "input/tos_loader.hpp"

namespace {

std::uint32_t be32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

void load_at(std::span<const std::uint8_t> bytes, std::uint32_t base) {
  auto program = zuviz::parse_tos_program(bytes, base);
  if (!program) {
    FUZZ_CHECK(!program.error().message().empty());
    return;
  }
  FUZZ_CHECK(bytes.size() >= zuviz::kTosHeaderSize);
  FUZZ_CHECK(program->text_size == be32(bytes.data() + 2));
  FUZZ_CHECK(program->data_size == be32(bytes.data() + 6));
  FUZZ_CHECK(program->bss_size == be32(bytes.data() + 10));
  FUZZ_CHECK(program->sym_size == be32(bytes.data() + 14));
  FUZZ_CHECK(program->text_start == base);
  FUZZ_CHECK(program->text_start <= program->text_end);
  FUZZ_CHECK(program->data_start <= program->data_end);
  FUZZ_CHECK(program->bss_start <= program->bss_end);
  for (const zuviz::ProgramSymbol& symbol : program->symbols) FUZZ_CHECK(!symbol.name.empty());
  if (!program->symbols.empty()) FUZZ_CHECK(!program->symtab_discard.has_value());
  (void)zuviz::decode_prgflags(program->prgflags);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  load_at(bytes, zuviz::kDefaultLoadBase);
  // Segment ends near the top of the address space saturate or wrap.
  load_at(bytes, 0xFFFFFF00u);
  for (std::size_t offset : {std::size_t{0}, std::size_t{2}, size / 2, size}) {
    const zuviz::EmbeddedPrgHeader header = zuviz::probe_embedded_tos_header(bytes, offset);
    if (header.valid) FUZZ_CHECK(offset + zuviz::kTosHeaderSize <= size);
  }
  return 0;
}
