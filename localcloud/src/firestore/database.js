// In-memory document database speaking the REST protocol of the lite web
// SDK: batchGet, commit and runQuery, with the real service's merge
// semantics, transforms and error shapes, and rules that let a signed-in
// user reach only users/{uid}/... of their own uid.
import { parseFieldPath, getAt, setAt, deleteAt } from "./fieldpath.js";
import { compareValues, valuesEqual, isValidValue, valueType, fromFields } from "./values.js";
import { HttpError } from "../http.js";

const RESERVED = /^__.*__$/;

export function dbError(status, grpcStatus, message) {
  return new HttpError(status, { error: { code: status, message, status: grpcStatus } });
}
export const invalidArgument = (message) => dbError(400, "INVALID_ARGUMENT", message);
export const permissionDenied = () => dbError(403, "PERMISSION_DENIED", "Missing or insufficient permissions.");

const clone = (v) => structuredClone(v);

// Timestamps with microseconds, strictly increasing, like the real service's
// commit times.
let lastMicros = 0n;
export function nowTimestamp() {
  let micros = BigInt(Date.now()) * 1000n;
  if (micros <= lastMicros) micros = lastMicros + 1n;
  lastMicros = micros;
  const seconds = micros / 1000000n;
  const frac = String(micros % 1000000n).padStart(6, "0");
  return `${new Date(Number(seconds) * 1000).toISOString().slice(0, 19)}.${frac}Z`;
}

function checkFieldNames(fields, where) {
  for (const [name, value] of Object.entries(fields || {})) {
    if (name === "" || RESERVED.test(name))
      throw invalidArgument(`${where}: field name "${name}" is reserved or empty.`);
    if (!isValidValue(value)) throw invalidArgument(`${where}: field "${name}" holds no valid value.`);
    if (value.mapValue) checkFieldNames(value.mapValue.fields, where);
  }
}

function fieldPathOf(text) {
  try {
    const segments = parseFieldPath(text);
    if (segments.some((s) => RESERVED.test(s))) throw new Error(`reserved field path ${text}`);
    return segments;
  } catch (err) {
    throw invalidArgument(`Invalid field path: ${err.message}`);
  }
}

// The service's own size rules: names and texts by their UTF-8 bytes plus
// one, numbers and timestamps 8, booleans and null 1, plus 32 per document.
export const MAX_DOCUMENT_BYTES = 1024 * 1024;
function valueSize(value) {
  const type = valueType(value);
  if (type === "stringValue" || type === "referenceValue") return Buffer.byteLength(value[type]) + 1;
  if (type === "bytesValue") return Buffer.from(value.bytesValue, "base64").length;
  if (type === "arrayValue") return (value.arrayValue.values || []).reduce((n, v) => n + valueSize(v), 0);
  if (type === "mapValue") return fieldsSize(value.mapValue.fields);
  if (type === "geoPointValue") return 16;
  return type === "nullValue" || type === "booleanValue" ? 1 : 8;
}
function fieldsSize(fields) {
  return Object.entries(fields || {}).reduce((n, [name, v]) => n + Buffer.byteLength(name) + 1 + valueSize(v), 0);
}
function checkDocumentSize(relPath, fields, name) {
  const size = relPath.split("/").reduce((n, s) => n + Buffer.byteLength(s) + 1, 16) + fieldsSize(fields) + 32;
  if (size > MAX_DOCUMENT_BYTES) {
    throw invalidArgument(
      `Document '${name}' cannot be written because its size (${size.toLocaleString("en-US")} bytes) exceeds the maximum allowed size of 1,048,576 bytes.`,
    );
  }
}

export class Database {
  constructor(projectId) {
    this.projectId = projectId;
    this.root = `projects/${projectId}/databases/(default)/documents`;
    this.reset();
  }

  reset() {
    this.docs = new Map(); // relative path -> { fields, createTime, updateTime }
  }

  // "projects/p/databases/(default)/documents/a/b" -> ["a", "b"]
  relativeSegments(name, { collection = false } = {}) {
    if (typeof name !== "string") throw invalidArgument("Document name missing.");
    const m = /^projects\/([^/]+)\/databases\/([^/]+)\/documents(?:\/(.*))?$/.exec(name);
    if (!m) throw invalidArgument(`Invalid resource name: ${name}`);
    if (m[1] !== this.projectId || m[2] !== "(default)") {
      throw dbError(404, "NOT_FOUND", `The database ${m[1]}/${m[2]} does not exist.`);
    }
    const segments = m[3] ? m[3].split("/") : [];
    if (segments.some((s) => s === "" || RESERVED.test(s))) throw invalidArgument(`Invalid resource name: ${name}`);
    const wantOdd = collection;
    if (segments.length === 0 || (segments.length % 2 === 1) !== wantOdd) {
      throw invalidArgument(`Invalid ${collection ? "collection" : "document"} name: ${name}`);
    }
    return segments;
  }

