// The requests that reached the AI API, the document database, the OAuth
// endpoint and the update host, newest last, so tests can assert what a
// client sent. Bearer tokens and passwords are never kept. Each surface keeps
// its own last entries, so a busy database never pushes the AI's out.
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
    const same = this.entries.filter((e) => e.surface === kept.surface);
    if (same.length > KEEP) this.entries.splice(this.entries.indexOf(same[0]), 1);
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
