/**
 * A new account on a local cloud and the page's API client signed in as it,
 * for the benchmarks that call the cloud's AI surface.
 */
import { createApiClient, type ApiClient } from "../engine/api";
import type { Account } from "../shell/cloud";
import type { LocalCloud } from "../test/localCloudProcess";

export async function signedInClient(cloud: LocalCloud, name: string): Promise<{ client: ApiClient; idToken: string }> {
  const { info } = cloud;
  const res = await fetch(`${info.auth}/identitytoolkit.googleapis.com/v1/accounts:signUp?key=${info.apiKey}`, {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify({
      email: `${name}-${process.pid}@example.test`,
      password: "secret-password",
      returnSecureToken: true,
    }),
  });
  const { idToken, localId } = (await res.json()) as { idToken: string; localId: string };
  const account = { uid: localId, isAnonymous: false, getIdToken: async () => idToken } as unknown as Account;
  return { client: createApiClient({ apiBase: info.api, currentAccount: () => account }), idToken };
}
