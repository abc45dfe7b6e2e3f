#pragma once
// The secure-setting commands: get_secure_setting, set_secure_setting and delete_secure_setting, each on the entry
// (the application's credential-service name, the setting key). Nothing is logged and nothing is kept.
#include <memory>
#include <string_view>

#include "commands/command_service.h"
#include "commands/secret_store.h"

namespace voxantra {

inline constexpr std::string_view kCredentialService = "com.voxantra.kyvelmora";

class SecureSettingsService final : public CommandService {
 public:
  explicit SecureSettingsService(std::shared_ptr<SecretStore> store) : store_(std::move(store)) {}

  Reply call(CommandCall& call) override;
  boost::asio::awaitable<Reply> run(CommandCall& call) override;

 private:
  std::shared_ptr<SecretStore> store_;
};

}  // namespace voxantra
