// The vendor's own web SDK, run in Node against the local cloud: the
// account service and the document database as the front end uses them.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import {
  createUserWithEmailAndPassword,
  signInWithEmailAndPassword,
  signOut,
  updateProfile,
  signInWithCredential,
  GoogleAuthProvider,
  getIdToken,
  reload,
  signInAnonymously,
} from "firebase/auth";
import {
  doc,
  collection,
  getDoc,
  getDocs,
  setDoc,
  deleteDoc,
  query,
  orderBy,
  serverTimestamp,
  arrayUnion,
  Timestamp,
  writeBatch,
} from "firebase/firestore/lite";
import { SignJWT, generateKeyPair } from "jose";
import { startCloud, sdkApp, admin, authorize, googleRequest, decodeJwtPayload } from "./helpers.js";

let cloud;
let info;
before(async () => {
  cloud = await startCloud();
  info = cloud.info;
});
after(() => cloud.close());

async function withApp(fn) {
  const sdk = sdkApp(info);
  try {
    return await fn(sdk);
  } finally {
    await sdk.close();
  }
}

test("sign-up signs in, keeps the display name and issues verifiable tokens", () =>
  withApp(async ({ auth }) => {
    const cred = await createUserWithEmailAndPassword(auth, "New.User@Example.test", "hunter22");
    assert.equal(cred.user.email, "new.user@example.test");
    assert.equal(cred.user.isAnonymous, false);
    assert.deepEqual(
      cred.user.providerData.map((p) => p.providerId),
      ["password"],
    );

    await updateProfile(cred.user, { displayName: "Ada Lovelace" });
    await reload(cred.user);
    assert.equal(auth.currentUser.displayName, "Ada Lovelace");

    const claims = decodeJwtPayload(await getIdToken(cred.user));
    assert.equal(claims.iss, `https://securetoken.google.com/${info.projectId}`);
    assert.equal(claims.aud, info.projectId);
    assert.equal(claims.sub, cred.user.uid);
    assert.equal(claims.name, "Ada Lovelace");

    // A forced refresh goes through the token endpoint and yields a new, valid token.
    const refreshed = await getIdToken(cred.user, true);
    assert.equal(decodeJwtPayload(refreshed).sub, cred.user.uid);
    const res = await fetch(`${info.api}/ai/warm`, { headers: { Authorization: `Bearer ${refreshed}` } });
    assert.equal(res.status, 200);

    await signOut(auth);
    const again = await signInWithEmailAndPassword(auth, "new.user@example.test", "hunter22");
    assert.equal(again.user.uid, cred.user.uid);
    assert.equal(again.user.displayName, "Ada Lovelace");
  }));

test("account failures give the real auth/ codes", () =>
  withApp(async ({ auth }) => {
    await createUserWithEmailAndPassword(auth, "taken@example.test", "right-password");
    await admin(info, "POST", "/seed", {
      accounts: [{ email: "off@example.test", password: "whatever1", disabled: true }],
    });
    await signOut(auth);
    const cases = [
      [
        "wrong password",
        () => signInWithEmailAndPassword(auth, "taken@example.test", "wrong-password"),
        "auth/invalid-credential",
      ],
      [
        "unknown e-mail",
        () => signInWithEmailAndPassword(auth, "nobody@example.test", "whatever1"),
        "auth/invalid-credential",
      ],
      [
        "existing e-mail",
        () => createUserWithEmailAndPassword(auth, "TAKEN@example.test", "other-pass"),
        "auth/email-already-in-use",
      ],
      ["weak password", () => createUserWithEmailAndPassword(auth, "weak@example.test", "12345"), "auth/weak-password"],
      [
        "invalid e-mail",
        () => createUserWithEmailAndPassword(auth, "not-an-address", "long-enough"),
        "auth/invalid-email",
      ],
      ["disabled user", () => signInWithEmailAndPassword(auth, "off@example.test", "whatever1"), "auth/user-disabled"],
    ];
    for (const [name, attempt, code] of cases) {
      await assert.rejects(
        attempt,
        (err) => {
          assert.equal(err.code, code, name);
          return true;
        },
        name,
      );
    }
    assert.equal(auth.currentUser, null);
  }));

