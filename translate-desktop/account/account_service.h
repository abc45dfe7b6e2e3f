#pragma once
// The commands of sign-in and updates: desktop_browser_auth, desktop_email_login, check_for_update,
// download_update and install_update.
#include <memory>

#include "account/account_settings.h"
#include "commands/command_service.h"

namespace voxantra {

std::shared_ptr<CommandService> make_account_service(AccountSettings settings = AccountSettings::from_environment());

}  // namespace voxantra
