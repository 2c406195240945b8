// An outage through the admin surface: the chosen surfaces behave as a
// stopped server for clients (the SDK's writes and the AI API), answers under
// way are cut off, the admin surface keeps answering, and everything works
// again once the outage ends.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import net from "node:net";
import { createUserWithEmailAndPassword } from "firebase/auth";
import { doc, getDoc, setDoc } from "firebase/firestore/lite";
import { startCloud, sdkApp, admin, restSignUp } from "./helpers.js";

let cloud;
let info;
before(async () => {
  cloud = await startCloud();
  info = cloud.info;
});
after(() => cloud.close());

const stream = (token) =>
  fetch(`${info.api}/ai/chat-stream`, {
    method: "POST",
    headers: { Authorization: `Bearer ${token}`, "Content-Type": "application/json" },
    body: JSON.stringify({ provider: "openai", prompt: "Question / statement to answer:\nWill it end?" }),
  });

test("an outage cuts the answers under way, refuses new requests, and ends", async () => {
  const { idToken } = await restSignUp(info, "outage-ai@example.test");
  await admin(info, "POST", "/ai/faults", { path: "/ai/chat-stream", gapMs: 200, pieceBytes: 4 });

  const res = await stream(idToken);
  const reader = res.body.getReader();
  assert.equal((await reader.read()).done, false, "the first piece arrived");
  const down = await admin(info, "POST", "/outage", { surfaces: ["ai"] });
  assert.deepEqual(down.surfaces, ["ai"]);
  assert.ok(down.since);
  await assert.rejects(async () => {
    for (;;) if ((await reader.read()).done) break;
  }, "the stream under way is cut off");
  await assert.rejects(stream(idToken), TypeError, "a new request meets a closed connection");
  // Only the AI API is down: the account service answers.
  assert.ok((await restSignUp(info, "outage-other@example.test")).idToken);

  assert.deepEqual(await admin(info, "DELETE", "/outage"), { surfaces: [], since: null });
  await admin(info, "DELETE", "/ai/faults");
  assert.match(await (await stream(idToken)).text(), /^Answer to: Will it end\?/);
});

test("the database is down for the SDK during an outage of every surface", async () => {
  const sdk = sdkApp(info);
  try {
    const { user } = await createUserWithEmailAndPassword(sdk.auth, "outage-db@example.test", "secret-password");
    const ref = doc(sdk.db, "users", user.uid, "sessions", "s1");
    await admin(info, "POST", "/outage", {});
    assert.deepEqual((await admin(info, "GET", "/outage")).surfaces.sort(), ["ai", "auth", "firestore", "oauth"]);
    await assert.rejects(setDoc(ref, { title: "during" }));
    await admin(info, "DELETE", "/outage");
    await setDoc(ref, { title: "after" });
    assert.equal((await getDoc(ref)).data().title, "after");
  } finally {
    await admin(info, "DELETE", "/outage");
    await sdk.close();
  }
});

test("an outage names only known surfaces", async () => {
  await assert.rejects(admin(info, "POST", "/outage", { surfaces: ["admin"] }), /400/);
  await assert.rejects(admin(info, "POST", "/outage", { surfaces: [] }), /400/);
  assert.deepEqual((await admin(info, "GET", "/outage")).surfaces, []);
});

// The outage check reads the request's address first; one that is not a URL
// is answered with an error instead of taking the server down.
test("a request whose address is no URL is answered 500 and the server keeps serving", async () => {
  const statusLine = await new Promise((resolve, reject) => {
    const socket = net.connect(new URL(info.api).port, "127.0.0.1", () =>
      socket.end("GET http://[x]/ HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n"),
    );
    let answer = "";
    socket.on("data", (d) => (answer += d));
    socket.on("end", () => resolve(answer.split("\r\n")[0]));
    socket.on("error", reject);
  });
  assert.equal(statusLine, "HTTP/1.1 500 Internal Server Error");
  assert.deepEqual((await admin(info, "GET", "/outage")).surfaces, []);
});
