// Running a56 and this assembler on the same source, for the oracle tests.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "vq/dsp_asm/assembler.hpp"
#include "vq/dsp_dis/readers.hpp"
#include "vq/fs/mem/mem_fs.hpp"
#include "vq/testing/tools.hpp"

namespace vq::dsp_asm::testing {

// a56's output file for `source`, read as the word listing it is.
inline std::expected<dsp_dis::DspProgram, std::string> a56_program(std::string_view source) {
  vq::testing::ScratchFolder dir;
  if (!dir.ok()) return std::unexpected("no scratch folder");
  if (!vq::testing::write_file(dir / "t.a56", std::vector<std::uint8_t>(source.begin(), source.end()))) {
    return std::unexpected("cannot write the source");
  }
  if (!vq::testing::run_shell("cd " + vq::testing::shell_quote(dir.path().string()) + " && a56 -o t.out t.a56")) {
    return std::unexpected("a56 refused the source");
  }
  const auto out = vq::testing::read_file(dir / "t.out");
  if (!out) return std::unexpected("a56 wrote no output");
  auto program = dsp_dis::read_dsp_word_listing(std::string(out->begin(), out->end()));
  if (!program) return std::unexpected(program.error().message());
  return std::move(*program);
}

// This assembler's word listing of `source` with unforced addresses long,
// as a56 takes them, read back.
inline std::expected<dsp_dis::DspProgram, std::string> our_program(std::string_view source) {
  fs::MemFs mem = fs::MemFs::new_mem_fs();
  DspAsmOptions options;
  options.format = DspOutputFormat::WordListing;
  options.operand_size_mode = 1;
  const auto bytes = dsp_assemble_to_bytes(source, "t.asm", options, mem);
  if (!bytes) return std::unexpected(bytes.error().empty() ? "failed" : bytes.error()[0].text());
  auto program = dsp_dis::read_dsp_word_listing(std::string(bytes->begin(), bytes->end()));
  if (!program) return std::unexpected(program.error().message());
  return std::move(*program);
}

}  // namespace vq::dsp_asm::testing
