import { act, render, screen, waitFor } from "@testing-library/react";
import { FirebaseError } from "firebase/app";
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeNative } from "../test/fakeNative";
import { testEmail } from "../test/localCloud";
import { startShellCloud, watchAnalytics, type ShellCloud } from "../test/shellCloud";

let sc: ShellCloud;
let auth: typeof import("./auth");
let analytics: ReturnType<typeof watchAnalytics>;

beforeAll(async () => {
  sc = await startShellCloud();
  auth = await import("./auth");
});
afterAll(() => sc?.stop());

function platform(userAgent: string) {
  vi.stubGlobal("navigator", { ...navigator, userAgent, platform: "", language: "en-US" });
}

beforeEach(async () => {
  await sc.signOut();
  platform("Mozilla/5.0 (Windows NT 10.0; Win64; x64) Edg/120");
  analytics = watchAnalytics(await import("./analytics"));
});
afterEach(() => vi.unstubAllGlobals());

const current = () => sc.shellCloud.currentAccount();

describe("authErrorMessage", () => {
  // Errors as the SDK makes them: a code, and the message "Firebase: … (code)."
  const authError = (code: string, message = `Firebase: Error (${code}).`) => new FirebaseError(code, message);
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
    expect(auth.authErrorMessage(authError(code))).toBe(text);
    expect(auth.authErrorMessage({ code })).toBe(text);
  });

  it.each([
    ["the usual form for an unmapped code", authError("auth/too-many-requests"), "Error"],
    [
      "a message with the name in any case and a trailing code",
      authError("auth/quota-exceeded", "FIREBASE:   Quota exceeded (auth/quota-exceeded)."),
      "Quota exceeded",
    ],
    ["every occurrence of the name", new Error("Firebase: firebase internal error"), "internal error"],
    [
      "a message that is only a code",
      authError("auth/internal-error", "(auth/internal-error)."),
      "Sign-in failed. Please try again.",
    ],
    ["an empty message", new Error(""), "Sign-in failed. Please try again."],
    ["an object that is not an error", { message: "Firebase: something" }, "Sign-in failed. Please try again."],
    ["a plain text", "boom", "Sign-in failed. Please try again."],
    ["null", null, "Sign-in failed. Please try again."],
    ["a number", 42, "Sign-in failed. Please try again."],
    ["a code that names an inherited property", { code: "constructor" }, "Sign-in failed. Please try again."],
  ])("%s", (_, error, text) => {
    expect(auth.authErrorMessage(error)).toBe(text);
  });
});

