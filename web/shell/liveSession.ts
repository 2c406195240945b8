/**
 * Whether a live session is running. The root screen sets it while the
 * overlay holds a session; the update notifier waits for it to end before
 * installing, because installing ends the program.
 */
let active = false;
const listeners = new Set<() => void>();

export function isLiveSessionActive(): boolean {
  return active;
}

export function setLiveSessionActive(value: boolean): void {
  if (value === active) return;
  active = value;
  for (const listener of [...listeners]) listener();
}

/** Resolves as soon as no live session is running (at once when none is). */
export function whenNoLiveSession(): Promise<void> {
  if (!active) return Promise.resolve();
  return new Promise((resolve) => {
    const listener = () => {
      if (active) return;
      listeners.delete(listener);
      resolve();
    };
    listeners.add(listener);
  });
}
