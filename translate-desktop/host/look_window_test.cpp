// The main window's look in the shipped window (WebKitGTK under the test services' Xvfb, driven by WebKitWebDriver):
// the layout following scripted engine states, computed styles of the states that matter, fonts and flags from the
// page's own origin, and screenshots of the five themes at both window widths, idle, streaming and in text mode.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "base/base64.h"
#include "base/json_writer.h"
#include "host/page_in_window.h"
#include "images/image_decoder.h"

namespace voxantra {
namespace {

namespace fs = std::filesystem;
using json::write_compact;

constexpr const char* kThemes[] = {"luxury", "midnight", "ocean", "forest", "classic"};

class LookInWindow : public webdriver::PageInWindow {
 protected:
  // Runs `body` (a function body that returns a value) after the page has had a moment to render.
  std::string eval(const std::string& body) {
    return write_compact(
        execute_async("const done = arguments[arguments.length - 1];"
                      "setTimeout(() => requestAnimationFrame(() => { try { done((() => {" +
                      body +
                      "})()); }"
                      "  catch (e) { done('threw ' + e); } }), 150);"));
  }

  // Delivers events to the page the way the host does.
  void deliver(const std::string& events_json) {
    execute("window.__voxantraDeliver(JSON.stringify(" + events_json +
            ".map(([event, payload]) => ({kind: 'event', event, payload}))));");
  }

  // The interface past the key gate, with page errors collected and transitions off (the end look of each state).
  void open_look() {
    // No relay listens, so the engine states these tests hand the page (an "Error" arms a reconnect) never turn
    // into a session that stays connecting.
    testing::LaunchOptions no_relay;
    no_relay.env.emplace_back("VOXANTRA_RELAY_URL", "wss://127.0.0.1:9");
    open_interface(no_relay);
    execute(
        "window.__lookErrors = [];"
        "window.addEventListener('error', (e) => window.__lookErrors.push(String(e.message)));"
        "window.addEventListener('unhandledrejection', (e) => window.__lookErrors.push(String(e.reason)));"
        "const s = document.createElement('style'); s.textContent = '*, *::before, *::after { transition: none "
        "!important; animation-play-state: paused !important; }'; document.head.appendChild(s);");
  }

  void set_size(int width, int height) {
    webdriver::request("POST", session_ + "/window/rect",
                       R"({"width":)" + std::to_string(width) + R"(,"height":)" + std::to_string(height) + "}");
    ASSERT_TRUE(wait_for("innerWidth === " + std::to_string(width), 10)) << eval("return [innerWidth, innerHeight];");
  }

  void pick_theme(const std::string& theme) {
    execute("document.querySelector('.theme-dropdown-trigger').click();");
    ASSERT_TRUE(wait_for("document.querySelector('.theme-dropdown-menu')", 5));
    execute("[...document.querySelectorAll('.theme-dropdown-item')].find((b) => b.querySelector('.theme-btn__swatch--" +
            theme + "')).click();");
    ASSERT_TRUE(wait_for("document.documentElement.dataset.theme === '" + theme + "'", 5));
  }

  // The window's picture as PNG bytes (empty when the driver gave none).
  std::vector<std::uint8_t> screenshot_png() {
    // The driver's screenshot waits for the page's next paint, and a page at rest paints nothing: an invisible
    // change on a pixel in the corner, every 50 ms, until the picture is taken.
    execute(
        "const d = document.createElement('div'); d.id = 'look-tick';"
        "d.style.cssText = 'position:fixed;left:0;top:0;width:1px;height:1px;pointer-events:none;opacity:0';"
        "document.body.appendChild(d); let on = false;"
        "window.__lookTick = setInterval(() => { on = !on; d.style.opacity = on ? '0.01' : '0'; }, 50);");
    const webdriver::Http answer = webdriver::request("GET", session_ + "/screenshot");
    execute("clearInterval(window.__lookTick); document.getElementById('look-tick').remove();");
    json::Value shot = webdriver::value_of(answer);
    EXPECT_TRUE(shot.is_string()) << answer.status << " " << json::write_compact(answer.body);
    if (!shot.is_string()) return {};
    auto png = base64::decode(shot.as_string());
    EXPECT_TRUE(png);
    return png ? std::move(*png) : std::vector<std::uint8_t>{};
  }

