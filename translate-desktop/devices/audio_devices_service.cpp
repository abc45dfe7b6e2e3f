#include "devices/audio_devices_service.h"

#include "commands/answers.h"
#include "commands/blocking_pool.h"

namespace voxantra {

AudioDevicesService::AudioDevicesService(std::shared_ptr<MicDeviceList> mics, std::shared_ptr<AppSessionList> apps)
    : mics_(std::move(mics)), apps_(std::move(apps)) {}

Reply AudioDevicesService::call(CommandCall& call) { return UnavailableService().call(call); }

boost::asio::awaitable<Reply> AudioDevicesService::run(CommandCall& call) {
  const std::string_view name = call.name();
  // The work is named before it is awaited: GCC 12 destroys a temporary argument of an awaited call twice.
  if (name == "get_mic_devices") {
    auto work = [mics = mics_] {
      json::Array list;
      for (const MicDevice& d : mics->devices()) list.push_back(d.to_json());
      return json::Value(std::move(list));
    };
    BlockingOutcome<json::Value> listed = co_await run_blocking(std::move(work));
    // Never fails towards the page: a list that could not be read is empty.
    if (!listed || !*listed) co_return answer::value(json::Value(json::Array{}));
    co_return answer::value(std::move(**listed));
  }
  if (name == "get_app_audio_sessions") {
    auto work = [apps = apps_] { return to_json(apps->sessions()); };
    BlockingOutcome<json::Value> listed = co_await run_blocking(std::move(work));
    if (!listed || !*listed) co_return answer::value(json::Value(json::Array{}));
    co_return answer::value(std::move(**listed));
  }
  co_return co_await UnavailableService().run(call);
}

}  // namespace voxantra
