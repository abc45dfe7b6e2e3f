import { useEffect, useRef, useState, type CSSProperties, type KeyboardEvent, type PointerEvent } from "react";
import "./equalizer.css";
import { useStore } from "../lib/useStore";
import { useDialogKeys } from "../dialogs/useDialogKeys";
import type { EqController } from "./EqController";
import { EFFECT_CARDS, EQ_BAND_LABELS, FIELD_BY_KEY, GAIN_LIMIT, PRESET_BUTTONS } from "./eqTables";
import { StrokeIcon } from "../kit/StrokeIcon";

// The bars' height in equalizer.css, for a bar not laid out yet.
const BAR_HEIGHT = 140;

// The gain at a pointer position on a band's bar: top +12 dB, bottom -12 dB, in half-dB steps.
export function gainAt(y: number, top: number, height: number): number {
  const v = (1 - (y - top) / height) * 24 - 12;
  return Math.round(Math.min(GAIN_LIMIT, Math.max(-GAIN_LIMIT, v)) * 2) / 2;
}

// The gain a key sets on a focused band; null for keys the band does not take.
export function gainForKey(key: string, shift: boolean, gain: number): number | null {
  const step = shift ? 0.5 : 1;
  switch (key) {
    case "ArrowUp":
      return Math.min(GAIN_LIMIT, gain + step);
    case "ArrowDown":
      return Math.max(-GAIN_LIMIT, gain - step);
    case "Home":
      return GAIN_LIMIT;
    case "End":
      return -GAIN_LIMIT;
    case "Enter":
    case " ":
      return 0;
    default:
      return null;
  }
}

// The class that colours a band: blue when it lifts, red when it cuts, grey when flat.
const gainClass = (g: number) => (g > 0 ? " lift" : g < 0 ? " cut" : "");

function Band({ eq, index, gain }: { eq: EqController; index: number; gain: number }) {
  const [dragged, setDragged] = useState(false);
  const [hovered, setHovered] = useState(false);
  const bar = useRef<HTMLDivElement>(null);
  const valueAt = (e: PointerEvent) => {
    const r = bar.current!.getBoundingClientRect();
    return gainAt(e.clientY, r.top, r.height || BAR_HEIGHT);
  };
  const fill = ((gain + GAIN_LIMIT) / (2 * GAIN_LIMIT)) * 100;
  const onKey = (e: KeyboardEvent) => {
    const next = gainForKey(e.key, e.shiftKey, gain);
    if (next === null) return;
    e.preventDefault();
    eq.bandChange(index, next);
  };
  return (
    <div className={"eq-band-column" + gainClass(gain)}>
      <div
        ref={bar}
        className={"eq-band" + (dragged ? " dragged" : hovered ? " hovered" : "")}
        role="slider"
        tabIndex={0}
        aria-label={`${EQ_BAND_LABELS[index]} Hz`}
        aria-valuemin={-GAIN_LIMIT}
        aria-valuemax={GAIN_LIMIT}
        aria-valuenow={gain}
        style={{ "--eq-fill": `${fill}%` } as CSSProperties}
        onPointerDown={(e) => {
          e.preventDefault();
          bar.current?.setPointerCapture?.(e.pointerId);
          setDragged(true);
          eq.bandChange(index, valueAt(e));
        }}
        onPointerMove={(e) => {
          if (!dragged) return;
          const v = valueAt(e);
          if (Math.abs(v - gain) >= 0.5) eq.bandChange(index, v);
        }}
        onPointerUp={(e) => {
          try {
            bar.current?.releasePointerCapture?.(e.pointerId);
          } catch {
            // the capture had ended already
          }
          setDragged(false);
        }}
        onPointerEnter={() => setHovered(true)}
        onPointerLeave={() => setHovered(false)}
        onDoubleClick={() => eq.bandChange(index, 0)}
        onKeyDown={onKey}
      >
        <div className="eq-band-fill" />
        <div className="eq-band-knob" />
      </div>
      <span className="eq-band-gain">
        {gain > 0 ? "+" : ""}
        {gain.toFixed(1)}
      </span>
      <span className="eq-band-label">{EQ_BAND_LABELS[index]}</span>
    </div>
  );
}

function Switch({
  on,
  onChange,
  label,
  big,
}: {
  on: boolean;
  onChange: (on: boolean) => void;
  label: string;
  big?: boolean;
}) {
  return (
    <button
      type="button"
      role="switch"
      aria-checked={on}
      aria-label={label}
      onClick={() => onChange(!on)}
      className={"eq-switch" + (big ? " big" : "") + (on ? " on" : "")}
    >
      {big ? <span className="eq-switch-text">{on ? "ON" : "OFF"}</span> : null}
      <span className="eq-switch-knob" />
    </button>
  );
}

