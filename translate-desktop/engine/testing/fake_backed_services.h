#pragma once
// Test and benchmark support: the production engine services pointed at the fakes. The default microphone is the real
// microphone source over a device layer that delivers a 10 ms block every 10 ms: silence (an open microphone in a
// quiet room), or a tone of `amplitude` (a learner who speaks).
#include <chrono>
#include <memory>
#include <optional>
#include <utility>

#include "audio/mic/real_microphone_source.h"
#include "audio/mic/testing/fake_input_host.h"
#include "engine/engine_services.h"
#include "net/http_client.h"
#include "provider/google/testing/fake_live_server.h"
#include "session/testing/fake_relay.h"

namespace voxantra::testing {

inline std::shared_ptr<EngineServices> fake_backed_services(const FakeLiveServer& server, const FakeRelay& relay,
                                                            float amplitude) {
  auto services = std::make_shared<EngineServices>(*default_engine_services());
  services->inputs.default_mic = [amplitude](InputLevelCell level) -> Result<AudioSourcePtr, CoreError> {
    PacedInputHost host(std::chrono::milliseconds(10), amplitude);
    auto mic = open_mic_on(host, std::nullopt, std::move(level));
    if (!mic) return make_err(std::move(mic).error());
    return AudioSourcePtr(std::move(mic).value());
  };
  services->relay = [ca = relay.ca_pem()] {
    HttpClientOptions o;
    o.ca_pem = ca;
    return RelayClient(make_http_client(o));
  };
  services->provider_options = [host = server.host_port(), ca = server.ca_pem()] {
    ProviderOptions o;
    o.endpoint.host = host;
    o.endpoint.ca_pem = ca;
    return o;
  };
  return services;
}

}  // namespace voxantra::testing
