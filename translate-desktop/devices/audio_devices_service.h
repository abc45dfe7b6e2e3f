#pragma once
// The device-list commands that the page polls every few seconds (get_mic_devices, get_app_audio_sessions): tasks
// whose work runs on the blocking pool, never on the main thread. The microphone list is kept current by one
// long-lived sound-server connection; the application list reads only the processes that changed.
#include <memory>

#include "audio/mic/mic_device_list.h"
#include "capture/app_session_list.h"
#include "commands/command_service.h"

namespace voxantra {

class AudioDevicesService final : public CommandService {
 public:
  explicit AudioDevicesService(std::shared_ptr<MicDeviceList> mics = std::make_shared<MicDeviceList>(),
                               std::shared_ptr<AppSessionList> apps = std::make_shared<AppSessionList>());

  Reply call(CommandCall& call) override;
  boost::asio::awaitable<Reply> run(CommandCall& call) override;

 private:
  std::shared_ptr<MicDeviceList> mics_;
  std::shared_ptr<AppSessionList> apps_;
};

}  // namespace voxantra
