// Endless decorative stylesheet animations (the running start button's pulse, ripple and wave dots, the meter's
// microphone glyph) run at the display's pace while the page is visible. In a hidden page (a minimised window)
// nobody sees them: the element that holds them carries `data-page-hidden` and the stylesheet pauses every animation
// under it, those that begin while it is hidden too, so nothing moves and no clock runs until the page is shown.

export interface PageVisibility {
  hidden(): boolean;
  onVisibility(listener: () => void): () => void;
}

export function documentVisibility(doc: Document): PageVisibility {
  return {
    hidden: () => doc.visibilityState === "hidden",
    onVisibility: (listener) => {
      doc.addEventListener("visibilitychange", listener);
      return () => doc.removeEventListener("visibilitychange", listener);
    },
  };
}

export const HIDDEN_PAGE_ATTRIBUTE = "data-page-hidden";

// Marks `element` while the page is hidden, until the returned stop is called.
export function holdMotionWhileHidden(
  element: Element,
  page: PageVisibility = documentVisibility(element.ownerDocument),
): () => void {
  const apply = () => element.toggleAttribute(HIDDEN_PAGE_ATTRIBUTE, page.hidden());
  apply();
  const unlisten = page.onVisibility(apply);
  return () => {
    unlisten();
    element.removeAttribute(HIDDEN_PAGE_ATTRIBUTE);
  };
}
