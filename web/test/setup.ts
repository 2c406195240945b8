import { afterEach } from "vitest";
import { cleanup } from "@testing-library/react";

afterEach(() => {
  // Tests of the engine run in the node environment, without a page.
  if (typeof window === "undefined") return;
  cleanup();
  delete (window as { webkit?: unknown }).webkit;
  try {
    window.localStorage.clear();
  } catch {
    /* a test may have replaced the storage */
  }
});