test("a Google ID token from the authorization endpoint signs in; a foreign one is refused", () =>
  withApp(async ({ auth }) => {
    await admin(info, "POST", "/oauth", {
      identity: { sub: "4242", email: "Grace@Example.test", name: "Grace Hopper" },
    });
    const { fragment } = await authorize(info, googleRequest(info));
    const idToken = fragment.get("id_token");
    const first = await signInWithCredential(auth, GoogleAuthProvider.credential(idToken));
    assert.equal(first.user.email, "grace@example.test");
    assert.equal(first.user.displayName, "Grace Hopper");
    assert.ok(first.user.providerData.some((p) => p.providerId === "google.com"));
    await signOut(auth);
    const second = await signInWithCredential(auth, GoogleAuthProvider.credential(idToken));
    assert.equal(second.user.uid, first.user.uid);
    await signOut(auth);

    const { privateKey } = await generateKeyPair("RS256");
    const forged = await new SignJWT({ email: "mallory@example.test", nonce: "n" })
      .setProtectedHeader({ alg: "RS256" })
      .setIssuer("https://accounts.google.com")
      .setAudience(info.oauthClientId)
      .setSubject("666")
      .setIssuedAt()
      .setExpirationTime("1h")
      .sign(privateKey);
    await assert.rejects(signInWithCredential(auth, GoogleAuthProvider.credential(forged)), {
      code: "auth/invalid-credential",
    });
  }));

// The page never makes an anonymous account, but its tests need the account
// state the SDK reports for one.
test("an anonymous sign-in gives an account without methods that survives a reload and a refresh", () =>
  withApp(async ({ auth, db }) => {
    const { user } = await signInAnonymously(auth);
    assert.equal(user.isAnonymous, true);
    assert.equal(user.email, null);
    assert.deepEqual(user.providerData, []);
    await reload(user);
    assert.equal(auth.currentUser.isAnonymous, true);

    const claims = decodeJwtPayload(await getIdToken(user, true));
    assert.equal(claims.sub, user.uid);
    assert.equal(claims.firebase.sign_in_provider, "anonymous");
    assert.equal(claims.email, undefined);

    // Its own documents are reachable, like any account's.
    await setDoc(doc(db, "users", user.uid, "prefs", "web"), { language: "de" });
    assert.equal((await getDoc(doc(db, "users", user.uid, "prefs", "web"))).data().language, "de");
  }));

test("too many attempts refuse even the right password until the state is cleared", () =>
  withApp(async ({ auth }) => {
    await admin(info, "POST", "/seed", { accounts: [{ email: "locked@example.test", password: "locked-pass" }] });
    const locked = await admin(info, "POST", "/accounts/too-many-attempts", { email: "locked@example.test" });
    assert.equal(locked.tooManyAttempts, true);
    for (const password of ["locked-pass", "wrong-pass"]) {
      await assert.rejects(signInWithEmailAndPassword(auth, "locked@example.test", password), (err) => {
        assert.equal(err.code, "auth/too-many-requests");
        assert.equal(
          err.message,
          "Firebase: Access to this account has been temporarily disabled due to many failed login attempts. You can immediately restore it by resetting your password or you can try again later. (auth/too-many-requests).",
        );
        return true;
      });
    }
    await admin(info, "POST", "/accounts/too-many-attempts", { email: "locked@example.test", tooManyAttempts: false });
    assert.equal(
      (await signInWithEmailAndPassword(auth, "locked@example.test", "locked-pass")).user.email,
      "locked@example.test",
    );
    await signOut(auth);
  }));

