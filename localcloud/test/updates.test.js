// The update host over https with the test authority, and minisign
// signatures that Debian's minisign verifies, or refuses.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { promisify } from "node:util";
import { mkdtempSync, readFileSync, rmSync, writeFileSync, chmodSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import http from "node:http";
import https from "node:https";
import { startCloud, admin } from "./helpers.js";

const run = promisify(execFile);
let cloud;
let info;
let dir;
let pubkeyFile;
before(async () => {
  cloud = await startCloud();
  info = cloud.info;
  dir = mkdtempSync(path.join(os.tmpdir(), "localcloud-updates-"));
  pubkeyFile = path.join(dir, "updates.pub");
  writeFileSync(pubkeyFile, Buffer.from(info.updatesPubkey, "base64"));
});
after(async () => {
  await cloud.close();
  rmSync(dir, { recursive: true, force: true });
});

async function curl(url, out, extra = []) {
  const args = ["-sS", "--cacert", info.updatesCaFile, "-w", "%{http_code}", ...extra, url];
  if (out) args.push("-o", out);
  const { stdout } = await run("curl", args);
  return stdout;
}

async function manifest() {
  const file = path.join(dir, "latest.json");
  const status = await curl(info.updates, file);
  return { status, json: status === "200" ? JSON.parse(readFileSync(file, "utf8")) : null };
}

// Downloads the linux package and its signature; returns minisign's verdict.
async function verifyLinux(m, name, minisignArgs = []) {
  const entry = m.platforms["linux-x86_64"];
  const pkg = path.join(dir, name);
  const sig = `${pkg}.minisig`;
  await curl(entry.url, pkg);
  writeFileSync(sig, Buffer.from(entry.signature, "base64"));
  try {
    await run("minisign", ["-V", ...minisignArgs, "-p", pubkeyFile, "-m", pkg, "-x", sig]);
    return { ok: true, pkg };
  } catch {
    return { ok: false, pkg };
  }
}

test("the printed key is a 152-character minisign public key file", () => {
  assert.equal(info.updatesPubkey.length, 152);
  const lines = Buffer.from(info.updatesPubkey, "base64").toString("utf8").split("\n");
  assert.match(lines[1], /^RW[A-Za-z0-9+/]{54}$/);
  const keyId = Buffer.from(lines[1], "base64").subarray(2, 10).reverse().toString("hex").toUpperCase();
  assert.equal(lines[0], `untrusted comment: minisign public key ${keyId}`);
});

test("no update on offer answers 204; the host is only trusted through the test authority", async () => {
  assert.equal((await manifest()).status, "204");
  await assert.rejects(run("curl", ["-sS", "-o", "/dev/null", info.updates]));
});

test("a newer version: manifest, https download, valid prehashed signature, runnable installer", async () => {
  const installer = '#!/bin/sh\necho "installer from the test ran with $1"\n';
  const offer = await admin(info, "POST", "/updates", {
    scenario: "newer",
    version: "0.2.0",
    installer,
    notes: "Fixes.",
  });
  assert.equal(offer.version, "0.2.0");
  const { status, json } = await manifest();
  assert.equal(status, "200");
  assert.equal(json.version, "0.2.0");
  assert.equal(json.notes, "Fixes.");
  assert.match(json.pub_date, /^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}Z$/);
  assert.deepEqual(Object.keys(json.platforms).sort(), ["linux-x86_64", "windows-x86_64"]);
  for (const entry of Object.values(json.platforms)) assert.ok(entry.url.startsWith(`${info.https}/downloads/`));

  const sigText = Buffer.from(json.platforms["linux-x86_64"].signature, "base64").toString("utf8");
  const lines = sigText.split("\n");
  assert.match(lines[0], /^untrusted comment: /);
  assert.ok(Buffer.from(lines[1], "base64").subarray(0, 2).equals(Buffer.from("ED")), "prehashed signature");
  assert.match(lines[2], /^trusted comment: timestamp:\d+\tfile:quorix-ai_0\.2\.0_linux-x86_64\.sh\tversion:0\.2\.0$/);

  const { ok, pkg } = await verifyLinux(json, "good.sh", ["-H"]);
  assert.ok(ok, "minisign verifies the package");
  assert.equal(readFileSync(pkg, "utf8"), installer);
  chmodSync(pkg, 0o755);
  assert.equal((await run(pkg, ["now"])).stdout, "installer from the test ran with now\n");
  const downloads = await admin(info, "GET", "/requests?surface=updates");
  assert.ok(downloads.requests.some((r) => r.path.endsWith("_linux-x86_64.sh")));
});

