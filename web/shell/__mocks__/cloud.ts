/**
 * In-memory stand-in for the cloud module, used by tests through
 * `vi.mock("…/cloud")`. It keeps accounts, documents and analytics calls in
 * `cloudFake`, answers with the account service's real error codes and
 * messages, and lets a test make the next call of an operation fail or hold
 * a read until the test releases it.
 */
import type { Account, AnalyticsParams, DocPath, StoredDocument } from "../cloud";

export type { Account, AnalyticsParams, DocPath, StoredDocument } from "../cloud";

export const API_BASE = "https://api.demo-quorix.invalid/api";

export class FakeAuthError extends Error {
  constructor(
    readonly code: string,
    message = `Firebase: Error (${code}).`,
  ) {
    super(message);
    this.name = "FirebaseError";
  }
}

interface StoredAccount extends Account {
  password?: string;
  disabled?: boolean;
}

type Operation =
  | "signInWithPassword"
  | "createAccountWithPassword"
  | "setDisplayName"
  | "signInWithGoogleIdToken"
  | "signOutAccount"
  | "readDocument"
  | "mergeDocument"
  | "analyticsSupported"
  | "obtainAnalytics";

let uidCounter = 0;
let clock = 0;

function newAccount(fields: Partial<StoredAccount> & { email?: string | null }): StoredAccount {
  const account: StoredAccount = {
    uid: fields.uid ?? `uid-${++uidCounter}`,
    email: fields.email ?? null,
    displayName: fields.displayName ?? null,
    photoURL: fields.photoURL ?? null,
    isAnonymous: fields.isAnonymous ?? false,
    providerData: fields.providerData ?? [{ providerId: "password" }],
    password: fields.password,
    disabled: fields.disabled,
    getIdToken: async () => `token-of-${account.uid}`,
  };
  return account;
}

export const cloudFake = {
  accounts: [] as StoredAccount[],
  current: null as Account | null,
  listeners: new Set<(account: Account | null) => void>(),
  /** Documents by their joined path, e.g. "users/uid-1/prefs/web". */
  docs: new Map<string, Record<string, unknown>>(),
  writes: [] as { path: string; data: Record<string, unknown> }[],
  googleTokens: new Map<string, StoredAccount>(),
  analytics: {
    supported: true,
    obtained: 0,
    events: [] as { name: string; params?: AnalyticsParams }[],
    userIds: [] as (string | null)[],
    userProperties: {} as Record<string, string>,
  },
  failures: new Map<Operation, unknown>(),
  gates: new Map<Operation, Promise<void>>(),
  /** Names of the account and document operations called, in order. */
  calls: [] as Operation[],
  heldReads: [] as { path: string; release: () => void }[],
  holdReads: false,
  /** When set, subscribers get no first state until a test calls `setAccount`. */
  holdFirstState: false,

  reset(): void {
    this.accounts = [];
    this.current = null;
    this.listeners.clear();
    this.docs.clear();
    this.writes = [];
    this.googleTokens.clear();
    this.analytics = { supported: true, obtained: 0, events: [], userIds: [], userProperties: {} };
    this.failures.clear();
    this.gates.clear();
    this.calls = [];
    this.heldReads = [];
    this.holdReads = false;
    this.holdFirstState = false;
  },

  addAccount(fields: Partial<StoredAccount> & { email?: string | null }): StoredAccount {
    const account = newAccount(fields);
    this.accounts.push(account);
    return account;
  },

  /** Makes the account service report a new state (as after a sign-in elsewhere). */
  setAccount(account: Account | null): void {
    this.current = account;
    for (const listener of [...this.listeners]) listener(account);
  },

  /** The next call of `operation` rejects with `error`. */
  failNext(operation: Operation, error: unknown): void {
    this.failures.set(operation, error);
  },

  /** Calls of `operation` wait until the returned function is called. */
  hold(operation: Operation): () => void {
    let release!: () => void;
    this.gates.set(operation, new Promise<void>((resolve) => (release = resolve)));
    return () => {
      this.gates.delete(operation);
      release();
    };
  },
};

async function enter(operation: Operation): Promise<void> {
  cloudFake.calls.push(operation);
  const gate = cloudFake.gates.get(operation);
  if (gate) await gate;
  maybeFail(operation);
}

function maybeFail(operation: Operation): void {
  if (cloudFake.failures.has(operation)) {
    const error = cloudFake.failures.get(operation);
    cloudFake.failures.delete(operation);
    throw error;
  }
}

// ---------------------------------------------------------------- accounts

export function onAccountStateChanged(callback: (account: Account | null) => void): () => void {
  cloudFake.listeners.add(callback);
  if (cloudFake.holdFirstState) return () => cloudFake.listeners.delete(callback);
  // Like the SDK: the first state arrives asynchronously.
  queueMicrotask(() => {
    if (cloudFake.listeners.has(callback)) callback(cloudFake.current);
  });
  return () => cloudFake.listeners.delete(callback);
}

export function currentAccount(): Account | null {
  return cloudFake.current;
}

