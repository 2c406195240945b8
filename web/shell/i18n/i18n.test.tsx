import { act, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { cloudFake } from "../__mocks__/cloud";
import {
  getLanguage,
  initLanguage,
  LANGUAGE_STORAGE_KEY,
  normalizeLanguage,
  setLanguage,
  startLanguagePreferenceSync,
  translate,
  useLanguage,
  type TranslationKey,
} from "./index";

vi.mock("../cloud");

const settle = () => act(() => new Promise((resolve) => setTimeout(resolve, 0)));

beforeEach(() => {
  setLanguage("en");
  localStorage.clear();
  cloudFake.reset();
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
    ["ru", "{min}m · {lines} lines · {answers} answers", { min: 3, lines: 40, answers: 2 }, "3 мин · строк: 40 · ответов: 2"],
    ["en", "{n} and {n} again", { n: 2 }, "2 and 2 again"],
    ["en", "{min}m · {answers} answers", { min: 5 }, "5m · {answers} answers"],
    ["en", "Saved to {path}", { path: "C:\\Users\\a\\Downloads\\x.md", unused: 1 }, "Saved to C:\\Users\\a\\Downloads\\x.md"],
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
    useLanguage();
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

  async function signInWithPreference(pref: Record<string, unknown> | null) {
    const account = cloudFake.addAccount({ email: "a@example.com" });
    if (pref) cloudFake.docs.set(`users/${account.uid}/prefs/web`, pref);
    stop = startLanguagePreferenceSync();
    await settle();
    await act(async () => cloudFake.setAccount(account));
    await settle();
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
    cloudFake.failNext("readDocument", new Error("offline"));
    await signInWithPreference({ language: "de" });
    expect(getLanguage()).toBe("es");
    await act(async () => cloudFake.setAccount(null));
    expect(getLanguage()).toBe("es");
  });

  it("an anonymous account reads nothing", async () => {
    stop = startLanguagePreferenceSync();
    cloudFake.docs.set("users/anon/prefs/web", { language: "de" });
    const anon = cloudFake.addAccount({ uid: "anon", isAnonymous: true });
    cloudFake.holdReads = true;
    await act(async () => cloudFake.setAccount(anon));
    await settle();
    expect(cloudFake.heldReads).toEqual([]);
    expect(getLanguage()).toBe("en");
  });

  it("a read that completes after the account changed is ignored", async () => {
    const first = cloudFake.addAccount({ email: "first@example.com" });
    const second = cloudFake.addAccount({ email: "second@example.com" });
    cloudFake.docs.set(`users/${first.uid}/prefs/web`, { language: "de" });
    cloudFake.docs.set(`users/${second.uid}/prefs/web`, { language: "fr" });
    stop = startLanguagePreferenceSync();
    await settle();
    cloudFake.holdReads = true;
    cloudFake.setAccount(first);
    cloudFake.setAccount(second);
    await settle();
    const [firstRead, secondRead] = cloudFake.heldReads;
    expect(firstRead.path).toBe(`users/${first.uid}/prefs/web`);
    secondRead.release();
    await settle();
    expect(getLanguage()).toBe("fr");
    firstRead.release();
    await settle();
    expect(getLanguage()).toBe("fr");

    // and after a sign-out the earlier account's late answer changes nothing either
    cloudFake.setAccount(first);
    cloudFake.setAccount(null);
    await settle();
    cloudFake.heldReads.at(-1)!.release();
    await settle();
    expect(getLanguage()).toBe("fr");
  });
});
