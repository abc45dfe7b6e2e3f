// Browser and e-mail sign-in through the router, against a fake maker's service.
#include <unistd.h>

#include "account/account_test_support.h"
#include "account/sign_in.h"
#include "base/log.h"
#include "base/testing/log_capture.h"
#include "base/testing/run_coroutine.h"

namespace voxantra {
namespace {

using testing::HttpReply;

constexpr const char* kSession = "/api/customer/desktop-session";
constexpr const char* kLogin = "/api/customer/desktop-login";

// Creating a session and polling it share one path and differ only in the method, so the helpers
// queue answers for POST and count the GET requests.
class SignIn : public testing::AccountTest {
 protected:
  void answer_code(std::string body) { service.queue("POST", kSession, HttpReply::json(200, std::move(body))); }
  std::size_t polls() { return requests_to("GET", kSession).size(); }
};

TEST_F(SignIn, BrowserFlowOpensThePageAndPollsUntilAuthorized) {
  testing::LogCapture log;
  AccountSettings s = settings();
  s.browser_timeout = std::chrono::milliseconds(1500);  // the stalled poll gives up after this
  install(s);
  // An error status with a usable code still signs in.
  service.queue("POST", kSession, HttpReply::json(500, R"({"code":"abc123"})"));
  // Three well-formed answers that decide nothing: an unfinished status, a status that is not a
  // text, and no status at all. Each must only use up a turn.
  for (const char* body : {R"({"status":"pending"})", R"({"status":null})", "{}"})
    service.queue("GET", kSession, HttpReply::json(200, body));
  service.queue("GET", kSession, HttpReply::text(200, "<html>busy</html>", "text/html"));
  // This reply never arrives, so the poll ends by the shortened browser_timeout and must not end
  // the sign-in.
  HttpReply stalled;
  stalled.hang = true;
  service.queue("GET", kSession, stalled);
  service.queue("GET", kSession, HttpReply::json(200, R"({"status":"authorized","fullKey":"vx-secret-key"})"));

  // A successful answer appears as JSON text, hence the quotes around the key; failures appear as
  // "error: " and the message.
  EXPECT_EQ(invoke_text("desktop_browser_auth"), "\"vx-secret-key\"");
  const std::string text = log.text();

  auto created = requests_to("POST", kSession);
  ASSERT_EQ(created.size(), 1u);
  EXPECT_EQ(created[0].body, R"({"productSlug":"voxantra"})");
  EXPECT_EQ(created[0].header("Content-Type").value_or(""), "application/json");
  // Three undecided answers, one HTML page, one stalled reply and the authorized one make six
  // polls.
  EXPECT_EQ(polls(), 6u);
  for (const auto& poll : requests_to("GET", kSession)) EXPECT_EQ(poll.target, std::string(kSession) + "?code=abc123");
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0], service.base_url() + "/signin?redirect=/auth/desktop?code=abc123&product=voxantra");
  // Neither the key nor the one-time code may show up in anything logged during the flow.
  EXPECT_EQ(text.find("vx-secret-key"), std::string::npos);
  EXPECT_EQ(text.find("abc123"), std::string::npos);
}

// Each row gives the answer to the session request, the poll answers and the final text. The rows
// without polls must end at the session request, because no usable code came back.
TEST_F(SignIn, BrowserFlowEndings) {
  struct Case {
    const char* name;
    std::string session_answer;
    std::vector<std::string> polls;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"expired", R"({"code":"c1"})", {R"({"status":"expired"})"}, "error: Session expired"},
      {"authorized without key", R"({"code":"c1"})", {R"({"status":"authorized"})"}, "error: Server error"},
      {"authorized with empty key",
       R"({"code":"c1"})",
       {R"({"status":"authorized","fullKey":""})"},
       "error: Server error"},
      {"authorized with a number",
       R"({"code":"c1"})",
       {R"({"status":"authorized","fullKey":7})"},
       "error: Server error"},
      {"code not a text", R"({"code":42})", {}, "error: Server error"},
      {"no object", R"(["c1"])", {}, "error: Server error"},
  };
  for (const auto& c : cases) {
    answer_code(c.session_answer);
    for (const auto& p : c.polls) service.queue("GET", kSession, HttpReply::json(200, p));
    EXPECT_EQ(invoke_text("desktop_browser_auth"), c.expected) << c.name;
  }
  service.queue("POST", kSession, HttpReply::text(200, "<html>maintenance</html>", "text/html"));
  // Only the start is compared, since the rest is the JSON reader's own description.
  EXPECT_EQ(invoke_text("desktop_browser_auth").rfind("error: Parse: ", 0), 0u);
}

