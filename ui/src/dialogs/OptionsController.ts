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
  /** Why the last attempt to store the key failed; empty once it was stored or the dialog was closed. */
  storeError: string;
}

/** What the dialog says when the credential store refused the key. */
export const storeFailureText = (error: string) => `The key could not be stored: ${error}`;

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
    super({ signInBusy: false, signInDone: false, signInError: "", keyShown: false, storeError: "" });
    this.banner = new TimerSlot(timers);
  }

  toggleKeyShown(): void {
    this.update({ keyShown: !this.state.keyShown });
  }

  /**
   * Writes a non-empty key to the credential store (only there); true once it is stored or when there is nothing to
   * store. A failure is kept for the dialog to show, and the key stays in memory for this run.
   */
  async storeKey(): Promise<boolean> {
    const value = this.key.getSnapshot().apiKey;
    if (value === "") return true;
    try {
      await this.bridge.commands.setSecureSetting({ key: "apiKey", value });
      this.update({ storeError: "" });
      return true;
    } catch (e) {
      this.update({ storeError: storeFailureText(errorText(e) || "no reason given") });
      return false;
    }
  }

  /** "Save" and a click on the overlay: closes once the key is stored, and stays open saying why when it is not. */
  async save(): Promise<void> {
    if (await this.storeKey()) this.key.closeOptions();
  }

  /** "Close" and Escape: the edited key stays for this run only. */
  close(): void {
    this.update({ storeError: "" });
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
        this.update({ signInBusy: false, signInDone: false });
        void this.save();
      });
    } catch (e) {
      this.update({ signInError: errorText(e) || "Login failed", signInBusy: false });
    }
  }

  dispose(): void {
    this.banner.cancel();
  }
}
