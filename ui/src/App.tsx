// The page: title bar, the session controls, the transcript and the live text bar, over the app's controllers.
import { useCallback, useEffect, useState } from "react";
import { connectBridge, type Bridge } from "./bridge";
import { AppModel, type AppModelDeps } from "./app/AppModel";
import { HeaderRow, StatusRow } from "./app/HeaderRow";
import { LiveTextBar } from "./app/LiveTextBar";
import { QuickTemplatesDialog, StillConnectingNotice } from "./app/Notices";
import { StartSection } from "./app/StartSection";
import { TranscriptArea } from "./app/TranscriptArea";
import { useStore } from "./app/useStore";
import { LevelBars } from "./kit/LevelBars";
import { TitleBar } from "./kit/TitleBar";
import { isActive } from "./session/SessionController";
import { micLabel } from "./settings/uiConfig";

function MicOrLevel({ model }: { model: AppModel }) {
  const { shown } = useStore(model.session);
  const { mics, selectedMic } = useStore(model.settings);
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

export interface AppProps {
  bridge?: Bridge;
  deps?: Omit<AppModelDeps, "bridge">;
}

export function App({ bridge, deps }: AppProps = {}) {
  const [model] = useState(() => new AppModel({ bridge: bridge ?? connectBridge(), ...deps }));
  const session = useStore(model.session);
  const settings = useStore(model.settings);
  const [templatesOpen, setTemplatesOpen] = useState(false);
  const attach = useCallback((el: HTMLDivElement | null) => model.attachTranscript(el), [model]);

  useEffect(() => {
    model.mount();
    return () => model.unmount();
  }, [model]);

  const gateOpen = !session.keyLookedUp || session.apiKey !== "";
  return (
    <>
      {settings.textMode ? (
        <button type="button" className="fullscreen-exit-btn" title="Exit fullscreen (Esc)" onClick={() => model.settings.exitFullMode()}>
          ×
        </button>
      ) : null}
      <main className="app">
        <TitleBar
          onClose={() => void model.session.restart()}
          volume={session.volume}
          onVolumeChange={(v) => model.session.setVolumeFromSlider(v)}
          windowControls={model.window}
        />
        {/* Hidden rather than removed while there is no key: the transcript view keeps its container. */}
        <div className="app-main" style={{ display: gateOpen ? "contents" : "none" }}>
          <div className="app-body">
            <HeaderRow model={model} />
            <StatusRow model={model} />
            <MicOrLevel model={model} />
            <StartSection model={model} />
          </div>
          <TranscriptArea model={model} containerRef={attach} />
          <LiveTextBar model={model} onTemplates={() => setTemplatesOpen(true)} />
        </div>
        {gateOpen ? null : (
          <div className="app-body gate-body">
            <button type="button" className="api-btn" onClick={() => model.session.openOptions()}>
              Options
            </button>
          </div>
        )}
      </main>
      {templatesOpen ? <QuickTemplatesDialog model={model} onClose={() => setTemplatesOpen(false)} /> : null}
      <StillConnectingNotice model={model} />
    </>
  );
}
