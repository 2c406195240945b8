// The requests that reached the AI API, the OAuth endpoint and the update
// host, newest last, so tests can assert what a client sent. Bearer tokens
// and passwords are never kept.
const KEEP = 200;

export class RequestLog {
  constructor() {
    this.reset();
  }

  reset() {
    this.entries = [];
    this.serial = 0;
  }

  // Gives the kept entry, so the answer's timing can be added to it.
  record(entry) {
    this.serial += 1;
    const kept = { id: this.serial, at: new Date().toISOString(), ...entry };
    this.entries.push(kept);
    if (this.entries.length > KEEP) this.entries.splice(0, this.entries.length - KEEP);
    return kept;
  }

  list({ surface, path, limit } = {}) {
    let list = this.entries;
    if (surface) list = list.filter((e) => e.surface === surface);
    if (path) {
      const wanted = path.replace(/^\/api(?=\/)/, "");
      list = list.filter((e) => e.path === wanted);
    }
    if (limit) list = list.slice(-limit);
    return list;
  }
}
