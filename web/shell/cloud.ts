/**
 * Every operation the front end makes on the cloud project: the account
 * service, the document database and analytics. Nothing else in the page
 * talks to the vendor's SDK, so the rest can be tested against a fake of
 * this one module.
 *
 * Evaluating this module sets the cloud project up once: the app, the
 * account service (keeping the signed-in account in local storage) and the
 * document database, pointed at the local cloud's emulators when those are
 * configured.
 */
import { initializeApp } from "firebase/app";
import {
  browserLocalPersistence,
  connectAuthEmulator,
  createUserWithEmailAndPassword,
  GoogleAuthProvider,
  initializeAuth,
  onAuthStateChanged,
  signInWithCredential,
  signInWithEmailAndPassword,
  signOut,
  updateProfile,
  type User,
} from "firebase/auth";
import {
  arrayUnion as fsArrayUnion,
  collection,
  connectFirestoreEmulator,
  deleteDoc,
  doc,
  getDoc,
  getDocs,
  getFirestore,
  orderBy,
  query,
  serverTimestamp as fsServerTimestamp,
  setDoc,
  type DocumentData,
} from "firebase/firestore/lite";
import {
  getAnalytics,
  isSupported as analyticsIsSupported,
  logEvent,
  setUserId,
  setUserProperties,
  type Analytics,
} from "firebase/analytics";
import { ANALYTICS_ENABLED, AUTH_EMULATOR_URL, FIREBASE_CONFIG, FIRESTORE_EMULATOR } from "./config";

/** Base address of the cloud API (the AI service), ending in "/api". */
export { API_BASE } from "./config";

// ---------------------------------------------------------------- set-up

export const firebaseApp = initializeApp(FIREBASE_CONFIG);

// Keeping the account in local storage: it survives restarts of the program.
export const firebaseAuth = initializeAuth(firebaseApp, { persistence: browserLocalPersistence });
if (AUTH_EMULATOR_URL) connectAuthEmulator(firebaseAuth, AUTH_EMULATOR_URL, { disableWarnings: true });

export const firestoreDb = getFirestore(firebaseApp);
if (FIRESTORE_EMULATOR) connectFirestoreEmulator(firestoreDb, FIRESTORE_EMULATOR.host, FIRESTORE_EMULATOR.port);

// ---------------------------------------------------------------- accounts

/** What the page reads of an account (the SDK's user object fits it). */
export interface Account {
  readonly uid: string;
  readonly email: string | null;
  readonly displayName: string | null;
  readonly photoURL: string | null;
  readonly isAnonymous: boolean;
  readonly providerData: ReadonlyArray<{ readonly providerId: string }>;
  getIdToken(forceRefresh?: boolean): Promise<string>;
}

/**
 * Subscribes to account states: once at start (the kept account or none),
 * then after every sign-in, sign-up and sign-out.
 */
export function onAccountStateChanged(callback: (account: Account | null) => void): () => void {
  return onAuthStateChanged(firebaseAuth, (user: User | null) => callback(user));
}

export function currentAccount(): Account | null {
  return firebaseAuth.currentUser;
}

export async function signInWithPassword(email: string, password: string): Promise<Account> {
  return (await signInWithEmailAndPassword(firebaseAuth, email, password)).user;
}

/** Creates an e-mail account; the new account is signed in. */
export async function createAccountWithPassword(email: string, password: string): Promise<Account> {
  return (await createUserWithEmailAndPassword(firebaseAuth, email, password)).user;
}

export async function setDisplayName(account: Account, displayName: string): Promise<void> {
  await updateProfile(account as User, { displayName });
}

/** Signs in with a Google credential made from an ID token alone. */
export async function signInWithGoogleIdToken(idToken: string): Promise<Account> {
  return (await signInWithCredential(firebaseAuth, GoogleAuthProvider.credential(idToken))).user;
}

export async function signOutAccount(): Promise<void> {
  await signOut(firebaseAuth);
}

// ---------------------------------------------------------------- documents

/** A document path as its segments, e.g. ["users", uid, "prefs", "web"]. */
export type DocPath = readonly string[];

const SERVER_TIMESTAMP = Symbol("serverTimestamp");
const ARRAY_UNION = Symbol("arrayUnion");

/** Field transforms understood by `mergeDocument`. */
export type FieldTransform = { readonly [SERVER_TIMESTAMP]: true } | { readonly [ARRAY_UNION]: readonly unknown[] };

