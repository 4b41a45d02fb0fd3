// Whether a stretch of the relocated program image reads as real code. The
// candidate judge, the pipeline's region walks and the workers of the
// data-run pass all ask it, so it reads only the image, the decode settings
// and the shared memo of instruction-start maps (which has its own lock): it
// may run on several threads at once.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <thread>
#include <utility>
#include <vector>

#include "core/insn_start_map.hpp"
#include "vq/m68k/model.hpp"

namespace zuviz {

// The long runs of NOP and zero words of an image. The code-span test trims
// such padding from the end of each range it is asked about, and the many
// ranges that share one end (a start tried up to every later boundary) would
// otherwise walk back over the same padding word by word each time.
class FillerRuns {
 public:
  // Runs shorter than this many words are walked; longer ones are looked up.
  static constexpr std::size_t kMinWords = 16;

  explicit FillerRuns(std::span<const std::uint8_t> image);

  // The offset of the first word of the run of at least `kMinWords` NOP or
  // zero words (words at offsets of one parity) that holds the word at
  // `offset`; none when no such run holds it.
  std::optional<std::size_t> run_start(std::size_t offset) const;

 private:
  // [start, end) offsets, ascending, one list per parity of the offsets.
  std::array<std::vector<std::pair<std::size_t, std::size_t>>, 2> runs_;
};

// What the code-span test reads: the relocated image with `image[0]` at
// `text_base` (the text start), the memo it shares with the other tests of
// the run, and the decode settings of the run's options. `filler_runs`, when
// set, must have been built from `image`; it changes no answer, only how
// fast the padding at a range end is stepped over.
struct CodeSpanView {
  std::uint32_t text_base = 0;
  std::span<const std::uint8_t> image;
  InsnStartMemo* insn_start_memo = nullptr;
  vq::m68k::CpuModel cpu = vq::m68k::CpuModel::M68030;
  vq::m68k::FpuKind fpu = vq::m68k::FpuKind::M68882;
  std::shared_ptr<const FillerRuns> filler_runs = nullptr;
};

// The view with the filler runs of its image built, unless it has them.
CodeSpanView with_filler_runs(CodeSpanView view);

// Whether the `length` bytes from `address` read as code: false for fewer
// than 2 bytes, a range not wholly inside the image, bytes that begin text,
// and small-long tables; otherwise decided by the routine end the range
// reaches (after trailing NOP and zero words) or by the instruction-start
// map's verdict.
bool region_is_likely_code(const CodeSpanView& view, std::uint32_t address, std::uint32_t length);

// The code-span test over one view, as the (start, length) closure that the
// region walks and the data-run workers are handed; it builds the view's
// filler runs once. The view's image and memo must outlive the closure.
std::function<bool(std::uint32_t, std::uint32_t)> region_is_likely_code_at(const CodeSpanView& view);

// Whether the `length` bytes from `address` read as code rather than as text
// or a table: not a probable string, not VT-52 output, not a small-long
// table, and a clean decode from the first byte lands exactly on a routine
// end (after trailing NOP and zero words).
bool region_reads_as_code(const CodeSpanView& view, std::uint32_t address, std::uint32_t length);

// The answers of `is_table_start`, one byte per offset of the image (0 not
// asked yet, 1 no, 2 yes). One memo lives for a whole run, so the second
// region walk gets the first walk's answers although the boundary list was
// rebuilt in between. It is written without a lock: only the thread that
// first used it may use it again.
struct TableStartMemo {
  std::vector<std::uint8_t> answers;
  std::thread::id owner;
};

// What the table-start test reads besides the image: where the program keeps
// its relocated longs and the boundaries at which a scan stops, both
// ascending.
struct TableStartInputs {
  std::span<const std::uint32_t> relocations;
  std::span<const std::uint32_t> boundaries;
};

// Whether a table begins at `address`: a relocated long is stored there, the
// first words have the shape of data that decodes as ORI.L or OR with a PC
// source, a short decode meets a bit test whose result nothing tests or the
// same immediate logic twice on one register, or a longer decode meets bad
// code after good code before any flow end.
bool is_table_start(const CodeSpanView& view, const TableStartInputs& inputs,
                    TableStartMemo& memo, std::uint32_t address);

}  // namespace zuviz
