// One local stand-in for the cloud: account service, document database, AI
// API, Google's authorization endpoint and the admin surface on one HTTP
// port, the update host on one HTTPS port, all on 127.0.0.1.
import http from "node:http";
import https from "node:https";
import os from "node:os";
import path from "node:path";
import { mkdirSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { applyCors, sendError, sendJson, HttpError } from "./http.js";
import { prepareKeys } from "./keys.js";
import { TokenService } from "./tokens.js";
import { AccountStore, createAccountService } from "./accounts.js";
import { Database } from "./firestore/database.js";
import { createFirestoreService } from "./firestore/routes.js";
import { FaultBook, TranscribeTiming, Vocabulary, createAiService } from "./ai.js";
import { OAuthSettings, createOAuthService } from "./oauth.js";
import { UpdateHost } from "./updates.js";
import { RequestLog } from "./requestlog.js";
import { Outage } from "./outage.js";
import { createAdminService } from "./admin.js";
import { applySeed, readSeedFile } from "./seed.js";
import { restoreState } from "./datadir.js";

export const PROJECT_ID = "demo-quorix";
// Shaped like a web API key; it unlocks nothing anywhere.
export const API_KEY = "AIzaSyLocalCloudStandInKey0000000000000";
// Shaped like an OAuth client id (73 characters); only this server knows it.
export const OAUTH_CLIENT_ID = "0000000000000-localcloudtestclient000000000000.apps.googleusercontent.com";

function listen(server, port) {
  // Idle connections are left for the client to end. A server that ends them
  // after a few seconds races a client that picks the same connection for its
  // next request at that moment, which on a busy machine (the client's own
  // idle timer running late) fails the request with "other side closed".
  // Real cloud front ends keep idle connections far longer than any client.
  server.keepAliveTimeout = 0;
  return new Promise((resolve, reject) => {
    server.once("error", reject);
    server.listen(port, "127.0.0.1", () => {
      server.off("error", reject);
      resolve(server.address().port);
    });
  });
}

// storedState: accounts and documents kept from an earlier run (see
// datadir.js); given, it replaces the start-up seed's first application.
export async function startLocalCloud({ seedFile, seed, portHttp = 0, portHttps = 0, stateDir, storedState } = {}) {
  const startSeed = seed || (seedFile ? readSeedFile(seedFile) : null);
  const ownsStateDir = !stateDir;
  const dir = stateDir ? path.resolve(stateDir) : mkdtempSync(path.join(os.tmpdir(), "localcloud-"));
  let keys;
  try {
    mkdirSync(dir, { recursive: true, mode: 0o700 });
    keys = await prepareKeys(dir);
  } catch (err) {
    if (ownsStateDir) rmSync(dir, { recursive: true, force: true });
    throw err;
  }

  const tokens = new TokenService({
    privateKey: keys.jwt.privateKey,
    publicKey: keys.jwt.publicKey,
    projectId: PROJECT_ID,
    oauthClientId: OAUTH_CLIENT_ID,
  });
  const accounts = new AccountStore();
  const database = new Database(PROJECT_ID);
  const faults = new FaultBook();
  const vocabulary = new Vocabulary();
  const timing = new TranscribeTiming();
  const requestLog = new RequestLog();
  const oauth = new OAuthSettings();
  const updates = new UpdateHost({ stateDir: dir, minisign: keys.minisign, requestLog });
  const hanging = new Set();
  const outage = new Outage();

  const cloud = {
    accounts,
    database,
    faults,
    vocabulary,
    timing,
    requestLog,
    oauth,
    updates,
    tokens,
    outage,
    startSeed,
    info: null,
    resetState() {
      for (const res of hanging) res.destroy();
      hanging.clear();
      accounts.reset();
      database.reset();
      faults.reset();
      vocabulary.reset();
      timing.reset();
      requestLog.reset();
      oauth.reset();
      updates.reset();
      tokens.reset();
      outage.reset();
    },
  };

  if (storedState) restoreState(storedState, cloud);

  const ai = createAiService({ accounts, tokens, faults, requestLog, workDir: dir, hanging, vocabulary, timing });
  const surfaces = [
    createAccountService({ accounts, tokens }),
    createFirestoreService({ database, tokens, requestLog }),
    ai,
    createOAuthService({ tokens, settings: oauth, requestLog, clientId: OAUTH_CLIENT_ID }),
    createAdminService(cloud),
    // The update host's paths over plain http, only while a delivery redirects there.
    (req, res, url) => updates.handlePlain(req, res, url),
  ];

  const httpServer = http.createServer(async (req, res) => {
    try {
      const url = new URL(req.url, "http://127.0.0.1");
      if (outage.intercept(req, res, url.pathname)) return;
      applyCors(req, res);
      if (req.method === "OPTIONS") {
        res.writeHead(204, { "Content-Length": 0 });
        res.end();
        return;
      }
      for (const surface of surfaces) {
        if (await surface(req, res, url)) return;
      }
      if (url.pathname === "/") {
        sendJson(res, 200, cloud.info);
        return;
      }
      throw new HttpError(404, { error: "Not found" });
    } catch (err) {
      sendError(res, err);
    }
  });
  const tls = keys.tls;
  const httpsServer = https.createServer({ key: readFileSync(tls.key), cert: readFileSync(tls.cert) }, (req, res) => {
    try {
      updates.handle(req, res);
    } catch (err) {
      sendError(res, err);
    }
  });

  let closed = false;
  async function close() {
    if (closed) return;
    closed = true;
    for (const res of hanging) res.destroy();
    hanging.clear();
    ai.stop();
    await Promise.all(
      [httpServer, httpsServer].map(
        (server) =>
          new Promise((resolve) => {
            if (!server.listening) {
              resolve();
              return;
            }
            server.close(() => resolve());
            server.closeAllConnections();
          }),
      ),
    );
    if (ownsStateDir) rmSync(dir, { recursive: true, force: true });
  }

  try {
    const port = await listen(httpServer, portHttp);
    const securePort = await listen(httpsServer, portHttps);
    const base = `http://127.0.0.1:${port}`;
    const secureBase = `https://127.0.0.1:${securePort}`;
    updates.baseUrl = secureBase;
    updates.plainBaseUrl = base;
    cloud.info = {
      http: base,
      auth: base,
      firestore: { host: "127.0.0.1", port },
      api: `${base}/api`,
      oauth: `${base}/o/oauth2/v2/auth`,
      oauthClientId: OAUTH_CLIENT_ID,
      projectId: PROJECT_ID,
      apiKey: API_KEY,
      https: secureBase,
      updates: `${secureBase}/downloads/latest.json`,
      updatesCaFile: tls.ca,
      updatesPubkey: keys.minisign.publicKeyBase64,
      admin: `${base}/__admin`,
      stateDir: dir,
    };
    if (startSeed && !storedState) await applySeed(startSeed, cloud);
  } catch (err) {
    await close();
    throw err;
  }
  return { info: cloud.info, close, cloud, httpServer };
}