  nameOf(relPath) {
    return `${this.root}/${relPath}`;
  }

  toDocument(relPath, stored) {
    return {
      name: this.nameOf(relPath),
      fields: clone(stored.fields),
      createTime: stored.createTime,
      updateTime: stored.updateTime,
    };
  }

  static allowed(segments, uid) {
    return Boolean(uid) && segments.length >= 2 && segments[0] === "users" && segments[1] === uid;
  }

  batchGet(body, uid) {
    const names = Array.isArray(body.documents) ? body.documents : [];
    if (body.transaction || body.newTransaction || body.readTime)
      throw invalidArgument("Transactions are not offered.");
    const paths = names.map((name) => {
      const segments = this.relativeSegments(name);
      if (!Database.allowed(segments, uid)) throw permissionDenied();
      return segments.join("/");
    });
    const readTime = nowTimestamp();
    return paths.map((relPath, i) => {
      const stored = this.docs.get(relPath);
      return stored ? { found: this.toDocument(relPath, stored), readTime } : { missing: names[i], readTime };
    });
  }

  commit(body, uid) {
    const writes = Array.isArray(body.writes) ? body.writes : [];
    if (body.transaction) throw invalidArgument("Transactions are not offered.");
    const commitTime = nowTimestamp();
    // Every write is checked and applied to a working copy; the batch lands
    // whole or not at all.
    const working = new Map();
    const current = (relPath) => (working.has(relPath) ? working.get(relPath) : this.docs.get(relPath) || null);
    const results = [];
    for (const write of writes) {
      const name = write.update ? write.update.name : write.delete || (write.transform && write.transform.document);
      if (!name) throw invalidArgument("A write names no document.");
      const segments = this.relativeSegments(name);
      if (!Database.allowed(segments, uid)) throw permissionDenied();
      const relPath = segments.join("/");
      const before = current(relPath);
      checkPrecondition(write.currentDocument, before, name);
      if (write.delete) {
        working.set(relPath, null);
        results.push({ updateTime: commitTime });
        continue;
      }
      let fields = before ? clone(before.fields) : {};
      if (write.update) {
        const update = write.update.fields || {};
        checkFieldNames(update, name);
        if (write.updateMask) {
          for (const path of write.updateMask.fieldPaths || []) {
            const seg = fieldPathOf(path);
            const value = getAt(update, seg);
            if (value === undefined) deleteAt(fields, seg);
            else setAt(fields, seg, clone(value));
          }
        } else {
          fields = clone(update);
        }
      }
      const transforms = write.update
        ? write.updateTransforms || []
        : (write.transform && write.transform.fieldTransforms) || [];
      const transformResults = transforms.map((t) => applyTransform(fields, t, commitTime));
      checkDocumentSize(relPath, fields, name);
      working.set(relPath, {
        fields,
        createTime: before ? before.createTime : commitTime,
        updateTime: commitTime,
      });
      results.push(transforms.length ? { updateTime: commitTime, transformResults } : { updateTime: commitTime });
    }
    for (const [relPath, stored] of working) {
      if (stored) this.docs.set(relPath, stored);
      else this.docs.delete(relPath);
    }
    return { writeResults: results, commitTime };
  }

