/**
 * Whether a live session is running. Several holders may hold the flag at
 * once: the root screen while the overlay is shown, and the session
 * controller from its start until the last save of the ended session has
 * settled. The update notifier waits for every holder to let go before
 * installing, because installing ends the program.
 */
let holders = 0;
const listeners = new Set<() => void>();

export function isLiveSessionActive(): boolean {
  return holders > 0;
}

/** Holds the flag until the returned function is called (later calls do nothing). */
export function holdLiveSession(): () => void {
  holders += 1;
  let held = true;
  return () => {
    if (!held) return;
    held = false;
    holders -= 1;
    if (holders === 0) for (const listener of [...listeners]) listener();
  };
}

/** Resolves as soon as no live session is running (at once when none is). */
export function whenNoLiveSession(): Promise<void> {
  if (holders === 0) return Promise.resolve();
  return new Promise((resolve) => {
    const listener = () => {
      if (holders > 0) return;
      listeners.delete(listener);
      resolve();
    };
    listeners.add(listener);
  });
}
