import { useEffect, useRef, useState, type CSSProperties, type KeyboardEvent, type PointerEvent } from "react";
import { useStore } from "../lib/useStore";
import { useDialogKeys } from "../dialogs/useDialogKeys";
import type { EqController } from "./EqController";
import { EFFECT_CARDS, EQ_BAND_LABELS, FIELD_BY_KEY, GAIN_LIMIT, PRESET_BUTTONS } from "./eqTables";
import { StrokeIcon } from "../kit/StrokeIcon";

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

const gainColours = (g: number) =>
  g > 0
    ? ["#3b82f6", "rgba(59,130,246,0.3)"]
    : g < 0
      ? ["#ef4444", "rgba(239,68,68,0.3)"]
      : ["#94a3b8", "rgba(148,163,184,0.1)"];

function Band({ eq, index, gain }: { eq: EqController; index: number; gain: number }) {
  const [dragged, setDragged] = useState(false);
  const [hovered, setHovered] = useState(false);
  const bar = useRef<HTMLDivElement>(null);
  const valueAt = (e: PointerEvent) => {
    const r = bar.current!.getBoundingClientRect();
    return gainAt(e.clientY, r.top, r.height || BAR_HEIGHT);
  };
  const [colour, light] = gainColours(gain);
  const fill = ((gain + GAIN_LIMIT) / (2 * GAIN_LIMIT)) * 100;
  const moving: CSSProperties = dragged ? {} : { transition: "all 0.3s ease" };
  const onKey = (e: KeyboardEvent) => {
    const next = gainForKey(e.key, e.shiftKey, gain);
    if (next === null) return;
    e.preventDefault();
    eq.bandChange(index, next);
  };
  return (
    <div style={{ flex: 1, display: "flex", flexDirection: "column", alignItems: "center", gap: 4 }}>
      <div
        ref={bar}
        className="eq-band"
        role="slider"
        tabIndex={0}
        aria-label={`${EQ_BAND_LABELS[index]} Hz`}
        aria-valuemin={-GAIN_LIMIT}
        aria-valuemax={GAIN_LIMIT}
        aria-valuenow={gain}
        style={{
          position: "relative",
          width: "100%",
          maxWidth: 26,
          height: BAR_HEIGHT,
          background: "#e2e8f0",
          borderRadius: 6,
          boxShadow: "inset 0 1px 3px rgba(0,0,0,0.1)",
          border: dragged ? "2px solid #3b82f6" : hovered ? "1px solid #94a3b8" : "1px solid #cbd5e1",
          cursor: "pointer",
          touchAction: "none",
        }}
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
        <div
          style={{
            position: "absolute",
            left: 0,
            right: 0,
            bottom: 0,
            height: `${fill}%`,
            borderRadius: 6,
            background: gain === 0 ? "#e2e8f0" : `linear-gradient(180deg, ${colour}, ${light})`,
            ...moving,
          }}
        />
        <div
          style={{
            position: "absolute",
            left: "50%",
            bottom: `${fill}%`,
            width: 22,
            height: 22,
            borderRadius: "50%",
            background: colour,
            transform: "translate(-50%, 50%)",
            ...moving,
          }}
        />
      </div>
      <span className="eq-band-gain" style={{ fontSize: 10, color: colour }}>
        {gain > 0 ? "+" : ""}
        {gain.toFixed(1)}
      </span>
      <span style={{ fontSize: 10, color: "#94a3b8" }}>{EQ_BAND_LABELS[index]}</span>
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
  const w = big ? 60 : 36;
  const h = big ? 28 : 22;
  const knob = big ? 24 : 18;
  return (
    <button
      type="button"
      role="switch"
      aria-checked={on}
      aria-label={label}
      onClick={() => onChange(!on)}
      style={{
        position: "relative",
        width: w,
        height: h,
        borderRadius: h / 2,
        border: "none",
        background: on ? "#34C759" : "#cbd5e1",
        cursor: "pointer",
        fontSize: 10,
        fontWeight: 600,
        color: on ? "#fff" : "#94a3b8",
        flex: "none",
      }}
    >
      {big ? (
        <span style={{ position: "absolute", [on ? "left" : "right"]: 8, top: "50%", transform: "translateY(-50%)" }}>
          {on ? "ON" : "OFF"}
        </span>
      ) : null}
      <span
        style={{
          position: "absolute",
          top: (h - knob) / 2,
          left: on ? w - knob - 2 : 2,
          width: knob,
          height: knob,
          borderRadius: "50%",
          background: "#fff",
          transition: `left ${big ? 0.25 : 0.3}s ease`,
        }}
      />
    </button>
  );
}

const tabButton = (active: boolean): CSSProperties => ({
  fontSize: 12,
  fontWeight: 600,
  padding: "7px 16px",
  border: "1px solid #e2e8f0",
  background: active ? "#3b82f6" : "#f8fafc",
  color: active ? "#fff" : "#64748b",
  cursor: "pointer",
});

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
    <div
      className="eq-overlay"
      onClick={onClose}
      style={{
        position: "fixed",
        inset: 0,
        background: "rgba(0,0,0,0.4)",
        display: "flex",
        alignItems: "center",
        justifyContent: "center",
        zIndex: 1000,
      }}
    >
      <div
        ref={panel}
        className="eq-dialog"
        role="dialog"
        aria-modal="true"
        aria-label="Equalizer"
        onClick={(e) => e.stopPropagation()}
        style={{
          background: "#fff",
          borderRadius: 12,
          width: "90%",
          maxWidth: 620,
          maxHeight: "88%",
          display: "flex",
          flexDirection: "column",
          overflow: "hidden",
          boxShadow: "0 20px 60px rgba(0,0,0,0.3)",
          color: "#1e293b",
        }}
      >
        <div style={{ display: "flex", justifyContent: "space-between", padding: "20px 24px 14px" }}>
          <div>
            <div style={{ fontSize: 18, fontWeight: 700, color: "#3b82f6" }}>Equalizer</div>
            <div style={{ fontSize: 12, color: "#94a3b8" }}>10-Band Parametric EQ</div>
          </div>
          <button
            type="button"
            aria-label="Close"
            onClick={onClose}
            style={{
              width: 32,
              height: 32,
              borderRadius: "50%",
              background: "#f1f5f9",
              border: "1px solid #e2e8f0",
              cursor: "pointer",
            }}
          >
            <StrokeIcon stroke="#64748b" rounded={false} d="M18 6L6 18M6 6l12 12" />
          </button>
        </div>
        <div
          style={{ display: "flex", justifyContent: "space-between", alignItems: "center", padding: "2px 24px 14px" }}
        >
          <Switch big on={s.enabled} label="Equalizer" onChange={(on) => eq.setEnabled(on)} />
          <div style={{ display: "flex" }}>
            <button
              type="button"
              style={{ ...tabButton(s.tab === "equalizer"), borderRadius: "8px 0 0 8px" }}
              onClick={() => eq.setTab("equalizer")}
            >
              Equalizer
            </button>
            <button
              type="button"
              style={{ ...tabButton(s.tab === "effects"), borderRadius: "0 8px 8px 0" }}
              onClick={() => eq.setTab("effects")}
            >
              Audio Effects
            </button>
          </div>
        </div>
        <div style={{ overflowY: "auto", padding: "6px 24px 20px" }}>
          {s.tab === "equalizer" ? (
            <>
              <div
                className="eq-presets"
                style={{ display: "flex", border: "1px solid #e2e8f0", borderRadius: 8, overflow: "hidden" }}
              >
                {s.presetOrder
                  .filter((n) => n in PRESET_BUTTONS)
                  .map((n) => (
                    <button
                      key={n}
                      type="button"
                      aria-pressed={n === s.selected}
                      onClick={() => eq.choosePreset(n)}
                      style={{
                        flex: 1,
                        padding: "7px 0",
                        border: "none",
                        borderRight: "1px solid #e2e8f0",
                        background: n === s.selected ? "#3b82f6" : "#f8fafc",
                        color: n === s.selected ? "#fff" : "#64748b",
                        fontSize: 12,
                        fontWeight: 600,
                        cursor: "pointer",
                      }}
                    >
                      {PRESET_BUTTONS[n]}
                    </button>
                  ))}
              </div>
              <div style={{ display: "flex", gap: 6, padding: "16px 14px 18px" }}>
                <div
                  style={{
                    display: "flex",
                    flexDirection: "column",
                    justifyContent: "space-between",
                    height: BAR_HEIGHT,
                    fontSize: 10,
                    color: "#94a3b8",
                  }}
                >
                  {["+12", "+6", "0", "-6", "-12"].map((t) => (
                    <span key={t} style={t === "0" ? { color: "#64748b" } : undefined}>
                      {t}
                    </span>
                  ))}
                </div>
                <div style={{ display: "flex", gap: 5, flex: 1 }}>
                  {gains.map((g, i) => (
                    <Band key={i} eq={eq} index={i} gain={g} />
                  ))}
                </div>
              </div>
            </>
          ) : (
            <div style={{ display: "flex", flexDirection: "column", gap: 8 }}>
              {EFFECT_CARDS.map((card) => {
                const [switchKey, ...controls] = card.fields;
                const on = s.effects[switchKey] === true;
                return (
                  <div
                    key={card.name}
                    className="eq-effect"
                    style={{ background: "#fff", border: "1px solid #e2e8f0", borderRadius: 8 }}
                  >
                    <div
                      style={{
                        display: "flex",
                        justifyContent: "space-between",
                        alignItems: "center",
                        padding: "12px 14px 10px",
                      }}
                    >
                      <div>
                        <div style={{ fontSize: 13, fontWeight: 600, color: "#1e293b" }}>{card.name}</div>
                        <div style={{ fontSize: 11, color: "#94a3b8" }}>{card.description}</div>
                      </div>
                      <Switch on={on} label={card.name} onChange={(v) => eq.effectChange(switchKey, v)} />
                    </div>
                    {on ? (
                      <div style={{ padding: "6px 14px 12px", borderTop: "1px solid #e2e8f0" }}>
                        {controls.map((key) => {
                          const f = FIELD_BY_KEY.get(key)!;
                          const v = s.effects[key] as number;
                          return (
                            <div key={key} style={{ display: "flex", alignItems: "center", gap: 8 }}>
                              <span style={{ fontSize: 11, color: "#64748b", minWidth: 60 }}>{f.label}</span>
                              <input
                                type="range"
                                aria-label={`${card.name} ${f.label}`}
                                min={f.min}
                                max={f.max}
                                step={f.step}
                                value={v}
                                style={{ flex: 1, height: 4, accentColor: "#3b82f6" }}
                                onChange={(e) => eq.effectChange(key, Number(e.target.value))}
                              />
                              <span
                                style={{
                                  fontSize: 11,
                                  fontWeight: 500,
                                  color: "#475569",
                                  minWidth: 44,
                                  textAlign: "right",
                                }}
                              >
                                {f.shown!(v)}
                              </span>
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
        <div
          style={{
            display: "flex",
            justifyContent: "space-between",
            padding: "10px 24px",
            borderTop: "1px solid #e2e8f0",
          }}
        >
          <button
            type="button"
            onClick={() => eq.reset()}
            style={{
              background: "#f1f5f9",
              color: "#475569",
              border: "none",
              borderRadius: 8,
              padding: "7px 14px",
              cursor: "pointer",
            }}
          >
            ↺ Reset
          </button>
          <button
            type="button"
            onClick={() => {
              void eq.saveAll();
              onClose();
            }}
            style={{
              background: "#3b82f6",
              color: "#fff",
              border: "none",
              borderRadius: 8,
              padding: "7px 14px",
              boxShadow: "0 0 12px rgba(59,130,246,0.4)",
              cursor: "pointer",
            }}
          >
            💾 Save
          </button>
        </div>
      </div>
    </div>
  );
}
