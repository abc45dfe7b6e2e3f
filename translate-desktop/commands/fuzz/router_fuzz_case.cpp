/*
 * Turns a string of bytes into one command call, sends it through the router and traps when the
 * outcome breaks a rule. The bytes are used front to back: first the payload flag, then the name,
 * then the arguments, which are random or start from a valid set built from the command table. A
 * single app is created on first use and kept, so state left by one input is seen by later ones.
 * The answer arrives through a callback into a shared record guarded by a mutex, on which the
 * runner waits before checking it.
 */
#include "commands/fuzz/router_fuzz_case.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>

#include "app/startup.h"
#include "base/json_reader.h"
#include "commands/answers.h"
#include "commands/router.h"
#include "commands/testing/memory_secret_store.h"
#include "commands/update_info.h"
#include "session_control/session_service.h"
#include "session_control/testing/inert_engine.h"
#include "settings/secure_settings_service.h"
#include "shell/app.h"

namespace voxantra::fuzzing {
namespace {

// Reads the fuzz input front to back; past the end it gives zeros.
class Bytes {
 public:
  Bytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  std::uint8_t next() { return pos_ < size_ ? data_[pos_++] : 0; }
  std::string take(std::size_t n) {
    // Capping n keeps pos_ from passing size_, so the subtraction cannot wrap. With 5 bytes left,
    // take(12) returns those 5.
    n = std::min(n, size_ - pos_);
    std::string s(reinterpret_cast<const char*>(data_ + pos_), n);
    pos_ += n;
    return s;
  }
  std::string_view rest() const { return {reinterpret_cast<const char*>(data_ + pos_), size_ - pos_}; }
  bool empty() const { return pos_ >= size_; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

// Builds a value whose kind is chosen by one byte. Lists and objects at depth 3 stay empty, which
// bounds the recursion, and exhausted input reads as zero and gives null.
json::Value some_value(Bytes& in, int depth) {
  switch (in.next() % 11) {
    case 0: return nullptr;
    case 1: return in.next() % 2 == 1;
    case 2: return static_cast<std::int64_t>(static_cast<std::int8_t>(in.next())) * 1000003;
    // The shift is at most 63, so it is defined; high bits fall off, and 3 shifted by 63 leaves
    // 2^63.
    case 3: return static_cast<std::uint64_t>(in.next()) << (in.next() % 64);
    // Straddles the 32-bit float limit of about 3.4e38: a byte of 10 gives 3.33e38, which fits,
    // and 11 gives 3.67e38, which does not.
    case 4: return static_cast<double>(static_cast<std::int8_t>(in.next())) * 1e38 / 3.0;
    case 5: return in.take(in.next() % 12);
    case 6: return std::uint64_t{18446744073709551615ull};
    case 7:
    case 8: {
      json::Array a;
      if (depth < 3) {
        for (int n = in.next() % 4; n > 0 && !in.empty(); --n) a.push_back(some_value(in, depth + 1));
      }
      return a;
    }
    case 9: {
      json::Value o = json::object();
      if (depth < 3) {
        for (int n = in.next() % 3; n > 0 && !in.empty(); --n) o.add(in.take(in.next() % 6), some_value(in, depth + 1));
      }
      return o;
    }
    default: return 1.5;
  }
}

std::string pick_name(Bytes& in) {
  auto table = command_table();
  // One byte reaches the whole table because its 108 entries are fewer than 256.
  const CommandSpec& base = table[in.next() % table.size()];
  std::string name(base.name);
  switch (in.next() % 6) {
    case 0:
    case 1: return name;
    case 2: {  // one byte changed
      if (!name.empty()) name[in.next() % name.size()] = static_cast<char>(in.next());
      return name;
    }
    // The extra one lets the cut keep the full name as well as nothing: 8 characters give lengths
    // 0 to 8.
    case 3: return name.substr(0, in.next() % (name.size() + 1));
    case 4: return name + in.take(in.next() % 3);
    default: return in.take(in.next() % 40);
  }
}

json::Value pick_arguments(Bytes& in, std::string_view name) {
  const CommandSpec* spec = find_command(name);
  switch (in.next() % 4) {
    case 0: {  // the rest of the input as JSON text, whatever it holds
      auto parsed = json::parse(in.rest());
      return parsed ? std::move(parsed).value() : json::Value(nullptr);
    }
    case 1: return some_value(in, 0);
    default: {  // valid arguments with some values swapped for random ones
      // An altered name may have no entry, and then there is no argument list to start from.
      if (!spec) return some_value(in, 0);
      json::Value args = valid_arguments(*spec);
      for (auto& [key, value] : args.as_object()) {
        // About one value in three is replaced while its key stays. Once the input runs out, the
        // zeros satisfy this test and also select null, so the remaining values become null.
        if (in.next() % 3 == 0) value = some_value(in, 1);
      }
      return args;
    }
  }
}

// Shared by the runner and the callback. A count, unlike a flag, reveals a second answer.
struct Answers {
  std::mutex mutex;
  std::condition_variable changed;
  int count = 0;
  std::optional<Reply> last;
};

App& fuzz_app() {
  static App app = [] {
    App a{TranslateState::create(AppConfig::defaults(), std::nullopt), std::make_shared<NullEmitter>(), nullptr};
    install_services(a);
    // Set after install_services, so that its own choices cannot replace these two services from
    // the test code.
    a.services->set_service(Service::SecureSettings,
                            std::make_shared<SecureSettingsService>(std::make_shared<testing::MemorySecretStore>()));
    a.services->set_service(Service::Session, std::make_shared<SessionService>(testing::inert_engine_launcher()));
    return a;
  }();
  return app;
}

}  // namespace

// Optional values are left out, as are State and App, which the page does not send; the other
// kinds get a small fixed value.
json::Value valid_arguments(const CommandSpec& spec) {
  json::Value args = json::object();
  for (const ArgSpec& a : spec.args) {
    switch (a.kind) {
      case ArgKind::State:
      case ArgKind::App:
      case ArgKind::OptText:
      case ArgKind::OptU32: break;
      case ArgKind::Text: args.add(std::string(a.key), "x"); break;
      case ArgKind::F32: args.add(std::string(a.key), 1); break;
      case ArgKind::Bool: args.add(std::string(a.key), true); break;
      case ArgKind::U64: args.add(std::string(a.key), 2); break;
      case ArgKind::F32List: args.add(std::string(a.key), json::Array{json::Value(0.5)}); break;
      case ArgKind::PresetList:
        args.add(std::string(a.key), json::Array{json::Value(json::Array{"flat", json::Array{json::Value(0)}})});
        break;
      case ArgKind::AppConfigRecord: args.add(std::string(a.key), AppConfig::defaults().to_json()); break;
      case ArgKind::AppSettingsRecord: args.add(std::string(a.key), AppSettings{}.to_json()); break;
      case ArgKind::UpdateInfoRecord:
        args.add(std::string(a.key), UpdateInfo{"1.0.1", "n", "https://127.0.0.1/x", "00", "2026-01-01"}.to_json());
        break;
    }
  }
  return args;
}

void run_router_case(const std::uint8_t* data, std::size_t size) {
  Bytes in(data, size);
  const bool bytes_payload = in.next() % 8 == 0;
  std::string name = pick_name(in);
  if (name == "restart_app") return;  // ends the process by design
  json::Value args = pick_arguments(in, name);

  auto answers = std::make_shared<Answers>();
  Invocation invocation{name, std::move(args), bytes_payload};
  // Captures the shared pointer by value, so the record lives as long as the callback, which for a
  // task may run on another thread.
  bool handled = invoke_handler(fuzz_app(), std::move(invocation), [answers](Reply reply) {
    std::lock_guard lock(answers->mutex);
    ++answers->count;
    answers->last = std::move(reply);
    answers->changed.notify_all();
  });

  const CommandSpec* spec = find_command(name);
  // Locked only after invoke_handler returns: a call answers inside it on this same thread, and
  // holding the mutex there would deadlock.
  std::unique_lock lock(answers->mutex);
  if (!handled) {
    // Declining is right only for a name without an entry, and the responder must then stay
    // unused.
    if (spec != nullptr || answers->count != 0) __builtin_trap();
    return;
  }
  if (spec == nullptr) __builtin_trap();
  // A call has to be answered by the time invoke_handler returns, so there is no waiting for it.
  if (spec->mode == Mode::Call && answers->count != 1) __builtin_trap();
  // A task answers from the run time; a task that never answers is the fault this guards against.
  if (!answers->changed.wait_for(lock, std::chrono::seconds(10), [&] { return answers->count > 0; })) __builtin_trap();
  if (answers->count != 1) __builtin_trap();
  const Reply& reply = *answers->last;
  // A success must have the JSON form the table declares for the command, and a failure must carry
  // a text.
  if (reply.ok() && !answer::fits(spec->result, reply.value())) __builtin_trap();
  if (!reply.ok() && reply.error().empty()) __builtin_trap();
}

}  // namespace voxantra::fuzzing
