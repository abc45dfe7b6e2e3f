import { useEffect, useMemo, useRef, useState } from "react";
import { useAnchoredMenu, useDismiss } from "../lib/popup";
import { LANGUAGES } from "./languages";
import { LanguageFlag } from "./LanguageFlag";
import { StrokeIcon } from "../kit/StrokeIcon";

export function filterLanguages(search: string) {
  const s = search.toLowerCase();
  return LANGUAGES.filter((l) => l.name.toLowerCase().includes(s) || l.code.toLowerCase().includes(s));
}

export interface LanguageDropdownProps {
  value: string;
  onChange: (code: string) => void;
  /** The open flag when the page holds it; the dropdown keeps its own otherwise. */
  open?: boolean;
  onOpenChange?: (open: boolean) => void;
}

// The lesson language: a trigger with flag and name, a menu with a search field; the arrow keys move through the
// filtered list, Enter picks, Escape and a press outside close it, and the focus goes back to the trigger.
export function LanguageDropdown({ value, onChange, open: openProp, onOpenChange }: LanguageDropdownProps) {
  const [ownOpen, setOwnOpen] = useState(false);
  const open = openProp ?? ownOpen;
  const setOpen = (next: boolean) => (onOpenChange ? onOpenChange(next) : setOwnOpen(next));
  const [search, setSearch] = useState("");
  const [active, setActive] = useState(0);
  const root = useRef<HTMLDivElement>(null);
  const trigger = useRef<HTMLButtonElement>(null);
  const menu = useRef<HTMLDivElement>(null);
  const searchField = useRef<HTMLInputElement>(null);
  const list = useMemo(() => filterLanguages(search), [search]);
  const current = LANGUAGES.find((l) => l.code === value);

  useDismiss(open, () => setOpen(false), root, trigger);
  useAnchoredMenu(open, menu, trigger, "below-full", 4);

  useEffect(() => {
    if (open) searchField.current?.focus();
  }, [open]);

  useEffect(() => {
    const item = root.current?.querySelector<HTMLElement>(`[data-index="${active}"]`);
    item?.scrollIntoView?.({ block: "nearest" });
  }, [active]);

  const pick = (code: string) => {
    onChange(code);
    setOpen(false);
    trigger.current?.focus();
  };

  return (
    <div className="custom-lang-dropdown" ref={root}>
      <button
        ref={trigger}
        type="button"
        className="lang-dropdown-trigger"
        aria-haspopup="listbox"
        aria-expanded={open}
        onClick={() => {
          setSearch("");
          setActive(0);
          setOpen(!open);
        }}
      >
        <span className="lang-flag-inline">
          <LanguageFlag code={value} />
        </span>
        <span className="lang-dropdown-name">{current?.name ?? ""}</span>
        <StrokeIcon size={12} rounded={false} d="M6 9l6 6 6-6" />
      </button>
      {open ? (
        <div className="lang-dropdown-menu" ref={menu}>
          <input
            ref={searchField}
            className="lang-dropdown-search"
            placeholder="Search language..."
            value={search}
            onChange={(e) => {
              setSearch(e.target.value);
              setActive(0);
            }}
            onKeyDown={(e) => {
              if (e.key === "ArrowDown") {
                e.preventDefault();
                setActive((i) => Math.min(list.length - 1, i + 1));
              } else if (e.key === "ArrowUp") {
                e.preventDefault();
                setActive((i) => Math.max(0, i - 1));
              } else if (e.key === "Enter") {
                e.preventDefault();
                if (list[active]) pick(list[active].code);
              }
            }}
          />
          <div className="lang-dropdown-list" role="listbox">
            {list.map((l, i) => (
              <button
                key={l.code}
                type="button"
                role="option"
                aria-selected={l.code === value}
                data-index={i}
                className={`lang-dropdown-item${l.code === value ? " selected" : ""}${i === active ? " active" : ""}`}
                onClick={() => pick(l.code)}
              >
                <span className="lang-flag-inline">
                  <LanguageFlag code={l.code} />
                </span>
                <span>{l.name}</span>
                {l.code === value ? <span className="lang-dropdown-check">✓</span> : null}
              </button>
            ))}
          </div>
        </div>
      ) : null}
    </div>
  );
}
