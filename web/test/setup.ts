import { afterEach } from "vitest";
import { cleanup } from "@testing-library/react";

afterEach(() => {
  // Tests of the page-less folders run in Node, without a window.
  if (typeof window === "undefined") return;
  cleanup();
  delete (window as { webkit?: unknown }).webkit;
  try {
    window.localStorage.clear();
  } catch {
    /* a test may have replaced the storage */
  }
});
