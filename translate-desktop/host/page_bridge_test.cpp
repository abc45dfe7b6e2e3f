/*
 * Drives the page bridge with message texts as a page would send them and reads the answers back
 * from a real PageQueue; a table test at the end runs PagePull on queues of its own. The fixture
 * ties App, a recording FakeHost, the queue and a wake counter together: bridge() installs the
 * host, messages go in through on_page_message, and drained() parses what came out. FakeHost
 * finishes its dialogs at once, so answers follow the order of the messages and can be checked by
 * index. Where a command answers from another thread, the test polls instead.
 */
#include "host/page_bridge.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "base/json_reader.h"
#include "base/json_writer.h"
#include "base/paths.h"
#include "host/capability.h"
#include "host/testing/noop_host.h"
#include "shell/app.h"

namespace voxantra {
namespace {

// Records every call that reaches the host, so a call the capability does not grant shows.
class FakeHost final : public NoopHost {
 public:
  std::vector<std::string> calls;
  // What open_dialog hands back. Left unset, it stands for a dialog closed without a choice.
  std::optional<std::vector<std::string>> chosen;
  void close_window() override { calls.push_back("close"); }
  void minimize_window() override { calls.push_back("minimize"); }
  void set_fullscreen(bool on) override { calls.push_back(on ? "fullscreen" : "windowed"); }
  void start_window_drag() override { calls.push_back("drag"); }
  void toggle_maximize() override { calls.push_back("toggle"); }
  // Answers without recording, so this call shows in the replies but not in the list of calls.
  bool is_fullscreen() override { return true; }
  void destroy_window() override { calls.push_back("destroy"); }
  void send_close_requests_to_page(bool on) override { calls.push_back(on ? "watch" : "unwatch"); }
  void keep_window_open() override { calls.push_back("keep"); }
  void message_dialog(MessageDialogRequest r, std::function<void()> done) override {
    // The kind is recorded as it arrives here, which makes the bridge's default of "info" visible
    // to the tests.
    calls.push_back("message:" + r.kind + ":" + r.message);
    done();
  }
  void open_dialog(FileDialogRequest r, std::function<void(std::optional<std::vector<std::string>>)> done) override {
    // The filter count shows whether the bridge read the filters out of the JSON arguments.
    calls.push_back("open:" + std::to_string(r.filters.size()));
    done(chosen);
  }
  void save_dialog(FileDialogRequest r, std::function<void(std::optional<std::string>)> done) override {
    calls.push_back("save:" + r.default_path);
    done(std::nullopt);
  }
  Status<std::string> open_url(const std::string& url) override {
    calls.push_back("url:" + url);
    // Refusing file URLs gives the tests a failing host operation, whose text must reach the page
    // as the error.
    if (url.starts_with("file:")) return make_err(std::string("refused ") + url);
    return ok_unit();
  }
};

class PageBridgeTest : public testing::Test {
 protected:
  App app_{TranslateState::create(AppConfig{}, std::nullopt), std::make_shared<NullEmitter>(), nullptr, nullptr};
  std::shared_ptr<FakeHost> host_ = std::make_shared<FakeHost>();
  // Counts the queue's wake calls. It is declared before the queue, whose callback increments it
  // through this.
  int wakes_ = 0;
  std::shared_ptr<PageQueue> queue_ = std::make_shared<PageQueue>([this] { ++wakes_; });

  // The host is installed here, not in the App initializer, so a test has to build its bridge
  // before it sends host operations.
  PageBridge bridge(InvokeHandler handler) {
    app_.host = host_;
    return PageBridge(app_, std::move(handler), queue_);
  }

