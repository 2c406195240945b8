/**
 * For the dashboard's tests: the local cloud for one test file, the page's
 * modules loaded against it, a signed-in account, and a gate that holds the
 * answers of chosen database requests until the test lets them through.
 * The requests themselves reach the local cloud unchanged.
 */
import { startLocalCloud, testEmail, applyLocalCloudSettings, type LocalCloud } from "./localCloud";

export interface DashboardCloud {
  cloud: LocalCloud;
  shellCloud: typeof import("../shell/cloud");
  auth: typeof import("../shell/auth");
  dashboard: typeof import("../dashboard");
  engine: typeof import("../engine");
  /** Creates an account (with the given seed fields) and signs it in; returns its uid. */
  signIn(fields?: Record<string, unknown>): Promise<string>;
  /** Signs an account made by `signIn` in again. */
  signInAgain(uid: string): Promise<void>;
  /** Writes documents by path, replacing what is there. */
  put(documents: Record<string, unknown>): Promise<void>;
  exists(path: string): Promise<boolean>;
  stop(): Promise<void>;
}

export async function startDashboardCloud(): Promise<DashboardCloud> {
  const cloud = await startLocalCloud();
  const load = async () => {
    applyLocalCloudSettings(cloud.info);
    const shellCloud = await import("../shell/cloud");
    (await import("firebase/firestore/lite")).setLogLevel("silent");
    return {
      shellCloud,
      auth: await import("../shell/auth"),
      dashboard: await import("../dashboard"),
      engine: await import("../engine"),
    };
  };
  const { shellCloud, auth, dashboard, engine } = await load().catch(async (error: unknown) => {
    // The caller never gets the cloud to stop.
    await cloud.stop();
    throw error;
  });
  const emails = new Map<string, string>();
  const password = "dashboard-password";
  return {
    cloud,
    shellCloud,
    auth,
    dashboard,
    engine,
    async signIn(fields = {}) {
      const email = testEmail("dashboard");
      const { accounts } = await cloud.admin<{ accounts: { uid: string }[] }>("POST", "/seed", {
        accounts: [{ email, password, ...fields }],
      });
      await shellCloud.signInWithPassword(email, password);
      emails.set(accounts[0].uid, email);
      return accounts[0].uid;
    },
    async signInAgain(uid) {
      await shellCloud.signInWithPassword(emails.get(uid)!, password);
    },
    async put(documents) {
      await cloud.admin("POST", "/seed", { documents });
    },
    exists: async (path) => (await cloud.document(path)) !== null,
    stop: () => cloud.stop(),
  };
}

/**
 * Holds the answers of the database requests whose address matches, until
 * released; or makes the next matching request fail as a broken connection
 * would.
 */
export class ResponseGate {
  private readonly realFetch = globalThis.fetch;
  private held: (() => void)[] = [];
  private waiting: ((count: number) => void)[] = [];
  private pattern: RegExp | null = null;
  private failing: RegExp | null = null;
  /** Held answers that have been released and read. */
  read = 0;

  install(): void {
    const real = this.realFetch;
    globalThis.fetch = async (input: RequestInfo | URL, init?: RequestInit) => {
      const url = typeof input === "string" ? input : input instanceof URL ? input.href : input.url;
      if (this.failing?.test(url)) {
        this.failing = null;
        throw new TypeError("fetch failed");
      }
      const response = await real(input, init);
      if (!this.pattern?.test(url)) return response;
      const body = await response.text();
      await new Promise<void>((release) => {
        this.held.push(release);
        for (const notify of this.waiting.splice(0)) notify(this.held.length);
      });
      const countRead = () => (this.read += 1);
      // Counts the answers read after their release: what the reader does
      // with one afterwards runs before the page's next task.
      class Released extends Response {
        override async json(): Promise<unknown> {
          const value: unknown = await super.json();
          countRead();
          return value;
        }
      }
      return new Released(body, {
        status: response.status,
        statusText: response.statusText,
        headers: response.headers,
      });
    };
  }

  uninstall(): void {
    globalThis.fetch = this.realFetch;
  }

  /** From now on, answers to matching requests wait. */
  hold(pattern: RegExp): void {
    this.pattern = pattern;
  }

  /** The next matching request fails without reaching the server. */
  failNext(pattern: RegExp): void {
    this.failing = pattern;
  }

  /** Resolves once `count` answers are being held. */
  async heldCount(count: number): Promise<void> {
    while (this.held.length < count) await new Promise<number>((resolve) => this.waiting.push(resolve));
  }

  /** Stops holding and lets the held answers through, oldest first (or only the one at `index`). */
  release(index?: number): void {
    if (index === undefined) {
      this.pattern = null;
      this.failing = null;
      for (const release of this.held.splice(0)) release();
    } else {
      this.held.splice(index, 1)[0]?.();
    }
  }
}