export async function signInWithPassword(email: string, password: string): Promise<Account> {
  await enter("signInWithPassword");
  const account = cloudFake.accounts.find((a) => a.email === email);
  if (!account || account.password !== password) throw new FakeAuthError("auth/invalid-credential");
  if (account.disabled) throw new FakeAuthError("auth/user-disabled");
  cloudFake.setAccount(account);
  return account;
}

export async function createAccountWithPassword(email: string, password: string): Promise<Account> {
  await enter("createAccountWithPassword");
  if (!/^[^@\s]+@[^@\s]+$/.test(email)) throw new FakeAuthError("auth/invalid-email");
  if (cloudFake.accounts.some((a) => a.email === email)) throw new FakeAuthError("auth/email-already-in-use");
  if (password.length < 6) {
    throw new FakeAuthError(
      "auth/weak-password",
      "Firebase: Password should be at least 6 characters (auth/weak-password).",
    );
  }
  const account = cloudFake.addAccount({ email, password });
  cloudFake.setAccount(account);
  return account;
}

export async function setDisplayName(account: Account, displayName: string): Promise<void> {
  await enter("setDisplayName");
  (account as { displayName: string | null }).displayName = displayName;
}

export async function signInWithGoogleIdToken(idToken: string): Promise<Account> {
  await enter("signInWithGoogleIdToken");
  const account = cloudFake.googleTokens.get(idToken);
  if (!account) throw new FakeAuthError("auth/invalid-credential");
  cloudFake.setAccount(account);
  return account;
}

export async function signOutAccount(): Promise<void> {
  await enter("signOutAccount");
  cloudFake.setAccount(null);
}

// ---------------------------------------------------------------- documents

const SERVER_TIMESTAMP = Symbol("serverTimestamp");
const ARRAY_UNION = Symbol("arrayUnion");
export type FieldTransform = { readonly [SERVER_TIMESTAMP]: true } | { readonly [ARRAY_UNION]: readonly unknown[] };

export function serverTimestamp(): FieldTransform {
  return { [SERVER_TIMESTAMP]: true };
}

export function arrayUnion(...values: unknown[]): FieldTransform {
  return { [ARRAY_UNION]: values };
}

export async function readDocument(path: DocPath): Promise<Record<string, unknown> | null> {
  const key = path.join("/");
  if (cloudFake.holdReads) {
    await new Promise<void>((release) => cloudFake.heldReads.push({ path: key, release }));
  }
  await enter("readDocument");
  const stored = cloudFake.docs.get(key);
  return stored ? structuredClone(stored) : null;
}

export async function mergeDocument(path: DocPath, data: Record<string, unknown>): Promise<void> {
  await enter("mergeDocument");
  const key = path.join("/");
  cloudFake.writes.push({ path: key, data });
  const stored = { ...(cloudFake.docs.get(key) ?? {}) };
  const now = ++clock; // one server time for the whole write
  for (const [field, value] of Object.entries(data)) {
    if (value && typeof value === "object" && SERVER_TIMESTAMP in value) {
      stored[field] = { serverTime: now };
    } else if (value && typeof value === "object" && ARRAY_UNION in value) {
      const list = Array.isArray(stored[field]) ? [...(stored[field] as unknown[])] : [];
      for (const item of (value as { [ARRAY_UNION]: unknown[] })[ARRAY_UNION]) if (!list.includes(item)) list.push(item);
      stored[field] = list;
    } else {
      stored[field] = value;
    }
  }
  cloudFake.docs.set(key, stored);
}

export async function deleteDocument(path: DocPath): Promise<void> {
  cloudFake.docs.delete(path.join("/"));
}

function childrenOf(path: DocPath): StoredDocument[] {
  const prefix = path.join("/") + "/";
  return [...cloudFake.docs.entries()]
    .filter(([key]) => key.startsWith(prefix) && !key.slice(prefix.length).includes("/"))
    .map(([key, data]) => ({ id: key.slice(prefix.length), data: structuredClone(data) }));
}

export async function queryOrderedDescending(path: DocPath, field: string): Promise<StoredDocument[]> {
  return childrenOf(path)
    .filter((d) => d.data[field] !== undefined)
    .sort((a, b) => (String(a.data[field]) < String(b.data[field]) ? 1 : -1));
}

export async function readCollection(path: DocPath): Promise<StoredDocument[]> {
  return childrenOf(path);
}

// ---------------------------------------------------------------- analytics

export type AnalyticsService = { readonly fake: true };

export async function analyticsSupported(): Promise<boolean> {
  maybeFail("analyticsSupported");
  return cloudFake.analytics.supported;
}

export function obtainAnalytics(): AnalyticsService {
  maybeFail("obtainAnalytics");
  cloudFake.analytics.obtained++;
  return { fake: true };
}

export function setAnalyticsUserProperty(_service: AnalyticsService, name: string, value: string): void {
  cloudFake.analytics.userProperties[name] = value;
}

export function setAnalyticsUserId(_service: AnalyticsService, uid: string | null): void {
  cloudFake.analytics.userIds.push(uid);
}

export function logAnalyticsEvent(_service: AnalyticsService, name: string, params?: AnalyticsParams): void {
  cloudFake.analytics.events.push(params === undefined ? { name } : { name, params });
}
