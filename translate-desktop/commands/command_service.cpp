/*
 * Maps each subsystem to the service holding its command bodies. Every slot starts out with one
 * shared service that rejects its commands, so a lookup finds an object even before the real one
 * is installed.
 */
#include "commands/command_service.h"

#include <cstdio>
#include <cstdlib>

#include "shell/app.h"

namespace voxantra {

std::string not_available_text(std::string_view command) {
  std::string t(command);
  t += " is not available in this build";
  return t;
}

Reply UnavailableService::call(CommandCall& call) { return make_err(not_available_text(call.name())); }

boost::asio::awaitable<Reply> UnavailableService::run(CommandCall& call) {
  co_return Reply(make_err(not_available_text(call.name())));
}

AppServices::AppServices() {
  auto unavailable = std::make_shared<UnavailableService>();
  for (auto& s : services_) s = unavailable;
}

CommandService& AppServices::service(Service which) const {
  auto i = static_cast<std::size_t>(which);
  // None marks an entry with a direct body, so a caller must try that body before asking here.
  if (which == Service::None || i >= services_.size()) {
    std::fputs("fatal: a command names no service\n", stderr);
    std::abort();
  }
  return *services_[i];
}

void AppServices::set_service(Service which, std::shared_ptr<CommandService> service) {
  // at() throws std::out_of_range for a value beyond the array, where service() aborts.
  services_.at(static_cast<std::size_t>(which)) = std::move(service);
}

std::shared_ptr<AppServices> make_app_services() { return std::make_shared<AppServices>(); }

}  // namespace voxantra
