// Anonymous accounts: the page never makes one, but its tests need the
// account state the SDK reports for one.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { signInAnonymously, getIdToken, reload } from 'firebase/auth';
import { doc, getDoc, setDoc } from 'firebase/firestore/lite';
import { startCloud, sdkApp, decodeJwtPayload } from './helpers.js';

let cloud;
before(async () => {
  cloud = await startCloud();
});
after(() => cloud.close());

test('an anonymous sign-in gives an account without methods that survives a reload and a refresh', async () => {
  const { auth, db, close } = sdkApp(cloud.info);
  try {
    const { user } = await signInAnonymously(auth);
    assert.equal(user.isAnonymous, true);
    assert.equal(user.email, null);
    assert.deepEqual(user.providerData, []);
    await reload(user);
    assert.equal(auth.currentUser.isAnonymous, true);

    const claims = decodeJwtPayload(await getIdToken(user, true));
    assert.equal(claims.sub, user.uid);
    assert.equal(claims.firebase.sign_in_provider, 'anonymous');
    assert.equal(claims.email, undefined);

    // Its own documents are reachable, like any account's.
    await setDoc(doc(db, 'users', user.uid, 'prefs', 'web'), { language: 'de' });
    assert.equal((await getDoc(doc(db, 'users', user.uid, 'prefs', 'web'))).data().language, 'de');
  } finally {
    await close();
  }
});
