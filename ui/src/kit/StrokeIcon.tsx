// A 14 px line icon drawn in the text colour from one SVG path (24 × 24 box); `rounded` ends and joins its lines
// with round caps.
export function StrokeIcon({ d, rounded = true }: { d: string; rounded?: boolean }) {
  return (
    <svg
      width="14"
      height="14"
      viewBox="0 0 24 24"
      fill="none"
      stroke="currentColor"
      strokeWidth="2"
      strokeLinecap={rounded ? "round" : undefined}
      strokeLinejoin={rounded ? "round" : undefined}
      aria-hidden="true"
    >
      <path d={d} />
    </svg>
  );
}
