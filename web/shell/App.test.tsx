import { act, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { SELECTORS } from "../e2e/screens.mjs";
import { JOURNAL_KEY_PREFIX } from "../engine";
import { cloudFake } from "./__mocks__/cloud";
import { App } from "./App";
import { setLanguage } from "./i18n";
import { isLiveSessionActive } from "./liveSession";

vi.mock("./cloud");

const settle = () => act(() => new Promise((resolve) => setTimeout(resolve, 0)));
const screenReports = () =>
  cloudFake.analytics.events.filter((e) => e.name === "screen_view").map((e) => e.params?.firebase_screen);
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

beforeEach(() => {
  cloudFake.reset();
  setLanguage("en");
});

describe("root screen", () => {
  it("shows only the spinner until the first account state, and reports nothing meanwhile", async () => {
    cloudFake.holdFirstState = true;
    render(<App />);
    await settle();
    expect(shown()).toBe("spinner");
    expect(document.querySelector(".app-frame .screen-card")).not.toBeNull();
    expect(screenReports()).toEqual([]);
    await act(async () => cloudFake.setAccount(null));
    await settle();
    expect(shown()).toBe("auth");
    expect(screenReports()).toEqual(["auth"]);
  });

  it("with an account kept from the last run, the first screen is the create-session screen", async () => {
    cloudFake.current = cloudFake.addAccount({ email: "ada@example.com" });
    render(<App />);
    await settle();
    expect(shown()).toBe("create_session");
    expect(screenReports()).toEqual(["create_session"]);
  });

  it("an anonymous account counts as signed out", async () => {
    cloudFake.current = cloudFake.addAccount({ isAnonymous: true });
    render(<App />);
    await settle();
    expect(shown()).toBe("auth");
  });

  it("writes the session records an earlier run could not save once their account is signed in", async () => {
    const ada = cloudFake.addAccount({ email: "ada@example.com" });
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
    window.localStorage.setItem(JOURNAL_KEY_PREFIX + ada.uid, JSON.stringify({ "s-1": unsaved }));
    window.localStorage.setItem(`${JOURNAL_KEY_PREFIX}someone-else`, JSON.stringify({ "s-2": { ...unsaved, id: "s-2" } }));
    cloudFake.current = ada;
    render(<App />);
    await settle();
    await settle();
    expect(cloudFake.docs.get(`users/${ada.uid}/sessions/s-1`)).toMatchObject({ summary: "## Minutes" });
    expect(window.localStorage.getItem(JOURNAL_KEY_PREFIX + ada.uid)).toBeNull();
    expect(window.localStorage.getItem(`${JOURNAL_KEY_PREFIX}someone-else`)).not.toBeNull();
  });

  it("creating and ending sessions switches screens and reports each one", async () => {
    const user = userEvent.setup();
    cloudFake.current = cloudFake.addAccount({ email: "ada@example.com" });
    render(<App />);
    await settle();
    await user.click(screen.getByRole("button", { name: "Create Session" }));
    expect(shown()).toBe("live_overlay");
    expect(isLiveSessionActive()).toBe(true);
    await user.click(screen.getByRole("button", { name: "Menu" }));
    await user.click(screen.getByRole("menuitem", { name: "End session" }));
    expect(shown()).toBe("create_session");
    // The ended session's record is finished in the background, then the flag drops.
    await settle();
    expect(isLiveSessionActive()).toBe(false);
    expect(screenReports()).toEqual(["create_session", "live_overlay", "create_session"]);
  });

  it("a held session comes back for the same account and never reaches another", async () => {
    const user = userEvent.setup();
    const ada = cloudFake.addAccount({ email: "ada@example.com" });
    const bob = cloudFake.addAccount({ email: "bob@example.com" });
    cloudFake.current = ada;
    render(<App />);
    await settle();
    await user.click(screen.getByRole("button", { name: "Create Session" }));
    expect(shown()).toBe("live_overlay");

    await act(async () => cloudFake.setAccount(null));
    expect(shown()).toBe("auth");
    // The stopped session, never finalised, lets the flag go one task later.
    await settle();
    expect(isLiveSessionActive()).toBe(false);
    await act(async () => cloudFake.setAccount(ada));
    expect(shown()).toBe("live_overlay");

    await act(async () => cloudFake.setAccount(null));
    await act(async () => cloudFake.setAccount(bob));
    expect(shown()).toBe("create_session");
    await act(async () => cloudFake.setAccount(ada));
    expect(shown()).toBe("create_session");
    await settle();
    expect(screenReports()).toEqual([
      "create_session",
      "live_overlay",
      "auth",
      "live_overlay",
      "auth",
      "create_session",
    ]);
  });

  it("signing out from the create-session screen returns to sign-in", async () => {
    const user = userEvent.setup();
    cloudFake.current = cloudFake.addAccount({ email: "ada@example.com" });
    render(<App />);
    await settle();
    await user.click(screen.getByTitle("Sign out"));
    expect(shown()).toBe("auth");
  });
});
