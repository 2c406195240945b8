// HTTP side of the document database: the REST paths that the lite web SDK
// calls after connectFirestoreEmulator (bodies arrive as text/plain JSON).
import { HttpError, bearerToken, readJson, sendJson } from "../http.js";
import { dbError, invalidArgument } from "./database.js";

export function createFirestoreService({ database, tokens }) {
  async function callerUid(req) {
    const token = bearerToken(req);
    if (!token) return null;
    try {
      const payload = await tokens.verifyIdToken(token);
      return payload.sub;
    } catch {
      throw dbError(401, "UNAUTHENTICATED", "Request had invalid authentication credentials.");
    }
  }

  return async function handle(req, res, url) {
    if (!url.pathname.startsWith("/v1/projects/")) return false;
    const m = /^\/v1\/(projects\/.+):([A-Za-z]+)$/.exec(url.pathname);
    if (!m) throw dbError(404, "NOT_FOUND", "Unknown database method.");
    if (req.method !== "POST")
      throw new HttpError(405, { error: { code: 405, message: "POST only", status: "INVALID_ARGUMENT" } });
    let resource;
    try {
      resource = m[1].split("/").map(decodeURIComponent).join("/");
    } catch {
      throw invalidArgument("Invalid resource name.");
    }
    const method = m[2];
    const body = await readJson(req, { allowEmpty: true });
    const uid = await callerUid(req);
    if (method === "commit" || method === "batchGet") {
      if (resource !== database.root) throw invalidArgument(`Invalid database path: ${resource}`);
      sendJson(res, 200, method === "commit" ? database.commit(body, uid) : database.batchGet(body, uid));
      return true;
    }
    if (method === "runQuery") {
      sendJson(res, 200, database.runQuery(resource, body, uid));
      return true;
    }
    throw dbError(501, "UNIMPLEMENTED", `${method} is not offered by the local cloud.`);
  };
}
