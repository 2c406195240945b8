// Connections: the server leaves idle ones open for the client to end, so a
// client never sends a request on a connection the server is closing.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import http from "node:http";
import { setTimeout as sleep } from "node:timers/promises";
import { startCloud } from "./helpers.js";

let cloud;
before(async () => {
  cloud = await startCloud();
});
after(() => cloud.close());

function get(url, agent) {
  return new Promise((resolve, reject) => {
    const req = http.get(url, { agent }, (res) => {
      res.resume();
      res.on("end", () => resolve({ status: res.statusCode, headers: res.headers, reused: req.reusedSocket }));
      res.on("error", reject);
    });
    req.on("error", reject);
  });
}

test("an idle connection stays open past the usual server limit, and the next request goes on it", async () => {
  const agent = new http.Agent({ keepAlive: true, maxSockets: 1 });
  try {
    const first = await get(`${cloud.info.admin}/requests`, agent);
    assert.equal(first.status, 200);
    assert.equal(first.reused, false);
    // No hint that would make a client end the connection on the server's schedule.
    assert.doesNotMatch(first.headers["keep-alive"] ?? "", /timeout/);
    // Longer than a server's default idle limit (five seconds, plus the second it
    // waits beyond its hint).
    await sleep(7_000);
    const second = await get(`${cloud.info.admin}/requests`, agent);
    assert.equal(second.status, 200);
    assert.equal(second.reused, true, "the idle connection was still open");
  } finally {
    agent.destroy();
  }
});
