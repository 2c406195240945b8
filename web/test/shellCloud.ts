/**
 * For the shell's tests: the local cloud for one test file with the page's
 * cloud module loaded against it, accounts made through the admin surface
 * and signed in or out through the real SDK, and a record of the analytics
 * calls the page makes.
 */
import { configure } from "@testing-library/react";
import { afterEach, vi } from "vitest";
import { applyLocalCloudSettings, startLocalCloud, testEmail, type LocalCloud } from "./localCloud";

export interface TestAccount {
  uid: string;
  email: string;
  password: string;
}

export interface ShellCloud {
  cloud: LocalCloud;
  shellCloud: typeof import("../shell/cloud");
  network: NetworkSwitch;
  /** Makes an e-mail account (seed fields such as `displayName`, `prefs`, `profile`); not signed in. */
  addAccount(fields?: Record<string, unknown>): Promise<TestAccount>;
  /** Signs an account in as another part of the program would: the page learns it as a new account state. */
  signIn(account: TestAccount): Promise<void>;
  /** Signs in a new anonymous account (the page itself never makes one); returns its uid. */
  signInAnonymously(): Promise<string>;
  signOut(): Promise<void>;
  /** A Google ID token for this identity from the local cloud's authorization endpoint. */
  googleIdToken(identity: { sub: string; email: string; name?: string; email_verified?: boolean }): Promise<string>;
  /** A stored document as plain JSON (timestamps as RFC 3339 text), or null. */
  stored(path: string): Promise<Record<string, unknown> | null>;
  stop(): Promise<void>;
}

const PASSWORD = "shell-password";

/** An analytics stream id for builds that have one; it names no real stream. */
export const TEST_MEASUREMENT_ID = "G-TESTSTREAM1";

/**
 * Starts the local cloud and loads the cloud module against it. With
 * `measurementId` the build also has an analytics stream, as a release build
 * pointed at the local cloud would.
 */
export async function startShellCloud(options: { measurementId?: string } = {}): Promise<ShellCloud> {
  const network = installNetworkSwitch();
  const cloud = await startLocalCloud();
  let shellCloud: typeof import("../shell/cloud");
  try {
    applyLocalCloudSettings(cloud.info);
    if (options.measurementId) {
      const config = JSON.parse(import.meta.env.VITE_FIREBASE_CONFIG as string) as Record<string, unknown>;
      vi.stubEnv("VITE_FIREBASE_CONFIG", JSON.stringify({ ...config, measurementId: options.measurementId }));
    }
    shellCloud = await import("../shell/cloud");
    // Refused requests are expected in these tests; the SDK would log each one.
    (await import("firebase/app")).setLogLevel("silent");
  } catch (error) {
    await cloud.stop();
    throw error;
  }
  return {
    cloud,
    shellCloud,
    network,
    async addAccount(fields = {}) {
      const email = typeof fields.email === "string" ? fields.email : testEmail("shell");
      const { accounts } = await cloud.admin<{ accounts: { uid: string }[] }>("POST", "/seed", {
        accounts: [{ password: PASSWORD, ...fields, email }],
      });
      return { uid: accounts[0].uid, email, password: PASSWORD };
    },
    async signIn(account) {
      await shellCloud.signInWithPassword(account.email, account.password);
    },
    async signInAnonymously() {
      const { signInAnonymously } = await import("firebase/auth");
      return (await signInAnonymously(shellCloud.firebaseAuth)).user.uid;
    },
    signOut: () => shellCloud.signOutAccount(),
    async googleIdToken(identity) {
      await cloud.admin("POST", "/oauth", { mode: "ok", identity });
      const url = new URL(cloud.info.oauth);
      url.search = new URLSearchParams({
        client_id: cloud.info.oauthClientId,
        redirect_uri: "http://127.0.0.1:9/done",
        response_type: "id_token",
        scope: "openid email profile",
        nonce: "shell-test",
        prompt: "select_account",
      }).toString();
      const res = await fetch(url, { redirect: "manual" });
      const token = new URLSearchParams(new URL(res.headers.get("location") ?? "").hash.slice(1)).get("id_token");
      if (!token) throw new Error(`no ID token from the authorization endpoint (${res.status})`);
      return token;
    },
    stored: (path) => cloud.document(path),
    stop: () => cloud.stop(),
  };
}

