import type { ReactNode } from "react";

// The page's icons: one SVG drawn square, in the text colour unless told otherwise. Lines by default (`fill` none,
// `stroke` the colour); a filled shape passes `fill` and `stroke="none"`.
export interface IconProps {
  /** Width and height in px. */
  size?: number;
  /** The side of the square the shapes are drawn in. */
  box?: number;
  fill?: string;
  stroke?: string;
  strokeWidth?: number;
  /** Round caps and joins for the lines. */
  rounded?: boolean;
  className?: string;
}

export function Icon({
  size = 14,
  box = 24,
  fill = "none",
  stroke = "currentColor",
  strokeWidth = 2,
  rounded = false,
  className,
  children,
}: IconProps & { children: ReactNode }) {
  return (
    <svg
      className={className}
      width={size}
      height={size}
      viewBox={`0 0 ${box} ${box}`}
      fill={fill}
      stroke={stroke}
      strokeWidth={strokeWidth}
      strokeLinecap={rounded ? "round" : undefined}
      strokeLinejoin={rounded ? "round" : undefined}
      aria-hidden="true"
    >
      {children}
    </svg>
  );
}

// A 14 px line icon drawn in the text colour from one SVG path (24 × 24 box); `rounded` ends and joins its lines
// with round caps.
export function StrokeIcon({ d, rounded = true, ...rest }: IconProps & { d: string }) {
  return (
    <Icon rounded={rounded} {...rest}>
      <path d={d} />
    </Icon>
  );
}