test("Google sign-in into an address that holds a password account", () =>
  withApp(async ({ auth }) => {
    await admin(info, "POST", "/seed", {
      accounts: [
        { uid: "pat", email: "pat@example.test", password: "pat-password" },
        { uid: "sam", email: "sam@gmail.com", password: "sam-password" },
        { uid: "val", email: "val@gmail.com", password: "val-password", emailVerified: true },
      ],
    });
    const googleToken = async (sub, email) => {
      await admin(info, "POST", "/oauth", { identity: { sub, email, name: email.split("@")[0] } });
      return (await authorize(info, googleRequest(info))).fragment.get("id_token");
    };
    const providers = async (uid) =>
      (await admin(info, "GET", "/accounts")).accounts.find((a) => a.uid === uid).providers;

    // An address Google does not own: the account's own method must be used.
    await assert.rejects(
      signInWithCredential(auth, GoogleAuthProvider.credential(await googleToken("g-pat", "pat@example.test"))),
      (err) => {
        assert.equal(err.code, "auth/account-exists-with-different-credential");
        assert.equal(err.customData.email, "pat@example.test");
        return true;
      },
    );
    assert.equal(auth.currentUser, null);
    assert.deepEqual(await providers("pat"), ["password"]);

    // A Google address nobody proved: Google takes the account over, the password goes.
    const sam = await signInWithCredential(
      auth,
      GoogleAuthProvider.credential(await googleToken("g-sam", "sam@gmail.com")),
    );
    assert.equal(sam.user.uid, "sam");
    assert.deepEqual(await providers("sam"), ["google.com"]);
    await signOut(auth);
    await assert.rejects(signInWithEmailAndPassword(auth, "sam@gmail.com", "sam-password"), {
      code: "auth/invalid-credential",
    });

    // A proven Google address: Google joins the account, the password stays.
    const val = await signInWithCredential(
      auth,
      GoogleAuthProvider.credential(await googleToken("g-val", "val@gmail.com")),
    );
    assert.equal(val.user.uid, "val");
    assert.deepEqual(await providers("val"), ["password", "google.com"]);
    await signOut(auth);
    assert.equal((await signInWithEmailAndPassword(auth, "val@gmail.com", "val-password")).user.uid, "val");
    await signOut(auth);

    // Another Google identity for an address that already has one must confirm too.
    await assert.rejects(
      signInWithCredential(auth, GoogleAuthProvider.credential(await googleToken("g-val-2", "val@gmail.com"))),
      { code: "auth/account-exists-with-different-credential" },
    );
  }));

test("profile merge: server timestamps, array union, lists replaced whole, other fields kept", () =>
  withApp(async ({ auth, db }) => {
    const { user } = await createUserWithEmailAndPassword(auth, "merge@example.test", "merge-pass");
    const ref = doc(db, "users", user.uid);
    assert.equal((await getDoc(ref)).exists(), false);

    await setDoc(ref, { keptByOtherClient: "web", tags: ["a", "b", "c"] });
    const before = Date.now();
    await setDoc(
      ref,
      {
        uid: user.uid,
        email: user.email,
        displayName: null,
        platformsUsed: arrayUnion("linux"),
        firstPlatform: "linux",
        lastPlatformAt: serverTimestamp(),
        createdAt: serverTimestamp(),
        updatedAt: serverTimestamp(),
        tags: ["z"],
        nested: { a: 1 },
      },
      { merge: true },
    );
    const first = (await getDoc(ref)).data();
    assert.ok(first.createdAt instanceof Timestamp);
    assert.ok(first.createdAt.toMillis() >= before - 1000 && first.createdAt.toMillis() <= Date.now() + 1000);
    assert.deepEqual(first.platformsUsed, ["linux"]);
    assert.deepEqual(first.tags, ["z"]);
    assert.equal(first.keptByOtherClient, "web");
    assert.equal(first.displayName, null);

    await setDoc(
      ref,
      {
        platformsUsed: arrayUnion("linux", "windows"),
        updatedAt: serverTimestamp(),
        nested: { b: 2 },
      },
      { merge: true },
    );
    const second = (await getDoc(ref)).data();
    assert.deepEqual(second.platformsUsed, ["linux", "windows"]);
    assert.deepEqual(second.nested, { a: 1, b: 2 });
    assert.ok(second.createdAt.isEqual(first.createdAt));
    assert.ok(second.updatedAt.toMillis() >= first.updatedAt.toMillis());
    assert.ok(second.updatedAt.valueOf() > first.updatedAt.valueOf());
    assert.equal(second.firstPlatform, "linux");
  }));