  void screenshot(const std::string& name) {
    const std::vector<std::uint8_t> png = screenshot_png();
    ASSERT_FALSE(png.empty());
    fs::create_directories(VOX_SCREENS_DIR);
    std::ofstream(std::string(VOX_SCREENS_DIR) + "/" + name + ".png", std::ios::binary)
        .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
  }

  // The contrast ratio (WCAG 2) that the first element `selector` names shows in the window's pixels: two pictures,
  // one with its text and one with the text made transparent; the pixels that differ are the text, the second
  // picture gives the background under each, and the ratio is that of the strongest text pixel (a glyph's core,
  // past its smoothed edges). 0 when the text left no pixel.
  double contrast_in_pixels(const std::string& selector) {
    const std::string el = "document.querySelector(\"" + selector + "\")";
    const std::string box = text_of("const r = " + el +
                                    ".getBoundingClientRect(); return [r.left, r.top, r.right, r.bottom, "
                                    "devicePixelRatio].map((v) => Math.round(v * 1000) / 1000);");
    double left = 0, top = 0, right = 0, bottom = 0, scale = 1;
    char c = 0;
    std::istringstream(box) >> c >> left >> c >> top >> c >> right >> c >> bottom >> c >> scale;
    auto with_text = decode_image(screenshot_png(), ImageFormat::Png);
    execute(el + ".style.setProperty('color', 'transparent', 'important');");
    auto without = decode_image(screenshot_png(), ImageFormat::Png);
    execute(el + ".style.removeProperty('color');");
    EXPECT_TRUE(with_text && without) << selector;
    if (!with_text || !without || with_text->width != without->width || with_text->height != without->height) return 0;
    return strongest_text_pixel(*with_text, *without, left * scale, top * scale, right * scale, bottom * scale);
  }

  // The contrast of the strongest pixel that differs between the picture with text (`a`) and without (`b`) inside
  // the box (in device pixels), against the pixel under it; 0 when none differs.
  static double strongest_text_pixel(const Image& a, const Image& b, double left, double top, double right,
                                     double bottom) {
    auto luminance = [](const std::uint8_t* px) {
      auto lin = [](std::uint8_t v) {
        const double s = v / 255.0;
        return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
      };
      return 0.2126 * lin(px[0]) + 0.7152 * lin(px[1]) + 0.0722 * lin(px[2]);
    };
    const auto clamp = [](double v, std::uint32_t hi) {
      return static_cast<std::uint32_t>(std::clamp(v, 0.0, static_cast<double>(hi)));
    };
    double best = 0;
    for (std::uint32_t y = clamp(top, a.height); y < clamp(bottom, a.height); ++y) {
      for (std::uint32_t x = clamp(left, a.width); x < clamp(right, a.width); ++x) {
        const std::uint8_t* p = a.pixels.data() + y * a.stride() + x * a.channels;
        const std::uint8_t* q = b.pixels.data() + y * b.stride() + x * b.channels;
        if (std::equal(p, p + 3, q)) continue;
        const double l1 = luminance(p), l2 = luminance(q);
        best = std::max(best, (std::max(l1, l2) + 0.05) / (std::min(l1, l2) + 0.05));
      }
    }
    return best;
  }

