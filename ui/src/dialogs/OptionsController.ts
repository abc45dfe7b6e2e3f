// The API key's storage and the browser sign-in behind the Options dialog. The key itself and whether the dialog
// is open belong to the session (Start reads the key; Start and the authentication reaction open the dialog).
import type { Bridge } from "../bridge";
import { Store } from "../lib/store";
import { TimerSlot, type Timers } from "../lib/timers";
import { errorText } from "../lib/errorText";

export const SIGNED_IN_BANNER_MS = 1000;

export interface OptionsState {
  signInBusy: boolean;
  signInDone: boolean;
  signInError: string;
  keyShown: boolean;
}

export interface KeyHolder {
  getSnapshot(): { apiKey: string };
  setApiKey(key: string): void;
  closeOptions(): void;
}

export class OptionsController extends Store<OptionsState> {
  private readonly banner: TimerSlot;

  constructor(
    private readonly bridge: Bridge,
    timers: Timers,
    private readonly key: KeyHolder,
  ) {
    super({ signInBusy: false, signInDone: false, signInError: "", keyShown: false });
    this.banner = new TimerSlot(timers);
  }

  toggleKeyShown(): void {
    this.update({ keyShown: !this.state.keyShown });
  }

  /** Writes a non-empty key to the credential store (only there); failures leave it in memory for this run. */
  storeKey(): void {
    const value = this.key.getSnapshot().apiKey;
    if (value === "") return;
    this.bridge.commands.setSecureSetting({ key: "apiKey", value }).catch(() => {});
  }

  /** "Save" and a click on the overlay. */
  save(): void {
    this.storeKey();
    this.key.closeOptions();
  }

  /** "Close" and Escape: the edited key stays for this run only. */
  close(): void {
    this.key.closeOptions();
  }

  async signIn(): Promise<void> {
    this.update({ signInBusy: true, signInError: "", signInDone: false });
    try {
      const answer: unknown = await this.bridge.commands.desktopBrowserAuth();
      if (typeof answer !== "string" || answer.trim() === "") throw "";
      this.update({ signInDone: true });
      this.banner.arm(SIGNED_IN_BANNER_MS, () => {
        this.key.setApiKey(answer.trim());
        this.storeKey();
        this.key.closeOptions();
        this.update({ signInBusy: false, signInDone: false });
      });
    } catch (e) {
      this.update({ signInError: errorText(e) || "Login failed", signInBusy: false });
    }
  }

  dispose(): void {
    this.banner.cancel();
  }
}
