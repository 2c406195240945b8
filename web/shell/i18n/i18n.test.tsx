import { act, render, screen, waitFor } from "@testing-library/react";
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { startShellCloud, type ShellCloud, type TestAccount } from "../../test/shellCloud";
import {
  getLanguage,
  initLanguage,
  LANGUAGE_STORAGE_KEY,
  normalizeLanguage,
  setLanguage,
  translate,
  type TranslationKey,
} from "./translate";

let sc: ShellCloud;
// The parts of the module that follow the account come in once the cloud settings are in place.
let i18n: typeof import("./index");

beforeAll(async () => {
  sc = await startShellCloud();
  i18n = await import("./index");
});
afterAll(() => sc?.stop());

beforeEach(async () => {
  await sc.signOut();
  setLanguage("en");
  localStorage.clear();
});

describe("normalizeLanguage", () => {
  it.each([
    ["pt-BR", "pt"],
    ["EN-us", "en"],
    ["DE", "de"],
    ["zh-Hant-TW", "zh"],
    ["ar", "ar"],
    ["ja", "en"],
    ["d", "en"],
    ["", "en"],
    [undefined, "en"],
    [null, "en"],
  ])("%j gives %s", (input, expected) => {
    expect(normalizeLanguage(input)).toBe(expected);
  });
});

describe("translate", () => {
  it.each([
    ["en", "Answered in {ms}ms", { ms: 1234 }, "Answered in 1234ms"],
    ["de", "Answered in {ms}ms", { ms: 1234 }, "Beantwortet in 1234 ms"],
    ["de", "Sign in", undefined, "Anmelden"],
    ["de", "A text nobody translated", undefined, "A text nobody translated"],
    ["de", "Installing update…", undefined, "Installing update…"],
    ["de", "constructor", undefined, "constructor"],
    [
      "ru",
      "{min}m · {lines} lines · {answers} answers",
      { min: 3, lines: 40, answers: 2 },
      "3 мин · строк: 40 · ответов: 2",
    ],
    ["en", "{n} and {n} again", { n: 2 }, "2 and 2 again"],
    ["en", "{min}m · {answers} answers", { min: 5 }, "5m · {answers} answers"],
    [
      "en",
      "Saved to {path}",
      { path: "C:\\Users\\a\\Downloads\\x.md", unused: 1 },
      "Saved to C:\\Users\\a\\Downloads\\x.md",
    ],
    // values are inserted literally: no second pass, no replacement patterns
    ["en", "Saved to {path}", { path: "{name} $& $1 $$" }, "Saved to {name} $& $1 $$"],
    ["en", "{a}{b}", { a: "{b}", b: "x" }, "{b}x"],
    // a value that is missing, undefined or null leaves its placeholder as written
    ["en", "Saved to {path}", { path: undefined }, "Saved to {path}"],
    ["en", "{min}m · {answers} answers", { min: null, answers: 0 }, "{min}m · 0 answers"],
    ["de", "Answered in {ms}ms", { ms: null }, "Beantwortet in {ms} ms"],
    ["en", "{n} chunks indexed", { n: false }, "false chunks indexed"],
  ] as const)("%s: %s", (language, key, values, expected) => {
    setLanguage(language);
    // Keys outside the table stand for texts that reach the lookup untyped.
    expect(translate(key as TranslationKey, values)).toBe(expected);
  });

  it("takes only the table's keys", () => {
    // @ts-expect-error: a mistyped key fails the type check instead of showing English everywhere
    expect(translate("Sign In")).toBe("Sign In");
  });
});

describe("setLanguage and useLanguage", () => {
  function Label() {
    i18n.useLanguage();
    renders++;
    return <span>{translate("Sign in")}</span>;
  }
  let renders = 0;

  it("switches every follower at once, stores the code and sets the page direction", () => {
    renders = 0;
    render(<Label />);
    act(() => setLanguage("ar"));
    expect(screen.getByText("تسجيل الدخول")).toBeTruthy();
    expect(localStorage.getItem(LANGUAGE_STORAGE_KEY)).toBe("ar");
    expect([document.documentElement.lang, document.documentElement.dir]).toEqual(["ar", "rtl"]);
    act(() => setLanguage("de"));
    expect(screen.getByText("Anmelden")).toBeTruthy();
    expect(document.documentElement.dir).toBe("ltr");
    expect(renders).toBe(3);
  });

  it("setting the current language writes nothing and re-renders nothing", () => {
    renders = 0;
    render(<Label />);
    const setItem = vi.spyOn(Storage.prototype, "setItem");
    act(() => setLanguage("en"));
    expect(setItem).not.toHaveBeenCalled();
    expect(renders).toBe(1);
  });

  it("storage that refuses writes does not stop the switch", () => {
    vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new DOMException("quota", "QuotaExceededError");
    });
    setLanguage("fr");
    expect(translate("Sign in")).toBe("Se connecter");
  });
});

