// A small observable state holder for the plain-TypeScript controllers; React reads it through
// useSyncExternalStore, so a snapshot is replaced (never mutated) on every change.

export class Store<S extends object> {
  private listeners = new Set<() => void>();

  constructor(private current: S) {}

  readonly getSnapshot = (): S => this.current;

  readonly subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  protected get state(): S {
    return this.current;
  }

  // Applies the changed fields and tells the listeners once; a patch that changes nothing tells no one.
  protected update(patch: Partial<S>): void {
    let changed = false;
    for (const key of Object.keys(patch) as (keyof S)[]) {
      if (!Object.is(this.current[key], patch[key])) {
        changed = true;
        break;
      }
    }
    if (!changed) return;
    this.current = { ...this.current, ...patch };
    for (const listener of [...this.listeners]) listener();
  }
}
