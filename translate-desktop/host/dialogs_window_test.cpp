// The page's dialogs and lists in the shipped window (WebKitGTK under the test services' Xvfb, driven by
// WebKitWebDriver), used from the keyboard: focus moves in, Tab stays inside, Escape closes, focus goes back to the
// opener; the language menu's search and arrow keys; flags from the page's own assets under its content policy.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "base/json_writer.h"
#include "host/page_in_window.h"

namespace voxantra {
namespace {

using testing::Invoked;
using webdriver::PageInWindow;
namespace key = webdriver::key;

const char* const kDialogCount = "document.querySelectorAll('[role=dialog]').length";

class DialogsInWindow : public PageInWindow {
 protected:
  // Waits until the player's equalizer holds `gains` (compact JSON), asking every 100 ms.
  bool wait_for_player_gains(const std::string& gains, int timeout_s) {
    json::Value r = execute_async(
        "const done = arguments[arguments.length - 1];"
        "const until = Date.now() + " +
            std::to_string(timeout_s * 1000) +
            ";"
            "const poll = () => window.__voxantra.invoke('eq_get_all_gains').then((g) => {"
            "  if (JSON.stringify(g) === " +
            json::quote(gains) +
            ") done(true);"
            "  else if (Date.now() > until) done(JSON.stringify(g)); else setTimeout(poll, 100); });"
            "poll();",
        timeout_s + 10);
    EXPECT_TRUE(r.is_bool()) << "the player's gains stayed " << json::write_compact(r);
    return r.is_bool() && r.as_bool();
  }

  int count_focusable(const std::string& dialog) {
    json::Value n =
        execute("const d = document.querySelector(" + json::write_compact(json::Value(dialog)) +
                ");"
                "return d ? d.querySelectorAll('button:not([disabled]), input:not([disabled]), select:not([disabled]),"
                " textarea:not([disabled]), a[href], [tabindex]:not([tabindex=\"-1\"])').length : 0;");
    return n.is_number() ? static_cast<int>(n.as_double()) : 0;
  }

