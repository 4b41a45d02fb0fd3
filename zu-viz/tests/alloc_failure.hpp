// Makes one chosen allocation of the test process fail as an exhausted heap
// would (std::bad_alloc from operator new), on whichever thread makes it.
// Off unless armed; armed, it counts the allocations of every thread and
// fails only the one it was told to.
#pragma once

#include <cstdint>

namespace zuviz::fault_injection {

class AllocationFailure {
 public:
  // From now on, the `nth` allocation (1 for the next one) throws; the ones
  // after it succeed again.
  explicit AllocationFailure(std::uint64_t nth);
  ~AllocationFailure();
  AllocationFailure(const AllocationFailure&) = delete;
  AllocationFailure& operator=(const AllocationFailure&) = delete;

  // Whether the chosen allocation was reached.
  bool fired() const;
};

// Counts the allocations made while it lives (for choosing the ones to fail).
class AllocationCount {
 public:
  AllocationCount();
  ~AllocationCount();
  AllocationCount(const AllocationCount&) = delete;
  AllocationCount& operator=(const AllocationCount&) = delete;

  std::uint64_t count() const;
};

}  // namespace zuviz::fault_injection
