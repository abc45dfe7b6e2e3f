/*
 * Connects to the sound server and turns libpulse's asynchronous requests into calls that block
 * for a limited time. A caller takes the mainloop lock, sends a request and sleeps in wait_until;
 * callbacks on the mainloop thread store the answer and signal, and the caller then checks its
 * condition again. Answers are gathered in objects on the caller's stack, so a request must be
 * finished or cancelled before its method returns. Subscriptions outlast their call: their
 * handlers stay in Impl and run on the mainloop thread.
 */
#include "audio/pulse/pulse_connection.h"

#include "audio/pulse/pulse_internal.h"

#include <chrono>

namespace voxantra::pulse {

namespace {

// Collects one list answer. It lives on the stack of `list`, while on_list_entry fills it from the
// mainloop thread.
template <class Info>
struct ListQuery {
  Connection::Impl* impl;
  std::vector<Info> items;
  bool failed = false;
};

// Follows the context's state for `alive` and wakes the waiter on each change, so that `open`
// notices a refused connection as well as a ready one.
void on_context_state(pa_context* c, void* userdata) {
  auto* impl = static_cast<Connection::Impl*>(userdata);
  pa_context_state_t state = pa_context_get_state(c);
  if (state == PA_CONTEXT_READY) impl->alive.store(true);
  if (!PA_CONTEXT_IS_GOOD(state)) impl->alive.store(false);
  impl->signal();
}

void on_operation_state(pa_operation*, void* userdata) { static_cast<Connection::Impl*>(userdata)->signal(); }

void on_server_info(pa_context*, const pa_server_info* i, void* userdata) {
  auto* q = static_cast<std::pair<Connection::Impl*, ServerInfo>*>(userdata);
  // A null info means that the query failed; the names then stay empty, and `named` finds nothing
  // for an empty name.
  if (i) {
    if (i->default_sink_name) q->second.default_sink = i->default_sink_name;
    if (i->default_source_name) q->second.default_source = i->default_source_name;
  }
  q->first->signal();
}

SourceInfo source_info(const pa_source_info& i) {
  SourceInfo s;
  s.index = i.index;
  s.name = i.name ? i.name : "";
  s.description = i.description ? i.description : "";
  s.rate = i.sample_spec.rate;
  s.channels = i.sample_spec.channels;
  s.format = to_sample_format(i.sample_spec.format);
  // A monitor source names the sink it records from; other sources carry the invalid index here.
  s.is_monitor = i.monitor_of_sink != PA_INVALID_INDEX;
  return s;
}

SinkInfo sink_info(const pa_sink_info& i) {
  SinkInfo s;
  s.index = i.index;
  s.name = i.name ? i.name : "";
  s.description = i.description ? i.description : "";
  s.monitor_source = i.monitor_source_name ? i.monitor_source_name : "";
  s.rate = i.sample_spec.rate;
  s.channels = i.sample_spec.channels;
  s.format = to_sample_format(i.sample_spec.format);
  return s;
}

// Copies the entries that have a text value. A value that is not valid text yields null from
// pa_proplist_gets and is left out.
std::map<std::string, std::string> properties_of(const pa_proplist* list) {
  std::map<std::string, std::string> out;
  if (!list) return out;
  void* state = nullptr;
  while (const char* key = pa_proplist_iterate(list, &state)) {
    if (const char* value = pa_proplist_gets(list, key)) out.emplace(key, value);
  }
  return out;
}

SinkInputInfo sink_input_info(const pa_sink_input_info& i) {
  SinkInputInfo s;
  s.index = i.index;
  s.sink = i.sink;
  // The client stays unset for a sink input that belongs to no client, so the invalid index does
  // not pass for a real one.
  if (i.client != PA_INVALID_INDEX) s.client = i.client;
  s.name = i.name ? i.name : "";
  s.corked = i.corked != 0;
  s.properties = properties_of(i.proplist);
  return s;
}

ClientInfo client_info(const pa_client_info& i) {
  ClientInfo c;
  c.index = i.index;
  c.name = i.name ? i.name : "";
  c.properties = properties_of(i.proplist);
  return c;
}

// One entry of a server list, or its end (also on failure).
template <class Info, class PaInfo, Info (*convert)(const PaInfo&)>
void on_list_entry(pa_context*, const PaInfo* i, int eol, void* userdata) {
  auto* q = static_cast<ListQuery<Info>*>(userdata);
  // eol is 0 for an entry, positive at the end of the list and negative on failure. The last two
  // carry no entry and only wake the waiter.
  if (eol < 0) q->failed = true;
  if (eol != 0 || !i) {
    q->impl->signal();
    return;
  }
  // The entry belongs to libpulse and is valid only during this callback, so convert has to copy
  // its strings.
  q->items.push_back(convert(*i));
}

// Runs one of the server's list queries, e.g. pa_context_get_sink_info_list, to its end.
template <class Info, class PaInfo, Info (*convert)(const PaInfo&)>
Result<std::vector<Info>, std::string> list(Connection::Impl& impl,
                                            pa_operation* (*query)(pa_context*,
                                                                   void (*)(pa_context*, const PaInfo*, int, void*),
                                                                   void*),
                                            std::string_view step) {
  MainloopLock lock(impl.mainloop);
  ListQuery<Info> q{&impl, {}};
  // Handing out a pointer to the local q works because `wait` returns only once the operation has
  // ended or been cancelled.
  if (auto done = impl.wait(query(impl.context, on_list_entry<Info, PaInfo, convert>, &q), step); !done) {
    return make_err(std::move(done).error());
  }
  // An operation can end as done although the server answered with an error, so the failure seen
  // by the callback is checked separately.
  if (q.failed) return make_err(impl.failed(step));
  return std::move(q.items);
}

// The entry of `listed` named `name`; none when the name is empty, the list failed or holds no such entry.
template <class Info>
std::optional<Info> named(Result<std::vector<Info>, std::string> listed, const std::string& name) {
  if (name.empty() || !listed) return std::nullopt;
  for (auto& entry : *listed) {
    if (entry.name == name) return std::move(entry);
  }
  return std::nullopt;
}

void on_subscription(pa_context*, pa_subscription_event_type_t t, std::uint32_t index, void* userdata) {
  auto* impl = static_cast<Connection::Impl*>(userdata);
  // The event value packs the kind of object and the kind of change into one number; the two masks
  // separate them. Source events are passed on without change or index, so the handler has to
  // query the sources itself.
  const auto facility = t & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
  if (facility == PA_SUBSCRIPTION_EVENT_SOURCE && impl->on_source) {
    try {
      impl->on_source();
    } catch (...) {
    }
    return;
  }
  if (facility != PA_SUBSCRIPTION_EVENT_SINK_INPUT || !impl->on_sink_input) return;
  auto type = t & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
  SinkInputChange change = type == PA_SUBSCRIPTION_EVENT_NEW      ? SinkInputChange::Added
                           : type == PA_SUBSCRIPTION_EVENT_REMOVE ? SinkInputChange::Removed
                                                                  : SinkInputChange::Changed;
  try {
    impl->on_sink_input(change, index);
  } catch (...) {
    // Nothing may cross back into the C library.
  }
}

void on_success(pa_context*, int, void* userdata) { static_cast<Connection::Impl*>(userdata)->signal(); }

// A wait's deadline: wakes the waiter, which then sees that its time is up.
void on_deadline(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* userdata) {
  static_cast<Connection::Impl*>(userdata)->signal();
}

}  // namespace

// For the step "sink list" and a limit of 500 ms this gives "sink list: no answer from the sound
// server within 500 ms".
std::string no_answer_text(std::string_view step, std::chrono::milliseconds limit) {
  return std::string(step) + ": no answer from the sound server within " + std::to_string(limit.count()) + " ms";
}

// Folds the server's formats into four and drops the byte order. The 8-bit A-law and u-law formats
// count as I16 and the 24-bit ones as I32; whatever is not listed, both float formats included,
// becomes F32.
SampleFormat to_sample_format(pa_sample_format_t f) {
  switch (f) {
    case PA_SAMPLE_U8: return SampleFormat::U8;
    case PA_SAMPLE_S16LE:
    case PA_SAMPLE_S16BE:
    case PA_SAMPLE_ALAW:
    case PA_SAMPLE_ULAW: return SampleFormat::I16;
    case PA_SAMPLE_S32LE:
    case PA_SAMPLE_S32BE:
    case PA_SAMPLE_S24LE:
    case PA_SAMPLE_S24BE:
    case PA_SAMPLE_S24_32LE:
    case PA_SAMPLE_S24_32BE: return SampleFormat::I32;
    default: return SampleFormat::F32;
  }
}

// Also cleans up after an `open` that gave up halfway, hence the null checks.
Connection::Impl::~Impl() {
  if (mainloop) {
    {
      MainloopLock lock(mainloop);
      if (context) {
        // The callbacks are removed before the disconnect, which changes the context's state and
        // would otherwise call back into an object that is being destroyed.
        pa_context_set_state_callback(context, nullptr, nullptr);
        pa_context_set_subscribe_callback(context, nullptr, nullptr);
        pa_context_disconnect(context);
        pa_context_unref(context);
        context = nullptr;
      }
    }
    // Stopping waits for the mainloop thread to end, and that thread may need the lock, so the
    // lock's scope is closed before this call.
    pa_threaded_mainloop_stop(mainloop);
    pa_threaded_mainloop_free(mainloop);
  }
}

std::string Connection::Impl::last_error() const {
  return context ? pa_strerror(pa_context_errno(context)) : "no connection";
}

std::string Connection::Impl::failed(std::string_view step) const { return std::string(step) + ": " + last_error(); }

// Sleeps until `done` holds or the limit has passed; answers whether it held. The caller must hold
// the mainloop lock and must not be on the mainloop thread, which has to stay free to deliver the
// answer.
bool Connection::Impl::wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  if (done()) return true;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  pa_mainloop_api* api = pa_threaded_mainloop_get_api(mainloop);
  // Without this timer a silent server would leave the waiter asleep, because nothing else need
  // signal. The limit is converted to microseconds: 500 ms becomes 500,000.
  pa_time_event* timer = pa_context_rttime_new(
      context, pa_rtclock_now() + static_cast<pa_usec_t>(limit.count()) * PA_USEC_PER_MSEC, on_deadline, this);
  bool met = false;
  for (;;) {
    // A signal may be meant for something else, so the condition is tested after each wake-up. It
    // is tested before the clock, so an answer that arrives right at the deadline still counts.
    if (done()) {
      met = true;
      break;
    }
    if (std::chrono::steady_clock::now() >= deadline) break;
    // Releases the lock while sleeping, which lets the callbacks run, and holds it again on
    // return.
    pa_threaded_mainloop_wait(mainloop);
  }
  if (timer) api->time_free(timer);
  return met;
}

