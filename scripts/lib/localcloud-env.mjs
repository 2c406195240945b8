// Turns the local cloud's start-up line into the build settings that point the
// program at it, printed as shell assignments.
const info = JSON.parse(process.argv[2]);
const q = (s) => `'${String(s).replace(/'/g, `'\\''`)}'`;
const firebase = {
  apiKey: info.apiKey,
  authDomain: `${info.projectId}.firebaseapp.com`,
  projectId: info.projectId,
  appId: `1:000000000000:web:${info.projectId}`,
};
const env = {
  VITE_FIREBASE_CONFIG: JSON.stringify(firebase),
  VITE_AUTH_EMULATOR_URL: info.auth,
  VITE_FIRESTORE_EMULATOR: `${info.firestore.host}:${info.firestore.port}`,
  VITE_API_BASE: info.api,
};
const cmake = [
  `-DQUORIX_OAUTH_AUTH_ENDPOINT=${info.oauth}`,
  `-DQUORIX_OAUTH_CLIENT_ID=${info.oauthClientId}`,
  `-DQUORIX_UPDATE_ENDPOINT=${info.updates}`,
  `-DQUORIX_UPDATE_PUBKEY=${info.updatesPubkey}`,
  `-DQUORIX_UPDATE_CA_FILE=${info.updatesCaFile}`,
];
for (const [k, v] of Object.entries(env)) console.log(`export ${k}=${q(v)}`);
console.log(`export QUORIX_CMAKE_ARGS=${q(cmake.join(" "))}`);
