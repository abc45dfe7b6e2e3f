// The application frame; the title bar, controls and transcript render into it.
export function App() {
  return <main className="app" />;
}