  // The contrast (WCAG 2) of every text under the first element `root` names, measured in the window's pixels as
  // contrast_in_pixels does, with all texts made transparent at once for the second picture (gradient-clipped text
  // loses its gradient). A text is each element's own text nodes (their line boxes, not covered by anything on top),
  // and each field's value, placeholder or chosen option; disabled controls are left out. Answers each text, named by
  // its element's classes and the start of its text, with its ratio and the least it needs (3 for large text).
  struct TextContrast {
    std::string what;
    double ratio = 0;
    double needed = 4.5;
  };
  std::vector<TextContrast> text_contrasts(const std::string& root) {
    const json::Value boxes = execute(
        "const root = document.querySelector(" + json::quote(root) +
        ");"
        "if (!root) return [];"
        "const out = [];"
        "const shown = (el) => !el.checkVisibility || el.checkVisibility({opacityProperty: true, "
        "  visibilityProperty: true});"
        "const name = (el, text) => el.tagName.toLowerCase() + [...el.classList].map((c) => '.' + c).join('') + "
        "  ' \u00ab' + text.trim().slice(0, 24) + '\u00bb';"
        "const needs = (el) => { const cs = getComputedStyle(el); const px = parseFloat(cs.fontSize);"
        "  return px >= 24 || (px >= 18.66 && parseInt(cs.fontWeight, 10) >= 700) ? 3 : 4.5; };"
        "const onTop = (el, r) => { const x = Math.min(innerWidth - 1, Math.max(0, r.left + r.width / 2));"
        "  const y = Math.min(innerHeight - 1, Math.max(0, r.top + r.height / 2));"
        // Text that takes no pointer (a label drawn over its control) is on top when its parent's box is.
        "  const own = getComputedStyle(el).pointerEvents === 'none' ? el.parentElement : el;"
        "  const hit = document.elementFromPoint(x, y); return !!hit && (own.contains(hit) || hit.contains(own)); };"
        "const inView = (r) => r.width > 1 && r.height > 1 && r.left >= 0 && r.top >= 0 && r.right <= innerWidth && "
        "  r.bottom <= innerHeight;"
        // Text that a scrolling box cuts off (more than a sliver of it) is not on the screen to be read.
        "const uncut = (el, r) => { for (let a = el.parentElement; a; a = a.parentElement) {"
        "  const cs = getComputedStyle(a); if (cs.overflow !== 'visible') { const c = a.getBoundingClientRect();"
        "  if (Math.min(r.bottom, c.bottom) - Math.max(r.top, c.top) < r.height * 0.8) return false; }"
        "  if (cs.position === 'fixed') break; } return true; };"
        "const walk = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);"
        "for (let n = walk.nextNode(); n; n = walk.nextNode()) {"
        "  const el = n.parentElement;"
        "  if (!n.data.trim() || !el || !shown(el) || el.closest('option, .katex-mathml, :disabled')) continue;"
        "  const range = document.createRange(); range.selectNodeContents(n);"
        "  const rects = [...range.getClientRects()].filter((r) => inView(r) && uncut(el, r));"
        "  if (!rects.length || !onTop(el, rects[0])) continue;"
        "  for (const r of rects) out.push([name(el, n.data), needs(el), r.left, r.top, r.right, r.bottom]);"
        "}"
        "for (const el of root.querySelectorAll('input, textarea, select')) {"
        "  if (el.disabled || !shown(el) || ['range', 'color', 'checkbox'].includes(el.type)) continue;"
        "  const text = el.tagName === 'SELECT' ? (el.selectedOptions[0] || {}).textContent || '' : el.value || "
        "    el.placeholder;"
        "  const r = el.getBoundingClientRect(); const cs = getComputedStyle(el);"
        "  if (!text.trim() || !inView(r) || !uncut(el, r) || !onTop(el, r)) continue;"
        "  if (cs.color === 'rgba(0, 0, 0, 0)') continue;"
        "  const px = (p) => parseFloat(cs[p]) || 0;"
        "  out.push([name(el, (el.value ? '' : 'placeholder ') + text), needs(el),"
        "    r.left + px('borderLeftWidth') + px('paddingLeft'), r.top + px('borderTopWidth') + 1,"
        "    r.right - px('borderRightWidth') - px('paddingRight'), r.bottom - px('borderBottomWidth') - 1]);"
        "}"
        "return out;");
    EXPECT_TRUE(boxes.is_array()) << json::write_compact(boxes);
    if (!boxes.is_array()) return {};
    const double scale = std::stod(text_of("return devicePixelRatio;"));
    auto with_text = decode_image(screenshot_png(), ImageFormat::Png);
    execute(
        "const s = document.createElement('style'); s.id = 'look-no-text';"
        "s.textContent = '*, *::before, *::after, ::placeholder { color: transparent !important; "
        "-webkit-text-fill-color: transparent !important; text-shadow: none !important; caret-color: transparent "
        "!important; }';"
        "document.head.appendChild(s);"
        "for (const el of document.querySelectorAll('*')) {"
        "  const cs = getComputedStyle(el);"
        "  if (cs.webkitBackgroundClip === 'text' || cs.backgroundClip === 'text') el.classList.add('look-no-clip');"
        "}"
        "s.textContent += '.look-no-clip { background-image: none !important; }';");
    auto without = decode_image(screenshot_png(), ImageFormat::Png);
    execute(
        "document.getElementById('look-no-text').remove();"
        "for (const el of [...document.querySelectorAll('.look-no-clip')]) el.classList.remove('look-no-clip');");
    EXPECT_TRUE(with_text && without) << root;
    if (!with_text || !without || with_text->width != without->width || with_text->height != without->height) return {};
    std::vector<TextContrast> out;
    for (const json::Value& box : boxes.as_array()) {
      const json::Array& b = box.as_array();
      const double ratio =
          strongest_text_pixel(*with_text, *without, b[2].as_double() * scale, b[3].as_double() * scale,
                               b[4].as_double() * scale, b[5].as_double() * scale);
      const std::string& what = b[0].as_string();
      auto same = std::find_if(out.begin(), out.end(), [&](const TextContrast& t) { return t.what == what; });
      if (same == out.end()) {
        out.push_back({what, ratio, b[1].as_double()});
      } else {
        same->ratio = std::max(same->ratio, ratio);
      }
    }
    return out;
  }

