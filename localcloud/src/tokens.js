// ID tokens: the account service's (Firebase-shaped) and the OAuth surface's
// (Google-shaped). Both are RS256 JWTs signed with the state directory's key
// and verified with jose; nothing here hand-rolls signatures.
import { SignJWT, jwtVerify } from "jose";

export const ID_TOKEN_LIFETIME_S = 3600;
export const GOOGLE_ISSUER = "https://accounts.google.com";

const compact = (claims) => JSON.parse(JSON.stringify(claims)); // drops undefined members

export class TokenService {
  constructor({ privateKey, publicKey, projectId, oauthClientId }) {
    this.privateKey = privateKey;
    this.publicKey = publicKey;
    this.projectId = projectId;
    this.oauthClientId = oauthClientId;
    this.kid = "localcloud-1";
    this.reset();
  }

  // The lifetime written into the account service's ID tokens (their
  // `exp`). The account service still tells clients ID_TOKEN_LIFETIME_S, so
  // a shorter setting makes a client keep sending a token that the server
  // already holds expired, as a client whose clock lags the server's does.
  reset() {
    this.idTokenLifetimeS = ID_TOKEN_LIFETIME_S;
  }

  get firebaseIssuer() {
    return `https://securetoken.google.com/${this.projectId}`;
  }

  // Claims as the real account service puts them into its ID tokens.
  async issueIdToken(account, signInProvider) {
    const now = Math.floor(Date.now() / 1000);
    const identities = {};
    if (account.email) identities.email = [account.email];
    if (account.google) identities["google.com"] = [account.google.sub];
    return new SignJWT(
      compact({
        user_id: account.uid,
        auth_time: now,
        email: account.email || undefined,
        email_verified: Boolean(account.emailVerified),
        name: account.displayName || undefined,
        picture: account.photoUrl || undefined,
        firebase: { identities, sign_in_provider: signInProvider },
      }),
    )
      .setProtectedHeader({ alg: "RS256", kid: this.kid, typ: "JWT" })
      .setIssuer(this.firebaseIssuer)
      .setAudience(this.projectId)
      .setSubject(account.uid)
      .setIssuedAt(now)
      .setExpirationTime(now + this.idTokenLifetimeS)
      .sign(this.privateKey);
  }

  // The verified payload, or a throw.
  async verifyIdToken(token) {
    const { payload } = await jwtVerify(token, this.publicKey, {
      algorithms: ["RS256"],
      issuer: this.firebaseIssuer,
      audience: this.projectId,
    });
    if (typeof payload.sub !== "string" || payload.sub === "") throw new Error("token has no subject");
    return payload;
  }

  async issueGoogleIdToken(identity, { nonce, audience = this.oauthClientId }) {
    const now = Math.floor(Date.now() / 1000);
    return new SignJWT(
      compact({
        azp: audience,
        email: identity.email,
        email_verified: identity.email_verified !== false,
        name: identity.name,
        picture: identity.picture,
        given_name: identity.given_name,
        family_name: identity.family_name,
        nonce,
      }),
    )
      .setProtectedHeader({ alg: "RS256", kid: this.kid, typ: "JWT" })
      .setIssuer(GOOGLE_ISSUER)
      .setAudience(audience)
      .setSubject(identity.sub)
      .setIssuedAt(now)
      .setExpirationTime(now + ID_TOKEN_LIFETIME_S)
      .sign(this.privateKey);
  }

  async verifyGoogleIdToken(token) {
    const { payload } = await jwtVerify(token, this.publicKey, {
      algorithms: ["RS256"],
      issuer: [GOOGLE_ISSUER, "accounts.google.com"],
      audience: this.oauthClientId,
    });
    if (typeof payload.sub !== "string" || payload.sub === "") throw new Error("token has no subject");
    return payload;
  }
}
