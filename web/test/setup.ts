import { afterEach } from "vitest";
import { cleanup } from "@testing-library/react";

afterEach(() => {
  cleanup();
  delete (window as { webkit?: unknown }).webkit;
  try {
    window.localStorage.clear();
  } catch {
    /* a test may have replaced the storage */
  }
});
