import { act, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { SELECTORS } from "../e2e/screens.mjs";
import { testEmail } from "../test/localCloud";
import { startShellCloud, watchAnalytics, type ShellCloud } from "../test/shellCloud";

let sc: ShellCloud;
let App: typeof import("./App").App;
let LEGACY_JOURNAL_PREFIX: string;
let setLanguage: typeof import("../shell/i18n").setLanguage;
let isLiveSessionActive: typeof import("../shell/liveSession").isLiveSessionActive;
let analytics: ReturnType<typeof watchAnalytics>;

beforeAll(async () => {
  sc = await startShellCloud();
  ({ App } = await import("./App"));
  ({ LEGACY_JOURNAL_PREFIX } = await import("../engine"));
  ({ setLanguage } = await import("../shell/i18n"));
  ({ isLiveSessionActive } = await import("../shell/liveSession"));
});
afterAll(() => sc?.stop());

const shown = () =>
  document.querySelector(SELECTORS.signIn)
    ? "auth"
    : document.querySelector(SELECTORS.createSession)
      ? "create_session"
      : document.querySelector(SELECTORS.liveOverlay)
        ? "live_overlay"
        : document.querySelector(SELECTORS.loading)
          ? "spinner"
          : "nothing";
/** Waits until the screen shows, then lets React run the effects of that render (the screen report among them). */
async function showing(name: ReturnType<typeof shown>) {
  await waitFor(() => expect(shown()).toBe(name));
  await act(async () => {});
}

beforeEach(async () => {
  await sc.signOut();
  setLanguage("en");
  analytics = watchAnalytics(await import("../shell/analytics"));
});

describe("root screen", () => {
  it("shows only the spinner until the first account state, and reports nothing meanwhile", async () => {
    render(<App />);
    // The account service reports its first state asynchronously, even when it already knows it.
    expect(shown()).toBe("spinner");
    expect(document.querySelector(".app-frame .screen-card")).not.toBeNull();
    expect(analytics.screens()).toEqual([]);
    await showing("auth");
    expect(analytics.screens()).toEqual(["auth"]);
  });

  it("with an account kept from the last run, the first screen is the create-session screen", async () => {
    await sc.signIn(await sc.addAccount());
    render(<App />);
    await showing("create_session");
    expect(analytics.screens()).toEqual(["create_session"]);
  });

  it("the title bars of the sign-in and create-session screens carry the move-overlay menu", async () => {
    const { unmount } = render(<App />);
    await showing("auth");
    expect(within(screen.getByRole("banner")).getByRole("button", { name: "Move overlay" })).toBeTruthy();
    unmount();
    await sc.signIn(await sc.addAccount());
    render(<App />);
    await showing("create_session");
    expect(within(screen.getByRole("banner")).getByRole("button", { name: "Move overlay" })).toBeTruthy();
  });

  it("an anonymous account counts as signed out", async () => {
    await sc.signInAnonymously();
    render(<App />);
    await showing("auth");
    expect(analytics.screens()).toEqual(["auth"]);
  });

  it("writes the session records an earlier run could not save once their account is signed in", async () => {
    const ada = await sc.addAccount();
    const unsaved = {
      id: "s-1",
      title: "Interview session",
      startedAt: "2026-01-05T10:00:00.000Z",
      description: "",
      selectedDocIds: [],
      endedAt: "2026-01-05T10:30:00.000Z",
      segments: [],
      answers: [],
      summary: "## Minutes",
      summaryStatus: "complete",
      audioPath: null,
    };
    window.localStorage.setItem(LEGACY_JOURNAL_PREFIX + ada.uid, JSON.stringify({ "s-1": unsaved }));
    window.localStorage.setItem(
      `${LEGACY_JOURNAL_PREFIX}someone-else`,
      JSON.stringify({ "s-2": { ...unsaved, id: "s-2" } }),
    );
    await sc.signIn(ada);
    render(<App />);
    await waitFor(() => expect(window.localStorage.getItem(LEGACY_JOURNAL_PREFIX + ada.uid)).toBeNull());
    expect(await sc.stored(`users/${ada.uid}/sessions/s-1`)).toMatchObject({
      title: "Interview session",
      summary: "## Minutes",
    });
    expect(window.localStorage.getItem(`${LEGACY_JOURNAL_PREFIX}someone-else`)).not.toBeNull();
  });

  it("creating and ending sessions switches screens and reports each one", async () => {
    const user = userEvent.setup();
    await sc.signIn(await sc.addAccount());
    render(<App />);
    await showing("create_session");
    await user.click(screen.getByRole("button", { name: "Create Session" }));
    expect(shown()).toBe("live_overlay");
    expect(isLiveSessionActive()).toBe(true);
    await user.click(screen.getByRole("button", { name: "Menu" }));
    await user.click(screen.getByRole("menuitem", { name: "End session" }));
    // The screen switches once the session's audio has stopped, which may take a few tasks.
    await showing("create_session");
    // The ended session's record is finished in the background, then the flag drops.
    await waitFor(() => expect(isLiveSessionActive()).toBe(false));
    expect(analytics.screens()).toEqual(["create_session", "live_overlay", "create_session"]);
  });

  it("a held session comes back for the same account and never reaches another", async () => {
    const user = userEvent.setup();
    const ada = await sc.addAccount();
    const bob = await sc.addAccount();
    await sc.signIn(ada);
    render(<App />);
    await showing("create_session");
    await user.click(screen.getByRole("button", { name: "Create Session" }));
    expect(shown()).toBe("live_overlay");

    await act(() => sc.signOut());
    await showing("auth");
    // The stopped session, never finalised, lets the flag go one task later.
    await waitFor(() => expect(isLiveSessionActive()).toBe(false));
    await act(() => sc.signIn(ada));
    await showing("live_overlay");

    await act(() => sc.signOut());
    await showing("auth");
    await act(() => sc.signIn(bob));
    await showing("create_session");
    await act(() => sc.signIn(ada));
    // The account context has taken ada's state (it tells analytics in the same step) and rendered.
    await waitFor(() => expect(analytics.userIds().at(-1)).toBe(ada.uid));
    await act(async () => {});
    expect(shown()).toBe("create_session");
    expect(analytics.screens()).toEqual([
      "create_session",
      "live_overlay",
      "auth",
      "live_overlay",
      "auth",
      "create_session",
    ]);
  });

  it("after a sign-up the create-session screen shows the new account's name from its first frame", async () => {
    const user = userEvent.setup();
    render(<App />);
    await showing("auth");
    // Every name the sign-out button shows, in order.
    const names: string[] = [];
    const watcher = new MutationObserver(() => {
      const name = document.querySelector(".sign-out-name")?.textContent;
      if (name != null && names.at(-1) !== name) names.push(name);
    });
    watcher.observe(document.body, { childList: true, subtree: true, characterData: true });
    await user.click(screen.getByRole("tab", { name: "Sign up" }));
    await user.type(screen.getByLabelText(/^name$/i), "Ada Tester");
    await user.type(screen.getByLabelText(/^email$/i), testEmail("ada-tester"));
    await user.type(screen.getByLabelText(/^password$/i), "secret1");
    // The account exists at once; its name comes with a later answer.
    sc.network.hold(/accounts:update/);
    await user.click(screen.getByRole("button", { name: "Create account" }));
    await sc.network.heldCount(1);
    await waitFor(() => expect(sc.shellCloud.currentAccount()).not.toBeNull());
    await act(async () => {});
    sc.network.releaseAll();
    await showing("create_session");
    watcher.disconnect();
    expect(names).toEqual(["Ada Tester"]);
  });

  it("signing out from the create-session screen returns to sign-in", async () => {
    const user = userEvent.setup();
    await sc.signIn(await sc.addAccount());
    render(<App />);
    await showing("create_session");
    await user.click(screen.getByTitle("Sign out"));
    await showing("auth");
    expect(sc.shellCloud.currentAccount()).toBeNull();
  });
});
