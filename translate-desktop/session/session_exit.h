#pragma once
// A session that ends with the process (its window closed, the page asked for a restart) is reported to the relay
// the way a stop reports it, once, within a short limit, before the process goes.
#include <chrono>
#include <memory>

#include "net/http_client.h"
#include "shell/state.h"

namespace voxantra {

inline constexpr std::chrono::milliseconds kExitReportLimit{2'000};

void report_session_end_before_exit(TranslateState& state, std::shared_ptr<HttpClient> http = make_http_client(),
                                    std::chrono::milliseconds limit = kExitReportLimit);

}  // namespace voxantra