// The ten-band equalizer with presets, and the eight effects of the voice chain.
export function EqualizerDialog({ eq, onClose }: { eq: EqController; onClose: () => void }) {
  const s = useStore(eq);
  const panel = useRef<HTMLDivElement>(null);
  useDialogKeys(panel, onClose);
  useEffect(() => {
    void eq.open();
  }, [eq]);
  const gains = s.presets[s.selected];
  return (
    <div className="eq-overlay" onClick={onClose}>
      <div
        ref={panel}
        className="eq-dialog"
        role="dialog"
        aria-modal="true"
        aria-label="Equalizer"
        onClick={(e) => e.stopPropagation()}
      >
        <div className="eq-head">
          <div>
            <div className="eq-title">Equalizer</div>
            <div className="eq-subtitle">10-Band Parametric EQ</div>
          </div>
          <button type="button" className="eq-close" aria-label="Close" onClick={onClose}>
            <StrokeIcon stroke="#64748b" rounded={false} d="M18 6L6 18M6 6l12 12" />
          </button>
        </div>
        <div className="eq-toolbar">
          <Switch big on={s.enabled} label="Equalizer" onChange={(on) => eq.setEnabled(on)} />
          <div className="eq-tabs">
            <button
              type="button"
              className={"eq-tab" + (s.tab === "equalizer" ? " active" : "")}
              onClick={() => eq.setTab("equalizer")}
            >
              Equalizer
            </button>
            <button
              type="button"
              className={"eq-tab" + (s.tab === "effects" ? " active" : "")}
              onClick={() => eq.setTab("effects")}
            >
              Audio Effects
            </button>
          </div>
        </div>
        <div className="eq-body">
          {s.tab === "equalizer" ? (
            <>
              <div className="eq-presets">
                {s.presetOrder
                  .filter((n) => n in PRESET_BUTTONS)
                  .map((n) => (
                    <button
                      key={n}
                      type="button"
                      className="eq-preset"
                      aria-pressed={n === s.selected}
                      onClick={() => eq.choosePreset(n)}
                    >
                      {PRESET_BUTTONS[n]}
                    </button>
                  ))}
              </div>
              <div className="eq-graph">
                <div className="eq-scale">
                  {["+12", "+6", "0", "-6", "-12"].map((t) => (
                    <span key={t} className={t === "0" ? "zero" : undefined}>
                      {t}
                    </span>
                  ))}
                </div>
                <div className="eq-bands">
                  {gains.map((g, i) => (
                    <Band key={i} eq={eq} index={i} gain={g} />
                  ))}
                </div>
              </div>
            </>
          ) : (
            <div className="eq-effects">
              {EFFECT_CARDS.map((card) => {
                const [switchKey, ...controls] = card.fields;
                const on = s.effects[switchKey] === true;
                return (
                  <div key={card.name} className="eq-effect">
                    <div className="eq-effect-head">
                      <div>
                        <div className="eq-effect-name">{card.name}</div>
                        <div className="eq-effect-description">{card.description}</div>
                      </div>
                      <Switch on={on} label={card.name} onChange={(v) => eq.effectChange(switchKey, v)} />
                    </div>
                    {on ? (
                      <div className="eq-effect-controls">
                        {controls.map((key) => {
                          const f = FIELD_BY_KEY.get(key)!;
                          const v = s.effects[key] as number;
                          return (
                            <div key={key} className="eq-effect-row">
                              <span className="eq-effect-label">{f.label}</span>
                              <input
                                type="range"
                                aria-label={`${card.name} ${f.label}`}
                                min={f.min}
                                max={f.max}
                                step={f.step}
                                value={v}
                                onChange={(e) => eq.effectChange(key, Number(e.target.value))}
                              />
                              <span className="eq-effect-value">{f.shown!(v)}</span>
                            </div>
                          );
                        })}
                      </div>
                    ) : null}
                  </div>
                );
              })}
            </div>
          )}
        </div>
        <div className="eq-footer">
          <button type="button" className="eq-reset" onClick={() => eq.reset()}>
            ↺ Reset
          </button>
          <button
            type="button"
            className="eq-save"
            onClick={() => {
              void eq.saveAll();
              onClose();
            }}
          >
            💾 Save
          </button>
        </div>
      </div>
    </div>
  );
}