test("ordered query is descending and leaves out documents without the field; delete removes one", () =>
  withApp(async ({ auth, db }) => {
    const { user } = await createUserWithEmailAndPassword(auth, "sessions@example.test", "sessions-pass");
    const sessions = collection(db, "users", user.uid, "sessions");
    const rows = {
      s1: { title: "old", startedAt: "2025-01-01T10:00:00.000Z" },
      s2: { title: "new", startedAt: "2025-03-01T10:00:00.000Z" },
      s3: { title: "middle", startedAt: "2025-02-01T10:00:00.000Z" },
      s4: { title: "no start" },
      s5: { title: "null start", startedAt: null },
    };
    for (const [id, data] of Object.entries(rows)) await setDoc(doc(sessions, id), { id, ...data });

    const ordered = await getDocs(query(sessions, orderBy("startedAt", "desc")));
    assert.deepEqual(
      ordered.docs.map((d) => d.id),
      ["s2", "s3", "s1", "s5"],
    );

    const plain = await getDocs(sessions);
    assert.deepEqual(
      plain.docs.map((d) => d.id),
      ["s1", "s2", "s3", "s4", "s5"],
    );

    await deleteDoc(doc(sessions, "s2"));
    assert.equal((await getDoc(doc(sessions, "s2"))).exists(), false);
    const after = await getDocs(query(sessions, orderBy("startedAt", "desc")));
    assert.deepEqual(
      after.docs.map((d) => d.id),
      ["s3", "s1", "s5"],
    );
  }));

test("a document over 1 MiB is refused as the service refuses it, and nothing lands", () =>
  withApp(async ({ auth, db }) => {
    const { user } = await createUserWithEmailAndPassword(auth, "big@example.test", "big-pass");
    const ref = doc(db, "users", user.uid, "sessions", "big");
    await setDoc(ref, { text: "x".repeat(1000 * 1000) });
    await assert.rejects(setDoc(ref, { more: "y".repeat(60 * 1000) }, { merge: true }), (err) => {
      assert.equal(err.code, "failed-precondition", "the lite SDK maps HTTP 400 so");
      assert.match(err.message, /exceeds the maximum allowed size of 1,048,576 bytes/);
      return true;
    });
    assert.deepEqual(Object.keys((await getDoc(ref)).data()), ["text"]);
  }));

test("seeded knowledge documents, chunks and preference read back through the SDK", () =>
  withApp(async ({ auth, db }) => {
    await admin(info, "POST", "/seed", {
      accounts: [
        {
          uid: "seeded-user",
          email: "seeded@example.test",
          password: "seeded-pass",
          prefs: { language: "de" },
          docs: [
            {
              id: "d1",
              title: "Notes",
              createdAt: "2025-01-01T00:00:00.000Z",
              chunks: [
                { id: "c2", text: "two" },
                { id: "c1", text: "one" },
              ],
            },
          ],
        },
      ],
    });
    await signInWithEmailAndPassword(auth, "seeded@example.test", "seeded-pass");
    assert.equal((await getDoc(doc(db, "users/seeded-user/prefs/web"))).data().language, "de");
    const docs = await getDocs(collection(db, "users/seeded-user/docs"));
    assert.deepEqual(
      docs.docs.map((d) => d.data()),
      [{ title: "Notes", createdAt: "2025-01-01T00:00:00.000Z", chunkCount: 2 }],
    );
    const chunks = await getDocs(collection(db, "users/seeded-user/docs/d1/chunks"));
    assert.deepEqual(
      chunks.docs.map((d) => [d.id, d.data().text, d.data().docId, d.data().docTitle]),
      [
        ["c1", "one", "d1", "Notes"],
        ["c2", "two", "d1", "Notes"],
      ],
    );
  }));