  // Every text under `root` reads: each figure printed for the record, each one below its need a failure.
  void every_text_reads(const std::string& theme, const std::string& state, const std::string& root) {
    // Opening animations are held at their start in these tests: each is put at its end, where the text stays.
    execute("for (const a of document.getAnimations()) { try { a.finish(); } catch (e) { } }");
    eval("return 0;");
    const std::vector<TextContrast> texts = text_contrasts(root);
    EXPECT_FALSE(texts.empty()) << theme << ", " << state << ": no text under " << root;
    for (const TextContrast& t : texts) {
      std::printf("[ contrast ] %s, %s, %s: %.2f\n", theme.c_str(), state.c_str(), t.what.c_str(), t.ratio);
      EXPECT_GE(t.ratio, t.needed) << theme << ", " << state << ": " << t.what;
    }
  }

  // Page errors, and resources that came from anywhere but the page's origin.
  std::string faults() {
    return eval(
        "const outside = performance.getEntriesByType('resource').map((e) => e.name)"
        "  .filter((u) => !u.startsWith(location.origin) && !u.startsWith('data:'));"
        "return ['errors', window.__lookErrors, 'outside', outside];");
  }
};

TEST_F(LookInWindow, LayoutFollowsTheEngineStateAndTheTextMode) {
  open_look();
  const std::string look =
      "const i = document.querySelector(\".history-help-wrap button[title^='Hi Antra']\");"
      "return [!!document.querySelector('.mic-selector select'), !!document.querySelector('.waveform-bar'),"
      "  !!i && !i.disabled].join(' ');";
  for (const auto& [state, expected] :
       std::initializer_list<std::pair<std::string, std::string>>{{"Connecting", "false true true"},
                                                                  {"Streaming", "false true true"},
                                                                  {"Stopping", "false true false"},
                                                                  {"Idle", "true false false"},
                                                                  {"Streaming", "false true true"},
                                                                  {"Error", "true false false"}}) {
    deliver("[['engine-state', '" + state + "']]");
    EXPECT_EQ(eval(look), "\"" + expected + "\"") << state;
  }
  deliver("[['engine-state', 'Idle']]");

  // Text mode: the transcript alone in black over the whole window, the exit button and the text bar above it.
  execute("document.querySelector(\"button[aria-label='Enter fullscreen']\").click();");
  ASSERT_TRUE(wait_for("document.body.classList.contains('fullscreen-text-mode')", 5));
  EXPECT_EQ(
      eval("const shown = (s) => { const e = document.querySelector(s); return !!e && e.getClientRects().length > 0; };"
           "const el = document.querySelector('.history-text-scroll');"
           "const bar = document.querySelector('.fullscreen-text-bar-wrap .model-text-input').getBoundingClientRect();"
           "return ['footer', shown('.app-footer'), 'title', shown('.titlebar'), 'help', shown('.history-help-wrap'),"
           "  'exit', shown('.fullscreen-exit-btn'), 'interrupt', shown('.fullscreen-help-btn-wrap button'),"
           "  getComputedStyle(el).backgroundColor,"
           "  'covers', document.elementFromPoint(innerWidth / 2, innerHeight / 3).closest('.history-text-scroll') === "
           "el,"
           "  document.elementFromPoint(bar.x + bar.width / 2, bar.y + bar.height / 2).className];"),
      R"J(["footer",false,"title",false,"help",false,"exit",true,"interrupt",true,"rgb(0, 0, 0)","covers",true,)J"
      R"J("model-text-input"])J");
  execute("document.querySelector('.fullscreen-exit-btn').click();");
  EXPECT_TRUE(wait_for("!document.body.classList.contains('fullscreen-text-mode')", 5));
  EXPECT_EQ(faults(), R"(["errors",[],"outside",[]])");
}

TEST_F(LookInWindow, MenusAndLooksInEveryTheme) {
  open_look();
  execute("document.querySelector('.lang-dropdown-trigger').click();");
  ASSERT_TRUE(wait_for("document.querySelector('.lang-dropdown-menu')", 5));
  // Under its trigger, as wide as it, scrolling past 300 px; flags from the page's own files.
  EXPECT_EQ(eval("const t = document.querySelector('.lang-dropdown-trigger').getBoundingClientRect();"
                 "const el = document.querySelector('.lang-dropdown-menu'); const m = el.getBoundingClientRect();"
                 "return ['gap', Math.round(m.top - t.bottom), 'width', Math.round(m.width - t.width),"
                 "  'capped', el.clientHeight <= 300, 'scrolls', el.scrollHeight > el.clientHeight];"),
            R"(["gap",4,"width",0,"capped",true,"scrolls",true])");
  execute("document.dispatchEvent(new KeyboardEvent('keydown', {key: 'Escape', bubbles: true}));");
  EXPECT_TRUE(
      wait_for("!document.querySelector('.lang-dropdown-menu') && "
               "document.activeElement === document.querySelector('.lang-dropdown-trigger')",
               5));

  for (const char* theme : kThemes) {
    SCOPED_TRACE(theme);
    pick_theme(theme);
    execute("document.querySelector('.theme-dropdown-trigger').click();");
    ASSERT_TRUE(wait_for("document.querySelector('.theme-dropdown-menu')", 5));
    EXPECT_EQ(eval("const t = document.querySelector('.theme-dropdown-trigger').getBoundingClientRect();"
                   "const m = document.querySelector('.theme-dropdown-menu').getBoundingClientRect();"
                   "return [Math.round(t.top - m.bottom), Math.round(t.right - m.right), m.top >= 0];"),
              "[8,0,true]");
    execute("document.querySelector('.theme-dropdown-trigger').click();");
    // The fonts are the page's own.
    EXPECT_EQ(
        eval("return [document.fonts.check('500 16px Outfit'), document.fonts.check('16px \"JetBrains Mono\"')];"),
        "[true,true]");
  }
  // The back end's built-in configuration is the translate mode: no tutor block between the language row and Start.
  EXPECT_EQ(eval("const row = document.querySelector('.language-row');"
                 "return [!!document.querySelector('.tutor-panel'), row.nextElementSibling.className];"),
            R"([false,"start-btn-section"])");
  EXPECT_EQ(faults(), R"(["errors",[],"outside",[]])");
}

// The live text bar's row is tall enough for its placeholder from the first show, before anything was typed (its
// height is first set while the page is still coming up).
TEST_F(LookInWindow, TheTextBarShowsItsWholePlaceholderFromTheStart) {
  open_look();
  EXPECT_EQ(eval("const el = document.querySelector('.model-text-input');"
                 "return [el.value, el.scrollHeight <= el.clientHeight];"),
            R"(["",true])")
      << eval(
             "const el = document.querySelector('.model-text-input');"
             "return [el.style.height, el.scrollHeight, el.clientHeight];");
}

// With the built-in record (its text colour the default black), a model turn and the footer link read on every
// theme: at least 4.5:1 measured in the window's pixels, not taken from computed styles.
TEST_F(LookInWindow, ModelTextAndFooterLinkReadInEveryTheme) {
  open_look();
  // The wave background moves while a session runs; the text is measured against the still transcript behind it.
  execute(
      "const s = document.createElement('style'); s.textContent = '.history-wave-bg { visibility: hidden; }';"
      "document.head.appendChild(s);");
  for (const char* theme : kThemes) {
    SCOPED_TRACE(theme);
    pick_theme(theme);
    deliver(R"([['engine-state', 'Streaming'], ['input-text', 'Mmm, how do I say hello?'], ['turn-start', null],
                ['translation-delta', 'Mmm, Wow! Well met.'], ['translation-done', null],
                ['engine-state', 'Idle']])");
    ASSERT_TRUE(
        wait_for("document.querySelector('.history-item .sentence-text') && "
                 "!document.querySelector('.history-item.typing')",
                 10));
    // Each selector names text that must read; the figures are printed for the record.
    const auto must_read = [&](std::initializer_list<std::pair<const char*, const char*>> targets) {
      eval("return 0;");
      for (const auto& [selector, what] : targets) {
        const double ratio = contrast_in_pixels(selector);
        EXPECT_GE(ratio, 4.5) << what;
        std::printf("[ contrast ] %s, %s: %.2f\n", theme, what, ratio);
      }
    };
    must_read({{".history-item:last-child .sentence-text", "model turn"}, {".footer-link", "footer link"}});
    // Text mode: the transcript in black over the whole window, the learner's line as well as the model's.
    execute("document.querySelector(\"button[aria-label='Enter fullscreen']\").click();");
    ASSERT_TRUE(wait_for("document.body.classList.contains('fullscreen-text-mode')", 5));
    must_read({{".history-item:last-child .sentence-text", "model turn in text mode"},
               {".history-item.user-speech .sentence-text", "learner's line in text mode"}});
    execute("document.querySelector('.fullscreen-exit-btn').click();");
    ASSERT_TRUE(wait_for("!document.body.classList.contains('fullscreen-text-mode')", 5));
    execute("document.querySelector('.app-footer .footer-btn:nth-child(3)').click();");  // Clear
  }
  EXPECT_EQ(faults(), R"(["errors",[],"outside",[]])");
}

// Every text of the main screen, of text mode and of each dialog reads on every theme: at least 4.5:1 (3:1 for
// large text) measured in the window's pixels, with a learner's line, a model turn and an error in the transcript.
TEST_F(LookInWindow, EveryTextOfTheWindowAndItsDialogsReadsInEveryTheme) {
  open_look();
  execute(
      "const s = document.createElement('style'); s.textContent = '.history-wave-bg { visibility: hidden; }';"
      "document.head.appendChild(s);");
  for (const char* theme : kThemes) {
    SCOPED_TRACE(theme);
    pick_theme(theme);
    deliver(R"([['engine-state', 'Streaming'], ['input-text', 'Mmm, how do I say hello?'], ['turn-start', null],
                ['translation-delta', 'Mmm, Wow! Well met.'], ['translation-done', null],
                ['engine-error', 'Could not resolve host: relay.voxantra.com'], ['engine-state', 'Idle']])");
    ASSERT_TRUE(wait_for("document.querySelector('.history-item.error')", 10));
    execute("document.activeElement && document.activeElement.blur();");
    every_text_reads(theme, "main screen", "body");

    execute("document.querySelector(\".font-toggle-btn[title='Font settings']\").click();");
    ASSERT_TRUE(wait_for("document.querySelector('.font-panel')", 5));
    every_text_reads(theme, "font panel", ".history-overlay-controls");
    execute("document.querySelector(\".font-toggle-btn[title='Font settings']\").click();");

    execute("document.querySelector(\"button[aria-label='Enter fullscreen']\").click();");
    ASSERT_TRUE(wait_for("document.body.classList.contains('fullscreen-text-mode')", 5));
    every_text_reads(theme, "text mode", "body");
    execute("document.querySelector('.fullscreen-exit-btn').click();");
    ASSERT_TRUE(wait_for("!document.body.classList.contains('fullscreen-text-mode')", 5));

    execute("document.querySelector('.header-row .api-btn').click();");
    ASSERT_TRUE(wait_for("document.querySelector('.options-eq-row button')", 10));
    execute("document.activeElement && document.activeElement.blur();");
    every_text_reads(theme, "Options", ".options-dialog");
    execute("document.querySelector('.options-eq-row button').click();");
    ASSERT_TRUE(wait_for("document.querySelector('.eq-dialog .eq-band')", 10));
    every_text_reads(theme, "Equalizer", ".eq-dialog");
    execute("[...document.querySelectorAll('.eq-tab')].find((b) => b.textContent === 'Audio Effects').click();");
    ASSERT_TRUE(wait_for("document.querySelector('.eq-effect')", 5));
    execute(
        "const card = [...document.querySelectorAll('.eq-effect')].find((c) => c.textContent.includes('Compressor'));"
        "if (!card.querySelector('.eq-switch.on')) card.querySelector('.eq-switch').click();");
    ASSERT_TRUE(
        wait_for("[...document.querySelectorAll('.eq-effect')].find((c) => c.textContent.includes('Compressor'))"
                 ".querySelectorAll('.eq-effect-row').length === 4",
                 5));
    every_text_reads(theme, "Audio Effects", ".eq-dialog");
    execute("document.querySelector('.eq-dialog button[aria-label=\"Close\"]').click();");
    ASSERT_TRUE(wait_for("!document.querySelector('.eq-dialog')", 5));

    execute("document.querySelector(\".header-row button[title='Tone']\").click();");
    ASSERT_TRUE(wait_for("document.querySelector('.modal .modal-close')", 5));
    execute("document.activeElement && document.activeElement.blur();");
    every_text_reads(theme, "Voice & Tone", ".modal");
    execute("document.querySelector('.modal .modal-close').click();");
    ASSERT_TRUE(wait_for("!document.querySelector('.modal')", 5));

    execute("document.querySelector('.model-text-popup-btn').click();");
    ASSERT_TRUE(wait_for("document.querySelector('.modal .quick-template-btn')", 5));
    execute("document.activeElement && document.activeElement.blur();");
    every_text_reads(theme, "Quick Templates", ".modal");
    execute("document.querySelector('.modal .dialog-x').click();");
    ASSERT_TRUE(wait_for("!document.querySelector('.modal')", 5));

    execute("document.querySelector('.app-footer .footer-btn:nth-child(3)').click();");  // Clear
  }
  EXPECT_EQ(faults(), R"(["errors",[],"outside",[]])");
}

