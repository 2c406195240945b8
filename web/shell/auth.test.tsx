import { act, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeNative } from "../test/fakeNative";
import { cloudFake, FakeAuthError } from "./__mocks__/cloud";
import {
  authErrorMessage,
  AuthProvider,
  signInEmail,
  signInGoogle,
  signOutUser,
  signUpEmail,
  syncUserProfile,
  useAuth,
} from "./auth";

vi.mock("./cloud");

const settle = () => act(() => new Promise((resolve) => setTimeout(resolve, 0)));
const eventsNamed = (name: string) => cloudFake.analytics.events.filter((e) => e.name === name);

function platform(userAgent: string) {
  vi.stubGlobal("navigator", { ...navigator, userAgent, platform: "", language: "en-US" });
}

beforeEach(() => {
  cloudFake.reset();
  platform("Mozilla/5.0 (Windows NT 10.0; Win64; x64) Edg/120");
});
afterEach(() => vi.unstubAllGlobals());

describe("authErrorMessage", () => {
  const WRONG = "Wrong email or password.";
  const GOOGLE = "Google sign-in needs the system browser on desktop. Try again, or use email.";
  it.each([
    ["auth/invalid-credential", WRONG],
    ["auth/wrong-password", WRONG],
    ["auth/user-not-found", WRONG],
    ["auth/email-already-in-use", "That email already has an account. Sign in instead."],
    ["auth/weak-password", "Password must be at least 6 characters."],
    ["auth/invalid-email", "Enter a valid email address."],
    ["auth/popup-blocked", GOOGLE],
    ["auth/popup-closed-by-user", GOOGLE],
    ["auth/user-disabled", "This account is disabled. Contact support or use another account."],
    ["auth/operation-not-allowed", "This sign-in method is not available yet."],
    ["auth/network-request-failed", "Network error. Check your connection and try again."],
    [
      "auth/account-exists-with-different-credential",
      "That email already signed up with a different method. Use email/password (or the original Google account).",
    ],
  ])("%s", (code, text) => {
    expect(authErrorMessage(new FakeAuthError(code))).toBe(text);
    expect(authErrorMessage({ code })).toBe(text);
  });

  it.each([
    ["the usual form for an unmapped code", new FakeAuthError("auth/too-many-requests"), "Error"],
    [
      "a message with the name in any case and a trailing code",
      new FakeAuthError("auth/quota-exceeded", "FIREBASE:   Quota exceeded (auth/quota-exceeded)."),
      "Quota exceeded",
    ],
    ["every occurrence of the name", new Error("Firebase: firebase internal error"), "internal error"],
    ["a message that is only a code", new FakeAuthError("auth/internal-error", "(auth/internal-error)."), "Sign-in failed. Please try again."],
    ["an empty message", new Error(""), "Sign-in failed. Please try again."],
    ["an object that is not an error", { message: "Firebase: something" }, "Sign-in failed. Please try again."],
    ["a plain text", "boom", "Sign-in failed. Please try again."],
    ["null", null, "Sign-in failed. Please try again."],
    ["a number", 42, "Sign-in failed. Please try again."],
    ["a code that names an inherited property", { code: "constructor" }, "Sign-in failed. Please try again."],
  ])("%s", (_, error, text) => {
    expect(authErrorMessage(error)).toBe(text);
  });
});

describe("account operations", () => {
  it("e-mail sign-in trims the address but not the password, and reports the login", async () => {
    cloudFake.addAccount({ email: "ada@example.com", password: " pass word " });
    await signInEmail("  ada@example.com ", " pass word ");
    expect(cloudFake.current?.email).toBe("ada@example.com");
    await settle();
    expect(eventsNamed("login")).toEqual([{ name: "login", params: { method: "email" } }]);
  });

  it("a failed e-mail sign-in carries the text to show and reports nothing", async () => {
    cloudFake.addAccount({ email: "ada@example.com", password: "right-one" });
    await expect(signInEmail("ada@example.com", "wrong-one")).rejects.toThrow(/^Wrong email or password\.$/);
    await settle();
    expect(eventsNamed("login")).toEqual([]);
  });

  it.each([
    ["  Ada Lovelace  ", "Ada Lovelace"],
    ["   ", null],
    ["", null],
  ])("sign-up with the name %j names the account %j", async (name, displayName) => {
    await signUpEmail(name, " new@example.com ", "secret1");
    expect(cloudFake.current).toMatchObject({ email: "new@example.com", displayName });
    await settle();
    expect(eventsNamed("sign_up")).toEqual([{ name: "sign_up", params: { method: "email" } }]);
  });

  it("sign-up failures become the mapped texts", async () => {
    await expect(signUpEmail("", "new@example.com", "five5")).rejects.toThrow("Password must be at least 6 characters.");
    cloudFake.addAccount({ email: "taken@example.com", password: "x" });
    await expect(signUpEmail("", "taken@example.com", "secret1")).rejects.toThrow(
      "That email already has an account. Sign in instead.",
    );
  });

  it("a sign-up whose naming fails keeps the new account signed in but reports no sign-up", async () => {
    cloudFake.failNext("setDisplayName", new FakeAuthError("auth/network-request-failed"));
    await expect(signUpEmail("Ada", "ada@example.com", "secret1")).rejects.toThrow(
      "Network error. Check your connection and try again.",
    );
    expect(cloudFake.current?.email).toBe("ada@example.com");
    await settle();
    expect(eventsNamed("sign_up")).toEqual([]);
  });

  it("Google sign-in turns the native command's ID token into a credential", async () => {
    const native = installFakeNative({ google_oauth_id_token: () => "google-id-token" });
    const account = cloudFake.addAccount({ email: "g@example.com", providerData: [{ providerId: "google.com" }] });
    cloudFake.googleTokens.set("google-id-token", account);
    await signInGoogle();
    expect(native.calls).toEqual([{ cmd: "google_oauth_id_token", args: {} }]);
    expect(cloudFake.current).toBe(account);
    await settle();
    expect(eventsNamed("login")).toEqual([{ name: "login", params: { method: "google" } }]);
  });

  it.each([
    "Sign-in timed out. Close the browser tab and try again.",
    "<b>not markup</b> **nor markdown**",
    "",
  ])("Google sign-in passes the native error text %j on word for word", async (text) => {
    installFakeNative({
      google_oauth_id_token: () => {
        throw new Error(text);
      },
    });
    const error = await signInGoogle().catch((e: Error) => e);
    expect(error).toBeInstanceOf(Error);
    expect((error as Error).message).toBe(text);
  });

  it("a Google token the account service rejects shows the mapped text", async () => {
    installFakeNative({ google_oauth_id_token: () => "unknown-token" });
    await expect(signInGoogle()).rejects.toThrow("Wrong email or password.");
  });

  it("sign-out reports a logout; a failed sign-out passes its error on and reports nothing", async () => {
    const boom = new Error("offline");
    cloudFake.failNext("signOutAccount", boom);
    await expect(signOutUser()).rejects.toBe(boom);
    await signOutUser();
    await settle();
    expect(eventsNamed("logout")).toEqual([{ name: "logout" }]);
  });
});

