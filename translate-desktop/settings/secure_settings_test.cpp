// The secure-setting commands against the real Secret Service of the test session (gnome-keyring), once with no
// session bus at all and once with a Secret Service that takes its name and never answers: the exact texts of every
// step, values byte for byte, persistence across processes, an ambiguous entry, no value in any log line, and a
// store that hangs holding up no other command.
#include "settings/secure_settings_service.h"

#include <libsecret/secret.h>

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <thread>

#include "base/atomic_file.h"
#include "base/testing/log_capture.h"
#include "base/testing/thread_watch.h"
#include "commands/router_test_support.h"
#include "settings/testing/fake_secret_service.h"

extern char** environ;

namespace voxantra {
namespace {

using testing::args;

// The service's answer limit of the prompt test's child: short, so the prompt outlasts it many times over, and long
// enough for a loaded machine's bus to answer the calls before the prompt.
constexpr std::chrono::milliseconds kChildServiceAnswer{1000};

// A key of this process alone: test processes share one keyring and run at the same time.
std::string unique_key(const std::string& name) { return name + "-test-" + std::to_string(::getpid()); }

json::Value key_args(const std::string& key, const std::optional<std::string>& value = std::nullopt) {
  json::Value a = json::object();
  a.add("key", key);
  if (value) a.add("value", *value);
  return a;
}

bool keyring_available() { return std::getenv("DBUS_SESSION_BUS_ADDRESS") != nullptr; }

class SecureSettingsTest : public testing::RouterTest {
 protected:
  void SetUp() override {
    if (!keyring_available()) GTEST_SKIP() << "needs the session bus and keyring of scripts/services.sh";
    app.services->set_service(Service::SecureSettings, std::make_shared<SecureSettingsService>(make_libsecret_store()));
  }
};

// Runs this test binary again with one test selected and the given extra environment; answers its exit status
// and what it wrote to the answer file.
std::pair<int, std::string> run_child(const std::string& test, std::vector<std::string> env_changes,
                                      const std::vector<std::string>& drop = {}) {
  std::string out = (std::filesystem::temp_directory_path() / ("child-" + std::to_string(::getpid()))).string();
  std::filesystem::remove(out);
  std::vector<std::string> env_text;
  for (char** e = environ; *e; ++e) {
    std::string_view entry(*e);
    bool dropped = false;
    for (const auto& d : drop) dropped = dropped || entry.starts_with(d + "=");
    if (!dropped) env_text.emplace_back(entry);
  }
  env_text.push_back("VOX_CHILD_ANSWER=" + out);
  for (auto& e : env_changes) env_text.push_back(std::move(e));
  std::vector<char*> envp;
  envp.reserve(env_text.size());
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  std::string filter = "--gtest_filter=" + test;
  char* argv[] = {self.data(), filter.data(), nullptr};
  pid_t pid = 0;
  if (::posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv, envp.data()) != 0) return {-1, ""};
  int status = 0;
  ::waitpid(pid, &status, 0);
  auto text = read_file(out);
  std::filesystem::remove(out);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, text ? text.value() : ""};
}

TEST_F(SecureSettingsTest, StoreReadReplaceAndDeleteWithTheExactTexts) {
  const std::string key = unique_key("apiKey");
  testing::LogCapture log;
  const std::string missing = "No matching entry found in secure storage";
  EXPECT_EQ(invoke_text("get_secure_setting", key_args(key)), "error: Credential not found: " + missing);
  EXPECT_EQ(invoke_text("set_secure_setting", key_args(key, "sk-first-4711")), "null");
  EXPECT_EQ(invoke_text("get_secure_setting", key_args(key)), R"("sk-first-4711")");
  EXPECT_EQ(invoke_text("set_secure_setting", key_args(key, "sk-second-0815")), "null");
  EXPECT_EQ(invoke_text("get_secure_setting", key_args(key)), R"("sk-second-0815")");
  // The key is the user exactly as sent: another case is another entry.
  EXPECT_EQ(invoke_text("get_secure_setting", key_args(key + " ")), "error: Credential not found: " + missing);
  EXPECT_EQ(invoke_text("delete_secure_setting", key_args(key)), "null");
  EXPECT_EQ(invoke_text("get_secure_setting", key_args(key)), "error: Credential not found: " + missing);
  EXPECT_EQ(invoke_text("delete_secure_setting", key_args(key)), "error: Failed to delete credential: " + missing);
  for (const auto& line : log.lines()) {
    EXPECT_EQ(line.find("sk-first-4711"), std::string::npos) << line;
    EXPECT_EQ(line.find("sk-second-0815"), std::string::npos) << line;
  }
}

