#include "classify/data_run_pass.hpp"

#include <algorithm>
#include <exception>
#include <new>
#include <optional>
#include <thread>

#include <fmt/format.h>

#include "classify/strings.hpp"
#include "core/insn_start_map.hpp"

namespace zuviz {

namespace {

using RunEnd = std::pair<std::uint32_t, std::uint32_t>;

using RunEnds = std::map<std::uint32_t, std::uint32_t>;

// Every computation for an address only ever widens its run, whichever
// thread finished first.
void merge_end(RunEnds& ends, std::uint32_t start, std::uint32_t end) {
  const auto [it, inserted] = ends.try_emplace(start, end);
  if (!inserted) it->second = std::max(it->second, end);
}

// The same for pairs that come in ascending order of their starts: each is
// placed from where the one before went (`hint`, moved on past it), not
// searched for from the root of a map that holds the runs of the whole
// image, whose nodes lie far apart. A start already kept at the hint, or
// new just before it, costs no search; any other falls back to one.
void merge_ascending_end(RunEnds& ends, RunEnds::iterator& hint, std::uint32_t start,
                         std::uint32_t end) {
  const std::size_t before = ends.size();
  const auto it = ends.try_emplace(hint, start, end);
  if (ends.size() == before) it->second = std::max(it->second, end);
  hint = std::next(it);
}

}  // namespace

std::size_t data_run_chunk_size(std::size_t count) {
  if (count < kDataRunParallelMin) return 0;
  return (count + kDataRunWorkers - 1) / kDataRunWorkers;
}

std::vector<std::size_t> data_run_chunk_plan(std::size_t count) {
  std::vector<std::size_t> plan;
  const std::size_t size = data_run_chunk_size(count);
  if (size == 0) return plan;
  for (std::size_t at = 0; at < count; at += size) plan.push_back(std::min(size, count - at));
  return plan;
}

std::vector<RunEnd> data_run_ends_of_chunk(std::span<const std::uint32_t> chunk,
                                           const DataRunContext& context,
                                           PrintableRunCursor* runs) {
  std::vector<RunEnd> pairs;
  pairs.reserve(chunk.size());
  // The worker's own: the starts of a chunk ascend, and neighbours share
  // their printable runs.
  PrintableRunCursor own;
  PrintableRunCursor& cursor = runs != nullptr ? *runs : own;
  BoundaryWalkMemo walks;
  for (const std::uint32_t a : chunk) {
    if (a >= context.end) continue;
    pairs.emplace_back(a, data_run_end(a, context, &cursor, &walks));
  }
  return pairs;
}

std::expected<void, DisError> run_chunks_parallel(std::span<const std::uint32_t> addresses,
                                                  std::size_t chunk_size,
                                                  const DataRunContext& context,
                                                  std::map<std::uint32_t, std::uint32_t>& ends,
                                                  DataRunCursors* cursors) {
  if (chunk_size == 0) {
    return std::unexpected(DisError::message("internal: data-run chunk size is 0"));
  }
  struct Worker {
    std::span<const std::uint32_t> chunk;
    PrintableRunCursor* runs;
    std::vector<RunEnd> pairs;
    std::exception_ptr failure;
  };
  std::vector<Worker> workers;
  for (std::size_t at = 0; at < addresses.size(); at += chunk_size) {
    // More chunks than cursors only for a caller's own chunk size; those
    // chunks read through cursors of their own.
    const std::size_t index = workers.size();
    PrintableRunCursor* runs =
        cursors != nullptr && index < cursors->workers.size() ? &cursors->workers[index] : nullptr;
    workers.push_back(
        Worker{addresses.subspan(at, std::min(chunk_size, addresses.size() - at)), runs, {}, {}});
  }

  std::optional<DisError> start_failure;
  std::exception_ptr start_exhausted;
  {
    std::vector<std::jthread> threads;
    threads.reserve(workers.size());
    for (Worker& worker : workers) {
      try {
        threads.emplace_back([&worker, &context] {
          // An exception must not leave the thread (that would end the
          // process); it is handed to the caller instead.
          try {
            worker.pairs = data_run_ends_of_chunk(worker.chunk, context, worker.runs);
          } catch (...) {
            worker.failure = std::current_exception();
          }
        });
      } catch (const std::bad_alloc&) {
        // Memory, not threads, ran out: a walk on the calling thread would
        // only fail the same way.
        start_exhausted = std::current_exception();
        break;
      } catch (const std::exception& e) {
        start_failure = DisError::message(fmt::format("cannot start a worker thread: {}", e.what()));
        break;
      }
    }
    // Join in start order before anything is read from the workers.
    for (std::jthread& thread : threads) thread.join();
  }
  // A worker's failure goes first: the caller's fallback for a thread that
  // could not start would walk again through the memo and cursors a failed
  // worker left half-way.
  for (const Worker& worker : workers) {
    if (worker.failure) std::rethrow_exception(worker.failure);
  }
  if (start_exhausted) std::rethrow_exception(start_exhausted);
  if (start_failure) return std::unexpected(std::move(*start_failure));

  // The walks give their starts in ascending order, chunk after chunk,
  // which is what makes the hint cheap; any order makes the same map.
  auto hint = ends.begin();
  for (Worker& worker : workers) {
    for (const auto& [start, end] : worker.pairs) merge_ascending_end(ends, hint, start, end);
    // What is merged is in the map: the room goes back before the next chunk.
    worker.pairs = {};
  }
  return {};
}

std::expected<void, DisError> collect_data_run_ends(std::span<const std::uint32_t> addresses,
                                                    const DataRunContext& context,
                                                    std::map<std::uint32_t, std::uint32_t>& ends,
                                                    DataRunCursors* cursors) {
  // No walk holds an instruction-start map yet: the one point where the
  // kept maps can make room for the ones this pass asks.
  if (context.insn_starts != nullptr) context.insn_starts->trim_maps();
  const std::size_t chunk_size = data_run_chunk_size(addresses.size());
  if (chunk_size != 0) return run_chunks_parallel(addresses, chunk_size, context, ends, cursors);
  // A short list is one chunk, on the calling thread.
  PrintableRunCursor* runs = cursors != nullptr ? &cursors->workers[0] : nullptr;
  for (const auto& [start, end] : data_run_ends_of_chunk(addresses, context, runs)) {
    merge_end(ends, start, end);
  }
  return {};
}

}  // namespace zuviz
