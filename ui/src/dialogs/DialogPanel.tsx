import { useRef, type CSSProperties, type ReactNode, type RefObject } from "react";
import { useDialogKeys } from "./useDialogKeys";

export interface DialogPanelProps {
  label: string;
  className: string;
  style?: CSSProperties;
  overlayClassName?: string;
  overlayStyle?: CSSProperties;
  /** A click on the dimmed area around the panel. */
  onOverlay: () => void;
  /** Escape; none ignores it. */
  onEscape: (() => void) | null;
  initialFocus?: RefObject<HTMLElement>;
  children: ReactNode;
}

// A dialog on the theme's overlay: clicks inside stay inside, the keyboard stays in it while it is open.
export function DialogPanel(p: DialogPanelProps) {
  const panel = useRef<HTMLDivElement>(null);
  useDialogKeys(panel, p.onEscape, p.initialFocus);
  return (
    <div
      className={`modal-overlay${p.overlayClassName ? ` ${p.overlayClassName}` : ""}`}
      style={p.overlayStyle}
      onClick={p.onOverlay}
    >
      <div
        ref={panel}
        className={`modal ${p.className}`}
        role="dialog"
        aria-modal="true"
        aria-label={p.label}
        style={p.style}
        onClick={(e) => e.stopPropagation()}
      >
        {p.children}
      </div>
    </div>
  );
}