TEST_F(SecureSettingsTest, ValuesComeBackByteForByte) {
  const std::string key = unique_key("bytes");
  const std::string values[] = {
      "Schlüssel ключ 鍵 🔑",
      std::string("nul\0inside", 10),
      "",
      std::string(100000, 'v'),
  };
  for (const auto& value : values) {
    ASSERT_EQ(invoke_text("set_secure_setting", key_args(key, value)), "null");
    Reply r = invoke("get_secure_setting", key_args(key));
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r.value().as_string(), value);
  }
  // A long key is just a long attribute.
  const std::string long_key = unique_key(std::string(10000, 'k'));
  EXPECT_EQ(invoke_text("set_secure_setting", key_args(long_key, "v")), "null");
  EXPECT_EQ(invoke_text("get_secure_setting", key_args(long_key)), R"("v")");
  EXPECT_EQ(invoke_text("delete_secure_setting", key_args(long_key)), "null");
  EXPECT_EQ(invoke_text("delete_secure_setting", key_args(key)), "null");
}

TEST_F(SecureSettingsTest, AKeyWithANulCannotReachAnotherEntry) {
  const std::string key = unique_key("apiKey");
  ASSERT_EQ(invoke_text("set_secure_setting", key_args(key, "real")), "null");
  const std::string sneaky = key + std::string("\0x", 2);
  const std::string refused =
      "Failed to create keyring entry: Attribute username is invalid: it contains a NUL character";
  EXPECT_EQ(invoke_text("get_secure_setting", key_args(sneaky)), "error: " + refused);
  EXPECT_EQ(invoke_text("delete_secure_setting", key_args(sneaky)), "error: " + refused);
  EXPECT_EQ(invoke_text("get_secure_setting", key_args(key)), R"("real")");
  EXPECT_EQ(invoke_text("delete_secure_setting", key_args(key)), "null");
}

TEST_F(SecureSettingsTest, TwoMatchingEntriesAreAmbiguousAndNeitherIsTouched) {
  const std::string key = unique_key("twice");
  // Two entries with the same service and user, told apart only by an attribute of their own (as another tool
  // would leave them).
  for (const char* extra : {"1", "2"}) {
    GHashTable* attributes = g_hash_table_new(g_str_hash, g_str_equal);
    g_hash_table_insert(attributes, const_cast<char*>("service"), const_cast<char*>(kCredentialService.data()));
    g_hash_table_insert(attributes, const_cast<char*>("username"), const_cast<char*>(key.c_str()));
    g_hash_table_insert(attributes, const_cast<char*>("planted"), const_cast<char*>(extra));
    GError* error = nullptr;
    gboolean stored = secret_password_storev_sync(nullptr, attributes, SECRET_COLLECTION_DEFAULT, "planted",
                                                  "planted-value", nullptr, &error);
    g_hash_table_unref(attributes);
    ASSERT_TRUE(stored) << (error ? error->message : "");
  }
  const std::string prefix = "Entry is matched by 2 credentials: [";
  for (const auto& [command, step] : {std::pair{"get_secure_setting", "Credential not found: "},
                                      std::pair{"set_secure_setting", "Failed to store credential: "},
                                      std::pair{"delete_secure_setting", "Failed to delete credential: "}}) {
    SCOPED_TRACE(command);
    std::string answer = invoke_text(command, key_args(key, std::string("new")));
    EXPECT_TRUE(answer.starts_with("error: " + std::string(step) + prefix)) << answer;
    EXPECT_EQ(answer.find("planted-value"), std::string::npos);
  }
  GHashTable* attributes = g_hash_table_new(g_str_hash, g_str_equal);
  g_hash_table_insert(attributes, const_cast<char*>("username"), const_cast<char*>(key.c_str()));
  GError* error = nullptr;
  EXPECT_TRUE(secret_password_clearv_sync(nullptr, attributes, nullptr, &error));
  g_hash_table_unref(attributes);
}