TEST_F(LookInWindow, ScreenshotsOfTheFiveThemesAtBothWidths) {
  open_look();
  for (const auto& [width, height] : {std::pair{486, 929}, std::pair{360, 600}}) {
    for (const char* theme : kThemes) {
      SCOPED_TRACE(std::string(theme) + " " + std::to_string(width));
      set_size(width, height);
      pick_theme(theme);
      deliver("[['engine-state', 'Idle']]");
      execute("document.activeElement && document.activeElement.blur();");
      eval("return 0;");
      const std::string name = std::string(theme) + "-" + std::to_string(width);
      screenshot(name + "-idle");
      deliver(R"([['engine-state', 'Streaming'], ['input-text', 'How big is a circle of radius 2?'],
                  ['turn-start', null], ['translation-delta', 'The area is $A = \\pi r^2 = 4\\pi$, about 12.57.'],
                  ['translation-done', null], ['audio-level', {input: 0.6, output: 0.5, total_ms: 1200}]])");
      eval("return 0;");
      screenshot(name + "-streaming");
      execute("document.querySelector(\"button[aria-label='Enter fullscreen']\").click();");
      ASSERT_TRUE(wait_for("document.body.classList.contains('fullscreen-text-mode')", 5));
      eval("return 0;");
      screenshot(name + "-text");
      execute("document.querySelector('.fullscreen-exit-btn').click();");
      ASSERT_TRUE(wait_for("!document.body.classList.contains('fullscreen-text-mode')", 5));
      deliver("[['engine-state', 'Idle']]");
      execute("document.querySelector('.app-footer .footer-btn:nth-child(3)').click();");  // Clear
    }
  }
  EXPECT_EQ(faults(), R"(["errors",[],"outside",[]])");
}

