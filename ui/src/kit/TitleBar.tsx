// The frameless window's own title bar: all of it moves the window (the host's drag region) but the volume and the
// buttons; it holds the icon and name, the volume slider, minimise and close.
import { Icon, StrokeIcon } from "./StrokeIcon";

export interface WindowControls {
  minimize(): Promise<unknown>;
  close(): Promise<unknown>;
}

export interface TitleBarProps {
  onClose?: () => void;
  volume?: number;
  onVolumeChange?: (volume: number) => void;
  windowControls: WindowControls;
}

export function TitleBar({ onClose, volume = 1, onVolumeChange, windowControls }: TitleBarProps) {
  const close = () => {
    if (onClose) onClose();
    else windowControls.close().catch(() => {});
  };
  return (
    <div className="titlebar" data-drag-region="">
      <div className="titlebar-title" data-drag-region="">
        <span className="titlebar-icon">
          <img src="/icons/icon2.png" alt="" />
        </span>
        Voxantra
      </div>
      <div className="titlebar-volume" data-no-drag="">
        <Icon className="volume-icon" rounded>
          <polygon points="11 5 6 9 2 9 2 15 6 15 11 19 11 5" />
          {volume > 0.5 ? <path d="M19.07 4.93a10 10 0 0 1 0 14.14" /> : null}
          {volume > 0 ? <path d="M15.54 8.46a5 5 0 0 1 0 7.07" /> : null}
        </Icon>
        <input
          type="range"
          className="titlebar-volume-slider"
          min={0.05}
          max={1}
          step={0.01}
          value={volume}
          aria-label="Volume"
          onChange={(e) => onVolumeChange?.(Number(e.target.value))}
        />
      </div>
      <div className="titlebar-buttons" data-no-drag="">
        <button
          type="button"
          className="titlebar-btn minimize"
          title="Minimize"
          onClick={() => void windowControls.minimize().catch(() => {})}
        >
          <Icon box={12} stroke="none">
            <rect x="1.5" y="5.5" width="9" height="1" fill="currentColor" />
          </Icon>
        </button>
        <button type="button" className="titlebar-btn close" title="Close" onClick={close}>
          <StrokeIcon box={12} strokeWidth={1.5} d="M3 3 L9 9 M9 3 L3 9" />
        </button>
      </div>
    </div>
  );
}
