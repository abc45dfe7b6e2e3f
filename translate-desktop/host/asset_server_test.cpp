/*
 * Checks how AssetServer turns a request path into an answer, using small tables of
 * brotli-compressed entries built in memory. The fixture's table covers path fallback, content
 * types, nonces and policy; string tests then call set_shell_theme and set_shell_app_mode directly
 * on shell text. The last two tests join both halves: a settings callback reads a local variable
 * by reference, so changing it between two serve calls shows that settings are fetched for each
 * page load.
 */
#include "host/asset_server.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "host/brotli_fixture.h"

namespace voxantra {
namespace {

const std::string kShell =
    "<!doctype html><style nonce=\"__VOX_STYLE_NONCE__\"></style>"
    "<script nonce=\"__VOX_SCRIPT_NONCE__\" src=\"/x.js\"></script>";

// Declaration order matters: members are initialised from top to bottom, entries_ holds views into
// the vectors above it, and table_ holds a span over entries_. Moving entries_ above a vector, or
// table_ above entries_, would make it refer to a member that is not yet constructed.
class AssetServerTest : public testing::Test {
 protected:
  std::vector<std::uint8_t> shell_ = brotli(kShell);
  std::vector<std::uint8_t> css_ = brotli("body{}");
  std::vector<std::uint8_t> png_ = brotli("\x89PNG....");
  std::vector<std::uint8_t> dir_page_ = brotli("<!doctype html>dir");
  std::vector<std::uint8_t> page_ = brotli("<!doctype html>page");
  std::vector<std::uint8_t> font_ = brotli("wOF2");
  std::vector<std::uint8_t> broken_ = {1, 2, 3};
  // Sorted by path.
  AssetEntry entries_[7] = {{"/assets/app.css", css_},      {"/assets/broken.js", broken_}, {"/assets/f.woff2", font_},
                            {"/dir/index.html", dir_page_}, {"/icons/icon2.png", png_},     {"/index.html", shell_},
                            {"/page.html", page_}};
  EmbeddedAssetTable table_{entries_};
  PolicyHosts hosts_{"api.test", "site.test", "live.test"};
};

TEST_F(AssetServerTest, ResolvesPathsWithFallbacks) {
  int counter = 0;
  // Successive nonces are n0, n1 and so on; the source captures counter by reference, so counter
  // must outlive the server.
  AssetServer server(table_, hosts_, [&] { return std::string("n").append(std::to_string(counter++)); });
  struct Case {
    std::string_view path;
    std::string_view key;
    std::string_view type;
  };
  // The key is worked out before any fallback: /index%2ehtml decodes to /index.html, since hex 2e
  // is a dot, and matches directly. /page has no entry of its own, so /page.html answers, and
  // served->key names that entry rather than the path asked for.
  for (const Case& c : std::initializer_list<Case>{
           {"/", "/index.html", "text/html"},
           {"", "/index.html", "text/html"},
           {"/index.html/", "/index.html", "text/html"},
           {"/index%2ehtml", "/index.html", "text/html"},
           {"/assets/app.css", "/assets/app.css", "text/css"},
           {"/assets/f.woff2", "/assets/f.woff2", "font/woff2"},
           {"/assets/missing.js", "/index.html", "text/html"},  // unknown path: the page shell
           {"/ICONS/icon2.png", "/index.html", "text/html"},    // case-sensitive
           {"/icons/icon2.png", "/icons/icon2.png", "image/png"},
           {"/page", "/page.html", "text/html"},      // key + ".html"
           {"/dir", "/dir/index.html", "text/html"},  // key + "/index.html"
           {"/dir/", "/dir/index.html", "text/html"},
           {"/assets/broken.js", "/index.html", "text/html"},  // a damaged entry counts as absent
       }) {
    auto served = server.serve(c.path);
    ASSERT_TRUE(served) << c.path;
    EXPECT_EQ(served->key, c.key) << c.path;
    EXPECT_EQ(served->content_type, c.type) << c.path;
    EXPECT_EQ(served->policy.empty(), c.type != "text/html") << c.path;
  }
}

TEST_F(AssetServerTest, EveryPageGetsFreshNoncesAndTheScriptNonceOnlyInScriptSrc) {
  AssetServer server(table_, hosts_);  // the real generator
  auto first = server.serve("/index.html");
  auto second = server.serve("/index.html");
  ASSERT_TRUE(first && second);
  std::regex script_nonce("<script nonce=\"([^\"]+)\"");
  std::regex style_nonce("<style nonce=\"([^\"]+)\"");
  std::smatch m1, m2, s1;
  std::string body1(first->body.begin(), first->body.end());
  std::string body2(second->body.begin(), second->body.end());
  ASSERT_TRUE(std::regex_search(body1, m1, script_nonce));
  ASSERT_TRUE(std::regex_search(body2, m2, script_nonce));
  ASSERT_TRUE(std::regex_search(body1, s1, style_nonce));
  EXPECT_NE(m1[1].str(), m2[1].str());
  EXPECT_NE(m1[1].str(), s1[1].str());
  // 128 bits at 6 bits a character need 22 base64 characters, or 24 with padding, so the bound
  // holds for either form.
  EXPECT_GE(m1[1].str().size(), 22u);  // 16 random bytes
  EXPECT_EQ(body1.find("__VOX_"), std::string::npos);
  // Built from the nonce read out of the body, so a page and policy with different nonces fail
  // here. style-src has no nonce because browsers ignore 'unsafe-inline' in a directive that
  // carries one.
  EXPECT_EQ(first->policy,
            "default-src 'self'; connect-src 'self' https://api.test wss://api.test https://site.test "
            "https://live.test wss://live.test; style-src 'self' 'unsafe-inline'; script-src 'self' 'nonce-" +
                m1[1].str() + "'; img-src 'self' data:");
  EXPECT_NE(second->policy.find("'nonce-" + m2[1].str() + "'"), std::string::npos);
}

// The fallbacks end at /index.html, so once that entry does not decompress there is nothing left
// to answer with.
TEST(AssetServer, FailsOnlyWithoutAPageShell) {
  std::vector<std::uint8_t> broken = {9, 9, 9};
  const AssetEntry entries[] = {{"/index.html", broken}};
  EmbeddedAssetTable table{entries};
  AssetServer server(table, PolicyHosts{});
  EXPECT_FALSE(server.serve("/"));
}

// The first and third hosts get both https and wss sources, the second https only. With no nonce
// passed, script-src is just 'self'.
TEST(ContentPolicy, FiveDirectivesInOrderWithoutNonce) {
  EXPECT_EQ(content_security_policy(PolicyHosts{"a", "s", "l"}),
            "default-src 'self'; connect-src 'self' https://a wss://a https://s https://l wss://l; "
            "style-src 'self' 'unsafe-inline'; script-src 'self'; img-src 'self' data:");
}

// The shell is served in the stored theme; a name that is not a plain word leaves it in its own.
TEST(ShellTheme, TheRootElementTakesAPlainThemeName) {
  const std::string shell = R"(<!doctype html><html lang="en" data-theme="classic"><body data-theme="x">)";
  struct Case {
    std::string_view theme;
    std::string_view root;  // the root element as served
  };
  // The first two names are plain words. The rest must be refused: an empty name, a capital
  // letter, characters that would end the attribute value or open a tag, and a word of 36 letters,
  // which is too long.
  for (const Case& c : std::initializer_list<Case>{
           {"midnight", R"(<html lang="en" data-theme="midnight">)"},
           {"classic", R"(<html lang="en" data-theme="classic">)"},
           {"", R"(<html lang="en" data-theme="classic">)"},
           {"Ocean", R"(<html lang="en" data-theme="classic">)"},
           {R"(x" onload="alert(1))", R"(<html lang="en" data-theme="classic">)"},
           {"a<b", R"(<html lang="en" data-theme="classic">)"},
           {std::string_view("forestforestforestforestforestforest"), R"(<html lang="en" data-theme="classic">)"},
       }) {
    std::string text = shell;
    set_shell_theme(text, c.theme);
    // The doctype is 15 characters, so the root element starts at index 15; a '>' found at index g
    // gives a length of g - 14, which includes the '>' itself.
    EXPECT_EQ(text.substr(15, text.find('>', 15) - 14), c.root) << c.theme;
    EXPECT_TRUE(text.ends_with(R"(<body data-theme="x">)")) << c.theme;  // only the root element's
  }
  // A root element without the attribute, and one whose attribute is only further on, stay as they are.
  for (std::string text : {std::string(R"(<html lang="en"><body data-theme="classic">)"), std::string("<p>")}) {
    const std::string before = text;
    set_shell_theme(text, "midnight");
    EXPECT_EQ(text, before);
  }
}

// The shell as built: its own first screen in the root, the other modes' right after it in a template.
constexpr std::string_view kModalShell =
    R"(<html lang="en" data-theme="classic" data-app-mode="agent"><body><div id="root"><main>tutor <div>row</div></main>)"
    R"(</div><template data-first-screen="other-modes"><main>plain</main></template><script></script></body>)";

// Served for the stored app mode: the tutor's first screen for "agent", the other one for any other plain word;
// never the template.
TEST(ShellAppMode, TheRootHoldsTheFirstScreenOfTheStoredMode) {
  constexpr std::string_view kOwn =
      R"(<html lang="en" data-theme="classic" data-app-mode="agent"><body><div id="root"><main>tutor <div>row</div>)"
      R"(</main></div><script></script></body>)";
  constexpr std::string_view kOther =
      R"(<html lang="en" data-theme="classic" data-app-mode="translate"><body><div id="root"><main>plain</main></div>)"
      R"(<script></script></body>)";
  struct Case {
    std::string_view mode;
    std::string expected;
  };
  std::string other_mode(kOther);
  // The first "translate" in the text is the attribute value, 9 characters long. Nothing else
  // differs, since the modes other than agent share one first screen.
  other_mode.replace(other_mode.find("translate"), 9, "reading");
  for (const Case& c : std::initializer_list<Case>{
           {"agent", std::string(kOwn)},
           {"translate", std::string(kOther)},
           {"reading", other_mode},
           {"", std::string(kOwn)},
           {"Translate", std::string(kOwn)},
           {R"(x" onload="alert(1))", std::string(kOwn)},
       }) {
    std::string text(kModalShell);
    set_shell_app_mode(text, c.mode);
    EXPECT_EQ(text, c.expected) << c.mode;
  }
  // A shell without the template, or whose template does not follow the root, keeps its own first screen.
  for (std::string text :
       {std::string(kOwn), std::string(R"(<div id="root"><p>a</p></div><p>b</p>)"
                                       R"(<template data-first-screen="other-modes">c</template>)")}) {
    // The first text has no template to take from. In the second a paragraph stands between the
    // root and the template, so the template is not used, yet it must still be removed from the
    // page.
    set_shell_app_mode(text, "translate");
    EXPECT_EQ(text.find("<main>plain"), std::string::npos) << text;
    EXPECT_EQ(text.find("<template"), std::string::npos) << text;
  }
}

TEST_F(AssetServerTest, TheShellIsServedInTheStoredAppModeEveryTime) {
  const std::vector<std::uint8_t> shell = brotli(std::string(kModalShell));
  AssetEntry entries[1] = {{"/index.html", shell}};
  EmbeddedAssetTable table{entries};
  ShellSettings stored{"midnight", "translate"};
  // The callback returns a copy of stored as it is at the time of the call, so the assignment
  // further down reaches the second page.
  AssetServer server(
      table, hosts_, [] { return std::string("n"); }, [&] { return stored; });
  auto page = server.serve("/");
  ASSERT_TRUE(page);
  std::string text(page->body.begin(), page->body.end());
  // One search over both neighbouring attributes shows that setting the mode does not undo the
  // theme.
  EXPECT_NE(text.find(R"(data-theme="midnight" data-app-mode="translate")"), std::string::npos) << text;
  EXPECT_NE(text.find(R"(<div id="root"><main>plain</main></div>)"), std::string::npos) << text;
  stored.app_mode = "agent";
  // This answer must start from the packed shell again: had the first request changed it, the
  // tutor's screen would be gone by now.
  page = server.serve("/");
  ASSERT_TRUE(page);
  text.assign(page->body.begin(), page->body.end());
  EXPECT_NE(text.find(R"(<div id="root"><main>tutor <div>row</div></main></div><script>)"), std::string::npos) << text;
}

TEST_F(AssetServerTest, TheShellIsServedInTheStoredThemeAndOtherAssetsAsStored) {
  const std::vector<std::uint8_t> themed_shell = brotli(R"(<!doctype html><html data-theme="classic"><body></body>)");
  AssetEntry entries[2] = {{"/assets/app.css", css_}, {"/index.html", themed_shell}};
  EmbeddedAssetTable table{entries};
  std::string stored = "ocean";
  AssetServer server(
      table, hosts_, [] { return std::string("n"); },
      [&] {
        return ShellSettings{stored, "agent"};
      });
  auto page = server.serve("/");
  ASSERT_TRUE(page);
  EXPECT_EQ(std::string(page->body.begin(), page->body.end()),
            R"(<!doctype html><html data-theme="ocean"><body></body>)");
  stored = "forest";  // read again for every load of the page
  page = server.serve("/");
  ASSERT_TRUE(page);
  EXPECT_NE(std::string(page->body.begin(), page->body.end()).find(R"(data-theme="forest")"), std::string::npos);
  // Settings apply to the page shell; a stylesheet must come back byte for byte.
  auto css = server.serve("/assets/app.css");
  ASSERT_TRUE(css);
  EXPECT_EQ(std::string(css->body.begin(), css->body.end()), "body{}");
}

}  // namespace
}  // namespace voxantra