// The equalizer keeps one light look over every theme: its bands (one lifted, one cut) and its effect cards.
TEST_F(LookInWindow, ScreenshotsOfTheEqualizerInEveryTheme) {
  open_look();
  set_size(486, 929);
  for (const char* theme : kThemes) {
    SCOPED_TRACE(theme);
    pick_theme(theme);
    execute("document.querySelector('.header-row .api-btn').click();");
    ASSERT_TRUE(wait_for("document.querySelector('.options-eq-row button')", 10));
    execute("document.querySelector('.options-eq-row button').click();");
    ASSERT_TRUE(wait_for("document.querySelector('.eq-dialog .eq-band')", 10));
    const auto key_on_band = [&](const std::string& band, const std::string& key) {
      std::string script = "document.querySelector('[role=\"slider\"][aria-label=\"";
      script.append(band).append(" Hz\"]').dispatchEvent(new KeyboardEvent('keydown', {key: '");
      script.append(key).append("', bubbles: true}));");
      execute(script);
    };
    key_on_band("62", "Home");
    key_on_band("2K", "End");
    eval("return 0;");
    screenshot(std::string(theme) + "-486-equalizer");
    key_on_band("62", "Enter");
    key_on_band("2K", "Enter");
    execute("[...document.querySelectorAll('.eq-tab')].find((b) => b.textContent === 'Audio Effects').click();");
    ASSERT_TRUE(wait_for("document.querySelector('.eq-effect')", 5));
    eval("return 0;");
    screenshot(std::string(theme) + "-486-effects");
    execute("document.querySelector('.eq-dialog button[aria-label=\"Close\"]').click();");
    ASSERT_TRUE(wait_for("!document.querySelector('.eq-dialog')", 5));
  }
  EXPECT_EQ(faults(), R"(["errors",[],"outside",[]])");
}

}  // namespace
}  // namespace voxantra