// Needs the mainloop lock held. A stream that fails or is terminated also ends the wait, so its
// error is reported at once instead of after the full limit.
Status<std::string> wait_until_ready(Connection::Impl& connection, pa_stream* stream, std::string_view step) {
  const bool settled = connection.wait_until(
      [stream] {
        return !PA_STREAM_IS_GOOD(pa_stream_get_state(stream)) || pa_stream_get_state(stream) == PA_STREAM_READY;
      },
      connection.limits.stream_ready);
  if (!settled) return make_err(no_answer_text(step, connection.limits.stream_ready));
  if (pa_stream_get_state(stream) != PA_STREAM_READY) return make_err(connection.failed(step));
  return ok_unit();
}

// Needs the mainloop lock once the loop runs. The callbacks go first, so that the disconnect
// cannot reach the owner; the pointer is nulled, so a second call does nothing.
void close_stream(pa_stream*& stream) {
  if (!stream) return;
  pa_stream_set_write_callback(stream, nullptr, nullptr);
  pa_stream_set_read_callback(stream, nullptr, nullptr);
  pa_stream_set_state_callback(stream, nullptr, nullptr);
  pa_stream_disconnect(stream);
  pa_stream_unref(stream);
  stream = nullptr;
}

// Takes over the reference to op and releases it on each path. A null op means that the request
// could not even be sent, and the context's error says why.
Status<std::string> Connection::Impl::wait(pa_operation* op, std::string_view step) {
  if (!op) return make_err(failed(step));
  // Wakes the waiter also when the operation ends without its own result callback, for instance
  // because the connection was lost.
  pa_operation_set_state_callback(op, on_operation_state, this);
  const bool settled =
      wait_until([op] { return pa_operation_get_state(op) != PA_OPERATION_RUNNING; }, limits.operation);
  // A request still running is cancelled: its callbacks, which point at the caller's stack, never run.
  if (!settled) pa_operation_cancel(op);
  // The state is read before the unref, after which op may no longer exist. A cancelled operation
  // is not done either, so the timeout is tested first below to get its own message.
  const bool done = pa_operation_get_state(op) == PA_OPERATION_DONE;
  pa_operation_set_state_callback(op, nullptr, nullptr);
  pa_operation_unref(op);
  if (!settled) return make_err(no_answer_text(step, limits.operation));
  if (!done) return make_err(failed(step));
  return ok_unit();
}

