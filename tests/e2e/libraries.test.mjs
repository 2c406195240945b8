// Libraries the program loads only when an action first needs them: libcurl
// (with its TLS, LDAP, SSH and RTMP libraries) at the first update check,
// libpulse at the first capture of the computer's audio, libjpeg-turbo at the
// first screenshot. The loader maps at start what the program links; the
// rest shows in its memory map once loaded.
import { test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { readFileSync } from "node:fs";
import { PROGRAM, Program, waitFor } from "./harness.mjs";
import { admin, cloud } from "./cloud.mjs";
import { startSoundServer } from "./sound.mjs";

const LATER = ["libcurl.so", "libpulse.so", "libturbojpeg.so"];
const mapped = (pid, stem) =>
  readFileSync(`/proc/${pid}/maps`, "utf8")
    .split("\n")
    .some((line) => line.slice(line.lastIndexOf("/") + 1).startsWith(stem));

test("the program does not link what only a later action needs", () => {
  const linked = execFileSync("ldd", [PROGRAM], { encoding: "utf8" });
  for (const stem of LATER) assert.ok(!linked.includes(stem), `${stem} is loaded at start:\n${linked}`);
});

test(
  "the update check loads libcurl, a capture libpulse, a screenshot libjpeg-turbo",
  { skip: !cloud && "no local cloud in this run" },
  async (t) => {
    await admin("POST", "/updates", { scenario: "none" });
    await admin("DELETE", "/requests");
    const sound = startSoundServer();
    t.after(() => sound.stop());
    await sound.ready();
    const p = await new Program({ env: { PULSE_SERVER: sound.server } }).start();
    try {
      for (const stem of ["libpulse.so", "libturbojpeg.so"])
        assert.equal(mapped(p.pid(), stem), false, `${stem} is loaded before it is needed`);
      // The page's own check, 2.5 s after it starts, finds nothing on offer and still loaded the client.
      await waitFor(
        async () =>
          (await admin("GET", "/requests?surface=updates")).requests.some((r) => r.path === "/downloads/latest.json"),
        { timeout: 60000, what: "the start-up update check" },
      );
      await waitFor(() => mapped(p.pid(), "libcurl.so"), { what: "libcurl in the program" });

      const started = await p.invoke("start_system_audio");
      assert.deepEqual(started, { ok: true, value: null });
      assert.equal(mapped(p.pid(), "libpulse.so"), true, "libpulse after the first capture");
      assert.deepEqual(await p.invoke("stop_system_audio"), { ok: true, value: null });

      const shot = await p.invoke("capture_screen");
      assert.equal(shot.ok, true, JSON.stringify(shot).slice(0, 200));
      assert.equal(mapped(p.pid(), "libturbojpeg.so"), true, "libjpeg-turbo after the first screenshot");
    } finally {
      await p.stop();
    }
  },
);