  // Tab through every control of the open `dialog` and once more: the focus never leaves it, and a full round
  // comes back to where it started; Shift+Tab stays inside too.
  void expect_tab_kept_inside(const std::string& dialog) {
    const int n = count_focusable(dialog);
    ASSERT_GT(n, 1) << dialog;
    const std::string start = focused();
    for (int i = 1; i <= n; ++i) {
      press({key::kTab});
      ASSERT_TRUE(focus_inside(dialog)) << dialog << " lost the focus after " << i << " Tab: " << focused();
    }
    EXPECT_EQ(focused(), start) << dialog << ": " << n << " Tabs did not come round";
    press_with_shift(key::kTab);
    EXPECT_TRUE(focus_inside(dialog)) << dialog << " after Shift+Tab: " << focused();
    EXPECT_NE(focused(), start);
  }
};

// Without a stored key Options opens at launch with the key field focused; the keyboard alone types a key and
// stays in the dialog; Escape closes it like Close (nothing stored), Enter in the key field saves it to the secure
// store, and the next launch finds it there.
TEST_F(DialogsInWindow, GateOptionsTakesTheKeyboardAndStoresTheKey) {
  testing::LaunchOptions fresh;
  fresh.store_api_key = false;
  ASSERT_TRUE(launch(fresh));
  ASSERT_TRUE(wait_for("document.querySelector('.options-dialog')", 30)) << log_text();
  ASSERT_TRUE(wait_for("document.activeElement && document.activeElement.id === 'options-api-key'", 10)) << focused();
  EXPECT_EQ(text_of("return document.querySelector('.app-main').style.display;"), "\"none\"");

  press({"v", "x", "a", "_", "k"});
  EXPECT_EQ(text_of("return document.querySelector('#options-api-key').value;"), "\"vxa_k\"");
  expect_tab_kept_inside(".options-dialog");

  // Escape is Close: the typed key brings the interface back but is not stored.
  press({key::kEscape});
  EXPECT_TRUE(wait_for("!document.querySelector('.options-dialog')", 10));
  EXPECT_TRUE(wait_for("document.querySelector('.app-main').style.display === 'contents'", 10));
  EXPECT_FALSE(invoke("get_secure_setting", json::object().add("key", "apiKey")).ok);

  // Enter in the key field is Save.
  focus(".header-row .api-btn");
  press({key::kEnter});
  ASSERT_TRUE(wait_for("document.activeElement && document.activeElement.id === 'options-api-key'", 10));
  press({"2", key::kEnter});
  EXPECT_TRUE(wait_for("!document.querySelector('.options-dialog')", 10));
  EXPECT_TRUE(wait_for("document.activeElement && document.activeElement.matches('.header-row .api-btn')", 10))
      << focused();
  Invoked stored = invoke("get_secure_setting", json::object().add("key", "apiKey"));
  EXPECT_TRUE(stored.ok) << stored.error;
  EXPECT_EQ(json::write_compact(stored.value), "\"vxa_k2\"");
  EXPECT_EQ(text_of("return JSON.stringify(localStorage).includes('vxa_k');"), "false");

  ASSERT_TRUE(relaunch());
  ASSERT_TRUE(wait_for("document.querySelector('.app-main').style.display === 'contents'", 30));
  EXPECT_FALSE(wait_for("document.querySelector('.options-dialog')", 3));
  EXPECT_TRUE(leaked_lines().empty()) << leaked_lines().front();
}

// With no unlocked login keyring, Save in Options says on the page that the key was not stored, naming the step
// that failed, and the dialog stays; closed, the key typed in still starts a lesson in this run.
TEST_F(DialogsInWindow, AKeyTheKeyringRefusesIsSaidSoAndStillStartsALesson) {
  testing::LaunchOptions locked;
  locked.store_api_key = false;
  locked.keyring_unlocked = false;
  ASSERT_TRUE(launch(locked));
  ASSERT_TRUE(wait_for("document.activeElement && document.activeElement.id === 'options-api-key'", 30)) << log_text();
  std::vector<std::string> typed;
  for (char c : std::string("vxa_lve_typed42")) typed.emplace_back(1, c);
  typed.emplace_back(key::kEnter);
  press(typed);
  ASSERT_TRUE(
      wait_for("(document.querySelector('.options-store-error')?.textContent || '')"
               ".startsWith('The key could not be stored: Failed to store credential: ')",
               30))
      << text_of("return document.querySelector('.options-dialog')?.textContent;") << log_text();
  EXPECT_EQ(text_of("return !!document.querySelector('.options-dialog');"), "true");
  EXPECT_FALSE(invoke("get_secure_setting", json::object().add("key", "apiKey")).ok);

  press({key::kEscape});
  EXPECT_TRUE(wait_for("!document.querySelector('.options-dialog')", 10));
  live().add_connection(greeting_script());
  ASSERT_TRUE(wait_for_start_ready()) << log_text();
  execute("document.querySelector('.start-btn').click();");
  ASSERT_TRUE(relay().server().wait_for([](const auto& r) { return !r.empty(); }, std::chrono::seconds(60)))
      << log_text();
  EXPECT_EQ(relay().connects().at(0).header("Authorization").value_or(""), "Bearer vxa_lve_typed42");
  EXPECT_TRUE(wait_for_engine_state("Streaming", 60));
  execute("document.querySelector('.start-btn').click();");
  EXPECT_TRUE(wait_for_engine_state("Idle", 60));
}

struct DialogCase {
  const char* name;
  const char* opener;
  const char* dialog;
  const char* first_focus;  // what the focus lands on when it opens
};

// Each dialog opened from its button by Enter: the focus moves in, Tab stays inside, Escape closes it and the
// focus is back on the button.
TEST_F(DialogsInWindow, EveryDialogKeepsTheKeyboardAndGivesItBack) {
  open_interface();
  const DialogCase cases[] = {
      {"Options", ".header-row .api-btn", ".options-dialog", "#options-api-key"},
      {"Voice & Tone", ".header-row button[title=Tone]", ".voice-tone-dialog", "button.dialog-x ✕"},
      {"Quick Templates", ".model-text-popup-btn", ".quick-templates", "button.dialog-x ✕"},
  };
  for (const DialogCase& c : cases) {
    SCOPED_TRACE(c.name);
    focus(c.opener);
    const std::string opener = focused();
    press({key::kEnter});
    ASSERT_TRUE(wait_for(std::string("document.querySelector('") + c.dialog + "')", 10));
    EXPECT_TRUE(wait_for("document.activeElement !== document.body", 5));
    EXPECT_EQ(focused(), c.first_focus);
    expect_tab_kept_inside(c.dialog);
    press({key::kEscape});
    EXPECT_TRUE(wait_for(std::string("!document.querySelector('") + c.dialog + "')", 10));
    EXPECT_EQ(focused(), opener);
    EXPECT_EQ(text_of(std::string("return ") + kDialogCount + ";"), "0");
  }
}

// Options' "Open Equalizer" hands over to the equalizer; its Escape gives the focus back to the Options button.
TEST_F(DialogsInWindow, EqualizerFromOptionsReturnsTheFocus) {
  open_interface();
  focus(".header-row .api-btn");
  const std::string opener = focused();
  press({key::kEnter});
  ASSERT_TRUE(wait_for("document.querySelector('.options-dialog')", 10));
  focus(".options-eq-row button");
  press({key::kEnter});
  ASSERT_TRUE(wait_for("document.querySelector('.eq-dialog') && !document.querySelector('.options-dialog')", 10));
  EXPECT_TRUE(focus_inside(".eq-dialog")) << focused();
  expect_tab_kept_inside(".eq-dialog");
  press({key::kEscape});
  EXPECT_TRUE(wait_for("!document.querySelector('.eq-dialog')", 10));
  EXPECT_EQ(focused(), opener);
}

// An open dialog takes Escape before the fullscreen text mode; the next Escape leaves the text mode.
TEST_F(DialogsInWindow, DialogTakesEscapeBeforeTextMode) {
  open_interface();
  execute("document.querySelector('button[aria-label=\"Enter fullscreen\"]').click();");
  ASSERT_TRUE(wait_for("document.body.classList.contains('fullscreen-text-mode')", 10));
  focus(".model-text-popup-btn");
  press({key::kEnter});
  ASSERT_TRUE(wait_for("document.querySelector('.quick-templates')", 10));
  press({key::kEscape});
  ASSERT_TRUE(wait_for("!document.querySelector('.quick-templates')", 10));
  EXPECT_TRUE(execute("return document.body.classList.contains('fullscreen-text-mode');").as_bool());
  press({key::kEscape});
  EXPECT_TRUE(wait_for("!document.body.classList.contains('fullscreen-text-mode')", 10));
}

// The language menu from the keyboard: Enter opens it with the search focused, typing filters, the arrows move
// (and stop at the ends), Enter picks and Escape closes without a change; either way the focus is back on the
// trigger.
TEST_F(DialogsInWindow, LanguageMenuFromTheKeyboard) {
  open_interface();
  const std::string trigger_name = "return document.querySelector('.lang-dropdown-name').textContent;";
  const std::string listed =
      "return [...document.querySelectorAll('.lang-dropdown-item')].map((b) => b.children[1].textContent + "
      "(b.classList.contains('active') ? '*' : ''));";

  focus(".lang-dropdown-trigger");
  press({key::kEnter});
  ASSERT_TRUE(wait_for("document.activeElement && document.activeElement.matches('.lang-dropdown-search')", 10))
      << focused();
  press({"v", "i"});
  ASSERT_TRUE(wait_for("document.querySelectorAll('.lang-dropdown-item').length === 2", 10)) << text_of(listed);
  EXPECT_EQ(text_of(listed), R"(["Latvian*","Vietnamese"])");
  press({key::kArrowDown, key::kArrowDown, key::kArrowDown});
  EXPECT_EQ(text_of(listed), R"(["Latvian","Vietnamese*"])");
  press({key::kArrowUp, key::kArrowUp});
  EXPECT_EQ(text_of(listed), R"(["Latvian*","Vietnamese"])");
  press({key::kEnter});
  ASSERT_TRUE(wait_for("!document.querySelector('.lang-dropdown-menu')", 10));
  EXPECT_EQ(text_of(trigger_name), "\"Latvian\"");
  EXPECT_EQ(focused(), "button.lang-dropdown-trigger Latvian");

  press({key::kEnter});
  ASSERT_TRUE(wait_for("document.activeElement && document.activeElement.matches('.lang-dropdown-search')", 10));
  press({"h", "e", "b", key::kEnter});
  ASSERT_TRUE(wait_for("!document.querySelector('.lang-dropdown-menu')", 10));
  EXPECT_EQ(text_of(trigger_name), "\"Hebrew\"");
  press({key::kEnter, "f", "r", key::kEscape});
  ASSERT_TRUE(wait_for("!document.querySelector('.lang-dropdown-menu')", 10));
  EXPECT_EQ(text_of(trigger_name), "\"Hebrew\"");
  EXPECT_EQ(focused(), "button.lang-dropdown-trigger Hebrew");
}

// Every flag of the language menu comes from the page's own assets: all of them load, nothing is fetched from
// another origin and the content policy reports nothing, while an outside image is refused and reported (so the
// listener would have seen a violation).
TEST_F(DialogsInWindow, FlagsLoadFromThePagesOwnOrigin) {
  open_interface();
  execute(
      "window.__violations = [];"
      "document.addEventListener('securitypolicyviolation', (e) => window.__violations.push(e.blockedURI));");
  execute("document.querySelector('.lang-dropdown-trigger').click();");
  ASSERT_TRUE(wait_for("document.querySelectorAll('.lang-dropdown-item').length === 97", 10));
  // A flag that fails reports complete before its error handler swaps in the globe: wait until every image either
  // painted or gave way to a globe, then look.
  EXPECT_TRUE(wait_for(
      "[...document.querySelectorAll('.lang-dropdown-menu img')].every((i) => i.complete && i.naturalWidth > 0)"
      " && document.querySelectorAll('.lang-dropdown-menu img, .lang-dropdown-menu .lang-flag-fallback').length"
      "    === document.querySelectorAll('.lang-dropdown-item').length",
      30));

  json::Value seen = execute(
      "const imgs = [...document.querySelectorAll('.lang-dropdown-menu img')];"
      "const fetched = [...document.querySelectorAll('img[src], script[src], link[href]')]"
      "  .map((e) => new URL(e.src || e.href, location.href).origin);"
      "return {"
      "  loaded: imgs.filter((i) => i.naturalWidth > 0).length,"
      "  broken: imgs.filter((i) => i.naturalWidth === 0).map((i) => i.alt),"
      "  globes: [...document.querySelectorAll('.lang-dropdown-menu .lang-flag-fallback')].map((s) => s.title),"
      "  hebrew: new URL(document.querySelector('.lang-dropdown-menu img[alt=iw]').src).pathname,"
      "  trigger: document.querySelector('.lang-dropdown-trigger img').naturalWidth > 0,"
      "  ownOrigin: location.origin,"
      "  origins: [...new Set(fetched)],"
      "  violations: window.__violations"
      "};");
  ASSERT_TRUE(seen.is_object()) << json::write_compact(seen);
  const std::string own = webdriver::member_text(seen, "ownOrigin");
  EXPECT_EQ(own, "\"voxantra://localhost\"");
  // Every listed language has the flag of a country where it is spoken, also those whose code names no country.
  EXPECT_EQ(webdriver::member_text(seen, "loaded"), "97") << json::write_compact(seen);
  EXPECT_EQ(webdriver::member_text(seen, "broken"), "[]");
  EXPECT_EQ(webdriver::member_text(seen, "globes"), "[]");
  EXPECT_EQ(webdriver::member_text(seen, "hebrew"), "\"/flags/il.svg\"");
  EXPECT_EQ(webdriver::member_text(seen, "trigger"), "true");
  EXPECT_EQ(webdriver::member_text(seen, "origins"), "[" + own + "]");
  EXPECT_EQ(webdriver::member_text(seen, "violations"), "[]");

  // The control: an image from outside is refused and reported.
  execute("const img = new Image(); img.src = 'https://flags.example/x.svg'; document.body.append(img);");
  EXPECT_TRUE(wait_for("window.__violations.length === 1", 10));
  EXPECT_EQ(text_of("return window.__violations;"), R"(["https://flags.example/x.svg"])");
}

// The equalizer against the player: keys on a focused band reach the player's chain and the settings file with
// the delayed save (also when the dialog closes first); the next launch applies them, and opening the dialog again
// shows them without changing the sound.
TEST_F(DialogsInWindow, EqualizerBandsReachThePlayerAndSurviveARestart) {
  open_interface();
  auto open_equalizer = [&] {
    execute("document.querySelector('.header-row .api-btn').click();");
    ASSERT_TRUE(wait_for("document.querySelector('.options-eq-row button')", 10));
    execute("document.querySelector('.options-eq-row button').click();");
    ASSERT_TRUE(wait_for("document.querySelectorAll('.eq-band').length === 10", 10));
  };
  open_equalizer();
  execute("document.querySelectorAll('.eq-band')[3].focus();");
  press({key::kArrowUp, key::kArrowUp, key::kArrowUp});
  press_with_shift(key::kArrowUp);
  ASSERT_TRUE(wait_for("document.querySelectorAll('.eq-band')[3].getAttribute('aria-valuenow') === '3.5'", 10))
      << text_of("return document.querySelectorAll('.eq-band')[3].getAttribute('aria-valuenow');");
  const std::string raised = "[0,0,0,3.5,0,0,0,0,0,0]";
  press({key::kEscape});
  EXPECT_TRUE(wait_for_player_gains(raised, 10));
  Invoked saved = invoke("eq_load_settings");
  ASSERT_TRUE(saved.ok) << saved.error;
  ASSERT_TRUE(saved.value.is_array() && !saved.value.as_array().empty()) << json::write_compact(saved.value);
  EXPECT_EQ(json::write_compact(saved.value.as_array()[0]), raised);

  ASSERT_TRUE(relaunch());
  EXPECT_TRUE(wait_for_player_gains(raised, 30));
  open_equalizer();
  EXPECT_TRUE(wait_for("document.querySelectorAll('.eq-band')[3].getAttribute('aria-valuenow') === '3.5'", 10));
  EXPECT_TRUE(wait_for_steady("true", 1000, 5));
  EXPECT_EQ(json::write_compact(invoke("eq_get_all_gains").value), raised);
}

// The update offer from the maker's service, from the keyboard: the focus moves in, Tab stays inside; Escape does
// nothing while downloading; the failed check of the download shows its error with Retry and Close, which keep the
// keyboard, and Escape then closes.
TEST_F(DialogsInWindow, UpdateDialogFromTheKeyboard) {
  const std::string manifest = R"({"version":"99.0.0","notes":"<b>Faster</b> starts","platforms":{"linux-x86_64":)"
                               R"({"url":")" +
                               service().base_url() + R"(/v99.AppImage","sha256":")" + std::string(64, 'a') + R"("}}})";
  service().queue("GET", "/download/voxantra/latest.json", testing::HttpReply::json(200, manifest));
  testing::HttpReply slow = testing::HttpReply::text(200, "not the application", "application/octet-stream");
  slow.delay_before_head = std::chrono::seconds(3);
  service().queue("GET", "/v99.AppImage", slow);
  open_interface();
  ASSERT_TRUE(wait_for("document.querySelector('.update-dialog')", 30)) << log_text();
  EXPECT_TRUE(
      wait_for("document.querySelector('.update-dialog').contains(document.activeElement) && "
               "document.activeElement !== document.querySelector('.update-dialog')",
               10))
      << focused();
  EXPECT_EQ(text_of("return document.querySelector('.update-notes').innerHTML;"),
            "\"&lt;b&gt;Faster&lt;/b&gt; starts\"");
  expect_tab_kept_inside(".update-dialog");

  execute(
      "[...document.querySelectorAll('.update-dialog button')].find((b) => b.textContent === 'Update Now').focus();");
  press({key::kEnter});
  ASSERT_TRUE(wait_for("/Downloading/.test(document.querySelector('.update-dialog').textContent)", 10));
  press({key::kEscape, key::kTab});
  EXPECT_TRUE(focus_inside(".update-dialog") ||
              execute("return document.activeElement === document.querySelector('.update-dialog');").as_bool())
      << focused();
  ASSERT_TRUE(wait_for("/Update failed/.test(document.querySelector('.update-dialog').textContent)", 30))
      << text_of("return document.querySelector('.update-dialog').textContent;");
  EXPECT_TRUE(focus_inside(".update-dialog")) << focused();
  expect_tab_kept_inside(".update-dialog");
  press({key::kEscape});
  EXPECT_TRUE(wait_for("!document.querySelector('.update-dialog')", 10));
}

}  // namespace
}  // namespace voxantra
