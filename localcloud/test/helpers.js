import { initializeApp, deleteApp } from "firebase/app";
import { getAuth, connectAuthEmulator } from "firebase/auth";
import { getFirestore, connectFirestoreEmulator, setLogLevel } from "firebase/firestore/lite";
import { startLocalCloud } from "../src/localcloud.js";

// Refused requests are expected in these tests; keep the SDK's own logging quiet.
setLogLevel("silent");

let appSerial = 0;

export async function startCloud(options = {}) {
  return startLocalCloud({ portHttp: 0, portHttps: 0, ...options });
}

// A fresh web-SDK app pointed at the local cloud, as the front end sets it up.
export function sdkApp(info) {
  appSerial += 1;
  const app = initializeApp(
    {
      apiKey: info.apiKey,
      authDomain: `${info.projectId}.firebaseapp.com`,
      projectId: info.projectId,
      appId: "1:000000000000:web:0000000000000000000000",
    },
    `test-app-${appSerial}`,
  );
  const auth = getAuth(app);
  connectAuthEmulator(auth, info.auth, { disableWarnings: true });
  const db = getFirestore(app);
  connectFirestoreEmulator(db, info.firestore.host, info.firestore.port);
  return { app, auth, db, close: () => deleteApp(app) };
}

export async function admin(info, method, path, body) {
  const res = await fetch(`${info.admin}${path}`, {
    method,
    headers: body === undefined ? {} : { "Content-Type": "application/json" },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const json = await res.json();
  if (!res.ok) throw new Error(`admin ${method} ${path}: ${res.status} ${JSON.stringify(json)}`);
  return json;
}

// Signs up through the REST surface and returns the ID token and uid.
export async function restSignUp(info, email, password = "secret-password") {
  const res = await fetch(`${info.auth}/identitytoolkit.googleapis.com/v1/accounts:signUp?key=${info.apiKey}`, {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify({ email, password, returnSecureToken: true }),
  });
  const json = await res.json();
  if (!res.ok) throw new Error(JSON.stringify(json));
  return { idToken: json.idToken, uid: json.localId, refreshToken: json.refreshToken };
}

// Follows the OAuth endpoint's redirect and returns the fragment's values.
export async function authorize(info, params) {
  const url = new URL(info.oauth);
  for (const [k, v] of Object.entries(params)) url.searchParams.set(k, v);
  const res = await fetch(url, { redirect: "manual" });
  const location = res.headers.get("location");
  const fragment = location ? new URLSearchParams(new URL(location).hash.slice(1)) : null;
  return { res, location, fragment };
}

export function decodeJwtPayload(token) {
  return JSON.parse(Buffer.from(token.split(".")[1], "base64url").toString("utf8"));
}

export function googleRequest(info, extra = {}) {
  return {
    client_id: info.oauthClientId,
    redirect_uri: "http://127.0.0.1:8765/",
    response_type: "id_token",
    scope: "openid email profile",
    nonce: "abc123def456",
    prompt: "select_account",
    ...extra,
  };
}