  runQuery(parentName, body, uid) {
    const parentSegments = parentName === this.root ? [] : this.relativeSegments(parentName);
    const q = body.structuredQuery;
    if (!q) throw invalidArgument("Only structured queries are offered.");
    if (body.transaction || body.newTransaction || body.readTime)
      throw invalidArgument("Transactions are not offered.");
    for (const key of Object.keys(q)) {
      if (!["from", "orderBy", "limit"].includes(key)) {
        throw invalidArgument(`Query clause "${key}" is not offered by the local cloud.`);
      }
    }
    const from = q.from || [];
    if (from.length !== 1 || !from[0].collectionId || from[0].allDescendants) {
      throw invalidArgument("A query reads exactly one collection.");
    }
    const collection = [...parentSegments, from[0].collectionId];
    if (RESERVED.test(from[0].collectionId) || from[0].collectionId.includes("/")) {
      throw invalidArgument("Invalid collection id.");
    }
    if (!Database.allowed(collection, uid)) throw permissionDenied();
    const prefix = `${collection.join("/")}/`;
    const orderBy = (q.orderBy || []).map((o) => ({
      path: o.field && o.field.fieldPath,
      descending: o.direction === "DESCENDING",
    }));
    const fieldOrders = orderBy.filter((o) => o.path !== "__name__");
    if (fieldOrders.length > 1) throw invalidArgument("Only one order-by field is offered.");
    const orderSegments = fieldOrders.map((o) => ({ ...o, seg: fieldPathOf(o.path) }));
    let rows = [];
    for (const [relPath, stored] of this.docs) {
      if (!relPath.startsWith(prefix) || relPath.slice(prefix.length).includes("/")) continue;
      // An ordered query only returns documents that hold the ordering field.
      const keys = orderSegments.map((o) => getAt(stored.fields, o.seg));
      if (keys.some((k) => k === undefined)) continue;
      rows.push({ relPath, stored, keys });
    }
    const nameOrder = orderBy.find((o) => o.path === "__name__");
    const nameDescending = nameOrder
      ? nameOrder.descending
      : orderSegments.length
        ? orderSegments[orderSegments.length - 1].descending
        : false;
    rows.sort((a, b) => {
      for (let i = 0; i < orderSegments.length; i += 1) {
        const c = compareValues(a.keys[i], b.keys[i]);
        if (c) return orderSegments[i].descending ? -c : c;
      }
      const c = compareValues({ referenceValue: a.relPath }, { referenceValue: b.relPath });
      return nameDescending ? -c : c;
    });
    const limit = q.limit === undefined ? undefined : Number(typeof q.limit === "object" ? q.limit.value : q.limit);
    if (limit !== undefined) {
      if (!Number.isInteger(limit) || limit < 0) throw invalidArgument("Invalid limit.");
      rows = rows.slice(0, limit);
    }
    const readTime = nowTimestamp();
    if (rows.length === 0) return [{ readTime }];
    return rows.map((r) => ({ document: this.toDocument(r.relPath, r.stored), readTime }));
  }

  // Direct access for seeds and the admin surface (no rules).
  putPlain(relPath, fields) {
    const t = nowTimestamp();
    const before = this.docs.get(relPath);
    this.docs.set(relPath, { fields, createTime: before ? before.createTime : t, updateTime: t });
  }

  listPlain(relPath) {
    const segments = relPath.split("/").filter(Boolean);
    if (segments.length % 2 === 0) {
      const stored = this.docs.get(segments.join("/"));
      return stored
        ? {
            path: segments.join("/"),
            id: segments[segments.length - 1],
            data: fromFields(stored.fields),
            updateTime: stored.updateTime,
          }
        : null;
    }
    const prefix = `${segments.join("/")}/`;
    return [...this.docs.entries()]
      .filter(([p]) => p.startsWith(prefix) && !p.slice(prefix.length).includes("/"))
      .sort(([a], [b]) => (a < b ? -1 : a > b ? 1 : 0))
      .map(([p, stored]) => ({
        path: p,
        id: p.slice(prefix.length),
        data: fromFields(stored.fields),
        updateTime: stored.updateTime,
      }));
  }
}

function checkPrecondition(pre, before, name) {
  if (!pre) return;
  if (pre.exists === true && !before) throw dbError(404, "NOT_FOUND", `No document to update: ${name}`);
  if (pre.exists === false && before) throw dbError(409, "ALREADY_EXISTS", `Document already exists: ${name}`);
  if (pre.updateTime && (!before || before.updateTime !== pre.updateTime)) {
    throw dbError(400, "FAILED_PRECONDITION", "The document was changed since the given update time.");
  }
}

function applyTransform(fields, transform, commitTime) {
  const seg = fieldPathOf(transform.fieldPath);
  if (transform.setToServerValue !== undefined) {
    if (transform.setToServerValue !== "REQUEST_TIME") throw invalidArgument("Unknown server value.");
    const value = { timestampValue: commitTime };
    setAt(fields, seg, value);
    return clone(value);
  }
  if (transform.appendMissingElements !== undefined) {
    const existing = getAt(fields, seg);
    const values = existing && valueType(existing) === "arrayValue" ? [...(existing.arrayValue.values || [])] : [];
    for (const element of transform.appendMissingElements.values || []) {
      if (!isValidValue(element)) throw invalidArgument("Invalid array element.");
      if (!values.some((v) => valuesEqual(v, element))) values.push(clone(element));
    }
    setAt(fields, seg, { arrayValue: { values } });
    return { nullValue: null };
  }
  throw invalidArgument("Field transform is not offered by the local cloud.");
}
