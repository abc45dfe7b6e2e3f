#include "commands/router.h"

#include <boost/asio/co_spawn.hpp>

#include <atomic>
#include <exception>
#include <memory>
#include <utility>

#include "base/log.h"
#include "commands/argument_readers.h"
#include "commands/command_service.h"
#include "shell/app.h"

namespace voxantra {
namespace {

// A task's answer channel: whatever path ends the task, the caller hears exactly once.
class AnswerOnce {
 public:
  explicit AnswerOnce(Responder respond) : respond_(std::move(respond)) {}
  void answer(Reply reply) {
    if (answered_.exchange(true)) return;
    respond_(std::move(reply));
  }

 private:
  Responder respond_;
  std::atomic<bool> answered_{false};
};

// A body reports failures as error texts; something thrown anyway is a fault of ours, answered instead of being
// allowed to unwind into the host's event loop or a run-time thread.
std::string escaped_failure_text(std::string_view command, std::exception_ptr e) {
  std::string what = "unknown failure";
  try {
    std::rethrow_exception(std::move(e));
  } catch (const std::exception& ex) {
    what = ex.what();
  } catch (...) {
  }
  VOX_LOG_ERROR(logging::target::kCommands, "command {} failed: {}", command, what);
  std::string t(command);
  t += " failed: ";
  t += what;
  return t;
}

Reply run_call(App& app, const CommandSpec& spec, const Invocation& invocation) {
  auto values = read_arguments(spec, invocation);
  if (!values) return make_err(std::move(values).error());
  CommandCall call(app, spec, std::move(values).value());
  if (spec.body.call) return spec.body.call(call);
  return app.services->service(spec.body.service).call(call);
}

boost::asio::awaitable<void> run_task(App& app, const CommandSpec& spec, Invocation invocation,
                                      std::shared_ptr<AnswerOnce> answer) {
  auto values = read_arguments(spec, invocation);
  if (!values) {
    answer->answer(make_err(std::move(values).error()));
    co_return;
  }
  CommandCall call(app, spec, std::move(values).value());
  Reply reply = co_await app.services->service(spec.body.service).run(call);
  answer->answer(std::move(reply));
}

}  // namespace

bool invoke_handler(App& app, Invocation invocation, Responder respond) {
  const CommandSpec* spec = find_command(invocation.command);
  if (!spec) return false;

  if (spec->mode == Mode::Task) {
    auto answer = std::make_shared<AnswerOnce>(std::move(respond));
    boost::asio::co_spawn(app.services->runtime().executor(), run_task(app, *spec, std::move(invocation), answer),
                          [answer, spec](std::exception_ptr e) {
                            if (e) answer->answer(make_err(escaped_failure_text(spec->name, std::move(e))));
                          });
    return true;
  }

  Reply reply = make_err(std::string());
  try {
    reply = run_call(app, *spec, invocation);
  } catch (...) {
    reply = make_err(escaped_failure_text(spec->name, std::current_exception()));
    respond(std::move(reply));
    return true;
  }
  // A command that ends the process is never answered, also while the process is still on its way out.
  if (spec->result != ResultKind::Never) respond(std::move(reply));
  return true;
}

}  // namespace voxantra
