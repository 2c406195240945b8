// What the real program writes to its terminal through a short session with
// a tray host: no CRITICAL or WARNING line of its own, and none of the lines
// that its use of the web view would make WebKit write (the constraints of a
// microphone request that no device can answer). The web processes' own
// diagnostics of the libraries (GStreamer's, for one) are theirs to write.
import { test } from "node:test";
import assert from "node:assert/strict";
import { Program, waitFor } from "./harness.mjs";
import { admin, cloud } from "./cloud.mjs";
import {
  CREATE_SESSION,
  OVERLAY,
  clickButton,
  clickMenuItem,
  errorLine,
  newAccount,
  openOverlay,
  signIn,
  waitForAnswer,
  waitForElement,
} from "./session.mjs";
import { startSoundServer } from "./sound.mjs";
import { geometry, startTray, visibleWindows } from "./x11.mjs";

const trayIcon = () => visibleWindows("Quorix AI").find((id) => geometry(id).width <= 64);

// Lines the libraries write in the web view's helper processes.
const fromWebKitProcess = (line) => /^\(WebKit(Web|Network)Process:\d+\)/.test(line);

test(
  "a session with a tray host leaves nothing of the program's own on standard error",
  { skip: !cloud && "no local cloud in this run" },
  async (t) => {
    let tray = await startTray();
    t.after(() => tray.stop());
    // A sound server without a microphone: the computer's audio is captured, the microphone is missing.
    const sound = startSoundServer();
    t.after(() => sound.stop());
    await sound.ready();
    const { email, password } = await newAccount(admin, "terminal");

    const p = await new Program({ args: ["--real-capture-devices"], env: { PULSE_SERVER: sound.server } }).start();
    t.after(() => p.stop());
    await waitFor(trayIcon, { what: "the tray icon" });
    await signIn(p, email, password);
    await openOverlay(p);
    await waitFor(async () => (await errorLine(p)) === "Microphone permission is required.", {
      what: "the missing microphone reported",
    });
    await clickButton(p, "Screenshot");
    await waitForAnswer(p, (text) => text.includes("Screenshot received"), "the screenshot answer");
    // The tray host goes and another comes: the icon docks again.
    await tray.stop();
    await waitFor(() => !trayIcon(), { what: "the tray icon to go with its host" });
    tray = await startTray();
    await waitFor(trayIcon, { what: "the tray icon in the new host" });
    await p.click(`${OVERLAY} [aria-label="Menu"]`);
    await clickMenuItem(p, "End session");
    await waitForElement(p, CREATE_SESSION);
    await p.invoke("plugin:window|close").catch(() => {});
    assert.equal(await p.waitForExit(), 0);

    const lines = p.driverErr.split("\n");
    const faults = lines.filter((line) => /CRITICAL|WARNING/.test(line) && !fromWebKitProcess(line));
    assert.deepEqual(faults, [], p.driverErr);
    const constraints = lines.filter((line) => /^(Audio capture was requested|\w+Constraint \d)/.test(line));
    assert.deepEqual(constraints, [], p.driverErr);
  },
);
