#pragma once
// Native dialogs for a window driven by WebDriver, which cannot press them: message dialogs are dismissed at once,
// and save dialogs answer a path the test chose in VOXANTRA_TEST_SAVE_PATH (when it is set and not empty).
// Everything else goes to the real host operations. Installed only with --automation.
#include <memory>
#include <optional>
#include <string>

#include "host/host_operations.h"

namespace voxantra {

inline constexpr const char* kTestSavePathVariable = "VOXANTRA_TEST_SAVE_PATH";

// Wraps `inner`; `save_path` is what save dialogs answer (none: the real dialog runs).
std::shared_ptr<HostOperations> automation_dialogs(std::shared_ptr<HostOperations> inner,
                                                   std::optional<std::string> save_path);

// The save path from the environment: VOXANTRA_TEST_SAVE_PATH when set and not empty.
std::optional<std::string> test_save_path_from_environment();

}  // namespace voxantra
