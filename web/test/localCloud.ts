/**
 * Starts the local cloud (../localcloud) as a child process on free ports for
 * one test file, points the page's build settings at it, and drives its
 * admin surface. The real SDK and the real API client then talk to it over
 * HTTP; nothing of ours is faked.
 *
 * Each test file gets its own server, so scripted faults of one file never
 * reach another file's requests.
 */
import { vi } from "vitest";
import { startLocalCloud, type LocalCloud, type LocalCloudInfo } from "./localCloudProcess";

export { startLocalCloud, type LocalCloud, type LocalCloudInfo } from "./localCloudProcess";

/**
 * Sets the build settings that point the page's cloud module at this local
 * cloud. Call it before the first (dynamic) import of `shell/cloud`, which
 * reads them once when it loads.
 */
export function applyLocalCloudSettings(info: LocalCloudInfo): void {
  vi.stubEnv(
    "VITE_FIREBASE_CONFIG",
    JSON.stringify({
      apiKey: info.apiKey,
      authDomain: `${info.projectId}.firebaseapp.com`,
      projectId: info.projectId,
      appId: `1:000000000000:web:${info.projectId}`,
    }),
  );
  vi.stubEnv("VITE_AUTH_EMULATOR_URL", info.auth);
  vi.stubEnv("VITE_FIRESTORE_EMULATOR", `${info.firestore.host}:${info.firestore.port}`);
  vi.stubEnv("VITE_API_BASE", info.api);
}

let accountSerial = 0;

/** A fresh e-mail address for a test account (at `domain` where the provider matters). */
export function testEmail(label: string, domain = "example.test"): string {
  accountSerial += 1;
  return `${label}-${process.pid}-${accountSerial}@${domain}`;
}

/** A seeded account, as the local cloud's seed format has it (password set here). */
export interface SeedAccount {
  uid?: string;
  docs?: unknown[];
}

/**
 * Starts a local cloud for this test file, points the page's settings at it,
 * seeds one account (plus any `documents`) and signs it in through the
 * page's cloud module. Returns the cloud and the account's e-mail address.
 */
export async function startSignedInCloud(
  label: string,
  account: SeedAccount,
  documents: Record<string, unknown> = {},
): Promise<{ cloud: LocalCloud; email: string }> {
  const cloud = await startLocalCloud();
  const email = testEmail(label);
  try {
    applyLocalCloudSettings(cloud.info);
    await cloud.admin("POST", "/seed", { accounts: [{ ...account, email, password: "secret-password" }], documents });
    const shellCloud = await import("../shell/cloud");
    await shellCloud.signInWithPassword(email, "secret-password");
  } catch (error) {
    // The caller never gets the cloud to stop.
    await cloud.stop();
    throw error;
  }
  return { cloud, email };
}
