/**
 * The account context: the signed-in account, whether it is still loading,
 * whether it counts as registered, and the four account operations. Each
 * registered account state also merges the account's profile document.
 */
import { createContext, useContext, useEffect, useMemo, useState, type ReactNode } from "react";
import { invoke } from "../bridge";
import { setAnalyticsUser, trackEvent } from "./analytics";
import {
  arrayUnion,
  createAccountWithPassword,
  mergeDocument,
  onAccountStateChanged,
  readDocument,
  serverTimestamp,
  setDisplayName,
  signInWithGoogleIdToken,
  signInWithPassword,
  signOutAccount,
  type Account,
} from "./cloud";
import { detectPlatform } from "./utils";

export type { Account } from "./cloud";

export interface AuthContextValue {
  user: Account | null;
  loading: boolean;
  isRegistered: boolean;
  signInEmail(email: string, password: string): Promise<void>;
  signUpEmail(name: string, email: string, password: string): Promise<void>;
  signInGoogle(): Promise<void>;
  signOutUser(): Promise<void>;
}

// ---------------------------------------------------------------- error texts

const AUTH_ERROR_TEXTS: Readonly<Record<string, string>> = {
  "auth/invalid-credential": "Wrong email or password.",
  "auth/wrong-password": "Wrong email or password.",
  "auth/user-not-found": "Wrong email or password.",
  "auth/email-already-in-use": "That email already has an account. Sign in instead.",
  "auth/weak-password": "Password must be at least 6 characters.",
  "auth/invalid-email": "Enter a valid email address.",
  "auth/popup-blocked": "Google sign-in needs the system browser on desktop. Try again, or use email.",
  "auth/popup-closed-by-user": "Google sign-in needs the system browser on desktop. Try again, or use email.",
  "auth/user-disabled": "This account is disabled. Contact support or use another account.",
  "auth/operation-not-allowed": "This sign-in method is not available yet.",
  "auth/network-request-failed": "Network error. Check your connection and try again.",
  "auth/account-exists-with-different-credential":
    "That email already signed up with a different method. Use email/password (or the original Google account).",
};

const AUTH_FALLBACK_TEXT = "Sign-in failed. Please try again.";

/** The text to show for a failure of the account service (always English). */
export function authErrorMessage(error: unknown): string {
  const code =
    error !== null && typeof error === "object" && typeof (error as { code?: unknown }).code === "string"
      ? (error as { code: string }).code
      : "";
  if (Object.hasOwn(AUTH_ERROR_TEXTS, code)) return AUTH_ERROR_TEXTS[code];
  const message = error instanceof Error ? error.message : "";
  const cleaned = message
    .replace(/firebase:?\s*/gi, "")
    .replace(/\(auth\/[^)]*\)\.?/g, "")
    .trim();
  return cleaned || AUTH_FALLBACK_TEXT;
}

// ---------------------------------------------------------------- profile

/** The platform as the profile document records it. */
function profilePlatform(): string {
  const platform = detectPlatform();
  return platform === "unknown" ? "desktop" : platform;
}

/** Merges the account's profile document users/{uid}; other clients' fields survive. */
export async function syncUserProfile(account: Account): Promise<void> {
  const path = ["users", account.uid];
  const existing = await readDocument(path);
  const platform = profilePlatform();
  const data: Record<string, unknown> = {
    uid: account.uid,
    email: account.email ?? null,
    displayName: account.displayName ?? null,
    photoUrl: account.photoURL ?? null,
    providers: account.providerData.map((p) => p.providerId),
    lastPlatform: platform,
    lastPlatformAt: serverTimestamp(),
    platformsUsed: arrayUnion(platform),
  };
  if (existing === null || existing.firstPlatform == null) data.firstPlatform = platform;
  data.updatedAt = serverTimestamp();
  if (existing === null) data.createdAt = serverTimestamp();
  await mergeDocument(path, data);
}

// ---------------------------------------------------------------- operations

export async function signInEmail(email: string, password: string): Promise<void> {
  try {
    await signInWithPassword(email.trim(), password);
  } catch (error) {
    throw new Error(authErrorMessage(error), { cause: error });
  }
  trackEvent("login", { method: "email" });
}

/**
 * Settles when the sign-up under way has named its new account; null when no
 * sign-up names one. The account service reports the new account as soon as
 * it exists, before its name is set (which reports nothing): the account
 * context holds the states that arrive meanwhile, so that the screens get
 * the account with its name from the first frame.
 */
let namingAccount: Promise<void> | null = null;

export async function signUpEmail(name: string, email: string, password: string): Promise<void> {
  const displayName = name.trim();
  let named = () => {};
  const naming = displayName ? new Promise<void>((resolve) => (named = resolve)) : null;
  if (naming) namingAccount = naming;
  try {
    const account = await createAccountWithPassword(email.trim(), password);
    if (displayName) await setDisplayName(account, displayName);
  } catch (error) {
    throw new Error(authErrorMessage(error), { cause: error });
  } finally {
    if (namingAccount === naming) namingAccount = null;
    named();
  }
  trackEvent("sign_up", { method: "email" });
}

/**
 * Google sign-in through the system browser: the native command returns an
 * ID token, which becomes the credential. The command's own error text is
 * passed on word for word.
 */
export async function signInGoogle(): Promise<void> {
  let idToken: string;
  try {
    idToken = await invoke<string>("google_oauth_id_token");
  } catch (error) {
    throw new Error(typeof error === "string" ? error : authErrorMessage(error), { cause: error });
  }
  try {
    await signInWithGoogleIdToken(idToken);
  } catch (error) {
    throw new Error(authErrorMessage(error), { cause: error });
  }
  trackEvent("login", { method: "google" });
}

export async function signOutUser(): Promise<void> {
  await signOutAccount();
  trackEvent("logout");
}

// ---------------------------------------------------------------- context

export const AuthContext = createContext<AuthContextValue | null>(null);

function isRegisteredAccount(account: Account | null): account is Account {
  return account !== null && !account.isAnonymous;
}

export function AuthProvider({ children }: { children?: ReactNode }) {
  const [state, setState] = useState<{ user: Account | null; loading: boolean }>({ user: null, loading: true });

  useEffect(() => {
    const take = (account: Account | null) => {
      setState({ user: account, loading: false });
      const registered = isRegisteredAccount(account);
      setAnalyticsUser(registered ? account.uid : null);
      if (registered) {
        syncUserProfile(account).catch((error) => console.warn("profile sync failed", error));
      }
    };
    // While a sign-up names its account the states wait, and only the
    // latest one is taken once the name is set.
    let latest: { account: Account | null } | null = null;
    let live = true;
    const takeLatest = async () => {
      while (namingAccount !== null) await namingAccount;
      const held = latest;
      latest = null;
      if (live && held) take(held.account);
    };
    const stop = onAccountStateChanged((account) => {
      if (namingAccount === null && latest === null) return take(account);
      const waiting = latest !== null;
      latest = { account };
      if (!waiting) void takeLatest();
    });
    return () => {
      live = false;
      stop();
    };
  }, []);

  const { user, loading } = state;
  const value = useMemo<AuthContextValue>(
    () => ({
      user,
      loading,
      isRegistered: isRegisteredAccount(user),
      signInEmail,
      signUpEmail,
      signInGoogle,
      signOutUser,
    }),
    [user, loading],
  );
  return <AuthContext.Provider value={value}>{children}</AuthContext.Provider>;
}

export function useAuth(): AuthContextValue {
  const value = useContext(AuthContext);
  if (!value) throw new Error("useAuth must be used inside AuthProvider");
  return value;
}