TEST_F(SignIn, BrowserFlowGivesUpAfterTheLastPoll) {
  answer_code(R"({"code":"slow"})");
  // A standing handler instead of queued replies: each poll gets the same "pending", however many
  // come.
  service.on("GET", kSession,
             [](const testing::RecordedRequest&) { return HttpReply::json(200, R"({"status":"pending"})"); });
  // Ninety exchanges can outlast the router helper's guard on a loaded machine: the command runs directly here.
  boost::asio::io_context io;
  auto s = std::make_shared<const AccountSettings>(settings());
  UrlOpener opener = s->open_url;
  KeyResult outcome = testing::run_coroutine(io, desktop_browser_auth(s, std::move(opener)));
  ASSERT_FALSE(outcome.ok());
  EXPECT_EQ(outcome.error(), "Timed out");
  // The count matches the poll limit in the fixture's settings; one more or one fewer would mean
  // that the loop's bound has moved.
  EXPECT_EQ(polls(), 90u);
}

// The code holds the two characters that would change an address: "&" starts another parameter and
// "#" starts a fragment, which is not sent to a server. Both the opened page and the poll must
// carry them as %26 and %23.
TEST_F(SignIn, AnUnusualCodeCannotRewriteTheAddresses) {
  answer_code(R"({"code":"a&b#c"})");
  service.queue("GET", kSession, HttpReply::json(200, R"({"status":"expired"})"));
  EXPECT_EQ(invoke_text("desktop_browser_auth"), "error: Session expired");
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0], service.base_url() + "/signin?redirect=/auth/desktop?code=a%26b%23c&product=voxantra");
  auto polled = requests_to("GET", kSession);
  ASSERT_EQ(polled.size(), 1u);
  EXPECT_EQ(polled[0].target, std::string(kSession) + "?code=a%26b%23c");
}

TEST_F(SignIn, ABrowserThatCannotOpenDoesNotStopTheSignIn) {
  AccountSettings s = settings();
  // The handler repeats the whole address, code included, in its error, as a real one may; this
  // exercises the replacement made before logging.
  s.open_url = [](const std::string& url) -> Status<std::string> {
    return make_err("Failed to open " + url + ": no handler");
  };
  install(s);
  testing::LogCapture log;
  answer_code(R"({"code":"c2-private"})");
  service.queue("GET", kSession, HttpReply::json(200, R"({"status":"authorized","fullKey":"k2"})"));
  EXPECT_EQ(invoke_text("desktop_browser_auth"), "\"k2\"");
  const std::string text = log.text();
  // The reason must survive in the log while the code is taken out of it.
  EXPECT_NE(text.find("no handler"), std::string::npos);
  EXPECT_EQ(text.find("c2-private"), std::string::npos) << text;
}

// Covers two different failures. The https address passes the check and fails while connecting,
// and its prefix depends on the command: "Network" for the browser flow, "Connection" for e-mail.
TEST_F(SignIn, ServiceAddressesThatAreRefusedOrUnsafe) {
  AccountSettings s = settings();
  s.service_base_url = "https://127.0.0.1:1";  // nothing listens there
  install(s);
  EXPECT_EQ(invoke_text("desktop_browser_auth").rfind("error: Network: ", 0), 0u);
  EXPECT_EQ(invoke_text("desktop_email_login", testing::args(R"({"email":"a","password":"b"})"))
                .rfind("error: Connection: ", 0),
            0u);
  // Plain http to a host other than the loopback is refused before anything is sent, so the full
  // message is known and can be compared whole.
  s.service_base_url = "http://example.com";
  install(s);
  EXPECT_EQ(invoke_text("desktop_browser_auth"),
            "error: Network: the address must be an https URL: http://example.com/api/customer/desktop-session");
  // Neither address belongs to the fake service, so it must have seen no request at all.
  EXPECT_TRUE(service.requests().empty());
}

