import { useState } from "react";
import { flagCountry, flagPath } from "./flags";

// A language's flag from the page's own assets; a missing flag turns into a globe for the life of the component.
export function LanguageFlag({ code, size = 16 }: { code: string; size?: number }) {
  const [failed, setFailed] = useState(false);
  const height = Math.round(size * 0.75);
  const src = flagPath(flagCountry(code));
  if (failed || !src) {
    return (
      <span
        className="lang-flag-fallback"
        title={code}
        style={{
          display: "inline-flex",
          alignItems: "center",
          justifyContent: "center",
          width: size,
          height,
          borderRadius: 2,
          background: "#e2e8f0",
          color: "#64748b",
          fontSize: Math.round(size * 0.65),
          lineHeight: 1,
          flexShrink: 0,
        }}
      >
        🌐
      </span>
    );
  }
  return (
    <img
      src={src}
      alt={code}
      width={size}
      height={height}
      style={{ borderRadius: 1, flexShrink: 0, objectFit: "cover" }}
      onError={() => setFailed(true)}
    />
  );
}
