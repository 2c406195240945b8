// The update host, served over https with the test authority's certificate:
// /downloads/latest.json and the packages it names. Each scripted offer
// builds its package from the installer a test gives and signs it with
// minisign at that moment, naming the package's version in the trusted
// comment (which the signature covers). How each of the two is delivered can
// be scripted as a hostile or broken host would: a body without end, one byte
// at a time, or a redirect to plain http.
import { execFile } from "node:child_process";
import { promisify } from "node:util";
import { mkdir, readFile, writeFile, chmod } from "node:fs/promises";
import path from "node:path";
import { HttpError } from "./http.js";

const run = promisify(execFile);

export const SCENARIOS = ["none", "newer", "older", "badsig", "truncated", "wrongversion"];
const DEFAULT_VERSION = { newer: "0.1.5", badsig: "0.1.5", truncated: "0.1.5", wrongversion: "0.1.5", older: "0.1.3" };
// What a 'wrongversion' package is signed for unless told: an older release,
// offered under the manifest's higher number.
const DEFAULT_SIGNED_VERSION = "0.1.3";
// How the manifest and the package go out: as they are; "endless": 200
// without a length, the body followed by filler that never ends; "trickle":
// 200 with the true length, one byte every `trickleMs`; "redirect-http": a
// redirect to the same path on the plain-http port, which then serves it.
export const DELIVERIES = ["normal", "endless", "trickle", "redirect-http"];
const DEFAULT_TRICKLE_MS = 1000;
const FILLER_BYTES = 64 * 1024;
const SEMVER = /^\d+\.\d+\.\d+(?:-[0-9A-Za-z.-]+)?(?:\+[0-9A-Za-z.-]+)?$/;
const SETTINGS = [
  "scenario",
  "version",
  "signedVersion",
  "notes",
  "installer",
  "installerPath",
  "windowsInstaller",
  "windowsInstallerPath",
  "legacySignature",
  "manifestDelivery",
  "packageDelivery",
  "trickleMs",
];

function defaultInstaller(version) {
  return `#!/bin/sh\n# Stand-in installer made by the local cloud for update tests.\necho "installing test package ${version}"\n`;
}

export class UpdateHost {
  constructor({ stateDir, minisign, requestLog }) {
    this.dir = path.join(stateDir, "downloads");
    this.minisign = minisign;
    this.requestLog = requestLog;
    this.baseUrl = null;
    this.plainBaseUrl = null; // the plain-http port, where "redirect-http" sends clients
    this.serial = 0;
    this.open = new Set(); // answers still going out slowly or without end
    this.reset();
  }

  reset() {
    this.offer = { scenario: "none" };
    this.files = new Map(); // file name -> { bytes, truncate }
    this.delivery = { manifest: "normal", package: "normal", trickleMs: DEFAULT_TRICKLE_MS };
    for (const res of this.open) res.destroy();
    this.open.clear();
  }

  // The trusted comment: minisign's own fields, then the version vouched for.
  async sign(file, legacy, version) {
    const sig = `${file}.minisig`;
    const comment = `timestamp:${Math.floor(Date.now() / 1000)}\tfile:${path.basename(file)}\tversion:${version}`;
    await run("minisign", [
      "-S",
      ...(legacy ? ["-l"] : []),
      "-s",
      this.minisign.secretKeyFile,
      "-m",
      file,
      "-x",
      sig,
      "-t",
      comment,
    ]);
    return readFile(sig, "utf8");
  }

  async installerBytes(text, filePath, version) {
    if (text !== undefined && filePath !== undefined)
      throw new HttpError(400, { error: "give the installer as text or as a file path, not both" });
    if (text !== undefined) {
      if (typeof text !== "string") throw new HttpError(400, { error: "the installer text must be a string" });
      return Buffer.from(text);
    }
    if (filePath !== undefined) {
      if (typeof filePath !== "string" || !path.isAbsolute(filePath))
        throw new HttpError(400, { error: "installer paths must be absolute" });
      try {
        return await readFile(filePath);
      } catch (err) {
        throw new HttpError(400, { error: `cannot read installer: ${err.code || err.message}` });
      }
    }
    return Buffer.from(defaultInstaller(version));
  }