  // The drained batch as parsed messages.
  json::Array drained() {
    std::string text = queue_->drain();
    // Nothing queued drains as an empty text, which is not JSON. Returning an empty array instead
    // lets a test call this in a loop until an answer arrives.
    if (text.empty()) return {};
    auto parsed = json::parse(text);
    EXPECT_TRUE(parsed) << text;
    return parsed ? parsed->as_array() : json::Array{};
  }
};

// Stands in for the application: it answers a few fixed commands and returns false for the others,
// which makes the bridge reply that the command was not found.
InvokeHandler echo_handler() {
  return [](App&, const Invocation& call, const Responder& respond) {
    if (call.command == "echo") {
      // The pointer is dereferenced unchecked, so a readable echo message in these tests must
      // carry a "value" argument.
      respond(*call.args.find("value"));
      return true;
    }
    if (call.command == "fail") {
      respond(make_err(std::string("Failed to write: disk full")));
      return true;
    }
    if (call.command == "twice") {
      respond(json::Value(1));
      respond(json::Value(2));
      return true;
    }
    if (call.command == "later") {
      // The thread gets its own copy of the responder, which holds a share of the queue, so it can
      // answer after the handler has returned.
      std::thread([respond] { respond(json::Value("from a worker")); }).detach();
      return true;
    }
    return false;
  };
}

TEST_F(PageBridgeTest, AnswersCommandsAsDataWithTheirIds) {
  auto b = bridge(echo_handler());
  // A value that would break out of a script if it were pasted into one.
  const std::string hostile = "</script><script>alert(1)</script>\u2028'\"\\";
  // Built with the writer instead of a literal, so that the quotes and the backslash in the value
  // are escaped correctly on the way in.
  json::Value msg = json::object();
  msg.add("id", 7).add("cmd", "echo").add("args", json::object().add("value", hostile));
  b.on_page_message(json::write_compact(msg));
  b.on_page_message(R"({"id":8,"cmd":"fail","args":{}})");
  b.on_page_message(R"({"id":9,"cmd":"nope","args":{}})");
  // Without "args" the handler receives an empty object; the command answers 1 and then 2, and the
  // first one counts.
  b.on_page_message(R"({"id":10,"cmd":"twice"})");
  auto batch = drained();
  ASSERT_EQ(batch.size(), 4u);
  // The whole reply is compared as text, which fixes its keys and their order. It has no "load"
  // because the call named none.
  EXPECT_EQ(
      json::write_compact(batch[0]),
      json::write_compact(json::object().add("kind", "reply").add("id", 7).add("ok", true).add("value", hostile)));
  EXPECT_EQ(batch[0].find("value")->as_string(), hostile);
  EXPECT_EQ(batch[1].find("error")->as_string(), "Failed to write: disk full");
  EXPECT_FALSE(batch[1].find("ok")->as_bool());
  EXPECT_EQ(batch[2].find("error")->as_string(), "Command nope not found");
  EXPECT_EQ(batch[3].find("value")->as_double(), 1.0);  // a second answer is dropped
  EXPECT_EQ(wakes_, 1);                                 // one wake for the whole batch
}

TEST_F(PageBridgeTest, AnswersCarryTheIdExactlyAndUnanswerableCallsAreDropped) {
  auto b = bridge(echo_handler());
  // A negative, a fractional, a quoted and a missing id, and a text that is not JSON: none gives a
  // usable id, so none may leave a reply in the batch.
  for (const char* unanswerable :
       {R"({"id":-1,"cmd":"echo","args":{"value":1}})", R"({"id":1.5,"cmd":"echo","args":{"value":1}})",
        R"({"id":"3","cmd":"echo","args":{"value":1}})", R"({"cmd":"echo","args":{"value":1}})", "not json"}) {
    b.on_page_message(unanswerable);
  }
  // The first whole number a double cannot hold. An id that passed through a double would come
  // back as 9007199254740992 and match no call of the page.
  b.on_page_message(R"({"id":9007199254740993,"cmd":"echo","args":{"value":1}})");  // 2^53 + 1
  auto batch = drained();
  ASSERT_EQ(batch.size(), 1u);
  EXPECT_EQ(json::write_compact(*batch[0].find("id")), "9007199254740993");
}

TEST_F(PageBridgeTest, AnswerFromAnotherThreadArrives) {
  auto b = bridge(echo_handler());
  b.on_page_message(R"({"id":1,"cmd":"later"})");
  json::Array batch;
  // The worker may answer before or after the first drain, so the loop drains until the reply
  // turns up; it has no time limit, and a lost answer would hang the test.
  while (batch.empty()) {
    std::this_thread::yield();
    batch = drained();
  }
  EXPECT_EQ(batch[0].find("value")->as_string(), "from a worker");
}

TEST_F(PageBridgeTest, EventQueuedAfterAnAnswerLeavesAfterIt) {
  InvokeHandler handler = [](App& app, const Invocation&, const Responder& respond) {
    respond(json::Value("answer"));
    app.events->emit("after-answer", json::Value(1));
    return true;
  };
  // Events now go through the same queue as the replies, which is what gives them a common order.
  // The handler reads app.events when it runs, so this must be set before the message is sent.
  app_.events = std::make_shared<PageEmitter>(queue_);
  auto b = bridge(handler);
  b.on_page_message(R"({"id":3,"cmd":"anything"})");
  auto batch = drained();
  ASSERT_EQ(batch.size(), 2u);
  EXPECT_EQ(batch[0].find("kind")->as_string(), "reply");
  EXPECT_EQ(batch[1].find("event")->as_string(), "after-answer");
  // A new batch wakes the page's thread again.
  app_.events->emit("later", json::Value());
  // The reply and the first event shared one wake. The drain emptied the queue, so the next event
  // has to ask for the page's thread a second time.
  EXPECT_EQ(wakes_, 2);
}

// Every call that carries an id is answered once, also when its arguments cannot be read: nested deeper than the
// reader allows, or holding a lone surrogate, as a text cut inside an emoji does.
TEST_F(PageBridgeTest, CallsWhoseArgumentsCannotBeReadAreStillAnswered) {
  auto b = bridge(echo_handler());
  // Ten thousand nested arrays, balanced, so that the depth alone makes the reader refuse the
  // text.
  const std::string deep = std::string(10000, '[') + std::string(10000, ']');
  json::Value as_text = json::object();
  // Here the deep arguments travel as a string: the outer message still parses and only the inner
  // text fails, so the error can name the command. In cases 3 and 4 the whole message is
  // unreadable and the id is recovered from its first characters.
  as_text.add("id", 2).add("cmd", "echo").add("args", "{\"value\":" + deep + "}");
  const struct {
    std::string message;
    std::uint64_t id;
    std::optional<std::string> value;  // none: an error answer
  } cases[] = {
      {R"({"id":1,"cmd":"echo","args":"{\"value\":\"x\"}"})", 1, "\"x\""},
      {json::write_compact(as_text), 2, std::nullopt},
      {R"({"id":3,"cmd":"echo","args":{"value":"a\ud800b"}})", 3, std::nullopt},
      {R"({"id":4,"cmd":"echo","args":{"value":)" + deep + "}}", 4, std::nullopt},
      {R"({"id":5})", 5, std::nullopt},
      {R"({"id":6,"op":"window.minimize","args":"[")", 6, std::nullopt},
  };
  for (const auto& c : cases) b.on_page_message(c.message);
  auto batch = drained();
  ASSERT_EQ(batch.size(), std::size(cases));
  for (std::size_t i = 0; i < batch.size(); ++i) {
    // Replies were queued in the order of the messages, so index i in the batch belongs to case i.
    const auto& c = cases[i];
    EXPECT_EQ(json::write_compact(*batch[i].find("id")), std::to_string(c.id));
    if (c.value) {
      EXPECT_EQ(json::write_compact(*batch[i].find("value")), *c.value) << c.id;
    } else {
      ASSERT_NE(batch[i].find("error"), nullptr) << c.id;
      EXPECT_FALSE(batch[i].find("error")->as_string().empty());
    }
  }
  // rfind with position 0 is a prefix test: it yields 0 when the text starts with the prefix and
  // npos otherwise.
  EXPECT_EQ(batch[1].find("error")->as_string().rfind("invalid args for echo: ", 0), 0u);
  // Case 6 names a granted operation but has "[" as its arguments. It must be refused before the
  // host is reached, so no minimize may be recorded.
  EXPECT_TRUE(host_->calls.empty());
}

// A file name that is not UTF-8 (Latin-1 "café") reaches the page as text that names the same bytes.
TEST_F(PageBridgeTest, DialogPathsThatAreNotUtf8ReachThePage) {
  // No handler is needed, since the messages below are host operations and do not reach it.
  auto b = bridge(nullptr);
  host_->chosen = std::vector<std::string>{"/tmp/caf\xE9.txt", "/tmp/plain.txt"};
  b.on_page_message(R"({"id":1,"op":"dialog.open","args":{"multiple":true}})");
  b.on_page_message(R"({"id":2,"op":"dialog.open","args":{}})");
  auto batch = drained();
  ASSERT_EQ(batch.size(), 2u);
  // The name with the byte E9 turns into a file URL with %E9, while the plain path stays as it is.
  // Pasting the raw byte into the reply would make it invalid UTF-8.
  EXPECT_EQ(json::write_compact(*batch[0].find("value")), R"(["file:///tmp/caf%E9.txt","/tmp/plain.txt"])");
  // Without "multiple" the page gets one string, and turning it back must give the original bytes,
  // or the page could not hand the path back to open the file.
  EXPECT_EQ(paths::path_of_page_text(batch[1].find("value")->as_string()), "/tmp/caf\xE9.txt");
}

TEST_F(PageBridgeTest, HostOperationsFollowTheCapability) {
  auto b = bridge(nullptr);
  host_->chosen = std::vector<std::string>{"/tmp/a.txt", "/tmp/b.txt"};
  for (const char* m : {
           R"({"id":1,"op":"window.start_dragging"})",
           R"({"id":2,"op":"window.minimize"})",
           R"({"id":3,"op":"window.set_fullscreen","args":{"fullscreen":true}})",
           R"({"id":4,"op":"dialog.open","args":{"multiple":true,"filters":[{"name":"Text","extensions":["txt"]}]}})",
           R"({"id":5,"op":"dialog.open","args":{}})",
           R"({"id":6,"op":"dialog.save","args":{"defaultPath":"/tmp/x.html"}})",
           R"({"id":7,"op":"shell.open","args":{"path":"file:///etc/passwd"}})",
           R"({"id":8,"op":"dialog.message","args":{"message":"Saved"}})",
           R"({"id":9,"cmd":"restart_app"})",
           R"(not json)",
           R"({"cmd":"echo"})",
           R"({"drag":true})",
           R"({"closeWatch":true})",
           R"({"closeConfirmed":true})",
           R"({"closeConfirmed":false})",
           R"({"id":11,"op":"window.is_fullscreen"})",
           R"({"id":12,"op":"window.show"})",
       }) {
    b.on_page_message(m);
  }
  auto batch = drained();
  // Seventeen messages go in and eleven answers come out: the broken text, the call without an id
  // and the four markers get none. So batch[9] belongs to id 11 and batch[10] to id 12.
  ASSERT_EQ(batch.size(), 11u);
  // Dragging is refused as an operation, yet the {"drag":true} marker in the same list reaches the
  // host as "drag", because markers are handled before the capability is asked.
  EXPECT_EQ(batch[0].find("error")->as_string(), permission_denied_text("window.start_dragging"));
  EXPECT_TRUE(batch[1].find("value")->is_null());
  EXPECT_EQ(json::write_compact(*batch[3].find("value")), R"(["/tmp/a.txt","/tmp/b.txt"])");
  // Two paths were chosen, but the call did not ask for several, so it gets the first as a plain
  // string.
  EXPECT_EQ(batch[4].find("value")->as_string(), "/tmp/a.txt");
  EXPECT_TRUE(batch[5].find("value")->is_null());
  EXPECT_EQ(batch[6].find("error")->as_string(), "refused file:///etc/passwd");
  EXPECT_EQ(batch[8].find("error")->as_string(), "Command restart_app not found");  // no handler installed
  // The order follows the messages. The two refused operations are absent, and
  // "message:info:Saved" shows the kind filled in for a call that gave none.
  EXPECT_EQ(host_->calls, (std::vector<std::string>{"minimize", "fullscreen", "open:1", "open:0", "save:/tmp/x.html",
                                                    "url:file:///etc/passwd", "message:info:Saved", "drag", "watch",
                                                    "destroy", "keep"}));
  EXPECT_TRUE(batch[9].find("value")->as_bool());
  EXPECT_EQ(batch[10].find("error")->as_string(), permission_denied_text("window.show"));
}

// A page loaded again numbers its calls from 1 again. An answer to a call of the earlier load, still running when the
// page came back, must not reach the new load's call of the same number; the answer carries the page's name for
// its load back.
TEST_F(PageBridgeTest, AnAnswerForAnEarlierPageLoadIsDropped) {
  // Keeps the responders instead of answering, so that the test decides when and in which order
  // the two calls finish.
  std::vector<Responder> held;
  InvokeHandler handler = [&held](App&, const Invocation&, const Responder& respond) {
    held.push_back(respond);
    return true;
  };
  const struct {
    const char* name;
    std::function<void(PageQueue&)> between;
  } cases[] = {
      {"the page loaded again", [](PageQueue& q) { q.new_page(); }},
      {"the page's process ended, then the page loaded again",
       [](PageQueue& q) {
         q.page_gone();
         q.new_page();
       }},
      {"the page's process ended for good", [](PageQueue& q) { q.page_gone(); }},
  };
  for (const auto& c : cases) {
    // The queue is shared by the three cases, so leftovers of the previous case are cleared before
    // the next one starts.
    held.clear();
    (void)queue_->drain();
    auto b = bridge(handler);
    b.on_page_message(R"({"id":1,"load":"old1","cmd":"slow","args":"{}"})");
    c.between(*queue_);
    // Same id as the call above; the two differ in the load, as the queue counts it and as the
    // page names it.
    b.on_page_message(R"({"id":1,"load":"new2","cmd":"slow","args":"{}"})");
    ASSERT_EQ(held.size(), 2u) << c.name;
    // The earlier call answers first and while the later one is still open, the moment at which
    // its value could be taken for the answer to the new id 1.
    held[0](json::Value("old"));
    held[1](json::Value("new"));
    auto batch = drained();
    ASSERT_EQ(batch.size(), 1u) << c.name;
    EXPECT_EQ(json::write_compact(batch[0]), R"({"kind":"reply","id":1,"load":"new2","ok":true,"value":"new"})")
        << c.name;
  }
}

// The page's name for its load comes back with every answer, also for a call that cannot be read; a name that is
// not a short run of letters and digits is not written back.
TEST_F(PageBridgeTest, AnswersCarryThePagesNameForItsLoad) {
  auto b = bridge(echo_handler());
  const std::string deep = std::string(10000, '[') + std::string(10000, ']');
  const struct {
    std::string message;
    const char* load;  // null: none written back
  } cases[] = {
      {R"({"id":1,"load":"a1B2","cmd":"echo","args":"{\"value\":1}"})", "a1B2"},
      {R"({"id":2,"load":"a1B2","cmd":"echo","args":{"value":)" + deep + "}}", "a1B2"},
      {R"({"id":3,"load":"x\"y","cmd":"echo","args":"{\"value\":1}"})", nullptr},
      {R"({"id":4,"load":")" + std::string(33, 'a') + R"(","cmd":"echo","args":"{\"value\":1}"})", nullptr},
      {R"({"id":5,"cmd":"echo","args":"{\"value\":1}"})", nullptr},
      {R"({"id":6,"load":"f00","op":"window.minimize"})", "f00"},
  };
  // Case 2 takes its name from the unreadable text and the others from the parsed message. Case 4
  // has 33 letters, one more than the limit of 32, and case 6 shows that host operations return
  // the name too.
  for (const auto& c : cases) b.on_page_message(c.message);
  auto batch = drained();
  ASSERT_EQ(batch.size(), std::size(cases));
  for (std::size_t i = 0; i < batch.size(); ++i) {
    const json::Value* load = batch[i].find("load");
    if (cases[i].load) {
      ASSERT_NE(load, nullptr) << i;
      EXPECT_EQ(load->as_string(), cases[i].load) << i;
    } else {
      // The key must be missing altogether, not present with an empty text. The call itself is
      // still answered, as the batch size above shows.
      EXPECT_EQ(load, nullptr) << i;
    }
  }
}

// The page's requests for its batches: every step of a table acts on one queue and one pull; each row says what the
// page received, as "request number:what" (the events' names in the batch joined by ",", nothing for an answer with
// nothing, "dropped" for a request let go unanswered).
TEST(PagePull, AnswersTheOldestRequestWithWhatIsQueuedAndNothingElse) {
  // Deliver plays the queue's wake, Reset a page loaded again and Gone the end of the page's
  // process. Level queues an "audio-level" event, which is treated differently from the numbered
  // events while no page runs.
  enum class Step { Event, Level, Request, Deliver, Reset, Gone };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    std::vector<std::string> received;
    // Requests still waiting for an answer after the last step; they are not listed in received.
    std::size_t held_at_end;
  };
  // One request too many: the first is pushed out and answered with nothing ("1:"), then the event
  // goes to the second ("2:e1"). Of kMaxHeld + 1 requests two are answered, which leaves kMaxHeld
  // - 1.
  std::vector<Step> past_the_most(PagePull::kMaxHeld + 1, Step::Request);
  past_the_most.push_back(Step::Event);
  past_the_most.push_back(Step::Deliver);
  // Reset and Gone differ in what they do to queued events. Reset with a page running drops them:
  // in the new page row e1 is lost, and request 3 is left waiting. After Gone they are kept
  // through the following Reset, so e1 goes to the first request of the page loaded again.
  const std::vector<Case> cases = {
      {"request, then an event and the wake", {Step::Request, Step::Event, Step::Deliver}, {"1:e1"}, 0},
      {"an event before any request waits for it", {Step::Event, Step::Deliver, Step::Request}, {"1:e1"}, 0},
      {"events queued together leave as one batch",
       {Step::Event, Step::Event, Step::Request, Step::Deliver},
       {"1:e1,e2"},
       0},
      {"a wake with nothing queued leaves the request out", {Step::Request, Step::Deliver}, {}, 1},
      {"of two requests the older gets the batch, the newer stays out",
       {Step::Request, Step::Request, Step::Event, Step::Deliver},
       {"1:e1"},
       1},
      {"past the most held the oldest is answered with nothing, the next gets the batch",
       past_the_most,
       {"1:", "2:e1"},
       PagePull::kMaxHeld - 1},
      {"the next batch waits for the next request",
       {Step::Request, Step::Event, Step::Deliver, Step::Event, Step::Deliver, Step::Request},
       {"1:e1", "2:e2"},
       0},
      {"a new page drops the requests and what was queued",
       {Step::Request, Step::Request, Step::Reset, Step::Event, Step::Reset, Step::Request, Step::Deliver},
       {"1:dropped", "2:dropped"},
       1},
      {"the page's process ended: its requests go, and what is queued after waits for the page loaded again",
       {Step::Request, Step::Gone, Step::Event, Step::Deliver, Step::Reset, Step::Request},
       {"1:dropped", "2:e1"},
       0},
      {"what waited when the process ended waits for the page loaded again",
       {Step::Event, Step::Gone, Step::Reset, Step::Request},
       {"1:e1"},
       0},
      {"while no page runs, a newer level replaces the one waiting and nothing else is dropped",
       {Step::Level, Step::Event, Step::Level, Step::Gone, Step::Level, Step::Event, Step::Level, Step::Deliver,
        Step::Reset, Step::Request},
       {"1:e1,e2,audio-level"},
       0},
      {"with a page running every level goes to it",
       {Step::Level, Step::Level, Step::Request},
       {"1:audio-level,audio-level"},
       0},
  };
  for (const auto& c : cases) {
    std::vector<std::string> received;  // before the pull, which may still let a request go when it ends
    // The wake does nothing here, so a batch moves at a step of the table and not by itself in the
    // middle of another step.
    PageQueue queue([] {});
    PagePull pull(queue);
    int events = 0;
    int requests = 0;
    for (Step step : c.steps) {
      switch (step) {
        // Numbered from 1 in each case, so the names e1, e2 show order and loss; Level events do
        // not use up a number.
        case Step::Event: queue.push_event(std::string("e").append(std::to_string(++events)), json::Value()); break;
        case Step::Level: queue.push_event("audio-level", json::Value()); break;
        case Step::Deliver: pull.deliver(); break;
        case Step::Reset: pull.reset(); break;
        case Step::Gone: pull.page_gone(); break;
        case Step::Request: {
          const std::string number = std::to_string(++requests) + ":";
          // Records "dropped" when the request is let go without an answer.
          auto answered = std::make_shared<bool>(false);
          // A shared_ptr made from nullptr with a deleter still runs the deleter when its last
          // copy goes. After this block the request's callback holds that copy, so destroying the
          // callback unanswered records the drop.
          std::shared_ptr<void> watch(nullptr, [answered, number, &received](void*) {
            if (!*answered) received.push_back(number + "dropped");
          });
          // The flag is shared with the deleter above and set on an answer, so an answered request
          // is not recorded a second time as dropped when its callback is destroyed.
          pull.request([answered, watch, number, &received](const std::string& batch) {
            *answered = true;
            std::string names;
            // An empty batch is the answer with nothing, recorded as the bare number, such as
            // "1:"; parsing it would fail.
            if (!batch.empty()) {
              const auto parsed = json::parse(batch);
              for (const auto& m : parsed->as_array()) {
                names += (names.empty() ? "" : ",") + m.find("event")->as_string();
              }
            }
            received.push_back(number + names);
          });
          break;
        }
      }
    }
    // Compared while the pull still exists: requests it holds have not been let go yet, so they
    // appear in held() and not as "dropped".
    EXPECT_EQ(received, c.received) << c.name;
    EXPECT_EQ(pull.held(), c.held_at_end) << c.name;
  }
}

}  // namespace
}  // namespace voxantra
