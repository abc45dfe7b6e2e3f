#pragma once
// Counts C++ heap allocations while armed, to show that processing allocates nothing.
#include <cstddef>

namespace voxantra::bench {

void arm_allocation_counter(bool on);
std::size_t allocations_counted();

}  // namespace voxantra::bench