TEST_F(SecureSettingsTest, AStoredValueOutlivesTheProcess) {
  const std::string key = unique_key("restart");
  ASSERT_EQ(invoke_text("set_secure_setting", key_args(key, "kept-ÄÖÜ")), "null");
  auto [status, answer] = run_child("SecureSettingsChild.AnswersOneCommand",
                                    {"VOX_CHILD_COMMAND=get_secure_setting", "VOX_CHILD_KEY=" + key});
  EXPECT_EQ(status, 0);
  EXPECT_EQ(answer, R"("kept-ÄÖÜ")");
  EXPECT_EQ(invoke_text("delete_secure_setting", key_args(key)), "null");
}

TEST_F(SecureSettingsTest, WithoutASessionBusEveryCallSaysItCannotReachTheStore) {
  const auto started = std::chrono::steady_clock::now();
  auto [status, answer] = run_child("SecureSettingsChild.AnswersOneCommand",
                                    {"VOX_CHILD_COMMAND=get_secure_setting", "VOX_CHILD_KEY=apiKey"},
                                    {"DBUS_SESSION_BUS_ADDRESS", "DISPLAY", "XDG_RUNTIME_DIR"});
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(answer.starts_with("error: Credential not found: Couldn't access platform secure storage: ")) << answer;
  // Bounded: the store gives up on its own (a generous guard, not a timing assertion).
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(60));
}

// A message bus of the test's own: dbus-daemon on a socket in `dir`.
class PrivateBus {
 public:
  explicit PrivateBus(const std::string& dir) : socket_(dir + "/bus") {}
  ~PrivateBus() {
    if (daemon_ > 0) {
      ::kill(daemon_, SIGTERM);
      ::waitpid(daemon_, nullptr, 0);
    }
  }
  PrivateBus(const PrivateBus&) = delete;
  PrivateBus& operator=(const PrivateBus&) = delete;

  std::string address() const { return "unix:path=" + socket_; }

