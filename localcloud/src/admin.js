// Control surface for tests under /__admin: reset and seed the state, script
// AI faults, take surfaces down for a while (an outage), the OAuth mode and
// identity and the update offer, disable an account, and read back requests
// and stored documents.
import { HttpError, readJson, sendJson } from "./http.js";
import { normalizeFault } from "./ai.js";
import { applySeed } from "./seed.js";
import { ID_TOKEN_LIFETIME_S } from "./tokens.js";

export function createAdminService(cloud) {
  const { accounts, database, faults, vocabulary, timing, requestLog, oauth, updates, tokens, outage } = cloud;
  const allAccounts = () => [...accounts.byUid.values()].map((a) => accounts.describe(a));
  const namedAccount = (body) => {
    const account = body.uid ? accounts.get(body.uid) : body.email ? accounts.findByEmail(body.email) : null;
    if (!account) throw new HttpError(404, { error: "no such account" });
    return account;
  };

  const routes = {
    "GET /__admin": async () => ({ ...cloud.info, accounts: allAccounts() }),

    "POST /__admin/reset": async (req) => {
      const body = await readJson(req, { allowEmpty: true });
      cloud.resetState();
      const seed = "seed" in body ? body.seed : cloud.startSeed;
      return { ok: true, accounts: seed ? await applySeed(seed, cloud) : [] };
    },

    "POST /__admin/seed": async (req) => ({ ok: true, accounts: await applySeed(await readJson(req), cloud) }),

    "GET /__admin/accounts": async () => ({ accounts: allAccounts() }),

    "POST /__admin/accounts/disable": async (req) => {
      const body = await readJson(req);
      const account = namedAccount(body);
      accounts.setDisabled(account, body.disabled === undefined ? true : Boolean(body.disabled));
      return accounts.describe(account);
    },

    "POST /__admin/accounts/too-many-attempts": async (req) => {
      const body = await readJson(req);
      const account = namedAccount(body);
      accounts.setTooManyAttempts(account, body.tooManyAttempts === undefined ? true : Boolean(body.tooManyAttempts));
      return accounts.describe(account);
    },

    "GET /__admin/ai/faults": async () => ({ faults: faults.list() }),
    "POST /__admin/ai/faults": async (req) => {
      const body = await readJson(req);
      if (!body.path) throw new HttpError(400, { error: '"path" names the AI path, e.g. "/ai/chat-stream"' });
      faults.set(body.path, normalizeFault(body));
      return { faults: faults.list() };
    },
    "DELETE /__admin/ai/faults": async (req, url) => {
      faults.clear(url.searchParams.get("path") || undefined);
      return { faults: faults.list() };
    },

    "GET /__admin/ai/vocabulary": async () => ({ words: vocabulary.words }),
    "POST /__admin/ai/vocabulary": async (req) => {
      vocabulary.set((await readJson(req)).words);
      return { words: vocabulary.words };
    },
    "DELETE /__admin/ai/vocabulary": async () => {
      vocabulary.reset();
      return { words: vocabulary.words };
    },

    "GET /__admin/ai/transcribe-timing": async () => timing.describe(),
    "POST /__admin/ai/transcribe-timing": async (req) => timing.set(await readJson(req)),
    "DELETE /__admin/ai/transcribe-timing": async () => {
      timing.reset();
      return timing.describe();
    },

    "GET /__admin/requests": async (req, url) => ({
      requests: requestLog.list({
        surface: url.searchParams.get("surface") || undefined,
        path: url.searchParams.get("path") || undefined,
        limit: Number(url.searchParams.get("limit")) || undefined,
      }),
    }),
    "DELETE /__admin/requests": async () => {
      requestLog.reset();
      return { ok: true };
    },

    "GET /__admin/tokens": async () => ({ idTokenLifetimeS: tokens.idTokenLifetimeS }),
    "POST /__admin/tokens": async (req) => {
      const body = await readJson(req);
      const lifetime = body.idTokenLifetimeS;
      if (!Number.isInteger(lifetime) || lifetime < 1 || lifetime > ID_TOKEN_LIFETIME_S) {
        throw new HttpError(400, { error: `idTokenLifetimeS must be a whole number from 1 to ${ID_TOKEN_LIFETIME_S}` });
      }
      tokens.idTokenLifetimeS = lifetime;
      return { idTokenLifetimeS: tokens.idTokenLifetimeS };
    },

    "GET /__admin/outage": async () => outage.describe(),
    "POST /__admin/outage": async (req) => outage.begin((await readJson(req, { allowEmpty: true })).surfaces),
    "DELETE /__admin/outage": async () => outage.end(),

    "GET /__admin/oauth": async () => oauth.describe(),
    "POST /__admin/oauth": async (req) => oauth.update(await readJson(req)),

    "GET /__admin/updates": async () => updates.describe(),
    "POST /__admin/updates": async (req) => updates.configure(await readJson(req)),

    "GET /__admin/documents": async (req, url) => {
      const p = url.searchParams.get("path");
      if (!p) throw new HttpError(400, { error: '"path" names a document or collection, e.g. users/UID/sessions' });
      const found = database.listPlain(p);
      if (found === null) throw new HttpError(404, { error: "no such document" });
      return Array.isArray(found) ? { documents: found } : { document: found };
    },
  };

  return async function handle(req, res, url) {
    if (url.pathname !== "/__admin" && !url.pathname.startsWith("/__admin/")) return false;
    const pathname = url.pathname.replace(/\/+$/, "") || "/__admin";
    const route = routes[`${req.method} ${pathname}`];
    if (!route) throw new HttpError(404, { error: `no admin route ${req.method} ${pathname}` });
    sendJson(res, 200, await route(req, url));
    return true;
  };
}
