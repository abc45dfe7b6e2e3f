import { useRef } from "react";
import type { Bridge } from "../bridge";
import type { SessionController } from "../session/SessionController";
import type { SettingsController } from "../settings/SettingsController";
import { useStore } from "../lib/useStore";
import { SITE_URL } from "../settings/serviceSettings";
import { AUTO_STOP_OPTIONS } from "../settings/uiConfig";
import { DialogPanel } from "./DialogPanel";
import type { OptionsController } from "./OptionsController";

const AUTO_STOP_LABELS: Record<number, string> = {
  0: "never",
  1: "1 min",
  5: "5 min",
  10: "10 min",
  15: "15 min",
  30: "30 min",
  60: "1 hour",
  120: "2 hours",
};

export const API_KEY_PAGE = `${SITE_URL.replace(/\/+$/, "")}/dashboard/api-keys/`;

// What the dialog reads and drives.
export interface OptionsModel {
  session: SessionController;
  settings: SettingsController;
  options: OptionsController;
  shell: Bridge["shell"];
}

// Options: browser sign-in, the API key, auto-stop and the way to the equalizer.
export function OptionsDialog({ model, onOpenEqualizer }: { model: OptionsModel; onOpenEqualizer?: () => void }) {
  const { apiKey } = useStore(model.session);
  const { autoStopMinutes } = useStore(model.settings);
  const o = useStore(model.options);
  const keyField = useRef<HTMLInputElement>(null);

  return (
    <DialogPanel
      label="Options"
      className="options-dialog"
      style={{ maxWidth: 520, padding: 0, overflow: "hidden" }}
      onOverlay={() => void model.options.save()}
      onEscape={() => model.options.close()}
      initialFocus={keyField}
    >
      <div className="options-head">
        <div className="modal-title">Options</div>
        <div className="options-sub">API key &amp; auto-stop</div>
      </div>
      <div className="options-body">
        <div className="options-signin">
          {o.signInDone ? (
            <div className="signin-banner">
              <span>✅</span> Signed in successfully!
            </div>
          ) : o.signInBusy ? (
            <div className="signin-wait">
              <span className="signin-spinner" />
              <div>A browser window has opened...</div>
              <div className="signin-hint">Sign in or create an account to continue</div>
            </div>
          ) : (
            <button type="button" className="signin-btn" onClick={() => void model.options.signIn()}>
              {apiKey ? "✅ Signed in" : "Sign in with browser"}
            </button>
          )}
          {!o.signInBusy && !o.signInDone && o.signInError ? <div className="signin-error">{o.signInError}</div> : null}
        </div>

        <label className="options-label" htmlFor="options-api-key">
          API key
        </label>
        <div className="options-key-row">
          <input
            id="options-api-key"
            ref={keyField}
            className="options-key-input"
            type={o.keyShown ? "text" : "password"}
            placeholder="Enter your API key"
            autoComplete="off"
            spellCheck={false}
            value={apiKey}
            onChange={(e) => model.session.setApiKey(e.target.value)}
            onKeyDown={(e) => {
              if (e.key === "Enter") {
                e.preventDefault();
                void model.options.save();
              }
            }}
          />
          <button
            type="button"
            className="options-key-toggle"
            title={o.keyShown ? "Hide API key" : "Show API key"}
            onClick={() => model.options.toggleKeyShown()}
          >
            {o.keyShown ? "🙈" : "👁"}
          </button>
        </div>
        {o.storeError ? (
          <div className="options-store-error" role="alert">
            {o.storeError}
          </div>
        ) : null}
        <div className="options-link-row">
          Get your API key at{" "}
          <button
            type="button"
            className="link-btn"
            onClick={() => void model.shell.open(API_KEY_PAGE).catch(() => {})}
          >
            {API_KEY_PAGE.replace(/^https?:\/\//, "")}
          </button>
        </div>

        <label className="options-label" htmlFor="options-auto-stop">
          Auto stop after
        </label>
        <select
          id="options-auto-stop"
          className="lang-select"
          value={autoStopMinutes}
          onChange={(e) => model.settings.setAutoStopMinutes(Number(e.target.value))}
        >
          {AUTO_STOP_OPTIONS.map((m) => (
            <option key={m} value={m}>
              {AUTO_STOP_LABELS[m]}
            </option>
          ))}
        </select>

        {onOpenEqualizer ? (
          <div className="options-eq-row">
            <button
              type="button"
              className="footer-btn"
              onClick={() => {
                model.options.close();
                onOpenEqualizer();
              }}
            >
              Open Equalizer
            </button>
            <span className="options-eq-hint">Tune output: bass, treble, vocal boost &amp; advanced effects</span>
          </div>
        ) : null}
      </div>
      <div className="options-footer">
        <button type="button" className="footer-btn" onClick={() => model.options.close()}>
          Close
        </button>
        <button type="button" className="footer-btn primary" onClick={() => void model.options.save()}>
          Save
        </button>
      </div>
    </DialogPanel>
  );
}