export function serverTimestamp(): FieldTransform {
  return { [SERVER_TIMESTAMP]: true };
}

export function arrayUnion(...values: unknown[]): FieldTransform {
  return { [ARRAY_UNION]: values };
}

function isPlainObject(value: object): value is Record<string, unknown> {
  const prototype = Object.getPrototypeOf(value);
  return prototype === Object.prototype || prototype === null;
}

/**
 * Our transforms as the SDK's, at every depth of maps and lists. (The SDK
 * refuses a transform inside a list with its own error; left as ours, it
 * would be stored as an empty map.) Other values pass unchanged.
 */
function toSdkValue(value: unknown): unknown {
  if (!value || typeof value !== "object") return value;
  if (SERVER_TIMESTAMP in value) return fsServerTimestamp();
  if (ARRAY_UNION in value) return fsArrayUnion(...(value as { [ARRAY_UNION]: unknown[] })[ARRAY_UNION]);
  if (Array.isArray(value)) return value.map(toSdkValue);
  if (!isPlainObject(value)) return value;
  const converted: Record<string, unknown> = {};
  for (const [key, field] of Object.entries(value)) converted[key] = toSdkValue(field);
  return converted;
}

/**
 * The SDK joins segments with "/" and splits them again, so an id holding a
 * slash would address another document: every segment must be one name.
 */
function checkedSegments(path: DocPath): [string, ...string[]] {
  for (const segment of path) {
    if (typeof segment !== "string" || segment === "" || segment.includes("/")) {
      throw new Error(`Invalid path segment ${JSON.stringify(segment)} in ${JSON.stringify(path)}`);
    }
  }
  if (path.length === 0) throw new Error("Empty document path");
  return path as [string, ...string[]];
}

function docRef(path: DocPath) {
  const [first, ...rest] = checkedSegments(path);
  return doc(firestoreDb, first, ...rest);
}

function collectionRef(path: DocPath) {
  const [first, ...rest] = checkedSegments(path);
  return collection(firestoreDb, first, ...rest);
}

/** Reads one document; null when it does not exist. */
export async function readDocument(path: DocPath): Promise<DocumentData | null> {
  const snapshot = await getDoc(docRef(path));
  return snapshot.exists() ? snapshot.data() : null;
}

/** Writes fields by merge: fields not named here survive. */
export async function mergeDocument(path: DocPath, data: Record<string, unknown>): Promise<void> {
  await setDoc(docRef(path), toSdkValue(data) as Record<string, unknown>, { merge: true });
}

export async function deleteDocument(path: DocPath): Promise<void> {
  await deleteDoc(docRef(path));
}

export interface StoredDocument {
  id: string;
  data: DocumentData;
}

/** Documents of a collection ordered by one field, descending (only those that have it). */
export async function queryOrderedDescending(path: DocPath, field: string): Promise<StoredDocument[]> {
  const snapshot = await getDocs(query(collectionRef(path), orderBy(field, "desc")));
  return snapshot.docs.map((d) => ({ id: d.id, data: d.data() }));
}

/** Every document of a collection. */
export async function readCollection(path: DocPath): Promise<StoredDocument[]> {
  const snapshot = await getDocs(collectionRef(path));
  return snapshot.docs.map((d) => ({ id: d.id, data: d.data() }));
}

// ---------------------------------------------------------------- analytics

export type AnalyticsService = Analytics;
export type AnalyticsParams = Record<string, string | number | boolean>;

/**
 * Whether analytics can run here: the build has an analytics stream and
 * talks to the real cloud, and the web view allows it (no extension
 * context, cookies, IndexedDB). Nothing is fetched when it cannot.
 */
export async function analyticsSupported(): Promise<boolean> {
  return ANALYTICS_ENABLED && (await analyticsIsSupported());
}

export function obtainAnalytics(): AnalyticsService {
  return getAnalytics(firebaseApp);
}

export function setAnalyticsUserProperty(service: AnalyticsService, name: string, value: string): void {
  setUserProperties(service, { [name]: value });
}

export function setAnalyticsUserId(service: AnalyticsService, uid: string | null): void {
  setUserId(service, uid);
}

export function logAnalyticsEvent(service: AnalyticsService, name: string, params?: AnalyticsParams): void {
  logEvent(service, name, params);
}
