// A small observable state holder for the plain-TypeScript controllers; React reads it through
// useSyncExternalStore, so a snapshot is replaced (never mutated) on every change.

import { Lifetime } from "./timers";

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

// A store whose work runs while the page is mounted: begin() starts a fresh lifetime (ending the one before, so a
// second mount keeps one set of timers and listeners), end() runs its cleanups and stopped().
export class MountedStore<S extends object> extends Store<S> {
  protected life = new Lifetime();

  begin(): void {
    this.life.end();
    this.life = new Lifetime();
    this.life.add(() => this.stopped());
  }

  end(): void {
    this.life.end();
  }

  /** Stops the timers and listeners the store runs. */
  protected stopped(): void {}
}