test("legacy signatures and an installer from a file", async () => {
  const file = path.join(dir, "setup.exe");
  writeFileSync(file, Buffer.from([0x4d, 0x5a, 0x90, 0x00, 0xff]));
  await admin(info, "POST", "/updates", { scenario: "newer", legacySignature: true, windowsInstallerPath: file });
  const { json } = await manifest();
  assert.equal(json.version, "0.1.5");
  const lines = Buffer.from(json.platforms["windows-x86_64"].signature, "base64").toString("utf8").split("\n");
  assert.ok(Buffer.from(lines[1], "base64").subarray(0, 2).equals(Buffer.from("Ed")), "legacy signature");
  assert.ok((await verifyLinux(json, "legacy.sh")).ok);
  assert.equal((await verifyLinux(json, "legacy-h.sh", ["-H"])).ok, false, "-H refuses a legacy signature");
  const exe = path.join(dir, "downloaded.exe");
  await curl(json.platforms["windows-x86_64"].url, exe);
  assert.deepEqual(readFileSync(exe), readFileSync(file));
});

test("asked at localhost, the manifest names its packages at localhost", async () => {
  await admin(info, "POST", "/updates", { scenario: "newer" });
  const file = path.join(dir, "latest-localhost.json");
  const local = info.updates.replace("//127.0.0.1:", "//localhost:");
  assert.equal(await curl(local, file), "200");
  const entries = Object.values(JSON.parse(readFileSync(file, "utf8")).platforms);
  for (const entry of entries)
    assert.ok(entry.url.startsWith(`${info.https.replace("127.0.0.1", "localhost")}/downloads/`));
  assert.equal(await curl(entries[0].url, path.join(dir, "from-localhost")), "200");
  // Any other name is not this host's: the manifest keeps its own address.
  const other = JSON.parse(
    (await run("curl", ["-sS", "--cacert", info.updatesCaFile, "-H", "Host: example.test", info.updates])).stdout,
  );
  for (const entry of Object.values(other.platforms)) assert.ok(entry.url.startsWith(`${info.https}/downloads/`));
});

test("an older version is offered as asked", async () => {
  await admin(info, "POST", "/updates", { scenario: "older", version: "0.0.9" });
  const { json } = await manifest();
  assert.equal(json.version, "0.0.9");
  assert.ok((await verifyLinux(json, "older.sh")).ok);
});

test("a package signed for another version: a valid signature whose trusted comment names that version", async () => {
  const offer = await admin(info, "POST", "/updates", { scenario: "wrongversion" });
  assert.equal(offer.version, "0.1.5");
  assert.equal(offer.signedVersion, "0.1.3");
  const { json } = await manifest();
  assert.equal(json.version, "0.1.5");
  const { ok, pkg } = await verifyLinux(json, "wrongversion.sh", ["-H"]);
  assert.ok(ok, "minisign verifies the package");
  const { stdout } = await run("minisign", ["-V", "-p", pubkeyFile, "-m", pkg, "-x", `${pkg}.minisig`]);
  assert.match(stdout, /Trusted comment: .*\tversion:0\.1\.3$/m);

  await admin(info, "POST", "/updates", { scenario: "wrongversion", version: "0.3.0", signedVersion: "0.2.9" });
  const sig = Buffer.from((await manifest()).json.platforms["windows-x86_64"].signature, "base64").toString("utf8");
  assert.match(sig.split("\n")[2], /\tversion:0\.2\.9$/);
  await assert.rejects(admin(info, "POST", "/updates", { scenario: "newer", signedVersion: "0.1.3" }));
});

