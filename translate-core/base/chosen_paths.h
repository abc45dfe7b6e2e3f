#pragma once
// The paths the user picked in the host's native open and save dialogs during this run. Commands that read or write
// a file the page names accept only such paths: a script running in the page cannot pick one, so it cannot reach any
// other file. Paths are compared exactly as the dialog gave them (no normalisation: "a/../b" is not "b", since a
// symlinked "a" makes them different files). Safe to use from any thread.
#include <string>
#include <string_view>

namespace voxantra::chosen_paths {

// Called by the dialog code for every path the user picked.
void remember(std::string path);

// Whether the user picked exactly this path in this run.
bool contains(std::string_view path);

// Forgets every path (tests only).
void forget_all();

}  // namespace voxantra::chosen_paths
