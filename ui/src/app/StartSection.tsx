import { StartButton } from "../kit/StartButton";
import { isRunning } from "../session/SessionController";
import type { AppModel } from "./AppModel";
import { useStore } from "../lib/useStore";

// The Start/Stop button, the session timer under it and the inline desync notice.
export function StartSection({ model }: { model: AppModel }) {
  const s = useStore(model.session);
  const { sessionTime } = useStore(model.clock);
  // Start waits for the first list of applications in application input.
  useStore(model.settings);
  useStore(model.devices);
  const running = isRunning(s.shown);
  return (
    <div className="start-btn-section">
      <StartButton
        running={running}
        disabled={running ? false : model.startDisabled()}
        onClick={() => void (running ? model.session.stop() : model.session.start("user"))}
        level={{ source: model.levels, channel: "output" }}
      />
      <div className="session-timer">
        <span className="timer-icon">⏱</span>
        <span className="timer-value">{sessionTime}</span>
      </div>
      {s.desyncNotice ? <div className="desync-notice">{s.desyncNotice}</div> : null}
    </div>
  );
}