// The rows show that the body decides and not the status: a key wins over an error text beside it,
// and a 200 without a usable key is still a failure. An "error" that is not a text gives the
// general message, as does a key that is a number, empty or not inside an object.
TEST_F(SignIn, EmailAnswers) {
  struct Case {
    int status;
    std::string body;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {401, R"({"error":"Wrong password"})", "error: Wrong password"},
      {200, R"({"apiKey":{"fullKey":"vx-1"},"error":"ignored"})", "\"vx-1\""},
      {200, R"({"apiKey":{"fullKey":"vx-2","prefix":"vx"},"user":{}})", "\"vx-2\""},
      {200, R"({"error":5})", "error: Invalid credentials"},
      {200, R"({"apiKey":{"fullKey":5}})", "error: Invalid credentials"},
      {200, R"({"apiKey":{"fullKey":""}})", "error: Invalid credentials"},
      {200, R"({"apiKey":"vx-3"})", "error: Invalid credentials"},
  };
  for (const auto& c : cases) {
    service.queue("POST", kLogin, HttpReply::json(c.status, c.body));
    // The password contains a quotation mark, escaped in the JSON argument, so the request body
    // checked below shows whether it is escaped again on the way out.
    EXPECT_EQ(invoke_text("desktop_email_login", testing::args(R"({"email":"a@b.c","password":"p\"w"})")), c.expected)
        << c.body;
  }
  service.queue("POST", kLogin, HttpReply::text(502, "<html>bad gateway</html>", "text/html"));
  EXPECT_EQ(invoke_text("desktop_email_login", testing::args(R"({"email":"a@b.c","password":"x"})"))
                .rfind("error: Parse: ", 0),
            0u);
  auto sent = requests_to("POST", kLogin);
  ASSERT_FALSE(sent.empty());
  // The first recorded request is that of the first row; its members stand in ascending key order,
  // as json_post writes them.
  EXPECT_EQ(sent[0].body, R"({"email":"a@b.c","password":"p\"w","productSlug":"voxantra"})");
  // The login must carry no credentials besides those in its body.
  EXPECT_FALSE(sent[0].header("Authorization").has_value());
  EXPECT_FALSE(sent[0].header("Cookie").has_value());
}

TEST_F(SignIn, AnOversizedAnswerIsNotRead) {
  // 2 << 20 is 2 MiB of filler, twice kMaxJsonAnswer. The JSON itself is valid, so the error can
  // come only from the size limit.
  service.queue("POST", kLogin, HttpReply::json(200, R"({"error":")" + std::string(2 << 20, 'x') + "\"}"));
  EXPECT_EQ(invoke_text("desktop_email_login", testing::args(R"({"email":"a","password":"b"})")),
            "error: Parse: the answer is larger than 1 MiB");
}

// The service's refusal text reaches the page: a few lines of it, never a body's worth.
TEST_F(SignIn, ALongRefusalIsQuotedShort) {
  // 300000 characters stay below the 1 MiB limit, so the answer is read and parsed in full, and
  // the shortening must come from the excerpt.
  service.queue("POST", kLogin,
                HttpReply::json(401, R"({"error":"Wrong password )" + std::string(300000, 'x') + "\"}"));
  const std::string answer = invoke_text("desktop_email_login", testing::args(R"({"email":"a","password":"b"})"));
  EXPECT_EQ(answer.rfind("error: Wrong password xxx", 0), 0u) << answer.substr(0, 100);
  // The 3 allows for the closing ellipsis, U+2026, which takes three bytes in UTF-8.
  EXPECT_LE(answer.size(), std::string("error: ").size() + kQuotedBodyBytes + 3);
  EXPECT_TRUE(answer.ends_with("\u2026"));
}

}  // namespace
}  // namespace voxantra
