/**
 * Build settings of the front end. Everything here is read from the Vite
 * environment at build time; nothing secret is kept in the source.
 */

export interface FirebaseWebConfig {
  apiKey: string;
  authDomain?: string;
  projectId: string;
  storageBucket?: string;
  messagingSenderId?: string;
  appId: string;
  measurementId?: string;
}

/** A harmless stand-in project, used when no cloud project is configured. */
const PLACEHOLDER_FIREBASE_CONFIG: FirebaseWebConfig = {
  apiKey: "demo-api-key",
  authDomain: "demo-quorix.firebaseapp.com",
  projectId: "demo-quorix",
  storageBucket: "demo-quorix.appspot.com",
  messagingSenderId: "000000000000",
  appId: "1:000000000000:web:0000000000000000",
};

const env = import.meta.env;

export const FIREBASE_CONFIG: FirebaseWebConfig = env.VITE_FIREBASE_CONFIG
  ? (JSON.parse(env.VITE_FIREBASE_CONFIG) as FirebaseWebConfig)
  : PLACEHOLDER_FIREBASE_CONFIG;

/** Base address of the cloud API; ends in "/api". */
export const API_BASE: string = env.VITE_API_BASE || "https://api.demo-quorix.invalid/api";

/** Account-service emulator address (the local cloud), or null. */
export const AUTH_EMULATOR_URL: string | null = env.VITE_AUTH_EMULATOR_URL || null;

/** Document-database emulator as host and port (the local cloud), or null. */
export const FIRESTORE_EMULATOR: { host: string; port: number } | null = parseHostPort(env.VITE_FIRESTORE_EMULATOR);

/**
 * Analytics runs only for a build with an analytics stream that talks to the
 * real cloud: without a measurement id, or against the local cloud, it would
 * fetch its configuration and tag script from the vendor for nothing.
 */
export function analyticsEnabled(
  config: Pick<FirebaseWebConfig, "measurementId">,
  authEmulatorUrl: string | null,
  firestoreEmulator: { host: string; port: number } | null,
): boolean {
  return Boolean(config.measurementId?.trim()) && authEmulatorUrl === null && firestoreEmulator === null;
}

export const ANALYTICS_ENABLED: boolean = analyticsEnabled(FIREBASE_CONFIG, AUTH_EMULATOR_URL, FIRESTORE_EMULATOR);

function parseHostPort(value: string | undefined): { host: string; port: number } | null {
  if (!value) return null;
  const colon = value.lastIndexOf(":");
  return { host: value.slice(0, colon), port: Number(value.slice(colon + 1)) };
}