describe("account operations", () => {
  it("e-mail sign-in trims the address but not the password, and reports the login", async () => {
    const ada = await sc.addAccount({ password: " pass word " });
    await auth.signInEmail(`  ${ada.email} `, " pass word ");
    expect(current()?.uid).toBe(ada.uid);
    expect(analytics.events("login")).toEqual([{ name: "login", params: { method: "email" } }]);
  });

  it.each([
    ["a wrong password", {}, "Wrong email or password."],
    ["a disabled account", { disabled: true }, "This account is disabled. Contact support or use another account."],
    [
      "an account locked after many failed attempts (the service's own text)",
      { tooManyAttempts: true },
      "Access to this account has been temporarily disabled due to many failed login attempts. You can immediately restore it by resetting your password or you can try again later.",
    ],
  ])("a failed e-mail sign-in (%s) carries the text to show and reports nothing", async (_, fields, text) => {
    const ada = await sc.addAccount(fields);
    const password = "disabled" in fields || "tooManyAttempts" in fields ? ada.password : "wrong-one";
    const error = await auth.signInEmail(ada.email, password).catch((e: unknown) => e);
    expect(error).toBeInstanceOf(Error);
    expect((error as Error).message).toBe(text);
    expect(current()).toBeNull();
    expect(analytics.events("login")).toEqual([]);
  });

  it.each([
    ["  Ada Lovelace  ", "Ada Lovelace"],
    ["   ", null],
    ["", null],
  ])("sign-up with the name %j names the account %j", async (name, displayName) => {
    const email = testEmail("signup");
    await auth.signUpEmail(name, ` ${email} `, "secret1");
    expect(current()).toMatchObject({ email, displayName });
    const { accounts } = await sc.cloud.admin<{ accounts: { email: string; displayName: string | null }[] }>(
      "GET",
      "/accounts",
    );
    expect(accounts.find((a) => a.email === email)?.displayName ?? null).toBe(displayName);
    expect(analytics.events("sign_up")).toEqual([{ name: "sign_up", params: { method: "email" } }]);
  });

  it("sign-up failures become the mapped texts", async () => {
    await expect(auth.signUpEmail("", "new-five@example.test", "five5")).rejects.toThrow(
      /^Password must be at least 6 characters\.$/,
    );
    await expect(auth.signUpEmail("", "not-an-address", "secret1")).rejects.toThrow(/^Enter a valid email address\.$/);
    const taken = await sc.addAccount();
    await expect(auth.signUpEmail("", taken.email, "secret1")).rejects.toThrow(
      /^That email already has an account\. Sign in instead\.$/,
    );
    expect(analytics.events("sign_up")).toEqual([]);
  });

  it("a sign-up whose naming fails keeps the new account signed in but reports no sign-up", async () => {
    sc.network.failNext(/accounts:update/);
    await expect(auth.signUpEmail("Ada", "ada-unnamed@example.test", "secret1")).rejects.toThrow(
      /^Network error\. Check your connection and try again\.$/,
    );
    expect(current()).toMatchObject({ email: "ada-unnamed@example.test", displayName: null });
    expect(analytics.events("sign_up")).toEqual([]);
  });

  it("Google sign-in turns the native command's ID token into a credential", async () => {
    const token = await sc.googleIdToken({ sub: "g-1", email: "grace@example.test", name: "Grace" });
    const native = installFakeNative({ google_oauth_id_token: () => token });
    await auth.signInGoogle();
    expect(native.calls).toEqual([{ cmd: "google_oauth_id_token", args: {} }]);
    expect(current()).toMatchObject({ email: "grace@example.test", displayName: "Grace" });
    expect(current()?.providerData.map((p) => p.providerId)).toEqual(["google.com"]);
    expect(analytics.events("login")).toEqual([{ name: "login", params: { method: "google" } }]);
  });

  it.each(["Sign-in timed out. Close the browser tab and try again.", "<b>not markup</b> **nor markdown**", ""])(
    "Google sign-in passes the native error text %j on word for word",
    async (text) => {
      installFakeNative({
        google_oauth_id_token: () => {
          throw new Error(text);
        },
      });
      const error = await auth.signInGoogle().catch((e: Error) => e);
      expect(error).toBeInstanceOf(Error);
      expect((error as Error).message).toBe(text);
    },
  );

  it("Google tokens the account service refuses show the mapped texts", async () => {
    installFakeNative({ google_oauth_id_token: () => "not-a-token" });
    await expect(auth.signInGoogle()).rejects.toThrow(/^Wrong email or password\.$/);

    // The address already belongs to an e-mail account, and Google does not own it.
    const ada = await sc.addAccount();
    const token = await sc.googleIdToken({ sub: "g-ada", email: ada.email });
    installFakeNative({ google_oauth_id_token: () => token });
    await expect(auth.signInGoogle()).rejects.toThrow(
      /^That email already signed up with a different method\. Use email\/password \(or the original Google account\)\.$/,
    );
    expect(current()).toBeNull();
    expect(analytics.events("login")).toEqual([]);
  });

  it("sign-out reports a logout; a failed sign-out passes its error on and reports nothing", async () => {
    await sc.signIn(await sc.addAccount());
    // A state-change guard that refuses makes the SDK's sign-out fail with its own error.
    const { beforeAuthStateChanged } = await import("firebase/auth");
    const stopBlocking = beforeAuthStateChanged(sc.shellCloud.firebaseAuth, () => {
      throw new Error("not now");
    });
    await expect(auth.signOutUser()).rejects.toMatchObject({ code: "auth/login-blocked" });
    expect(current()).not.toBeNull();
    expect(analytics.events("logout")).toEqual([]);
    stopBlocking();
    await auth.signOutUser();
    expect(current()).toBeNull();
    expect(analytics.events("logout")).toEqual([{ name: "logout" }]);
  });
});