/** A request the page made, as the switch saw it. */
export interface SeenRequest {
  url: string;
  body: string;
  /**
   * Resolves once the request has failed, or its answer has been read and
   * one more task has run (what the reader does with it runs before that).
   */
  answered: Promise<void>;
}

/** A request held back by `NetworkSwitch.hold`. */
export interface HeldRequest extends SeenRequest {
  /** Lets the request go to the server. */
  send(): void;
  /** Makes the request fail as a broken connection would. */
  fail(): void;
}

/**
 * The page's network, as every part of the SDK reaches it: requests can be
 * held before they leave, or fail as a broken connection would, and every
 * request to a host other than 127.0.0.1 fails without leaving the machine.
 */
export interface NetworkSwitch {
  /** Every request made since the switch was installed, in order. */
  readonly requests: readonly SeenRequest[];
  /** The next request whose address matches fails with "fetch failed" and never reaches the server. */
  failNext(pattern: RegExp): void;
  /** From now on matching requests wait (in `held`, emptied here) until sent, failed or released. */
  hold(pattern: RegExp): void;
  readonly held: readonly HeldRequest[];
  /** Resolves once `count` requests are in `held`. */
  heldCount(count: number): Promise<void>;
  /** Stops holding, forgets a pending `failNext` and sends every request still waiting (also after each test). */
  releaseAll(): void;
}

// Waiting for the local cloud's answers: seconds on a busy machine, not the default one.
configure({ asyncUtilTimeout: 10_000 });

let installedSwitch: NetworkSwitch | null = null;

afterEach(() => installedSwitch?.releaseAll());

const nextTask = () => new Promise<void>((resolve) => setTimeout(resolve, 0));

/**
 * Installs the switch as the page's `fetch`, once per test file. Install it
 * before the cloud module or "firebase/auth" is first loaded (so a test file
 * imports neither statically): the account service's SDK takes `fetch` once,
 * when it loads.
 */
export function installNetworkSwitch(): NetworkSwitch {
  if (installedSwitch) return installedSwitch;
  const realFetch = globalThis.fetch;
  let failing: RegExp | null = null;
  let holding: RegExp | null = null;
  const notify: (() => void)[] = [];
  const held: HeldRequest[] = [];
  const requests: SeenRequest[] = [];
  const network: NetworkSwitch = {
    requests,
    held,
    failNext: (pattern) => void (failing = pattern),
    hold(pattern) {
      holding = pattern;
      held.length = 0;
    },
    async heldCount(count) {
      while (held.length < count) await new Promise<void>((resolve) => notify.push(resolve));
    },
    releaseAll() {
      holding = null;
      failing = null;
      for (const request of held) request.send();
    },
  };

  async function answer(
    url: string,
    input: RequestInfo | URL,
    init: RequestInit | undefined,
    gate: Promise<boolean> | null,
  ) {
    if (new URL(url).hostname !== "127.0.0.1")
      throw new TypeError(`fetch failed: no request leaves the machine (${url})`);
    if (failing?.test(url)) {
      failing = null;
      throw new TypeError("fetch failed");
    }
    if (gate && !(await gate)) throw new TypeError("fetch failed");
    const response = await realFetch(input, init);
    return { response, body: await response.arrayBuffer() };
  }

  globalThis.fetch = async (input: RequestInfo | URL, init?: RequestInit) => {
    const url = typeof input === "string" ? input : input instanceof URL ? input.href : input.url;
    const body = typeof init?.body === "string" ? init.body : "";
    let gate: Promise<boolean> | null = null;
    let request: SeenRequest;
    let answered!: () => void;
    const done = new Promise<void>((resolve) => (answered = resolve)).then(nextTask);
    if (holding?.test(url)) {
      let decide!: (send: boolean) => void;
      gate = new Promise<boolean>((resolve) => (decide = resolve));
      const heldRequest: HeldRequest = {
        url,
        body,
        answered: done,
        send: () => decide(true),
        fail: () => decide(false),
      };
      held.push(heldRequest);
      request = heldRequest;
      for (const wake of notify.splice(0)) wake();
    } else {
      request = { url, body, answered: done };
    }
    requests.push(request);
    try {
      const { response, body: bytes } = await answer(url, input, init, gate);
      // The answer is handed on whole; its reader is told apart by `answered`.
      return new (class extends Response {
        override async json(): Promise<unknown> {
          try {
            return await super.json();
          } finally {
            answered();
          }
        }
        override async text(): Promise<string> {
          try {
            return await super.text();
          } finally {
            answered();
          }
        }
      })(response.status === 204 || response.status === 304 ? null : bytes, {
        status: response.status,
        statusText: response.statusText,
        headers: response.headers,
      });
    } catch (error) {
      answered();
      throw error;
    }
  };
  installedSwitch = network;
  return network;
}

