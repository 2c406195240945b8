// HTTP side of the document database: the REST paths that the lite web SDK
// calls after connectFirestoreEmulator (bodies arrive as text/plain JSON).
import { HttpError, bearerToken, readJson, sendJson } from "../http.js";
import { dbError, invalidArgument } from "./database.js";

export function createFirestoreService({ database, tokens, requestLog }) {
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

  // The collection a query reads, below the database ("users/UID/docs"), as
  // the request names it; null when it names none.
  function queriedCollection(resource, body) {
    const id = body?.structuredQuery?.from?.[0]?.collectionId;
    if (typeof id !== "string") return null;
    const below = resource.startsWith(`${database.root}/`) ? resource.slice(database.root.length + 1) : "";
    return below ? `${below}/${id}` : id;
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
    const entry = { surface: "firestore", method: req.method, path: url.pathname, uid };
    if (method === "runQuery") entry.collection = queriedCollection(resource, body);
    requestLog.record(entry);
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