describe("initial language", () => {
  afterEach(() => vi.restoreAllMocks());

  const systemLanguage = (tag: string) => vi.spyOn(navigator, "language", "get").mockReturnValue(tag);

  it.each([
    [null, "pt-BR", "pt"],
    [null, "EN-us", "en"],
    [null, "ja", "en"],
    ["de", "fr-FR", "de"],
    ["xx", "fr-FR", "en"],
    ["", "fr-FR", "en"],
  ])("stored %j with system %s starts in %s, and stores nothing", (stored, system, expected) => {
    if (stored !== null) localStorage.setItem(LANGUAGE_STORAGE_KEY, stored);
    systemLanguage(system);
    expect(initLanguage()).toBe(expected);
    expect(getLanguage()).toBe(expected);
    expect(localStorage.getItem(LANGUAGE_STORAGE_KEY)).toBe(stored);
  });

  it("a stored Arabic sets right to left before anything renders", () => {
    localStorage.setItem(LANGUAGE_STORAGE_KEY, "ar");
    initLanguage();
    expect([document.documentElement.lang, document.documentElement.dir]).toEqual(["ar", "rtl"]);
  });

  it("local storage that throws counts as empty", () => {
    vi.spyOn(Storage.prototype, "getItem").mockImplementation(() => {
      throw new DOMException("denied", "SecurityError");
    });
    systemLanguage("it-IT");
    expect(initLanguage()).toBe("it");
  });
});

describe("account language preference", () => {
  let stop: () => void;
  afterEach(() => stop?.());
  const prefsRead = (account: { uid: string }) => expect.stringContaining(`/users/${account.uid}/prefs/web`);

  /** Signs an account in with the sync running and lets its preference read answer. */
  async function signInWithPreference(pref: Record<string, unknown> | null, answer: "send" | "fail" = "send") {
    const account = await sc.addAccount(pref ? { prefs: pref } : {});
    stop = i18n.startLanguagePreferenceSync();
    sc.network.hold(/documents:batchGet/);
    await act(() => sc.signIn(account));
    await sc.network.heldCount(1);
    const [read] = sc.network.held;
    expect(read.body).toEqual(prefsRead(account));
    act(() => read[answer]());
    await act(() => read.answered);
    return account;
  }

  it("a preference of de-AT switches to German and stores it", async () => {
    await signInWithPreference({ language: "de-AT" });
    expect(getLanguage()).toBe("de");
    expect(localStorage.getItem(LANGUAGE_STORAGE_KEY)).toBe("de");
  });

  it("a language outside the list switches to English", async () => {
    setLanguage("fr");
    await signInWithPreference({ language: "ja" });
    expect(getLanguage()).toBe("en");
    expect(localStorage.getItem(LANGUAGE_STORAGE_KEY)).toBe("en");
  });

  it.each([
    ["an empty language", { language: "" }],
    ["a non-text language", { language: 7 }],
    ["no language field", { theme: "dark" }],
    ["no document", null],
  ])("%s changes nothing", async (_, pref) => {
    setLanguage("fr");
    await signInWithPreference(pref);
    expect(getLanguage()).toBe("fr");
  });

  it("a failed read changes nothing, and sign-out keeps the language", async () => {
    setLanguage("es");
    await signInWithPreference({ language: "de" }, "fail");
    expect(getLanguage()).toBe("es");
    await act(() => sc.signOut());
    expect(getLanguage()).toBe("es");
  });

  it("an anonymous account reads nothing", async () => {
    stop = i18n.startLanguagePreferenceSync();
    const before = sc.network.requests.length;
    const anon = await act(() => sc.signInAnonymously());
    await sc.shellCloud.mergeDocument(["users", anon, "prefs", "web"], { language: "de" });
    // A registered account next: its read comes after any read of the anonymous one.
    const ada = await sc.addAccount({ prefs: { language: "fr" } });
    await act(() => sc.signIn(ada));
    await waitFor(() => expect(getLanguage()).toBe("fr"));
    const reads = sc.network.requests.slice(before).filter((r) => r.url.includes("documents:batchGet"));
    expect(reads.map((r) => r.body)).toEqual([prefsRead(ada)]);
  });

  it("a read that completes after the account changed is ignored", async () => {
    const first: TestAccount = await sc.addAccount({ prefs: { language: "de" } });
    const second: TestAccount = await sc.addAccount({ prefs: { language: "fr" } });
    stop = i18n.startLanguagePreferenceSync();
    sc.network.hold(/documents:batchGet/);
    await act(() => sc.signIn(first));
    await sc.network.heldCount(1);
    await act(() => sc.signIn(second));
    await sc.network.heldCount(2);
    const [firstRead, secondRead] = sc.network.held;
    expect([firstRead.body, secondRead.body]).toEqual([prefsRead(first), prefsRead(second)]);
    act(() => secondRead.send());
    await act(() => secondRead.answered);
    expect(getLanguage()).toBe("fr");
    act(() => firstRead.send());
    await act(() => firstRead.answered);
    expect(getLanguage()).toBe("fr");

    // and after a sign-out the earlier account's late answer changes nothing either
    await act(() => sc.signIn(first));
    await sc.network.heldCount(3);
    await act(() => sc.signOut());
    const lateRead = sc.network.held[2];
    act(() => lateRead.send());
    await act(() => lateRead.answered);
    expect(getLanguage()).toBe("fr");
  });
});
