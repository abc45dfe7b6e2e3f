import { useSyncExternalStore } from "react";

interface Readable<S> {
  getSnapshot(): S;
  subscribe(listener: () => void): () => void;
}

export function useStore<S>(store: Readable<S>): S {
  return useSyncExternalStore(store.subscribe, store.getSnapshot);
}
