#pragma once
// Test and benchmark support: linking this in replaces the program's global operator new with one that counts
// every allocation, from any thread, so a test can show that processing allocates nothing:
//   const long before = allocation_count(); ...; EXPECT_EQ(allocation_count(), before);
namespace voxantra::testing {

long allocation_count();

}  // namespace voxantra::testing
