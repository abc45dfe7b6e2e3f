/*
 * Supplies the JavaScript that gives a page its window.__voxantra object for commands, events,
 * window, dialog and shell operations. A call stores its promise in pending under a new id and
 * leaves as JSON text through ask. The promise of that post resolves with a batch, which deliver
 * queues and settle walks, settling pending calls by id and running listeners by event name. Once
 * no request is out, an empty one is sent, so the host has something to answer when an event
 * comes. Close answers, close watching and drags use the other channel, where the script awaits no
 * reply.
 */
#include "host/bridge_script.h"

namespace voxantra {

// The script must run where both WebKit message handlers, voxantra and voxantraPull, are already
// registered, and a post to voxantraPull must return a promise, since ask calls then on it.
// Running it twice in one page is harmless to calls under way: the first check returns before a
// second pending map or id counter exists. Its first keepOneOut call stands after the declarations
// of out, retry and pullChannel, because using them earlier would throw. Batches given to
// __voxantraDeliver join the same promise chain as pulled ones, so two batches are never settled
// at the same time.
std::string_view bridge_script() {
  static constexpr std::string_view kScript = R"JS((() => {
  "use strict";
  if (window.__voxantra) return;
  const channel = window.webkit.messageHandlers.voxantra;
  const pending = new Map();
  const listeners = new Map();
  let nextId = 1;
  // This load's own name, sent with every call and written back into its answer: a page loaded again numbers its
  // calls from 1 again, and an answer to a call of an earlier load (still running when the page was loaded again)
  // must not settle this load's call of the same number.
  const pageLoad = Array.from(crypto.getRandomValues(new Uint32Array(4)), (n) => n.toString(16)).join("");

  // Text cut inside a character (a lone surrogate, as slice makes of an emoji) is not Unicode: it is sent with
  // U+FFFD in the cut's place.
  const wellFormed = (s) =>
    typeof s.toWellFormed === "function"
      ? s.toWellFormed()
      : s.replace(/[\ud800-\udbff](?![\udc00-\udfff])|(?<![\ud800-\udbff])[\udc00-\udfff]/g, "\ufffd");
  const textOf = (value) => JSON.stringify(value, (key, v) => (typeof v === "string" ? wellFormed(v) : v));

  // The id leads the message and the arguments travel as a text of their own, so arguments the host cannot read
  // (nested too deep) still leave it a call it can answer. A call is also a request for the next batch (`ask`,
  // below): its answer usually comes back as the answer of that very request.
  const call = (kind, name, args) =>
    new Promise((resolve, reject) => {
      const id = nextId++;
      pending.set(id, { resolve, reject });
      try {
        const message = { id, load: pageLoad };
        message[kind] = wellFormed(String(name));
        message.args = textOf(args === undefined ? {} : args);
        ask(JSON.stringify(message));
      } catch (e) {
        pending.delete(id);
        reject(String(e));
      }
    });

  const invoke = (cmd, args) => call("cmd", cmd, args);
  const host = (op, args) => call("op", op, args);

  const unlisten = (event, callback) => {
    const set = listeners.get(event);
    if (!set) return;
    set.delete(callback);
    if (set.size === 0) listeners.delete(event);
  };
  const listen = (event, callback) => {
    let set = listeners.get(event);
    if (!set) listeners.set(event, (set = new Set()));
    set.add(callback);
    return () => unlisten(event, callback);
  };

  // A large batch is handled in slices of about this many milliseconds; between slices the page's own tasks run
  // (timers, input, drawing), so a burst of events never starves them.
  const SLICE_MS = 20;
  const yieldToPage = () => new Promise((resolve) => setTimeout(resolve, 0));

  // Answers and events arrive as data, in the order the host queued them. After each answer the page's own
  // continuation of that promise runs before the next message, so an event sent after an answer is seen after it.
  const settle = async (batch) => {
    let sliceStart = performance.now();
    for (const m of JSON.parse(batch)) {
      if (performance.now() - sliceStart >= SLICE_MS) {
        await yieldToPage();
        sliceStart = performance.now();
      }
      if (m.kind === "reply") {
        if (m.load !== pageLoad) continue;
        const p = pending.get(m.id);
        if (!p) continue;
        pending.delete(m.id);
        if (m.ok) p.resolve(m.value);
        else p.reject(m.error);
        await null;
        await null;
      } else if (m.kind === "event") {
        const set = listeners.get(m.event);
        if (!set) continue;
        for (const callback of [...set]) {
          try {
            callback({ event: m.event, payload: m.payload });
          } catch (e) {
            console.error(e);
          }
        }
      }
    }
  };
  let delivered = Promise.resolve();
  const deliver = (batch) => {
    // A batch that fails to settle must not stop the ones after it.
    delivered = delivered.then(() => settle(batch)).catch((e) => console.error(e));
  };

  // Requests for the next batch: every call is one, and while no call waits one plain request ("") stays out, so
  // events reach the page too. The host answers the oldest request out as soon as anything is queued (or with
  // nothing, when it holds too many). A request let go without an answer (the host closing) is followed by a new
  // plain one a second later.
  const pullChannel = window.webkit.messageHandlers.voxantraPull;
  let out = 0;
  let retry = null;
  const keepOneOut = () => {
    if (out === 0) ask("");
  };
  function ask(text) {
    out++;
    pullChannel.postMessage(text).then(
      (batch) => {
        out--;
        if (typeof batch !== "string") {
          retryLater();
          return;
        }
        if (batch !== "") deliver(batch);
        keepOneOut();
      },
      () => {
        out--;
        retryLater();
      },
    );
  }
  const retryLater = () => {
    if (retry !== null) return;
    retry = setTimeout(() => {
      retry = null;
      keepOneOut();
    }, 1000);
  };

  // A close request goes to these handlers while any is registered; unless one prevents it, the window then goes.
  let closeHandlers = 0;
  const onCloseRequested = (handler) => {
    const off = listen("close-requested", async () => {
      let prevented = false;
      const event = { preventDefault: () => { prevented = true; }, isPreventDefault: () => prevented };
      try {
        await handler(event);
      } catch (e) {
        console.error(e);
      }
      // Either answer: the host closes the window by itself when none comes (a page stuck in a loop).
      channel.postMessage(JSON.stringify({ closeConfirmed: !prevented }));
    });
    if (closeHandlers++ === 0) channel.postMessage(JSON.stringify({ closeWatch: true }));
    let registered = true;
    return () => {
      if (!registered) return;
      registered = false;
      off();
      if (--closeHandlers === 0) channel.postMessage(JSON.stringify({ closeWatch: false }));
    };
  };

  Object.defineProperty(window, "__voxantraDeliver", { value: deliver });
  Object.defineProperty(window, "__voxantra", {
    value: Object.freeze({
      invoke,
      listen,
      unlisten,
      host,
      window: Object.freeze({
        close: () => host("window.close"),
        minimize: () => host("window.minimize"),
        setFullscreen: (fullscreen) => host("window.set_fullscreen", { fullscreen: !!fullscreen }),
        isFullscreen: () => host("window.is_fullscreen"),
        isMaximized: () => host("window.is_maximized"),
        toggleMaximize: () => host("window.toggle_maximize"),
        show: () => host("window.show"),
        destroy: () => host("window.destroy"),
        onCloseRequested,
      }),
      dialog: Object.freeze({
        message: (message, options) => host("dialog.message", { message: String(message), ...(options || {}) }),
        open: (options) => host("dialog.open", options || {}),
        save: (options) => host("dialog.save", options || {}),
      }),
      shell: Object.freeze({ open: (path) => host("shell.open", { path: String(path) }) }),
    }),
  });
  keepOneOut();

  // The page's title bar carries data-drag-region; its controls stay clickable. A press there moves the window
  // once the pointer moves on, a double click maximises or restores it.
  document.addEventListener("mousedown", (e) => {
    if (e.button !== 0 || !(e.target instanceof Element)) return;
    if (!e.target.closest("[data-drag-region]")) return;
    if (e.target.closest("button, input, select, textarea, a, [data-no-drag]")) return;
    e.preventDefault();
    if (e.detail === 1) channel.postMessage(JSON.stringify({ drag: true }));
    else if (e.detail === 2) host("window.toggle_maximize").catch(() => {});
  });

  document.addEventListener(
    "click",
    (e) => {
      const a = e.target instanceof Element ? e.target.closest("a") : null;
      if (!a || a.target !== "_blank") return;
      const href = a.getAttribute("href") || "";
      if (!/^(https?:\/\/|mailto:|tel:)/.test(href)) return;
      e.preventDefault();
      host("shell.open", { path: a.href }).catch(() => {});
    },
    true,
  );
})();
)JS";
  // The view refers to a literal with static storage, so it stays valid for the life of the
  // process and callers need not copy it. When changing the script's close handling, keep its
  // count exact: the first handler posts closeWatch true, a second posts nothing, and false goes
  // out when the count is back at 0. The registered flag makes a repeated removal do nothing; a
  // second decrement would end the watch while another handler is still registered.
  return kScript;
}

}  // namespace voxantra