Connection::Connection(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Connection::~Connection() = default;

Result<std::shared_ptr<Connection>, std::string> Connection::open(const std::string& client_name,
                                                                  const PulseLimits& limits) {
  constexpr std::string_view kStep = "connect to the sound server";
  auto impl = std::make_unique<Impl>();
  impl->limits = limits;
  impl->mainloop = pa_threaded_mainloop_new();
  if (!impl->mainloop) return make_err(std::string("cannot create the sound server mainloop"));
  pa_threaded_mainloop_set_name(impl->mainloop, "pulse-mainloop");
  impl->context = pa_context_new(pa_threaded_mainloop_get_api(impl->mainloop), client_name.c_str());
  if (!impl->context) return make_err(std::string("cannot create a sound server context"));
  // The callback keeps the raw Impl pointer. It stays valid when the unique_ptr moves into the
  // Connection, since the object itself does not move.
  pa_context_set_state_callback(impl->context, on_context_state, impl.get());
  // The mainloop thread has not started yet, so no lock is needed up to here. NOAUTOSPAWN makes
  // the call fail rather than launch a server when none is running.
  if (pa_context_connect(impl->context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
    return make_err(impl->failed(kStep));
  }
  if (pa_threaded_mainloop_start(impl->mainloop) < 0) return make_err(std::string("cannot start the mainloop"));
  {
    // Declared after impl, so an early return releases the lock before ~Impl stops the mainloop.
    MainloopLock lock(impl->mainloop);
    pa_context* context = impl->context;
    const bool settled = impl->wait_until(
        [context] {
          const pa_context_state_t state = pa_context_get_state(context);
          return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
        },
        limits.connect);
    if (!settled) return make_err(no_answer_text(kStep, limits.connect));
    if (pa_context_get_state(context) != PA_CONTEXT_READY) return make_err(impl->failed(kStep));
  }
  return std::shared_ptr<Connection>(new Connection(std::move(impl)));
}

bool Connection::alive() const { return impl_->alive.load(); }

Result<ServerInfo, std::string> Connection::server_info() {
  MainloopLock lock(impl_->mainloop);
  // Pairs the Impl to signal with the place for the answer, because a callback receives only one
  // pointer.
  std::pair<Impl*, ServerInfo> q{impl_.get(), {}};
  if (auto done = impl_->wait(pa_context_get_server_info(impl_->context, on_server_info, &q), "server info"); !done) {
    return make_err(std::move(done).error());
  }
  return q.second;
}

Result<std::vector<SourceInfo>, std::string> Connection::sources() {
  return list<SourceInfo, pa_source_info, source_info>(*impl_, pa_context_get_source_info_list, "source list");
}

Result<std::vector<SinkInfo>, std::string> Connection::sinks() {
  return list<SinkInfo, pa_sink_info, sink_info>(*impl_, pa_context_get_sink_info_list, "sink list");
}

Result<std::vector<SinkInputInfo>, std::string> Connection::sink_inputs() {
  return list<SinkInputInfo, pa_sink_input_info, sink_input_info>(*impl_, pa_context_get_sink_input_info_list,
                                                                  "sink input list");
}

Result<std::vector<ClientInfo>, std::string> Connection::clients() {
  return list<ClientInfo, pa_client_info, client_info>(*impl_, pa_context_get_client_info_list, "client list");
}

// Asks for the default's name and then looks it up in the sink list. The lock is released between
// the two requests, so a sink that vanishes meanwhile gives none, as does a failure of either
// request.
std::optional<SinkInfo> Connection::default_sink() {
  auto info = server_info();
  if (!info) return std::nullopt;
  return named(sinks(), info->default_sink);
}

std::optional<SourceInfo> Connection::default_source() {
  auto info = server_info();
  if (!info) return std::nullopt;
  return named(sources(), info->default_source);
}

// on_change runs on the mainloop thread with its lock held. It must not call a method here that
// waits for the server, because the answer would have to arrive on that same thread. A second call
// replaces the handler.
Status<std::string> Connection::watch_sink_inputs(std::function<void(SinkInputChange, std::uint32_t)> on_change) {
  MainloopLock lock(impl_->mainloop);
  impl_->on_sink_input = std::move(on_change);
  // A new subscription replaces the server's mask, so the kinds already watched are kept: sources
  // (2) and sink inputs (4) together give 6.
  impl_->subscribed = static_cast<pa_subscription_mask_t>(impl_->subscribed | PA_SUBSCRIPTION_MASK_SINK_INPUT);
  pa_context_set_subscribe_callback(impl_->context, on_subscription, impl_.get());
  return impl_->wait(pa_context_subscribe(impl_->context, impl_->subscribed, on_success, impl_.get()),
                     "subscribe to sink inputs");
}

// Works like watch_sink_inputs and shares its mask and callback, so the two can be called in
// either order. The handler is stored before the request goes out, so the first event already
// finds it.
Status<std::string> Connection::watch_sources(std::function<void()> on_change) {
  MainloopLock lock(impl_->mainloop);
  impl_->on_source = std::move(on_change);
  impl_->subscribed = static_cast<pa_subscription_mask_t>(impl_->subscribed | PA_SUBSCRIPTION_MASK_SOURCE);
  pa_context_set_subscribe_callback(impl_->context, on_subscription, impl_.get());
  return impl_->wait(pa_context_subscribe(impl_->context, impl_->subscribed, on_success, impl_.get()),
                     "subscribe to sources");
}

}  // namespace voxantra::pulse
