// Small menus and panels that hang off a trigger button (the language menu, the font panel, the theme menu):
// they close on Escape and on a press outside, and give the keyboard focus back to their trigger.
import { useEffect, useLayoutEffect, useRef, type RefObject } from "react";

export function useDismiss(
  open: boolean,
  close: () => void,
  root: RefObject<HTMLElement>,
  trigger: RefObject<HTMLElement>,
): void {
  const closeRef = useRef(close);
  closeRef.current = close;
  useEffect(() => {
    if (!open) return;
    const doc = root.current?.ownerDocument ?? document;
    const dismiss = () => {
      closeRef.current();
      trigger.current?.focus();
    };
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== "Escape") return;
      e.preventDefault();
      e.stopPropagation();
      dismiss();
    };
    // A press on a control that takes the focus leaves it there; any other press gives it back to the trigger.
    const onPress = (e: Event) => {
      if (e.target instanceof Node && root.current?.contains(e.target)) return;
      closeRef.current();
      const button = trigger.current;
      doc.defaultView?.setTimeout(() => {
        if (button?.isConnected && (!doc.activeElement || doc.activeElement === doc.body)) button.focus();
      }, 0);
    };
    doc.addEventListener("keydown", onKey, true);
    doc.addEventListener("mousedown", onPress, true);
    return () => {
      doc.removeEventListener("keydown", onKey, true);
      doc.removeEventListener("mousedown", onPress, true);
    };
  }, [open, root, trigger]);
}

export type Placement = "above-right" | "below-full";

/** Where a menu of that placement goes for a trigger at `anchor` in a window of `view` size, given the menu's
 *  height: above the trigger, right edges aligned, unless there is no room above (then below); or under the trigger
 *  and as wide as it. */
export function placeMenu(
  placement: Placement,
  anchor: { top: number; bottom: number; left: number; right: number; width: number },
  view: { width: number; height: number },
  menuHeight: number,
  gap: number,
): Partial<Record<"top" | "bottom" | "left" | "right" | "width", string>> {
  if (placement === "below-full") {
    return { top: `${anchor.bottom + gap}px`, left: `${anchor.left}px`, width: `${anchor.width}px` };
  }
  const right = `${Math.max(0, view.width - anchor.right)}px`;
  if (anchor.top - gap - menuHeight >= 0) return { bottom: `${view.height - anchor.top + gap}px`, right };
  return { top: `${anchor.bottom + gap}px`, right };
}

// Keeps an open menu fixed to its trigger in the window, so that the scrolling or clipping boxes around the
// trigger never cut it off; it follows the trigger when the window is resized, a box around it scrolls, or the
// layout moves it (a box around it changes size, or a web font arrives and the text above it reflows).
export function useAnchoredMenu(
  open: boolean,
  menu: RefObject<HTMLElement>,
  trigger: RefObject<HTMLElement>,
  placement: Placement,
  gap: number,
): void {
  useLayoutEffect(() => {
    if (!open) return;
    const place = () => {
      const m = menu.current;
      const t = trigger.current;
      if (!m || !t) return;
      const win = t.ownerDocument.defaultView;
      if (!win) return;
      const r = t.getBoundingClientRect();
      const spot = placeMenu(placement, r, { width: win.innerWidth, height: win.innerHeight }, m.offsetHeight, gap);
      for (const side of ["top", "bottom", "left", "right", "width"] as const) m.style[side] = spot[side] ?? "";
    };
    place();
    const win = trigger.current?.ownerDocument.defaultView;
    const onScroll = (e: Event) => {
      if (e.target instanceof Node && menu.current?.contains(e.target)) return;
      place();
    };
    win?.addEventListener("resize", place);
    win?.addEventListener("scroll", onScroll, true);
    // Observers report after layout and before paint, so a moved trigger never shows its menu off by the shift.
    const fonts = trigger.current?.ownerDocument.fonts;
    fonts?.addEventListener("loadingdone", place);
    const Observer = win?.ResizeObserver;
    const boxes = Observer ? new Observer(place) : null;
    for (let box = trigger.current?.parentElement; box && boxes; box = box.parentElement) boxes.observe(box);
    return () => {
      win?.removeEventListener("resize", place);
      win?.removeEventListener("scroll", onScroll, true);
      fonts?.removeEventListener("loadingdone", place);
      boxes?.disconnect();
    };
  }, [open, menu, trigger, placement, gap]);
}
