// Keeps the accounts and documents of a local run in a data folder, so that a
// user of ./scripts/run finds them again at the next start. The whole state is
// written to a temporary file that then replaces the old one, so a kill at
// any moment leaves the last complete state readable. Tests never use this:
// their cloud lives in memory.
import path from "node:path";
import { closeSync, fsyncSync, mkdirSync, openSync, readFileSync, renameSync, rmSync, writeSync } from "node:fs";

const FILE = "localcloud-data.json";
const FORMAT = 1;

export function dataFile(dir) {
  return path.join(path.resolve(dir), FILE);
}

// The stored state, or null when the folder holds none yet.
export function readStoredState(dir) {
  const file = dataFile(dir);
  let text;
  try {
    text = readFileSync(file, "utf8");
  } catch (err) {
    if (err.code === "ENOENT") return null;
    throw new Error(`cannot read ${file}: ${err.code || err.message}`);
  }
  let state;
  try {
    state = JSON.parse(text);
  } catch (err) {
    throw new Error(`${file} is not readable JSON (${err.message}); remove it to start empty`);
  }
  if (!state || state.format !== FORMAT || !Array.isArray(state.accounts) || !Array.isArray(state.documents)) {
    throw new Error(`${file} is not a local cloud data file; remove it to start empty`);
  }
  return state;
}

export function captureState({ accounts, database }) {
  return {
    format: FORMAT,
    accounts: [...accounts.byUid.values()].map((account) => ({
      ...account,
      password: account.password && {
        salt: account.password.salt.toString("base64"),
        hash: account.password.hash.toString("base64"),
        cost: account.password.cost,
      },
    })),
    refreshTokens: [...accounts.refreshTokens],
    documents: [...database.docs].map(([relPath, stored]) => ({ path: relPath, ...stored })),
  };
}

export function restoreState(state, { accounts, database }) {
  accounts.reset();
  database.reset();
  for (const stored of state.accounts) {
    const account = { ...stored };
    if (stored.password) {
      account.password = {
        salt: Buffer.from(stored.password.salt, "base64"),
        hash: Buffer.from(stored.password.hash, "base64"),
        ...(stored.password.cost && { cost: stored.password.cost }),
      };
    }
    accounts.byUid.set(account.uid, account);
  }
  for (const [token, uid] of state.refreshTokens || []) accounts.refreshTokens.set(token, uid);
  for (const { path: relPath, fields, createTime, updateTime } of state.documents) {
    database.docs.set(relPath, { fields, createTime, updateTime });
  }
}

function writeReplacing(file, text) {
  const temp = `${file}.tmp`;
  const fd = openSync(temp, "w", 0o600);
  try {
    writeSync(fd, text);
    fsyncSync(fd);
  } finally {
    closeSync(fd);
  }
  renameSync(temp, file);
  // The rename itself reaches the disk with the folder.
  const dirFd = openSync(path.dirname(file), "r");
  try {
    fsyncSync(dirFd);
  } finally {
    closeSync(dirFd);
  }
}

// Saves the state as each request that may change it is answered, before its
// last byte goes out: a client that got its answer finds the change on disk
// even if the process is killed right after. Returns { save } for the stop.
export function keepStateIn(dir, cloud, server) {
  const file = dataFile(dir);
  mkdirSync(path.dirname(file), { recursive: true, mode: 0o700 });
  rmSync(`${file}.tmp`, { force: true });
  let written = JSON.stringify(captureState(cloud));
  writeReplacing(file, written);
  function save() {
    const text = JSON.stringify(captureState(cloud));
    if (text === written) return;
    writeReplacing(file, text);
    written = text;
  }
  server.prependListener("request", (req, res) => {
    if (req.method === "GET" || req.method === "OPTIONS") return;
    const end = res.end;
    res.end = function endAfterSaving(...args) {
      try {
        save();
      } catch (err) {
        process.stderr.write(`localcloud: cannot save the data in ${file}: ${err.message}\n`);
      }
      return end.apply(this, args);
    };
  });
  return { save };
}
