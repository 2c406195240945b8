import { act, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { installFakeNative } from "../test/fakeNative";
import { startShellCloud, type ShellCloud } from "../test/shellCloud";

let sc: ShellCloud;
let AuthProvider: typeof import("../shell/auth").AuthProvider;
let AuthScreen: typeof import("./AuthScreen").AuthScreen;
let setLanguage: typeof import("../shell/i18n").setLanguage;

beforeAll(async () => {
  sc = await startShellCloud();
  ({ AuthProvider } = await import("../shell/auth"));
  ({ AuthScreen } = await import("./AuthScreen"));
  ({ setLanguage } = await import("../shell/i18n"));
});
afterAll(() => sc?.stop());

function renderScreen() {
  const user = userEvent.setup();
  render(
    <AuthProvider>
      <AuthScreen />
    </AuthProvider>,
  );
  const input = (type: string) => document.querySelector(`input[type=${type}]`) as HTMLInputElement;
  return {
    user,
    email: () => input("email"),
    password: () => input("password"),
    submit: () => screen.getByRole("button", { name: /^(sign in|create account|anmelden|konto erstellen)$/i }),
    google: () => screen.getByRole("button", { name: /google/i }),
    error: () => screen.queryByRole("alert"),
  };
}

beforeEach(async () => {
  await sc.signOut();
  setLanguage("en");
});

const current = () => sc.shellCloud.currentAccount();
const accountRequests = () => sc.network.requests.filter((r) => r.url.includes("/accounts:"));

describe("sign-in form", () => {
  it("signs in with the typed address and password", async () => {
    const ada = await sc.addAccount();
    const s = renderScreen();
    await s.user.type(s.email(), ada.email);
    await s.user.type(s.password(), ada.password);
    await s.user.click(s.submit());
    await waitFor(() => expect(current()?.uid).toBe(ada.uid));
    expect(s.error()).toBeNull();
  });

  it("an empty password stops at the form check and calls nothing", async () => {
    const s = renderScreen();
    const before = accountRequests().length;
    await s.user.type(s.email(), "ada@example.test");
    await s.user.click(s.submit());
    expect(s.password().validity.valueMissing).toBe(true);
    expect(accountRequests().length).toBe(before);
    expect(s.submit()).toHaveProperty("disabled", false);
  });

  it("is busy while the operation runs: only the two buttons are disabled", async () => {
    const ada = await sc.addAccount();
    const s = renderScreen();
    await s.user.type(s.email(), ada.email);
    await s.user.type(s.password(), "wrong");
    sc.network.hold(/accounts:signInWithPassword/);
    await s.user.click(s.submit());
    await sc.network.heldCount(1);
    expect(s.submit()).toHaveProperty("disabled", true);
    expect(s.google()).toHaveProperty("disabled", true);
    expect(s.email().disabled).toBe(false);
    expect(screen.getByRole("tab", { name: "Sign up" })).toHaveProperty("disabled", false);
    act(() => sc.network.releaseAll());
    await waitFor(() => expect(s.error()?.textContent).toBe("Wrong email or password."));
    expect(s.submit()).toHaveProperty("disabled", false);
    expect(s.google()).toHaveProperty("disabled", false);
  });

  it("account errors stay English in German", async () => {
    setLanguage("de");
    const ada = await sc.addAccount();
    const s = renderScreen();
    await s.user.type(s.email(), ada.email);
    await s.user.type(s.password(), "wrong");
    await s.user.click(s.submit());
    await waitFor(() => expect(s.error()?.textContent).toBe("Wrong email or password."));

    await sc.cloud.admin("POST", "/accounts/disable", { email: ada.email });
    await s.user.clear(s.password());
    await s.user.type(s.password(), ada.password);
    await s.user.click(s.submit());
    await waitFor(() =>
      expect(s.error()?.textContent).toBe("This account is disabled. Contact support or use another account."),
    );
    expect(current()).toBeNull();
  });

  it("switching to sign-up clears the error, keeps the fields and adds the name above them", async () => {
    const ada = await sc.addAccount();
    const s = renderScreen();
    await s.user.type(s.email(), ada.email);
    await s.user.type(s.password(), "wrong");
    await s.user.click(s.submit());
    await waitFor(() => expect(s.error()).not.toBeNull());

    await s.user.click(screen.getByRole("tab", { name: "Sign up" }));
    expect(s.error()).toBeNull();
    expect(screen.getByRole("heading").textContent).toBe("Create account");
    expect([s.email().value, s.password().value]).toEqual([ada.email, "wrong"]);
    const labels = screen.getAllByText(/^(name|email|password)$/i).map((l) => l.textContent);
    expect(labels).toEqual(["Name", "Email", "Password"]);
    expect(s.password().placeholder).toBe("Create a password");
    expect(s.password().autocomplete).toBe("new-password");

    await s.user.click(screen.getByRole("tab", { name: "Sign in" }));
    expect(screen.queryByLabelText(/^name$/i)).toBeNull();
    expect(s.password().placeholder).toBe("••••••••");
  });

  it("a sign-up with a five-character password shows the service's rule", async () => {
    const s = renderScreen();
    await s.user.click(screen.getByRole("tab", { name: "Sign up" }));
    await s.user.type(screen.getByLabelText(/^name$/i), "Ada");
    await s.user.type(s.email(), "ada-five@example.test");
    await s.user.type(s.password(), "five5");
    await s.user.click(s.submit());
    await waitFor(() => expect(s.error()?.textContent).toBe("Password must be at least 6 characters."));
    expect(current()).toBeNull();
  });
});

describe("Google sign-in", () => {
  it("shows the native command's error word for word, as plain text, and frees both buttons", async () => {
    const text = "<img src=x onerror=alert(1)> **Sign-in was cancelled** in the browser.";
    const native = installFakeNative({
      google_oauth_id_token: () => {
        throw new Error(text);
      },
    });
    const s = renderScreen();
    await s.user.click(s.google());
    expect(native.callsOf("google_oauth_id_token")).toEqual([{}]);
    const box = s.error()!;
    expect(box.textContent).toBe(text);
    expect(box.querySelector("img, strong")).toBeNull();
    expect(s.google()).toHaveProperty("disabled", false);
    expect(s.submit()).toHaveProperty("disabled", false);
  });

  it("shows the translated fallback when the failure carries no text", async () => {
    setLanguage("fr");
    installFakeNative({
      google_oauth_id_token: () => {
        throw "";
      },
    });
    const s = renderScreen();
    await s.user.click(s.google());
    expect(s.error()?.textContent).toBe("Échec de la connexion Google.");
  });
});

describe("title bar", () => {
  it("marks the bar as the drag area, keeps its buttons clickable, and sends the window commands", async () => {
    const native = installFakeNative();
    const s = renderScreen();
    const bar = screen.getByRole("banner");
    expect(bar.classList.contains("drag-region")).toBe(true);
    expect(within(bar).getByText("Quorix AI")).toBeTruthy();
    const minimize = within(bar).getByRole("button", { name: "Minimize" });
    expect(minimize.closest(".no-drag")).not.toBeNull();
    await s.user.click(minimize);
    await s.user.click(within(bar).getByRole("button", { name: "Close" }));
    expect(native.calls).toEqual([
      { cmd: "plugin:window|minimize", args: { label: "main" } },
      { cmd: "plugin:window|close", args: { label: "main" } },
    ]);
  });
});
