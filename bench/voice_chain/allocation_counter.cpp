/*
 * Replaces the program's global operator new with one that counts calls while the armed flag is
 * set; arming does not reset the count.
 */
#include "allocation_counter.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace voxantra::bench {
namespace {
std::atomic<bool> armed{false};
std::atomic<std::size_t> counted{0};
}  // namespace

void arm_allocation_counter(bool on) { armed.store(on); }
std::size_t allocations_counted() { return counted.load(); }

}  // namespace voxantra::bench

void* operator new(std::size_t size) {
  if (voxantra::bench::armed.load(std::memory_order_relaxed)) voxantra::bench::counted.fetch_add(1);
  // malloc(0) may return null, which would look like a failure.
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