test("a bad signature and a truncated package do not verify", async () => {
  await admin(info, "POST", "/updates", { scenario: "badsig" });
  const bad = (await manifest()).json;
  assert.equal((await verifyLinux(bad, "badsig.sh")).ok, false);

  await admin(info, "POST", "/updates", { scenario: "truncated" });
  const truncated = (await manifest()).json;
  const pkg = path.join(dir, "truncated.sh");
  await assert.rejects(curl(truncated.platforms["linux-x86_64"].url, pkg), "the transfer ends short");
  writeFileSync(`${pkg}.minisig`, Buffer.from(truncated.platforms["linux-x86_64"].signature, "base64"));
  await assert.rejects(run("minisign", ["-V", "-p", pubkeyFile, "-m", pkg, "-x", `${pkg}.minisig`]));

  await admin(info, "POST", "/updates", { scenario: "none" });
  assert.equal((await manifest()).status, "204");
  await assert.rejects(admin(info, "POST", "/updates", { scenario: "newer", version: "../../1" }));
  await assert.rejects(admin(info, "POST", "/updates", { scenario: "sideways" }));
});

// GETs `url` (the update host's authority trusted); `onChunk` may end the
// request early by returning false.
function get(url, onChunk = () => true) {
  const client = url.startsWith("https:") ? https : http;
  return new Promise((resolve, reject) => {
    const chunks = [];
    const req = client.get(url, { ca: readFileSync(info.updatesCaFile) }, (res) => {
      res.on("data", (chunk) => {
        chunks.push(chunk);
        if (onChunk(chunk, chunks) === false) {
          req.destroy();
          resolve({ res, chunks, ended: false });
        }
      });
      res.on("end", () => resolve({ res, chunks, ended: true }));
      res.on("error", () => {});
    });
    req.on("error", (err) => {
      if (!req.destroyed) reject(err);
    });
  });
}

test("deliveries: a body without end, a trickle, a redirect to plain http", async () => {
  await admin(info, "POST", "/updates", { scenario: "newer", manifestDelivery: "endless" });
  let received = 0;
  const endless = await get(info.updates, (chunk) => (received += chunk.length) < 3 * 1024 * 1024);
  assert.equal(endless.ended, false, "the body never ends");
  assert.equal(endless.res.headers["content-length"], undefined);
  const start = Buffer.concat(endless.chunks).toString("utf8", 0, 200);
  assert.match(start, /^\{"version":"0\.1\.5"/);

  await admin(info, "POST", "/updates", {
    scenario: "newer",
    installer: "abcdef",
    packageDelivery: "trickle",
    trickleMs: 20,
  });
  const url = (await manifest()).json.platforms["linux-x86_64"].url;
  const began = Date.now();
  const trickled = await get(url);
  assert.equal(trickled.res.headers["content-length"], "6");
  assert.equal(Buffer.concat(trickled.chunks).toString(), "abcdef");
  assert.ok(Date.now() - began >= 5 * 20, "one byte every 20 ms");

  // Over plain http the update host's paths are served only while a delivery redirects there.
  const plainManifest = `${info.http}/downloads/latest.json`;
  assert.equal((await get(plainManifest)).res.statusCode, 404);
  await admin(info, "POST", "/updates", { scenario: "newer", manifestDelivery: "redirect-http" });
  const redirected = await get(info.updates);
  assert.equal(redirected.res.statusCode, 302);
  assert.equal(redirected.res.headers.location, plainManifest);
  const plain = await get(plainManifest);
  assert.equal(plain.res.statusCode, 200);
  assert.equal(JSON.parse(Buffer.concat(plain.chunks).toString()).version, "0.1.5");
  const log = await admin(info, "GET", "/requests?surface=updates&limit=2");
  assert.deepEqual(
    log.requests.map((r) => r.scheme),
    ["https", "http"],
  );
  // The package itself still comes as it is.
  const pkg = await get(JSON.parse(Buffer.concat(plain.chunks).toString()).platforms["linux-x86_64"].url);
  assert.equal(pkg.res.statusCode, 200);

  for (const bad of [{ manifestDelivery: "sideways" }, { packageDelivery: 3 }, { trickleMs: 0 }]) {
    await assert.rejects(admin(info, "POST", "/updates", { scenario: "newer", ...bad }));
  }
  await admin(info, "POST", "/updates", { scenario: "none" });
  assert.equal((await get(plainManifest)).res.statusCode, 404);
});