  // One package: the bytes served and the signature text for the manifest.
  async buildPackage(dir, name, bytes, scenario, legacy, signedVersion) {
    const file = path.join(dir, name);
    if (scenario === "badsig") {
      // A well-formed signature by the right key, made over other bytes.
      await writeFile(file, Buffer.concat([bytes, Buffer.from("\n# altered after signing\n")]));
      const signature = await this.sign(file, legacy, signedVersion);
      await writeFile(file, bytes);
      await chmod(file, 0o755);
      return { signature, served: { bytes, truncate: false } };
    }
    await writeFile(file, bytes);
    await chmod(file, 0o755);
    const signature = await this.sign(file, legacy, signedVersion);
    return { signature, served: { bytes, truncate: scenario === "truncated" } };
  }

  async configure(body) {
    for (const key of Object.keys(body)) {
      if (!SETTINGS.includes(key)) throw new HttpError(400, { error: `unknown update setting: ${key}` });
    }
    const { scenario } = body;
    if (!SCENARIOS.includes(scenario))
      throw new HttpError(400, { error: `scenario must be one of ${SCENARIOS.join(", ")}` });
    const delivery = readDelivery(body);
    if (scenario === "none") {
      this.reset();
      return this.describe();
    }
    const version = body.version === undefined ? DEFAULT_VERSION[scenario] : body.version;
    if (typeof version !== "string" || !SEMVER.test(version))
      throw new HttpError(400, { error: "version must be a semantic version such as 0.1.5" });
    if (body.signedVersion !== undefined && scenario !== "wrongversion")
      throw new HttpError(400, { error: "signedVersion belongs to the wrongversion scenario" });
    const signedVersion = scenario === "wrongversion" ? (body.signedVersion ?? DEFAULT_SIGNED_VERSION) : version;
    if (typeof signedVersion !== "string" || !SEMVER.test(signedVersion))
      throw new HttpError(400, { error: "signedVersion must be a semantic version such as 0.1.3" });
    const legacy = Boolean(body.legacySignature);
    const linuxBytes = await this.installerBytes(body.installer, body.installerPath, version);
    const windowsBytes =
      body.windowsInstaller !== undefined || body.windowsInstallerPath !== undefined
        ? await this.installerBytes(body.windowsInstaller, body.windowsInstallerPath, version)
        : linuxBytes;

    this.serial += 1;
    const dir = path.join(this.dir, String(this.serial));
    await mkdir(dir, { recursive: true });
    const linuxName = `quorix-ai_${version}_linux-x86_64.sh`;
    const windowsName = `quorix-ai_${version}_windows-x86_64-setup.exe`;
    const linux = await this.buildPackage(dir, linuxName, linuxBytes, scenario, legacy, signedVersion);
    const windows = await this.buildPackage(dir, windowsName, windowsBytes, scenario, legacy, signedVersion);

    const manifest = {
      version,
      notes: typeof body.notes === "string" ? body.notes : `Test package ${version} from the local cloud.`,
      pub_date: new Date().toISOString().replace(/\.\d{3}Z$/, "Z"),
      platforms: {
        "linux-x86_64": {
          url: `${this.baseUrl}/downloads/${linuxName}`,
          signature: Buffer.from(linux.signature).toString("base64"),
        },
        "windows-x86_64": {
          url: `${this.baseUrl}/downloads/${windowsName}`,
          signature: Buffer.from(windows.signature).toString("base64"),
        },
      },
    };
    this.files = new Map([
      [linuxName, linux.served],
      [windowsName, windows.served],
    ]);
    for (const res of this.open) res.destroy();
    this.open.clear();
    this.delivery = delivery;
    this.offer = {
      scenario,
      version,
      signedVersion,
      legacySignature: legacy,
      manifest,
      packages: { "linux-x86_64": path.join(dir, linuxName), "windows-x86_64": path.join(dir, windowsName) },
    };
    return this.describe();
  }

  // The manifest names its packages at the host name it was asked at, when
  // that is one of this host's two names (127.0.0.1 or localhost): a client
  // that checks certificates by DNS name only can then use "localhost".
  manifestFor(host) {
    const { port } = new URL(this.baseUrl);
    const names = [`127.0.0.1:${port}`, `localhost:${port}`];
    if (!names.includes(host)) return this.offer.manifest;
    const platforms = {};
    for (const [name, entry] of Object.entries(this.offer.manifest.platforms)) {
      platforms[name] = { ...entry, url: entry.url.replace(this.baseUrl, `https://${host}`) };
    }
    return { ...this.offer.manifest, platforms };
  }

  describe() {
    return {
      ...this.offer,
      manifestDelivery: this.delivery.manifest,
      packageDelivery: this.delivery.package,
      trickleMs: this.delivery.trickleMs,
      manifestUrl: `${this.baseUrl}/downloads/latest.json`,
    };
  }

  // The update host's own port (https).
  handle(req, res) {
    this.serve(req, res, "https");
  }

