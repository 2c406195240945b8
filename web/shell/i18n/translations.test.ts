import { describe, expect, it } from "vitest";
import { TRANSLATED_KEYS } from "./keys";
import { UI_LANGUAGES } from "./languages";
import { TRANSLATIONS } from "./translations";

const placeholders = (text: string) => (text.match(/\{[a-z]+\}/gi) ?? []).sort();
const tables = Object.entries(TRANSLATIONS);

describe("translation tables", () => {
  it("cover exactly the eleven languages besides English", () => {
    expect(UI_LANGUAGES).toEqual(["en", "zh", "hi", "es", "fr", "de", "ru", "pt", "it", "ro", "nl", "ar"]);
    expect(Object.keys(TRANSLATIONS).sort()).toEqual(UI_LANGUAGES.filter((c) => c !== "en").sort());
    expect(new Set(TRANSLATED_KEYS).size).toBe(102);
  });

  it.each(tables)("%s has exactly the keys, each with a clean text", (_, table) => {
    expect(Object.keys(table).sort()).toEqual([...TRANSLATED_KEYS].sort());
    for (const [key, text] of Object.entries(table)) {
      expect(text.trim(), key).not.toBe("");
      expect(text, key).toBe(text.trim());
    }
    expect(Object.hasOwn(table, "Installing update…")).toBe(false);
  });

  it.each(tables)("%s keeps every placeholder and the product name", (_, table) => {
    for (const key of TRANSLATED_KEYS) {
      const text = table[key];
      expect(placeholders(text), `${key} → ${text}`).toEqual(placeholders(key));
      if (key.includes("Quorix")) expect(text, key).toContain("Quorix");
      if (key.endsWith("…")) expect(text.endsWith("…"), `${key} → ${text}`).toBe(true);
    }
  });

  it.each([
    ["zh", "登录", "已在 {ms} 毫秒内回答", "问："],
    ["hi", "साइन इन", "{ms}ms में उत्तर दिया", "प्र:"],
    ["es", "Iniciar sesión", "Respondido en {ms} ms", "P:"],
    ["fr", "Se connecter", "Répondu en {ms} ms", "Q :"],
    ["de", "Anmelden", "Beantwortet in {ms} ms", "F:"],
    ["ru", "Войти", "Ответ за {ms} мс", "В:"],
    ["pt", "Iniciar sessão", "Respondido em {ms} ms", "P:"],
    ["it", "Accedi", "Risposto in {ms} ms", "D:"],
    ["ro", "Autentificare", "Răspuns în {ms} ms", "Î:"],
    ["nl", "Inloggen", "Beantwoord in {ms} ms", "V:"],
    ["ar", "تسجيل الدخول", "تمت الإجابة خلال {ms} مللي ثانية", "س:"],
  ] as const)("%s has the reference rows", (code, signIn, answered, q) => {
    const table = TRANSLATIONS[code];
    expect([table["Sign in"], table["Answered in {ms}ms"], table["Q:"]]).toEqual([signIn, answered, q]);
  });
});