describe("profile merge", () => {
  const profile = (uid: string) => cloudFake.docs.get(`users/${uid}`);

  it("the first write creates the profile; later ones keep its first facts", async () => {
    const account = cloudFake.addAccount({ email: "ada@example.com", providerData: [{ providerId: "password" }, { providerId: "google.com" }] });
    await syncUserProfile(account);
    const first = profile(account.uid)!;
    expect(first).toMatchObject({
      uid: account.uid,
      email: "ada@example.com",
      displayName: null,
      photoUrl: null,
      providers: ["password", "google.com"],
      lastPlatform: "windows",
      platformsUsed: ["windows"],
      firstPlatform: "windows",
    });
    expect(first.createdAt).toEqual(first.updatedAt);

    cloudFake.docs.set(`users/${account.uid}`, { ...first, plan: "pro" });
    platform("Mozilla/5.0 (PlayStation; FreeBSD)");
    await syncUserProfile(account);
    const second = profile(account.uid)!;
    expect(second).toMatchObject({ plan: "pro", lastPlatform: "desktop", firstPlatform: "windows", createdAt: first.createdAt });
    expect(second.platformsUsed).toEqual(["windows", "desktop"]);
    expect(second.updatedAt).not.toEqual(first.updatedAt);

    await syncUserProfile(account);
    expect(profile(account.uid)!.platformsUsed).toEqual(["windows", "desktop"]);
    const lastWrite = cloudFake.writes.at(-1)!.data;
    expect(Object.keys(lastWrite)).not.toContain("createdAt");
    expect(Object.keys(lastWrite)).not.toContain("firstPlatform");
  });

  it("an existing profile without a first platform (another client's) gets one, but no creation time", async () => {
    const account = cloudFake.addAccount({ email: "web@example.com" });
    cloudFake.docs.set(`users/${account.uid}`, { uid: account.uid, firstPlatform: null, createdAt: "earlier" });
    await syncUserProfile(account);
    expect(profile(account.uid)).toMatchObject({ firstPlatform: "windows", createdAt: "earlier" });
  });
});

describe("AuthProvider", () => {
  function Probe() {
    const { user, loading, isRegistered } = useAuth();
    return <output>{loading ? "loading" : `${user?.uid ?? "nobody"} registered=${isRegistered}`}</output>;
  }

  it("follows the account service and ties analytics and the profile to registered accounts", async () => {
    const account = cloudFake.addAccount({ email: "ada@example.com" });
    cloudFake.current = account;
    render(
      <AuthProvider>
        <Probe />
      </AuthProvider>,
    );
    expect(screen.getByRole("status").textContent).toBe("loading");
    await settle();
    expect(screen.getByRole("status").textContent).toBe(`${account.uid} registered=true`);
    expect(cloudFake.docs.get(`users/${account.uid}`)).toMatchObject({ email: "ada@example.com" });

    const anon = cloudFake.addAccount({ isAnonymous: true });
    await act(async () => cloudFake.setAccount(anon));
    expect(screen.getByRole("status").textContent).toBe(`${anon.uid} registered=false`);
    expect(cloudFake.docs.has(`users/${anon.uid}`)).toBe(false);

    await act(async () => cloudFake.setAccount(null));
    expect(screen.getByRole("status").textContent).toBe("nobody registered=false");
    await settle();
    expect(cloudFake.analytics.userIds).toEqual([account.uid, null, null]);
  });

  it("a failed profile merge only warns", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const failure = new Error("PERMISSION_DENIED");
    cloudFake.failNext("mergeDocument", failure);
    cloudFake.current = cloudFake.addAccount({ email: "ada@example.com" });
    render(
      <AuthProvider>
        <Probe />
      </AuthProvider>,
    );
    await settle();
    await settle();
    expect(warn).toHaveBeenCalledWith("profile sync failed", failure);
    expect(screen.getByRole("status").textContent).toMatch(/registered=true/);
  });
});
