import { useEffect, useMemo, useRef, useState } from "react";
import { LANGUAGES } from "./languages";
import { LanguageFlag } from "./LanguageFlag";

export function filterLanguages(search: string) {
  const s = search.toLowerCase();
  return LANGUAGES.filter((l) => l.name.toLowerCase().includes(s) || l.code.toLowerCase().includes(s));
}

// The lesson language: a trigger with flag and name, a menu with a search field; the arrow keys move through the
// filtered list, Enter picks, Escape closes, a press outside closes.
export function LanguageDropdown({ value, onChange }: { value: string; onChange: (code: string) => void }) {
  const [open, setOpen] = useState(false);
  const [search, setSearch] = useState("");
  const [active, setActive] = useState(0);
  const root = useRef<HTMLDivElement>(null);
  const searchField = useRef<HTMLInputElement>(null);
  const trigger = useRef<HTMLButtonElement>(null);
  const list = useMemo(() => filterLanguages(search), [search]);
  const current = LANGUAGES.find((l) => l.code === value);

  useEffect(() => {
    if (!open) return;
    searchField.current?.focus();
    const onDown = (e: MouseEvent) => {
      if (root.current && e.target instanceof Node && !root.current.contains(e.target)) setOpen(false);
    };
    document.addEventListener("mousedown", onDown, true);
    return () => document.removeEventListener("mousedown", onDown, true);
  }, [open]);

  useEffect(() => {
    const item = root.current?.querySelector<HTMLElement>(`[data-index="${active}"]`);
    item?.scrollIntoView?.({ block: "nearest" });
  }, [active]);

  // Closing from inside the menu gives the focus back to the trigger (the search field it held goes away).
  const close = () => {
    setOpen(false);
    trigger.current?.focus();
  };
  const pick = (code: string) => {
    onChange(code);
    close();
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
        <svg width="12" height="12" viewBox="0 0 24 24" fill="none" stroke="currentColor" strokeWidth="2" aria-hidden="true">
          <path d="M6 9l6 6 6-6" />
        </svg>
      </button>
      {open ? (
        <div className="lang-dropdown-menu">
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
              } else if (e.key === "Escape") {
                e.preventDefault();
                e.stopPropagation();
                close();
              }
            }}
          />
          <div className="lang-dropdown-list" role="listbox" style={{ maxHeight: 220, overflowY: "auto" }}>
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
                <LanguageFlag code={l.code} />
                <span>{l.name}</span>
                {l.code === value ? <span style={{ color: "#1a73e8", marginLeft: "auto" }}>✓</span> : null}
              </button>
            ))}
          </div>
        </div>
      ) : null}
    </div>
  );
}
