// Google's authorization endpoint as the native sign-in command uses it.
import { test, before, after, beforeEach } from "node:test";
import assert from "node:assert/strict";
import { startCloud, admin, authorize, googleRequest, decodeJwtPayload } from "./helpers.js";

let cloud;
let info;
before(async () => {
  cloud = await startCloud();
  info = cloud.info;
});
after(() => cloud.close());
beforeEach(() => admin(info, "POST", "/reset", {}));

test("the ID token carries the nonce, the state comes back, the token is for our client", async () => {
  const { res, location, fragment } = await authorize(
    info,
    googleRequest(info, { nonce: "18d2f0c1a2b3c4d5", state: "st-42" }),
  );
  assert.equal(res.status, 302);
  assert.ok(location.startsWith("http://127.0.0.1:8765/#"), location);
  assert.equal(fragment.get("state"), "st-42");
  const token = fragment.get("id_token");
  assert.equal(token.split(".").length, 3);
  const claims = decodeJwtPayload(token);
  assert.equal(claims.nonce, "18d2f0c1a2b3c4d5");
  assert.equal(claims.aud, info.oauthClientId);
  assert.equal(claims.iss, "https://accounts.google.com");
  assert.equal(claims.email, "google.tester@example.test");
  assert.equal(claims.email_verified, true);
  assert.ok(claims.exp > claims.iat);

  const logged = await admin(info, "GET", "/requests?surface=oauth");
  assert.equal(logged.requests.at(-1).query.nonce, "18d2f0c1a2b3c4d5");
});

test("without a state parameter the fragment holds no state", async () => {
  const { fragment } = await authorize(info, googleRequest(info));
  assert.equal(fragment.has("state"), false);
  assert.equal(decodeJwtPayload(fragment.get("id_token")).nonce, "abc123def456");
});

test("the signed-in identity can be changed", async () => {
  await admin(info, "POST", "/oauth", { identity: { sub: "77", email: "other@example.test", name: "Other Person" } });
  const { fragment } = await authorize(info, googleRequest(info));
  const claims = decodeJwtPayload(fragment.get("id_token"));
  assert.deepEqual([claims.sub, claims.email, claims.name], ["77", "other@example.test", "Other Person"]);
});

test("access_denied mode redirects with the error and the state", async () => {
  await admin(info, "POST", "/oauth", { mode: "access_denied" });
  const { res, fragment } = await authorize(info, googleRequest(info, { state: "s1" }));
  assert.equal(res.status, 302);
  assert.equal(fragment.get("error"), "access_denied");
  assert.equal(fragment.get("state"), "s1");
  assert.equal(fragment.has("id_token"), false);
});

test("bad requests and the redirect-URI error mode answer without a token", async () => {
  const pages = [
    ["redirect-URI error mode", { mode: "redirect_uri_mismatch" }, {}, 400, /redirect_uri_mismatch/],
    ["foreign redirect host", {}, { redirect_uri: "http://evil.example/" }, 400, /redirect_uri_mismatch/],
    ["https redirect", {}, { redirect_uri: "https://127.0.0.1:8765/" }, 400, /redirect_uri_mismatch/],
    ["unknown client", {}, { client_id: "someone-else.apps.googleusercontent.com" }, 401, /invalid_client/],
  ];
  for (const [name, settings, extra, status, text] of pages) {
    await admin(info, "POST", "/oauth", { mode: "ok", ...settings });
    const { res, location } = await authorize(info, googleRequest(info, extra));
    assert.equal(res.status, status, name);
    assert.equal(location, null, name);
    assert.match(await res.text(), text, name);
  }
  await admin(info, "POST", "/oauth", { mode: "ok" });
  const redirected = [
    ["no nonce", { nonce: "" }, "invalid_request"],
    ["code flow", { response_type: "code" }, "unsupported_response_type"],
    ["no openid scope", { scope: "email profile" }, "invalid_scope"],
  ];
  for (const [name, extra, error] of redirected) {
    const { res, fragment } = await authorize(info, googleRequest(info, extra));
    assert.equal(res.status, 302, name);
    assert.equal(fragment.get("error"), error, name);
    assert.equal(fragment.has("id_token"), false, name);
  }
  await assert.rejects(admin(info, "POST", "/oauth", { mode: "sometimes" }));
});
