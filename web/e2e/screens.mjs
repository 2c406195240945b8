// How the tests find the screens and the few controls they press: the one
// place for these selectors, shared by the page's unit tests, its browser
// tests (web/e2e) and the real program's end-to-end tests (tests/e2e). Each
// screen carries its name in `data-screen`, whichever component draws it.
export const SCREEN_NAMES = Object.freeze({
  signIn: "sign-in",
  createSession: "create-session",
  liveOverlay: "live-overlay",
});

const byName = (name) => `[data-screen="${name}"]`;

export const SELECTORS = Object.freeze({
  signIn: byName(SCREEN_NAMES.signIn),
  createSession: byName(SCREEN_NAMES.createSession),
  liveOverlay: byName(SCREEN_NAMES.liveOverlay),
  loading: ".loading-screen",
  googleButton: ".google-button",
  alert: "[role=alert]",
});
