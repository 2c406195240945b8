// Seed data: demo accounts with their language preference, knowledge
// documents and chunks, plus any further documents by path.
import { readFileSync } from "node:fs";
import { HttpError } from "./http.js";
import { toFields } from "./firestore/values.js";

const DOC_ID = /^(?!__.*__$)(?!\.\.?$)[^/]{1,1500}$/;

function bad(message) {
  return new HttpError(400, { error: `seed: ${message}` });
}

export function readSeedFile(file) {
  let text;
  try {
    text = readFileSync(file, "utf8");
  } catch (err) {
    throw new Error(`cannot read seed file ${file}: ${err.code || err.message}`);
  }
  try {
    return JSON.parse(text);
  } catch (err) {
    throw new Error(`seed file ${file} is not JSON: ${err.message}`);
  }
}

// Everything is checked before anything is stored.
function checkSeed(seed, accounts) {
  if (!seed || typeof seed !== "object" || Array.isArray(seed)) throw bad("must be a JSON object");
  const emails = new Set();
  for (const entry of seed.accounts || []) {
    if (!entry || typeof entry.email !== "string" || typeof entry.password !== "string")
      throw bad('every account needs "email" and "password"');
    if (entry.password.length < 6) throw bad(`the password of ${entry.email} is shorter than 6 characters`);
    if (entry.uid !== undefined && (typeof entry.uid !== "string" || !DOC_ID.test(entry.uid)))
      throw bad(`bad uid for ${entry.email}`);
    const email = entry.email.toLowerCase();
    if (emails.has(email) || accounts.findByEmail(email) || (entry.uid && accounts.get(entry.uid))) {
      throw new HttpError(409, { error: `seed: account ${entry.email} already exists` });
    }
    emails.add(email);
    for (const doc of entry.docs || []) {
      if (!doc || typeof doc.id !== "string" || !DOC_ID.test(doc.id)) throw bad('every document needs an "id"');
      for (const chunk of doc.chunks || []) {
        if (!chunk || typeof chunk.id !== "string" || !DOC_ID.test(chunk.id))
          throw bad(`every chunk of ${doc.id} needs an "id"`);
      }
    }
  }
  for (const [docPath, data] of Object.entries(seed.documents || {})) {
    const segments = docPath.split("/");
    if (segments.length % 2 !== 0 || segments.some((s) => !DOC_ID.test(s)))
      throw bad(`not a document path: ${docPath}`);
    if (!data || typeof data !== "object" || Array.isArray(data)) throw bad(`document ${docPath} must be an object`);
  }
}

export async function applySeed(seed, { accounts, database }) {
  checkSeed(seed, accounts);
  const created = [];
  for (const entry of seed.accounts || []) {
    const account = await accounts.create({
      uid: entry.uid,
      email: entry.email,
      password: entry.password,
      displayName: entry.displayName,
      emailVerified: entry.emailVerified,
    });
    if (entry.disabled) accounts.setDisabled(account, true);
    if (entry.tooManyAttempts) accounts.setTooManyAttempts(account, true);
    const base = `users/${account.uid}`;
    if (entry.profile) database.putPlain(base, toFields(entry.profile));
    if (entry.prefs) database.putPlain(`${base}/prefs/web`, toFields(entry.prefs));
    for (const doc of entry.docs || []) {
      const { id, chunks = [], ...fields } = doc;
      if (fields.chunkCount === undefined) fields.chunkCount = chunks.length;
      database.putPlain(`${base}/docs/${id}`, toFields(fields));
      for (const chunk of chunks) {
        const { id: chunkId, ...chunkFields } = chunk;
        database.putPlain(
          `${base}/docs/${id}/chunks/${chunkId}`,
          toFields({ docId: id, docTitle: fields.title || fields.fileName || "", ...chunkFields }),
        );
      }
    }
    created.push(accounts.describe(account));
  }
  for (const [docPath, data] of Object.entries(seed.documents || {})) database.putPlain(docPath, toFields(data));
  return created;
}
