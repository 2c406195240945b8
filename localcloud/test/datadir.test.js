// The data folder's accounts: passwords kept by an earlier run still sign in.
import { test } from "node:test";
import assert from "node:assert/strict";
import { randomBytes, scryptSync } from "node:crypto";
import { AccountStore } from "../src/accounts.js";
import { Database } from "../src/firestore/database.js";
import { captureState, restoreState } from "../src/datadir.js";

const restoredFrom = (state) => {
  const cloud = { accounts: new AccountStore(), database: new Database("demo-quorix") };
  restoreState(JSON.parse(JSON.stringify(state)), cloud);
  return cloud.accounts;
};

test("passwords kept in a data folder sign in after a restart, whichever cost they were hashed at", async () => {
  const accounts = new AccountStore();
  const fresh = await accounts.create({ email: "fresh@quorix.test", password: "fresh-password" });
  const state = captureState({ accounts, database: new Database("demo-quorix") });
  // As written before the hash cost was kept: Node's default cost, no cost field.
  const salt = randomBytes(16);
  state.accounts.push({
    ...state.accounts[0],
    uid: "olderuid0000000000000000000a",
    email: "older@quorix.test",
    password: {
      salt: salt.toString("base64"),
      hash: scryptSync("older-password", salt, 64).toString("base64"),
    },
  });
  const restored = restoredFrom(state);
  for (const [uid, password] of [
    [fresh.uid, "fresh-password"],
    ["olderuid0000000000000000000a", "older-password"],
  ]) {
    const account = restored.byUid.get(uid);
    assert.equal(await restored.passwordMatches(account, password), true, `${uid} with its password`);
    assert.equal(await restored.passwordMatches(account, "wrong-password"), false, `${uid} with another`);
  }
});
