// The ends of the undecided data runs of a segment. Each end may decode and
// score hundreds of bytes, so a long list of run starts is spread over eight
// worker threads; the answers are the same as on one thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <span>
#include <utility>
#include <vector>

#include "classify/data_items.hpp"
#include "classify/strings.hpp"
#include "core/dis_error.hpp"

namespace zuviz {

// Lists shorter than this are handled on the calling thread.
inline constexpr std::size_t kDataRunParallelMin = 64;
inline constexpr std::size_t kDataRunWorkers = 8;

// The number of addresses per worker for a list of `count` run starts: 0
// (no workers) below 64, otherwise ceil(count / 8), which always gives eight
// chunks, the last one shorter.
std::size_t data_run_chunk_size(std::size_t count);

// The lengths of the consecutive chunks, one worker each, that a list of
// `count` run starts is cut into; empty when the calling thread does the list
// alone. 64 starts give eight chunks of 8, 65 give seven of 9 and one of 2.
std::vector<std::size_t> data_run_chunk_plan(std::size_t count);

// The printable-run cursors of a pass that asks many lists of the same
// bytes, one per worker (the first also serves the calling thread): a long
// run is then read once for the pass, not once per list that meets it.
struct DataRunCursors {
  std::array<PrintableRunCursor, kDataRunWorkers> workers{};
};

// (start, end) for every address of the chunk below the segment end, in
// chunk order; `runs`, when given, is the cursor the chunk reads through.
std::vector<std::pair<std::uint32_t, std::uint32_t>> data_run_ends_of_chunk(
    std::span<const std::uint32_t> chunk, const DataRunContext& context,
    PrintableRunCursor* runs = nullptr);

// Runs one worker per chunk of `chunk_size` consecutive addresses, joins them
// in start order and merges their answers into `ends`. An exception thrown in
// a worker is raised again here once every worker has been joined; a worker
// that cannot be started is an error.
std::expected<void, DisError> run_chunks_parallel(std::span<const std::uint32_t> addresses,
                                                  std::size_t chunk_size,
                                                  const DataRunContext& context,
                                                  std::map<std::uint32_t, std::uint32_t>& ends,
                                                  DataRunCursors* cursors = nullptr);

// Fills `ends` with the end of the data run of every address below the
// segment end. An address already in the map, or met twice, keeps the larger
// end. The map may hold entries of an earlier call of the same pipeline run.
std::expected<void, DisError> collect_data_run_ends(std::span<const std::uint32_t> addresses,
                                                    const DataRunContext& context,
                                                    std::map<std::uint32_t, std::uint32_t>& ends,
                                                    DataRunCursors* cursors = nullptr);

}  // namespace zuviz
