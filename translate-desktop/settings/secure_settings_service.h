#pragma once
// The secure-setting commands: get_secure_setting, set_secure_setting and delete_secure_setting, each on the entry
// (the application's credential-service name, the setting key). Nothing is logged and nothing is kept.
//
// They run as tasks: the store is reached on a thread of its own under the call's limit (SecureSettingLimits), so a
// credential store that takes its bus name and never answers holds up neither the window's main loop nor the shared
// run time, while the store's own prompt waits for the person. The calls of one store run one after another in the
// order they were made, so a quick second Save never leaves the older value stored.
#include <memory>
#include <string_view>

#include "commands/command_service.h"
#include "settings/secret_store.h"

namespace voxantra {

inline constexpr std::string_view kCredentialService = "com.voxantra.kyvelmora";

class SecureSettingsService final : public CommandService {
 public:
  explicit SecureSettingsService(std::shared_ptr<SecretStore> store, SecureSettingLimits limits = {});

  // The body on the calling thread, in its turn, within the limits of the store's own steps.
  Reply call(CommandCall& call) override;
  // The body on a thread of its own, in its turn; at the limit the call answers without it, naming the step it was
  // in.
  boost::asio::awaitable<Reply> run(CommandCall& call) override;

  class Queue;  // the store's calls in the order they were made

 private:
  std::shared_ptr<SecretStore> store_;
  SecureSettingLimits limits_;
  std::shared_ptr<Queue> queue_;
};

}  // namespace voxantra
