// What the build's first-screen step uses of jsdom, which ships no types of its own.
declare module "jsdom" {
  export class JSDOM {
    constructor(html: string, options?: { url?: string });
    readonly window: {
      readonly document: unknown;
      readonly navigator: unknown;
      readonly localStorage: unknown;
      close(): void;
    };
  }
}