describe("profile merge", () => {
  it("the first write creates the profile; later ones keep its first facts", async () => {
    // An e-mail account whose Google-owned address then signs in with Google: two methods.
    const email = testEmail("ada", "gmail.com");
    const ada = await sc.addAccount({ email, emailVerified: true });
    await sc.signIn(ada);
    const token = await sc.googleIdToken({ sub: `g-${ada.uid}`, email, email_verified: true });
    await sc.shellCloud.signInWithGoogleIdToken(token);
    const account = current()!;
    expect(account.uid).toBe(ada.uid);

    await auth.syncUserProfile(account);
    const path = `users/${ada.uid}`;
    const first = (await sc.stored(path))!;
    expect(first).toMatchObject({
      uid: ada.uid,
      email,
      displayName: null,
      photoUrl: null,
      providers: ["password", "google.com"],
      lastPlatform: "windows",
      platformsUsed: ["windows"],
      firstPlatform: "windows",
    });
    expect(first.createdAt).toEqual(first.updatedAt);

    await sc.shellCloud.mergeDocument(["users", ada.uid], { plan: "pro" }); // another client's field
    platform("Mozilla/5.0 (PlayStation; FreeBSD)");
    await auth.syncUserProfile(account);
    const second = (await sc.stored(path))!;
    expect(second).toMatchObject({
      plan: "pro",
      lastPlatform: "desktop",
      firstPlatform: "windows",
      createdAt: first.createdAt,
    });
    expect(second.platformsUsed).toEqual(["windows", "desktop"]);
    expect(second.updatedAt).not.toEqual(first.updatedAt);

    await auth.syncUserProfile(account);
    const third = (await sc.stored(path))!;
    expect(third.platformsUsed).toEqual(["windows", "desktop"]);
    expect(third.createdAt).toEqual(first.createdAt);
  });

  it("an existing profile without a first platform (another client's) gets one, but no creation time", async () => {
    const web = await sc.addAccount({ profile: { firstPlatform: null, createdAt: "earlier" } });
    await sc.signIn(web);
    await auth.syncUserProfile(current()!);
    expect(await sc.stored(`users/${web.uid}`)).toMatchObject({ firstPlatform: "windows", createdAt: "earlier" });
  });
});

describe("AuthProvider", () => {
  function Probe() {
    const { user, loading, isRegistered } = auth.useAuth();
    return <output>{loading ? "loading" : `${user?.uid ?? "nobody"} registered=${isRegistered}`}</output>;
  }
  const status = () => screen.getByRole("status").textContent;

  it("follows the account service and ties analytics and the profile to registered accounts", async () => {
    const ada = await sc.addAccount();
    await sc.signIn(ada);
    render(
      <auth.AuthProvider>
        <Probe />
      </auth.AuthProvider>,
    );
    expect(status()).toBe("loading");
    await waitFor(() => expect(status()).toBe(`${ada.uid} registered=true`));
    await waitFor(async () => expect(await sc.stored(`users/${ada.uid}`)).toMatchObject({ email: ada.email }));

    const anon = await act(() => sc.signInAnonymously());
    await waitFor(() => expect(status()).toBe(`${anon} registered=false`));

    await act(() => sc.signOut());
    await waitFor(() => expect(status()).toBe("nobody registered=false"));
    expect(await sc.stored(`users/${anon}`)).toBeNull();
    expect(analytics.userIds()).toEqual([ada.uid, null, null]);
  });

  it("states that come while a sign-up names its account wait for the name; the latest is taken", async () => {
    render(
      <auth.AuthProvider>
        <Probe />
      </auth.AuthProvider>,
    );
    await waitFor(() => expect(status()).toBe("nobody registered=false"));
    sc.network.hold(/accounts:update/);
    const signUp = auth.signUpEmail("Ada", testEmail("held"), "secret1");
    await sc.network.heldCount(1);
    const created = current()!;
    // Another part of the program signs out meanwhile.
    await act(() => sc.signOut());
    expect(status()).toBe("nobody registered=false");
    sc.network.releaseAll();
    await act(() => signUp);
    await waitFor(() => expect(analytics.userIds()).toEqual([null, null]));
    expect(status()).toBe("nobody registered=false");
    // The account that signed out meanwhile was never taken: nothing wrote its profile.
    expect(await sc.stored(`users/${created.uid}`)).toBeNull();
  });

  it("a failed profile merge only warns", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    sc.network.failNext(/documents:commit/);
    const ada = await sc.addAccount();
    await sc.signIn(ada);
    render(
      <auth.AuthProvider>
        <Probe />
      </auth.AuthProvider>,
    );
    await waitFor(() => expect(warn).toHaveBeenCalledWith("profile sync failed", expect.anything()));
    expect(status()).toBe(`${ada.uid} registered=true`);
    expect(await sc.stored(`users/${ada.uid}`)).toBeNull();
  });
});