test("database calls are logged with the collection a query reads; each surface keeps its own last 200", () =>
  withApp(async ({ auth, db }) => {
    const { user } = await createUserWithEmailAndPassword(auth, "logged@example.test", "logged-pass");
    await admin(info, "DELETE", "/requests");
    await fetch(`${info.api}/ai/warm`, { headers: { authorization: `Bearer ${await getIdToken(user)}` } });
    await getDocs(collection(db, "users", user.uid, "docs"));
    await getDocs(collection(db, "users", user.uid, "docs", "d1", "chunks"));
    await setDoc(doc(db, "users", user.uid, "sessions", "s1"), { title: "t" });
    const logged = (await admin(info, "GET", "/requests?surface=firestore")).requests;
    assert.deepEqual(
      logged.map((r) => [r.method, r.path.split("/documents").at(-1), r.uid, r.collection]),
      [
        ["POST", `/users/${user.uid}:runQuery`, user.uid, `users/${user.uid}/docs`],
        ["POST", `/users/${user.uid}/docs/d1:runQuery`, user.uid, `users/${user.uid}/docs/d1/chunks`],
        ["POST", ":commit", user.uid, undefined],
      ],
    );
    for (let i = 0; i < 200; i += 1) await getDocs(collection(db, "users", user.uid, "docs"));
    assert.equal((await admin(info, "GET", "/requests?surface=firestore")).requests.length, 200);
    assert.deepEqual(
      (await admin(info, "GET", "/requests?surface=ai")).requests.map((r) => r.path),
      ["/ai/warm"],
    );
  }));

test("another uid, the users collection and signed-out requests are refused", () =>
  withApp(async ({ auth, db }) => {
    const victim = await createUserWithEmailAndPassword(auth, "victim@example.test", "victim-pass");
    const victimUid = victim.user.uid;
    await setDoc(doc(db, "users", victimUid, "sessions", "x"), { startedAt: "now" });
    await signOut(auth);
    const attacker = await createUserWithEmailAndPassword(auth, "attacker@example.test", "attacker-pass");
    assert.notEqual(attacker.user.uid, victimUid);

    const attempts = [
      ["read", () => getDoc(doc(db, "users", victimUid))],
      ["read nested", () => getDoc(doc(db, "users", victimUid, "sessions", "x"))],
      ["write", () => setDoc(doc(db, "users", victimUid), { owned: true }, { merge: true })],
      ["delete", () => deleteDoc(doc(db, "users", victimUid, "sessions", "x"))],
      ["query", () => getDocs(query(collection(db, "users", victimUid, "sessions"), orderBy("startedAt", "desc")))],
      ["list users", () => getDocs(collection(db, "users"))],
      ["outside users", () => getDoc(doc(db, "config", "global"))],
    ];
    for (const [name, attempt] of attempts) {
      await assert.rejects(attempt, (err) => {
        assert.equal(err.code, "permission-denied", name);
        return true;
      });
    }
    // A batch with one refused write stores nothing at all.
    const batch = writeBatch(db);
    batch.set(doc(db, "users", attacker.user.uid, "sessions", "mine"), { startedAt: "x" });
    batch.set(doc(db, "users", victimUid, "sessions", "planted"), { startedAt: "x" });
    await assert.rejects(batch.commit(), { code: "permission-denied" });
    assert.equal((await getDoc(doc(db, "users", attacker.user.uid, "sessions", "mine"))).exists(), false);

    await signOut(auth);
    await assert.rejects(getDoc(doc(db, "users", victimUid)), { code: "permission-denied" });
    const stored = await admin(info, "GET", `/documents?path=users/${victimUid}/sessions`);
    assert.deepEqual(
      stored.documents.map((d) => d.data),
      [{ startedAt: "now" }],
    );
  }));
