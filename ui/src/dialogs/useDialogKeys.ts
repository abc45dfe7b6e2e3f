import { useEffect, useRef, type RefObject } from "react";

const FOCUSABLE =
  'button:not([disabled]), input:not([disabled]), select:not([disabled]), textarea:not([disabled]), a[href], [tabindex]:not([tabindex="-1"])';

// Keyboard behaviour shared by the dialogs: focus moves in on open (to `initial`, else the first control), Tab
// cycles inside, Escape runs `onEscape` (when given), and on close the focus returns to where it was.
export function useDialogKeys(
  panel: RefObject<HTMLElement>,
  onEscape: (() => void) | null,
  initial?: RefObject<HTMLElement>,
): void {
  const escape = useRef(onEscape);
  escape.current = onEscape;
  useEffect(() => {
    const el = panel.current;
    if (!el) return;
    const opener = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    const first = initial?.current ?? el.querySelector<HTMLElement>(FOCUSABLE) ?? el;
    if (!el.hasAttribute("tabindex")) el.tabIndex = -1;
    first.focus();
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape") {
        e.preventDefault();
        e.stopPropagation();
        escape.current?.();
        return;
      }
      // WebKitGTK can name Shift+Tab "Unidentified" (the key then sends ISO_Left_Tab); its code is still "Tab".
      if (e.key !== "Tab" && e.code !== "Tab") return;
      const items = [...el.querySelectorAll<HTMLElement>(FOCUSABLE)];
      if (items.length === 0) {
        e.preventDefault();
        return;
      }
      const i = items.indexOf(document.activeElement as HTMLElement);
      const next = e.shiftKey ? (i <= 0 ? items.length - 1 : i - 1) : i === items.length - 1 ? 0 : i + 1;
      e.preventDefault();
      items[next].focus();
    };
    el.addEventListener("keydown", onKey);
    return () => {
      el.removeEventListener("keydown", onKey);
      if (opener && opener.isConnected) opener.focus();
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);
}
