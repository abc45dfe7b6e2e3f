#pragma once
// The secure-setting commands: get_secure_setting, set_secure_setting and delete_secure_setting, each on the entry
// (the application's credential-service name, the setting key). Nothing is logged and nothing is kept.
//
// They run as tasks: the store is reached on a thread of its own, and the whole call has one time limit
// (kSecureSettingLimit), so a credential store that takes its bus name and never answers holds up neither the
// window's main loop nor the shared run time.
#include <memory>
#include <string_view>

#include "commands/command_service.h"
#include "settings/secret_store.h"

namespace voxantra {

inline constexpr std::string_view kCredentialService = "com.voxantra.kyvelmora";

class SecureSettingsService final : public CommandService {
 public:
  explicit SecureSettingsService(std::shared_ptr<SecretStore> store) : store_(std::move(store)) {}

  // The body on the calling thread, within the limit of the store's own steps.
  Reply call(CommandCall& call) override;
  // The body on a thread of its own; at the limit the call answers without it, naming the step it was in.
  boost::asio::awaitable<Reply> run(CommandCall& call) override;

 private:
  std::shared_ptr<SecretStore> store_;
};

}  // namespace voxantra
