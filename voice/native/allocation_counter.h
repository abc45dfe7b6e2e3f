#pragma once
// Test support: the program's global operator new counts every allocation.
namespace voxantra::stretch::testing {

long allocation_count();

}  // namespace voxantra::stretch::testing
