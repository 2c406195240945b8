import { act, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { cloudFake } from "./__mocks__/cloud";
import { App } from "./App";
import { setLanguage } from "./i18n";
import { isLiveSessionActive } from "./liveSession";

vi.mock("./cloud");

const settle = () => act(() => new Promise((resolve) => setTimeout(resolve, 0)));
const screenReports = () =>
  cloudFake.analytics.events.filter((e) => e.name === "screen_view").map((e) => e.params?.firebase_screen);
const shown = () =>
  document.querySelector(".auth-screen")
    ? "auth"
    : document.querySelector("[data-screen=create-session]")
      ? "create_session"
      : document.querySelector("[data-screen=live-overlay-placeholder]")
        ? "live_overlay"
        : document.querySelector(".loading-screen")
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

  it("creating and ending sessions switches screens and reports each one", async () => {
    const user = userEvent.setup();
    cloudFake.current = cloudFake.addAccount({ email: "ada@example.com" });
    render(<App />);
    await settle();
    await user.click(screen.getByRole("button", { name: "Create Session" }));
    expect(shown()).toBe("live_overlay");
    expect(isLiveSessionActive()).toBe(true);
    await user.click(screen.getByRole("button", { name: "End session" }));
    expect(shown()).toBe("create_session");
    expect(isLiveSessionActive()).toBe(false);
    await settle();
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
    await user.click(screen.getByRole("button", { name: "Sign out" }));
    expect(shown()).toBe("auth");
  });
});
