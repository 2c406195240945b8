/**
 * The page's local storage over a map, behaving as the web view's does: its
 * keys can be gone through, and with a quota (characters of keys and
 * values, as browsers count them) a write that would pass it fails with a
 * "QuotaExceededError" and changes nothing. The map outlives the pages that
 * use it, as storage outlives a restart.
 */
import type { KeyValueStore } from "../engine";

export class MemoryStorage implements KeyValueStore {
  /** Characters written so far, keys and values. */
  written = 0;

  constructor(
    readonly map = new Map<string, string>(),
    readonly quota = Infinity,
  ) {}

  get length(): number {
    return this.map.size;
  }

  key(index: number): string | null {
    return [...this.map.keys()][index] ?? null;
  }

  getItem(key: string): string | null {
    return this.map.get(key) ?? null;
  }

  setItem(key: string, value: string): void {
    const was = this.map.get(key);
    if (
      this.quota !== Infinity &&
      this.used() - (was === undefined ? -key.length : was.length) + value.length > this.quota
    ) {
      throw new DOMException("The quota has been exceeded.", "QuotaExceededError");
    }
    this.written += key.length + value.length;
    this.map.set(key, value);
  }

  removeItem(key: string): void {
    this.map.delete(key);
  }

  /** Characters held, keys and values. */
  used(): number {
    let used = 0;
    for (const [key, value] of this.map) used += key.length + value.length;
    return used;
  }
}
