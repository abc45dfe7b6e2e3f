// The page: title bar, the session controls, the transcript and the live text bar, over the app's controllers.
import { useCallback, useEffect, useState } from "react";
import { connectBridge, type Bridge } from "../bridge";
import { AppModel, type AppModelDeps } from "./AppModel";
import { HeaderRow, StatusRow } from "./HeaderRow";
import { LiveTextBar } from "./LiveTextBar";
import { QuickTemplatesDialog, StillConnectingNotice } from "./Notices";
import { StartSection } from "./StartSection";
import { TranscriptArea, type OpenFlag } from "./TranscriptArea";
import { useStore } from "../lib/useStore";
import { LevelBars } from "../kit/LevelBars";
import { TitleBar } from "../kit/TitleBar";
import { Footer } from "./Footer";
import { OptionsDialog } from "../dialogs/OptionsDialog";
import { EqualizerDialog } from "../eq/EqualizerDialog";
import { UpdateDialog } from "../dialogs/UpdateDialog";
import { VoiceToneDialog } from "../dialogs/VoiceToneDialog";
import { LanguageDropdown } from "../lists/LanguageDropdown";
import { VoiceSelect } from "../lists/VoiceSelect";
import { TutorPanel } from "../tutor/TutorPanel";
import { isActive } from "../session/SessionController";
import { micLabel } from "../settings/uiConfig";

function MicOrLevel({ model }: { model: AppModel }) {
  const { shown } = useStore(model.session);
  const { selectedMic } = useStore(model.settings);
  const { mics } = useStore(model.devices);
  if (isActive(shown)) return <LevelBars level={{ source: model.levels, channel: "input" }} active />;
  return (
    <div className="mic-selector">
      <select
        className="lang-select"
        aria-label="Microphone"
        value={selectedMic}
        onChange={(e) => model.settings.setMic(e.target.value)}
      >
        {mics.some((m) => m.id === selectedMic) ? null : <option value={selectedMic}>{selectedMic}</option>}
        {mics.map((m) => (
          <option key={m.id} value={m.id}>
            {micLabel(m.name)}
          </option>
        ))}
      </select>
    </div>
  );
}

function LanguageRow({ model, menu }: { model: AppModel; menu: OpenFlag }) {
  const { language, voice } = useStore(model.settings);
  return (
    <div className="language-row" style={{ display: "flex", gap: 6, margin: "0 6px" }}>
      <LanguageDropdown
        value={language}
        onChange={(code) => model.settings.setLanguage(code)}
        open={menu.open}
        onOpenChange={menu.setOpen}
      />
      <VoiceSelect value={voice} onChange={(id) => model.settings.setVoice(id)} />
    </div>
  );
}

export interface AppProps {
  bridge?: Bridge;
  deps?: Omit<AppModelDeps, "bridge">;
}

export function App({ bridge, deps }: AppProps = {}) {
  const [model] = useState(() => new AppModel({ bridge: bridge ?? connectBridge(), ...deps }));
  const session = useStore(model.session);
  const { volume } = useStore(model.volume);
  const settings = useStore(model.settings);
  const { textMode } = useStore(model.textMode);
  const { update } = useStore(model.updates);
  // The layout's own open flags: three dialogs, the font panel, the language menu and the theme menu.
  const [toneOpen, setToneOpen] = useState(false);
  const [eqOpen, setEqOpen] = useState(false);
  const [templatesOpen, setTemplatesOpen] = useState(false);
  const [fontOpen, setFontOpen] = useState(false);
  const [langOpen, setLangOpen] = useState(false);
  const [themeOpen, setThemeOpen] = useState(false);
  const attach = useCallback((el: HTMLDivElement | null) => model.attachTranscript(el), [model]);

  useEffect(() => {
    model.mount();
    return () => model.unmount();
  }, [model]);

  const gateOpen = !session.keyLookedUp || session.apiKey !== "";
  return (
    <>
      {textMode ? (
        <button
          type="button"
          className="fullscreen-exit-btn"
          title="Exit fullscreen (Esc)"
          onClick={() => model.textMode.exitFullMode()}
        >
          ×
        </button>
      ) : null}
      <main className="app">
        <TitleBar
          onClose={() => void model.session.restart()}
          volume={volume}
          onVolumeChange={(v) => model.volume.setVolumeFromSlider(v)}
          windowControls={model.window}
        />
        {/* Hidden rather than removed while there is no key: the transcript view keeps its container. */}
        <div className="app-main" style={{ display: gateOpen ? "contents" : "none" }}>
          <div className="app-body">
            <HeaderRow model={model} onTone={() => setToneOpen(true)} />
            <StatusRow model={model} />
            <MicOrLevel model={model} />
            <LanguageRow model={model} menu={{ open: langOpen, setOpen: setLangOpen }} />
            {settings.appMode === "agent" ? <TutorPanel model={model} /> : null}
            <StartSection model={model} />
          </div>
          <TranscriptArea
            model={model}
            containerRef={attach}
            font={{ open: fontOpen, setOpen: setFontOpen }}
            themeMenu={{ open: themeOpen, setOpen: setThemeOpen }}
          />
          <LiveTextBar model={model} onTemplates={() => setTemplatesOpen(true)} />
          <Footer model={model} />
        </div>
        {gateOpen ? null : (
          <div className="app-body gate-body">
            <p className="gate-title">An API key is needed to start a lesson.</p>
            <p className="gate-hint">Open Options to sign in with your browser or to enter your key.</p>
            <button type="button" className="api-btn" onClick={() => model.session.openOptions()}>
              Options
            </button>
          </div>
        )}
      </main>
      {session.optionsOpen ? <OptionsDialog model={model} onOpenEqualizer={() => setEqOpen(true)} /> : null}
      {toneOpen ? (
        <VoiceToneDialog
          tone={settings.tone}
          setTone={(v) => model.settings.setTone(v)}
          formant={settings.formant}
          setFormant={(v) => model.settings.setFormant(v)}
          tonality={settings.tonality}
          setTonality={(v) => model.settings.setTonality(v)}
          apply={(control, v) => model.settings.applyTone(control, v)}
          onClose={() => setToneOpen(false)}
        />
      ) : null}
      {templatesOpen ? <QuickTemplatesDialog model={model} onClose={() => setTemplatesOpen(false)} /> : null}
      {eqOpen ? <EqualizerDialog eq={model.eq} onClose={() => setEqOpen(false)} /> : null}
      <StillConnectingNotice model={model} />
      {update ? (
        <UpdateDialog bridge={model.bridge} info={update} onClose={() => model.updates.dismissUpdate()} />
      ) : null}
    </>
  );
}