/**
 * Watches the page's analytics calls. Against the local cloud analytics stays
 * off (every call a no-op), so the calls are observed where the page makes
 * them; the watched functions still run unchanged. Call it in each test (or
 * `beforeEach`): the watch ends with the test.
 */
export function watchAnalytics(analytics: typeof import("../shell/analytics")) {
  const trackEvent = vi.spyOn(analytics, "trackEvent");
  const trackScreen = vi.spyOn(analytics, "trackScreen");
  const trackException = vi.spyOn(analytics, "trackException");
  const setAnalyticsUser = vi.spyOn(analytics, "setAnalyticsUser");
  return {
    /** Events of this name, as `trackEvent` received them. */
    events: (name: string) =>
      trackEvent.mock.calls
        .filter(([n]) => n === name)
        .map(([n, params]) => (params === undefined ? { name: n } : { name: n, params })),
    screens: () => trackScreen.mock.calls.map(([screen]) => screen),
    exceptions: () => trackException.mock.calls.map(([error, fatal]) => ({ error, fatal: fatal ?? false })),
    userIds: () => setAnalyticsUser.mock.calls.map(([uid]) => uid),
  };
}

/**
 * Build settings of a release build with an analytics stream, talking to the
 * real cloud (where nothing goes here: every request to another host fails
 * at the network switch, installed here). Call it before the cloud module is
 * first loaded.
 */
export function applyAnalyticsBuildSettings(): NetworkSwitch {
  const network = installNetworkSwitch();
  vi.stubEnv(
    "VITE_FIREBASE_CONFIG",
    JSON.stringify({
      apiKey: "AIzaSyAnalyticsBuildKey00000000000000000",
      authDomain: "demo-quorix.firebaseapp.com",
      projectId: "demo-quorix",
      appId: "1:000000000000:web:analyticsbuild",
      measurementId: TEST_MEASUREMENT_ID,
    }),
  );
  vi.stubEnv("VITE_AUTH_EMULATOR_URL", "");
  vi.stubEnv("VITE_FIRESTORE_EMULATOR", "");
  return network;
}

/** One report as the analytics SDK handed it to the Google tag's data layer. */
export type TagReport =
  | { event: string; params: Record<string, unknown> }
  | { userId: string | null }
  | { userProperties: Record<string, unknown> };

/**
 * What the analytics SDK has handed to the Google tag (whose script the test
 * page never runs): events with their parameters (less the SDK's own
 * "send_to"), user ids and user properties, in order. Null before the SDK has
 * set the data layer up.
 */
export function tagReports(): TagReport[] | null {
  const layer = (window as { dataLayer?: ArrayLike<unknown>[] }).dataLayer;
  if (!layer) return null;
  const reports: TagReport[] = [];
  for (const entry of layer) {
    const [command, first, second] = Array.from(entry) as [string, unknown, Record<string, unknown> | undefined];
    if (command === "event") {
      const { send_to: _sendTo, ...params } = second ?? {};
      reports.push({ event: String(first), params });
    } else if (command === "config" && second && "user_id" in second) {
      reports.push({ userId: second.user_id as string | null });
    } else if (command === "config" && second && "user_properties" in second) {
      reports.push({ userProperties: second.user_properties as Record<string, unknown> });
    }
  }
  return reports;
}