  // The plain-http port serves the update host's paths only while a delivery
  // redirects there; false for any other request.
  handlePlain(req, res, url) {
    if (!url.pathname.startsWith("/downloads/")) return false;
    if (this.delivery.manifest !== "redirect-http" && this.delivery.package !== "redirect-http") return false;
    this.serve(req, res, "http");
    return true;
  }

  serve(req, res, scheme) {
    const url = new URL(req.url, "https://127.0.0.1");
    this.requestLog.record({ surface: "updates", method: req.method, path: url.pathname, scheme });
    if (req.method !== "GET" && req.method !== "HEAD") throw new HttpError(405, { error: "GET only" });
    if (url.pathname === "/downloads/latest.json") {
      if (this.offer.scenario === "none") {
        // Nothing on offer: no manifest.
        res.writeHead(204, { "Cache-Control": "no-store" });
        res.end();
        return;
      }
      const body = Buffer.from(JSON.stringify(this.manifestFor(req.headers.host)));
      this.deliver(req, res, scheme, this.delivery.manifest, {
        bytes: body,
        type: "application/json; charset=utf-8",
        filler: 0x20, // white space: the document stays valid JSON as far as it goes
      });
      return;
    }
    const m = /^\/downloads\/([A-Za-z0-9._+-]+)$/.exec(url.pathname);
    const entry = m && this.files.get(m[1]);
    if (!entry) throw new HttpError(404, { error: "Not found" });
    if (entry.truncate) {
      res.writeHead(200, {
        "Content-Type": "application/octet-stream",
        "Content-Length": entry.bytes.length,
        "Cache-Control": "no-store",
      });
      if (req.method === "HEAD") return void res.end();
      // Half of the package, then the connection drops short of the promised length.
      res.write(entry.bytes.subarray(0, Math.floor(entry.bytes.length / 2)), () => res.destroy());
      return;
    }
    this.deliver(req, res, scheme, this.delivery.package, {
      bytes: entry.bytes,
      type: "application/octet-stream",
      filler: 0,
    });
  }

  deliver(req, res, scheme, mode, { bytes, type, filler }) {
    if (mode === "redirect-http" && scheme === "https") {
      const target = `${this.plainBaseUrl}${new URL(req.url, "https://127.0.0.1").pathname}`;
      res.writeHead(302, { Location: target, "Content-Length": 0, "Cache-Control": "no-store" });
      res.end();
      return;
    }
    if (mode === "endless") {
      res.writeHead(200, { "Content-Type": type, "Cache-Control": "no-store" });
      if (req.method === "HEAD") return void res.end();
      this.keepOpen(res);
      const more = Buffer.alloc(FILLER_BYTES, filler);
      // Written as fast as the client reads, until it goes away.
      const pump = () => {
        while (!res.destroyed && res.write(more));
        if (!res.destroyed) res.once("drain", pump);
      };
      res.write(bytes);
      pump();
      return;
    }
    res.writeHead(200, { "Content-Type": type, "Content-Length": bytes.length, "Cache-Control": "no-store" });
    if (req.method === "HEAD") return void res.end();
    if (mode !== "trickle") return void res.end(bytes);
    this.keepOpen(res);
    let sent = 0;
    const timer = setInterval(() => {
      if (res.destroyed) return void clearInterval(timer);
      res.write(bytes.subarray(sent, sent + 1));
      sent += 1;
      if (sent >= bytes.length) {
        clearInterval(timer);
        res.end();
      }
    }, this.delivery.trickleMs);
    timer.unref();
    res.on("close", () => clearInterval(timer));
  }

  keepOpen(res) {
    this.open.add(res);
    res.on("close", () => this.open.delete(res));
  }
}

function readDelivery(body) {
  const delivery = { manifest: "normal", package: "normal", trickleMs: DEFAULT_TRICKLE_MS };
  for (const [key, part] of [
    ["manifestDelivery", "manifest"],
    ["packageDelivery", "package"],
  ]) {
    if (body[key] === undefined) continue;
    if (!DELIVERIES.includes(body[key]))
      throw new HttpError(400, { error: `${key} must be one of ${DELIVERIES.join(", ")}` });
    delivery[part] = body[key];
  }
  if (body.trickleMs !== undefined) {
    if (!Number.isInteger(body.trickleMs) || body.trickleMs < 1 || body.trickleMs > 60000)
      throw new HttpError(400, { error: "trickleMs must be a whole number from 1 to 60000" });
    delivery.trickleMs = body.trickleMs;
  }
  return delivery;
}
