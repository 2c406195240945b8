// Google's authorization endpoint for the implicit flow (response type
// id_token): checks the request and sends the browser back to the loopback
// redirect URI with the ID token, or with an error, in the fragment.
import { HttpError } from "./http.js";

export const OAUTH_MODES = ["ok", "access_denied", "redirect_uri_mismatch"];

export const DEFAULT_IDENTITY = Object.freeze({
  sub: "109876543210987654321",
  email: "google.tester@example.test",
  email_verified: true,
  name: "Google Tester",
  given_name: "Google",
  family_name: "Tester",
});

function errorPage(status, code, detail) {
  const html =
    `<!doctype html><html><head><meta charset="utf-8"><title>Error ${status}: ${code}</title></head>` +
    `<body><h1>Error ${status}: ${code}</h1><p>${detail}</p><p>(local cloud sign-in stand-in)</p></body></html>`;
  return new HttpError(status, html, { "Content-Type": "text/html; charset=utf-8" });
}

// Desktop clients may use any port of the loopback interface.
function loopbackRedirect(text) {
  let u;
  try {
    u = new URL(text);
  } catch {
    return null;
  }
  if (u.protocol !== "http:") return null;
  if (!["127.0.0.1", "localhost", "[::1]"].includes(u.hostname)) return null;
  if (u.hash || u.username || u.password) return null;
  return u;
}

export class OAuthSettings {
  constructor() {
    this.reset();
  }

  reset() {
    this.mode = "ok";
    this.identity = { ...DEFAULT_IDENTITY };
  }

  update(body) {
    const { mode, identity } = body;
    if (mode !== undefined) {
      if (!OAUTH_MODES.includes(mode))
        throw new HttpError(400, { error: `mode must be one of ${OAUTH_MODES.join(", ")}` });
      this.mode = mode;
    }
    if (identity !== undefined) {
      if (!identity || typeof identity.sub !== "string" || identity.sub === "" || typeof identity.email !== "string") {
        throw new HttpError(400, { error: 'identity needs at least "sub" and "email" texts' });
      }
      this.identity = { email_verified: true, ...identity };
    }
    return this.describe();
  }

  describe() {
    return { mode: this.mode, identity: this.identity };
  }
}

export function createOAuthService({ tokens, settings, requestLog, clientId }) {
  return async function handle(req, res, url) {
    if (url.pathname !== "/o/oauth2/v2/auth") return false;
    if (req.method !== "GET") throw new HttpError(405, "GET only");
    const q = url.searchParams;
    requestLog.record({ surface: "oauth", method: "GET", path: url.pathname, query: Object.fromEntries(q) });

    if (q.get("client_id") !== clientId) throw errorPage(401, "invalid_client", "The OAuth client was not found.");
    const redirect = q.get("redirect_uri") ? loopbackRedirect(q.get("redirect_uri")) : null;
    if (!redirect || settings.mode === "redirect_uri_mismatch") {
      throw errorPage(
        400,
        "redirect_uri_mismatch",
        "The redirect URI in the request does not match the ones authorized for the OAuth client.",
      );
    }
    const reply = (params) => {
      const state = q.get("state");
      const fragment = new URLSearchParams({ ...params, ...(state !== null ? { state } : {}) });
      res.writeHead(302, { Location: `${redirect.href}#${fragment}`, "Cache-Control": "no-store" });
      res.end();
      return true;
    };
    const responseTypes = (q.get("response_type") || "").split(" ").filter(Boolean);
    if (responseTypes.length !== 1 || responseTypes[0] !== "id_token") {
      return reply({
        error: "unsupported_response_type",
        error_description: "Only response_type=id_token is offered.",
      });
    }
    if (!(q.get("scope") || "").split(" ").includes("openid")) {
      return reply({ error: "invalid_scope", error_description: "The openid scope is required." });
    }
    const nonce = q.get("nonce");
    if (!nonce) return reply({ error: "invalid_request", error_description: "Missing required parameter: nonce" });
    if (settings.mode === "access_denied") return reply({ error: "access_denied" });

    const idToken = await tokens.issueGoogleIdToken(settings.identity, { nonce });
    return reply({ id_token: idToken, authuser: "0", prompt: q.get("prompt") || "none" });
  };
}
