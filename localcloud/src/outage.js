// An outage of the local cloud, switched on and off through the admin
// surface: while it lasts, the chosen surfaces behave as a stopped server
// seen from a client. A request that arrives has its connection reset
// without an answer, and the answers under way when the outage begins (a
// streamed answer, a transcription, a write) are cut off where they stand.
// The admin surface always answers, so a test can end the outage.
import { HttpError } from "./http.js";

export const OUTAGE_SURFACES = ["auth", "firestore", "ai", "oauth"];

// Connections are reset, as a host does for those of a server that is
// gone. (A connection merely closed in the middle of a chunked answer
// reads as a complete, shorter answer in WebKitGTK.)
function cut(socket) {
  if (socket && !socket.destroyed) socket.resetAndDestroy();
}

// The surface a request path belongs to, or null (the admin surface and
// anything unknown).
export function surfaceOf(pathname) {
  if (pathname.startsWith("/api/")) return "ai";
  if (pathname.startsWith("/v1/projects/")) return "firestore";
  if (pathname.startsWith("/identitytoolkit.googleapis.com/") || pathname.startsWith("/securetoken.googleapis.com/")) {
    return "auth";
  }
  if (pathname.startsWith("/o/oauth2/")) return "oauth";
  return null;
}

export class Outage {
  constructor() {
    // Responses not finished yet, by surface.
    this.open = new Map(OUTAGE_SURFACES.map((s) => [s, new Set()]));
    this.reset();
  }

  reset() {
    this.down = new Set();
    this.since = null;
  }

  describe() {
    return { surfaces: [...this.down], since: this.since };
  }

  // Takes `surfaces` (all when absent) away and cuts off their answers under way.
  begin(surfaces = OUTAGE_SURFACES) {
    if (!Array.isArray(surfaces) || surfaces.length === 0 || !surfaces.every((s) => OUTAGE_SURFACES.includes(s))) {
      throw new HttpError(400, { error: `"surfaces" is a list drawn from ${OUTAGE_SURFACES.join(", ")}` });
    }
    for (const surface of surfaces) {
      this.down.add(surface);
      for (const res of this.open.get(surface)) cut(res.socket);
    }
    this.since ??= new Date().toISOString();
    return this.describe();
  }

  end() {
    this.reset();
    return this.describe();
  }

  // True when the request was dropped; otherwise its answer is followed
  // until it has gone out.
  intercept(req, res, pathname) {
    const surface = surfaceOf(pathname);
    if (!surface) return false;
    if (this.down.has(surface)) {
      cut(req.socket);
      return true;
    }
    const open = this.open.get(surface);
    open.add(res);
    res.on("close", () => open.delete(res));
    return false;
  }
}
