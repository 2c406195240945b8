import type { ControllerClock } from "../engine";

/**
 * The controller's clock on the global timers, for tests that run under fake
 * timers: both readings follow the fake time (the monotonic one too).
 */
export const timerClock: ControllerClock = {
  now: () => Date.now(),
  monotonic: () => Date.now(),
  setInterval: (callback, ms) => setInterval(callback, ms),
  clearInterval: (handle) => clearInterval(handle as ReturnType<typeof setInterval>),
  setTimeout: (callback, ms) => setTimeout(callback, ms),
};
