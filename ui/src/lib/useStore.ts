import { useSyncExternalStore } from "react";

interface Readable<S> {
  getSnapshot(): S;
  subscribe(listener: () => void): () => void;
}

// The store's own snapshot serves the build-time render of the first screen too.
export function useStore<S>(store: Readable<S>): S {
  return useSyncExternalStore(store.subscribe, store.getSnapshot, store.getSnapshot);
}