  // Starts the daemon; the failure's description otherwise.
  std::string start() {
    std::string address_arg = "--address=" + address();
    const char* argv[] = {"dbus-daemon", "--session", address_arg.c_str(), "--nofork", "--nopidfile", nullptr};
    if (::posix_spawnp(&daemon_, "dbus-daemon", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) {
      daemon_ = 0;
      return "no dbus-daemon";
    }
    for (int i = 0; i < 600 && !std::filesystem::exists(socket_); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return "";
  }

 private:
  std::string socket_;
  pid_t daemon_ = 0;
};

// A Secret Service that takes its bus name on a private bus and never answers: every method call that reaches it
// is dropped before GDBus could reply (not even an error), as a hung keyring daemon leaves its callers.
class SilentSecretService {
 public:
  explicit SilentSecretService(const std::string& dir) : bus_(dir) {}
  ~SilentSecretService() {
    if (connection_) {
      g_dbus_connection_close_sync(connection_, nullptr, nullptr);
      g_object_unref(connection_);
    }
  }

  std::string address() const { return bus_.address(); }

  // Starts the bus and takes the name; the failure's description otherwise.
  std::string start() {
    if (std::string started = bus_.start(); !started.empty()) return started;
    GError* error = nullptr;
    connection_ = g_dbus_connection_new_for_address_sync(
        address().c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (!connection_) return error ? error->message : "cannot connect to the private bus";
    g_dbus_connection_add_filter(
        connection_,
        +[](GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer) -> GDBusMessage* {
          if (incoming && g_dbus_message_get_message_type(message) == G_DBUS_MESSAGE_TYPE_METHOD_CALL) {
            g_object_unref(message);
            return nullptr;
          }
          return message;
        },
        nullptr, nullptr);
    GVariant* owned = g_dbus_connection_call_sync(
        connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", "org.freedesktop.secrets", 4u /* do not queue */), G_VARIANT_TYPE("(u)"),
        G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, &error);
    if (!owned) return error ? error->message : "RequestName failed";
    guint32 reply = 0;
    g_variant_get(owned, "(u)", &reply);
    g_variant_unref(owned);
    return reply == 1 ? "" : "the name was not ours";
  }

 private:
  PrivateBus bus_;
  GDBusConnection* connection_ = nullptr;
};

// The three commands wait for the store off the window's thread: while the store never answers, another command is
// answered first, and each secure call then fails in its one limit, naming the step that reaches the store.
TEST(SecureSettingsWithAHungStore, OtherCommandsAnswerFirstAndEachCallFailsInItsLimit) {
  char tmpl[] = "/tmp/vox-silent-secrets-XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  {
    SilentSecretService service(tmpl);
    const std::string started = service.start();
    if (started == "no dbus-daemon") GTEST_SKIP() << "needs dbus-daemon";
    ASSERT_EQ(started, "");
    auto [status, answer] = run_child("SecureSettingsChild.AnswersBesideAHungStore",
                                      {"DBUS_SESSION_BUS_ADDRESS=" + service.address(), "VOX_CHILD_HUNG_STORE=1"},
                                      {"DBUS_SESSION_BUS_ADDRESS"});
    EXPECT_EQ(status, 0) << answer;
    const std::string timed_out =
        "Couldn't access platform secure storage: the secret service did not answer within "
        "5000 ms";
    EXPECT_EQ(answer,
              "get_engine_state: \"Idle\"\n"
              "delete_secure_setting: error: Failed to delete credential: " +
                  timed_out +
                  "\n"
                  "get_secure_setting: error: Credential not found: " +
                  timed_out +
                  "\n"
                  "set_secure_setting: error: Failed to store credential: " +
                  timed_out + "\n");
  }
  std::filesystem::remove_all(tmpl);
}

// Runs only as the child of the test above: the secure calls, then a plain command, each answer as it comes.
TEST(SecureSettingsChild, AnswersBesideAHungStore) {
  const char* out = std::getenv("VOX_CHILD_ANSWER");
  if (!out || !std::getenv("VOX_CHILD_HUNG_STORE")) GTEST_SKIP() << "runs as the child of the hung-store test";
  App app = testing::make_test_app();
  app.services->set_service(Service::SecureSettings, std::make_shared<SecureSettingsService>(make_libsecret_store()));
  std::mutex mutex;
  std::vector<std::string> order;
  std::vector<std::string> answered;
  auto responder = [&](const std::string& command) -> Responder {
    return [&, command](Reply r) {
      std::lock_guard lock(mutex);
      order.push_back(command);
      answered.push_back(command + ": " + (r.ok() ? json::write_compact(r.value()) : "error: " + r.error()));
    };
  };
  for (const char* command : {"get_secure_setting", "set_secure_setting", "delete_secure_setting"}) {
    ASSERT_TRUE(
        invoke_handler(app, Invocation{command, key_args("apiKey", std::string("v")), false}, responder(command)));
  }
  ASSERT_TRUE(
      invoke_handler(app, Invocation{"get_engine_state", json::object(), false}, responder("get_engine_state")));
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);  // a guard against a hang
  for (;;) {
    {
      std::lock_guard lock(mutex);
      if (answered.size() == 4 || std::chrono::steady_clock::now() > until) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  std::lock_guard lock(mutex);
  ASSERT_FALSE(order.empty());
  // The plain command first; the secure ones in any order after it.
  std::sort(answered.begin() + 1, answered.end());
  std::string text = order.front() == "get_engine_state" ? "" : "first answered: " + order.front() + "\n";
  for (const auto& a : answered) text += a + "\n";
  ASSERT_TRUE(write_file_atomically(out, text).ok());
}

// The desktop asks for the keyring's password (the fake's prompt completes a while after it is shown, as a person
// types it): the call waits for the person well past the service's answer limit (shortened in the child), other
// commands answer meanwhile, and a prompt the person closes gives the store's refusal.
TEST(SecureSettingsWithAPrompt, TheCallWaitsForThePersonAndADismissedPromptIsARefusal) {
  using Prompt = testing::FakeSecretService::Prompt;
  const struct Case {
    const char* what;
    Prompt prompt;
    std::string answer;
  } cases[] = {
      {"typed", Prompt::Unlocks, R"("sk-behind-a-prompt")"},
      {"closed", Prompt::IsDismissed,
       "error: Credential not found: Couldn't access platform secure storage: Cannot get secret of a locked object"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    char tmpl[] = "/tmp/vox-prompting-secrets-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    {
      PrivateBus bus(tmpl);
      const std::string started = bus.start();
      if (started == "no dbus-daemon") GTEST_SKIP() << "needs dbus-daemon";
      ASSERT_EQ(started, "");
      testing::FakeSecretService service(bus.address(),
                                         {{"service", std::string(kCredentialService)}, {"username", "apiKey"}},
                                         "sk-behind-a-prompt", c.prompt, 4 * kChildServiceAnswer);
      ASSERT_TRUE(service.ready());
      auto [status, answer] =
          run_child("SecureSettingsChild.AnswersBesideAPrompt",
                    {"DBUS_SESSION_BUS_ADDRESS=" + bus.address(), "VOX_CHILD_PROMPT=1"}, {"DBUS_SESSION_BUS_ADDRESS"});
      EXPECT_EQ(status, 0) << answer;
      EXPECT_EQ(answer, "get_engine_state: \"Idle\"\nget_secure_setting: " + c.answer + "\n");
      EXPECT_EQ(service.prompts_shown(), 1);
      EXPECT_EQ(service.prompts_completed(), 1);
    }
    std::filesystem::remove_all(tmpl);
  }
}

// Runs only as the child of the test above: the secure call, then a plain command, each answer as it comes.
TEST(SecureSettingsChild, AnswersBesideAPrompt) {
  const char* out = std::getenv("VOX_CHILD_ANSWER");
  if (!out || !std::getenv("VOX_CHILD_PROMPT")) GTEST_SKIP() << "runs as the child of the prompt test";
  App app = testing::make_test_app();
  SecureSettingLimits limits;
  limits.service_answer = kChildServiceAnswer;
  app.services->set_service(Service::SecureSettings,
                            std::make_shared<SecureSettingsService>(make_libsecret_store(), limits));
  std::mutex mutex;
  std::string answered;
  int count = 0;
  auto responder = [&](const std::string& command) -> Responder {
    return [&, command](Reply r) {
      std::lock_guard lock(mutex);
      answered += command + ": " + (r.ok() ? json::write_compact(r.value()) : "error: " + r.error()) + "\n";
      ++count;
    };
  };
  ASSERT_TRUE(invoke_handler(app, Invocation{"get_secure_setting", key_args("apiKey"), false},
                             responder("get_secure_setting")));
  ASSERT_TRUE(
      invoke_handler(app, Invocation{"get_engine_state", json::object(), false}, responder("get_engine_state")));
  ASSERT_TRUE(voxantra::testing::wait_until([&] {
    std::lock_guard lock(mutex);
    return count == 2;
  }));
  std::lock_guard lock(mutex);
  ASSERT_TRUE(write_file_atomically(out, answered).ok());
}

// A store whose first Save is slow (a keyring busy writing) unless a second Save overtakes it.
class SlowFirstSaveStore final : public SecretStore {
 public:
  SecretResult<std::unique_ptr<SecretEntry>> open(std::string_view, std::string_view,
                                                  std::shared_ptr<SecretCallLimit>) override {
    return std::unique_ptr<SecretEntry>(std::make_unique<Entry>(*this));
  }
  std::string stored() {
    std::lock_guard lock(mutex_);
    return value_;
  }
  bool overlapped() {
    std::lock_guard lock(mutex_);
    return overlapped_;
  }
  int saves() {
    std::lock_guard lock(mutex_);
    return saves_;
  }

 private:
  class Entry final : public SecretEntry {
   public:
    explicit Entry(SlowFirstSaveStore& store) : store_(store) {}
    SecretResult<std::string> get_password() override { return make_err(SecretStoreError::no_entry()); }
    SecretResult<Unit> set_password(std::string_view value) override {
      std::unique_lock lock(store_.mutex_);
      const int mine = store_.saves_++;
      store_.overlapped_ = store_.overlapped_ || store_.running_ > 0;
      ++store_.running_;
      store_.changed_.notify_all();
      if (mine == 0) store_.changed_.wait_for(lock, std::chrono::seconds(1), [&] { return store_.saves_ > 1; });
      store_.value_ = value;
      --store_.running_;
      return ok_unit();
    }
    SecretResult<Unit> delete_credential() override { return make_err(SecretStoreError::no_entry()); }

   private:
    SlowFirstSaveStore& store_;
  };

  std::mutex mutex_;
  std::condition_variable changed_;
  int saves_ = 0;
  int running_ = 0;
  bool overlapped_ = false;
  std::string value_;
};

// A quick second Save while the first one still runs: the two reach the store one after the other and answer in
// the order they were made, and the value kept is the second one.
TEST(SecureSettingsQueue, OverlappingCallsFinishInTheOrderMade) {
  App app = testing::make_test_app();
  auto store = std::make_shared<SlowFirstSaveStore>();
  app.services->set_service(Service::SecureSettings, std::make_shared<SecureSettingsService>(store));
  std::mutex mutex;
  std::vector<std::string> order;
  auto responder = [&](const std::string& value) -> Responder {
    return [&, value](Reply r) {
      std::lock_guard lock(mutex);
      order.push_back(value + (r.ok() ? "" : ": " + r.error()));
    };
  };
  const auto save = [&](const char* value) {
    return invoke_handler(app, Invocation{"set_secure_setting", key_args("apiKey", std::string(value)), false},
                          responder(value));
  };
  ASSERT_TRUE(save("sk-older"));
  ASSERT_TRUE(voxantra::testing::wait_until([&] { return store->saves() == 1; }));  // the first is in the store
  ASSERT_TRUE(save("sk-newer"));
  ASSERT_TRUE(voxantra::testing::wait_until([&] {
    std::lock_guard lock(mutex);
    return order.size() == 2;
  }));
  std::lock_guard lock(mutex);
  EXPECT_EQ(order, (std::vector<std::string>{"sk-older", "sk-newer"}));
  EXPECT_EQ(store->stored(), "sk-newer");
  EXPECT_FALSE(store->overlapped());
}

// Runs only as the child of the tests above: one command on a fresh application, its answer to a file.
TEST(SecureSettingsChild, AnswersOneCommand) {
  const char* out = std::getenv("VOX_CHILD_ANSWER");
  const char* command = std::getenv("VOX_CHILD_COMMAND");
  const char* key = std::getenv("VOX_CHILD_KEY");
  if (!out || !command || !key) GTEST_SKIP() << "runs as the child of the secure-setting tests";
  App app = testing::make_test_app();
  app.services->set_service(Service::SecureSettings, std::make_shared<SecureSettingsService>(make_libsecret_store()));
  testing::Answers answers;
  ASSERT_TRUE(invoke_handler(app, Invocation{command, key_args(key), false}, answers.responder()));
  ASSERT_TRUE(answers.wait());
  Reply r = answers.first();
  std::string text = r.ok() ? json::write_compact(r.value()) : "error: " + r.error();
  ASSERT_TRUE(write_file_atomically(out, text).ok());
}

}  // namespace
}  // namespace voxantra
