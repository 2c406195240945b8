// Account service: the identity REST endpoints that the vendor's web SDK
// calls once it is pointed at an emulator address, with the real service's
// error messages so that the SDK produces the real auth/... codes.
import { randomBytes, randomInt, scrypt as scryptCb, timingSafeEqual } from "node:crypto";
import { promisify } from "node:util";
import { HttpError, readBody, readJson, sendJson } from "./http.js";
import { ID_TOKEN_LIFETIME_S } from "./tokens.js";

const scrypt = promisify(scryptCb);
const ALNUM = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
const REDACTED_HASH = Buffer.from("REDACTED").toString("base64");
const MIN_PASSWORD_LENGTH = 6;
// The real service's answer for an account locked after many failed sign-ins.
const TOO_MANY_ATTEMPTS =
  "TOO_MANY_ATTEMPTS_TRY_LATER : Access to this account has been temporarily disabled due to many failed login attempts. You can immediately restore it by resetting your password or you can try again later.";
// Domains whose addresses Google itself owns: a Google identity with one of
// them is trusted to prove the address (the service's "trusted provider").
const GOOGLE_OWNED_DOMAINS = new Set(["gmail.com", "googlemail.com"]);

export function newUid() {
  let uid = "";
  for (let i = 0; i < 28; i += 1) uid += ALNUM[randomInt(ALNUM.length)];
  return uid;
}

export function authError(message) {
  return new HttpError(400, {
    error: { code: 400, message, errors: [{ message, domain: "global", reason: "invalid" }] },
  });
}

const EMAIL_RE = /^[^\s@]+@[^\s@]+\.[^\s@]+$/;

// Passwords are kept as salted scrypt hashes. This stand-in holds test
// passwords only, so it hashes at a small cost: at Node's default cost each
// hash takes 16 MiB of memory, and on a busy machine every seed, sign-up and
// sign-in then spent seconds in it (over ten at times), enough to carry a
// test that signs in a few times past its time limit. Hashes kept without a
// cost (data folders written before) were made at the default.
const PASSWORD_COST = { N: 1024, r: 8, p: 1 };
const DEFAULT_COST = { N: 16384, r: 8, p: 1 };

async function hashPassword(password, salt = randomBytes(16), cost = PASSWORD_COST) {
  const hash = await scrypt(password, salt, 64, cost);
  return { salt, hash, cost };
}

export class AccountStore {
  constructor() {
    this.reset();
  }

  reset() {
    this.byUid = new Map();
    this.refreshTokens = new Map();
  }

  findByEmail(email) {
    const wanted = String(email).toLowerCase();
    for (const account of this.byUid.values()) if (account.email === wanted) return account;
    return null;
  }

  findByGoogleSub(sub) {
    for (const account of this.byUid.values()) if (account.google && account.google.sub === sub) return account;
    return null;
  }

  get(uid) {
    return this.byUid.get(uid) || null;
  }

  async create({
    uid = newUid(),
    email,
    password,
    displayName = null,
    photoUrl = null,
    emailVerified = false,
    google = null,
  }) {
    const now = Date.now();
    const account = {
      uid,
      email: email ? String(email).toLowerCase() : null,
      password: password != null ? await hashPassword(String(password)) : null,
      displayName: displayName || null,
      photoUrl: photoUrl || null,
      emailVerified: Boolean(emailVerified),
      disabled: false,
      tooManyAttempts: false,
      google,
      createdAt: now,
      lastLoginAt: now,
      passwordUpdatedAt: password != null ? now : null,
    };
    this.byUid.set(uid, account);
    return account;
  }

  async passwordMatches(account, password) {
    if (!account.password) return false;
    const { salt, cost = DEFAULT_COST } = account.password;
    const { hash } = await hashPassword(String(password), salt, cost);
    return timingSafeEqual(hash, account.password.hash);
  }

  newRefreshToken(uid) {
    const token = randomBytes(48).toString("base64url");
    this.refreshTokens.set(token, uid);
    return token;
  }

  setDisabled(account, disabled) {
    account.disabled = Boolean(disabled);
  }

  // As after many failed sign-ins: password sign-in is refused until cleared.
  setTooManyAttempts(account, on) {
    account.tooManyAttempts = Boolean(on);
  }

  // Public view for the admin surface; never includes password material.
  describe(account) {
    return {
      uid: account.uid,
      email: account.email,
      displayName: account.displayName,
      disabled: account.disabled,
      tooManyAttempts: account.tooManyAttempts,
      providers: providerIds(account),
    };
  }
}

function providerIds(account) {
  const ids = [];
  if (account.password) ids.push("password");
  if (account.google) ids.push("google.com");
  return ids;
}

function providerUserInfo(account) {
  const list = [];
  if (account.password) {
    list.push({
      providerId: "password",
      federatedId: account.email,
      email: account.email,
      rawId: account.email,
      displayName: account.displayName || undefined,
      photoUrl: account.photoUrl || undefined,
    });
  }
  if (account.google) {
    list.push({
      providerId: "google.com",
      federatedId: account.google.sub,
      rawId: account.google.sub,
      email: account.google.email || undefined,
      displayName: account.google.name || undefined,
      photoUrl: account.google.picture || undefined,
    });
  }
  return list;
}

function userRecord(account) {
  return JSON.parse(
    JSON.stringify({
      localId: account.uid,
      email: account.email || undefined,
      displayName: account.displayName || undefined,
      photoUrl: account.photoUrl || undefined,
      emailVerified: account.emailVerified,
      passwordHash: account.password ? REDACTED_HASH : undefined,
      passwordUpdatedAt: account.passwordUpdatedAt || undefined,
      providerUserInfo: providerUserInfo(account),
      validSince: String(Math.floor(account.createdAt / 1000)),
      disabled: account.disabled || undefined,
      lastLoginAt: String(account.lastLoginAt),
      createdAt: String(account.createdAt),
      lastRefreshAt: new Date().toISOString(),
    }),
  );
}

// What every answer to a Google sign-in tells of the Google identity.
function googleAssertion(google, idToken, claims) {
  return {
    kind: "identitytoolkit#VerifyAssertionResponse",
    federatedId: `https://accounts.google.com/${google.sub}`,
    providerId: "google.com",
    fullName: google.name || undefined,
    oauthIdToken: idToken,
    rawUserInfo: JSON.stringify({
      sub: google.sub,
      email: google.email,
      name: google.name,
      picture: google.picture,
      email_verified: claims.email_verified !== false,
    }),
  };
}

export function createAccountService({ accounts, tokens }) {
  async function sessionTokens(account, provider) {
    return {
      idToken: await tokens.issueIdToken(account, provider),
      refreshToken: accounts.newRefreshToken(account.uid),
      expiresIn: String(ID_TOKEN_LIFETIME_S),
    };
  }

  async function accountFromIdToken(idToken) {
    if (!idToken || typeof idToken !== "string") throw authError("MISSING_ID_TOKEN");
    let payload;
    try {
      payload = await tokens.verifyIdToken(idToken);
    } catch (err) {
      if (err && err.code === "ERR_JWT_EXPIRED") throw authError("TOKEN_EXPIRED");
      throw authError("INVALID_ID_TOKEN");
    }
    const account = accounts.get(payload.sub);
    if (!account) throw authError("USER_NOT_FOUND");
    if (account.disabled) throw authError("USER_DISABLED");
    return { account, provider: payload.firebase && payload.firebase.sign_in_provider };
  }

  async function signUp(body) {
    const { email, password } = body;
    if (email == null && password == null) return signUpAnonymously();
    if (typeof email !== "string" || email === "") throw authError("MISSING_EMAIL");
    if (!EMAIL_RE.test(email)) throw authError("INVALID_EMAIL");
    if (typeof password !== "string" || password === "") throw authError("MISSING_PASSWORD");
    if (password.length < MIN_PASSWORD_LENGTH) {
      throw authError(`WEAK_PASSWORD : Password should be at least ${MIN_PASSWORD_LENGTH} characters`);
    }
    if (accounts.findByEmail(email)) throw authError("EMAIL_EXISTS");
    const account = await accounts.create({ email, password, displayName: body.displayName });
    return {
      kind: "identitytoolkit#SignupNewUserResponse",
      localId: account.uid,
      email: account.email,
      ...(await sessionTokens(account, "password")),
    };
  }

  // A guest account without e-mail, password or Google identity, as the
  // service makes one for a project with anonymous sign-in switched on.
  async function signUpAnonymously() {
    const account = await accounts.create({});
    return {
      kind: "identitytoolkit#SignupNewUserResponse",
      localId: account.uid,
      ...(await sessionTokens(account, "anonymous")),
    };
  }

  async function signInWithPassword(body) {
    const { email, password } = body;
    if (typeof email !== "string" || email === "") throw authError("INVALID_EMAIL");
    if (!EMAIL_RE.test(email)) throw authError("INVALID_EMAIL");
    if (typeof password !== "string" || password === "") throw authError("MISSING_PASSWORD");
    const account = accounts.findByEmail(email);
    if (account && account.tooManyAttempts) throw authError(TOO_MANY_ATTEMPTS);
    if (!account || !(await accounts.passwordMatches(account, password))) {
      throw authError("INVALID_LOGIN_CREDENTIALS");
    }
    if (account.disabled) throw authError("USER_DISABLED");
    account.lastLoginAt = Date.now();
    return {
      kind: "identitytoolkit#VerifyPasswordResponse",
      localId: account.uid,
      email: account.email,
      displayName: account.displayName || "",
      registered: true,
      ...(await sessionTokens(account, "password")),
    };
  }

  async function signInWithIdp(body) {
    const params = new URLSearchParams(typeof body.postBody === "string" ? body.postBody : "");
    const providerId = params.get("providerId");
    if (providerId !== "google.com") throw authError("INVALID_PROVIDER_ID : Provider Id is not supported.");
    const idToken = params.get("id_token");
    if (!idToken) throw authError("INVALID_IDP_RESPONSE : Invalid Idp Response: id_token missing.");
    let claims;
    try {
      claims = await tokens.verifyGoogleIdToken(idToken);
    } catch (err) {
      const why =
        err && err.code === "ERR_JWT_CLAIM_VALIDATION_FAILED" && err.claim === "aud"
          ? "the Google id_token is not allowed to be used with this application (audience mismatch)."
          : "the Google id_token could not be verified.";
      throw authError(`INVALID_IDP_RESPONSE : Invalid Idp Response: ${why}`);
    }
    const google = {
      sub: claims.sub,
      email: claims.email ? String(claims.email).toLowerCase() : null,
      name: claims.name || null,
      picture: claims.picture || null,
    };
    let account = accounts.findByGoogleSub(google.sub);
    let isNewUser = false;
    if (!account && google.email) {
      account = accounts.findByEmail(google.email);
      if (account && !account.disabled) {
        // One account per address. Google proves only the addresses it owns:
        // such an identity takes over the account (an address nobody proved
        // loses its password); any other must be confirmed by signing in
        // with the method the account already has.
        const trusted = GOOGLE_OWNED_DOMAINS.has(google.email.split("@")[1]) && claims.email_verified !== false;
        if (!trusted || account.google) return needConfirmation(account, google, idToken, claims);
        if (!account.emailVerified) {
          account.password = null;
          account.passwordUpdatedAt = null;
        }
        account.google = google;
      }
    }
    if (!account) {
      isNewUser = true;
      account = await accounts.create({
        email: google.email,
        displayName: google.name,
        photoUrl: google.picture,
        emailVerified: claims.email_verified !== false,
        google,
      });
    }
    if (account.disabled) throw authError("USER_DISABLED");
    account.lastLoginAt = Date.now();
    if (claims.email_verified !== false && account.email === google.email) account.emailVerified = true;
    return JSON.parse(
      JSON.stringify({
        ...googleAssertion(google, idToken, claims),
        localId: account.uid,
        email: account.email || undefined,
        emailVerified: account.emailVerified,
        displayName: account.displayName || undefined,
        photoUrl: account.photoUrl || undefined,
        isNewUser,
        ...(await sessionTokens(account, "google.com")),
      }),
    );
  }

  // The answer for a Google identity whose address belongs to an account
  // with another sign-in method: no session, the methods that would work.
  function needConfirmation(account, google, idToken, claims) {
    return JSON.parse(
      JSON.stringify({
        ...googleAssertion(google, idToken, claims),
        email: google.email,
        emailVerified: claims.email_verified !== false,
        displayName: google.name || undefined,
        photoUrl: google.picture || undefined,
        needConfirmation: true,
        verifiedProvider: providerIds(account),
      }),
    );
  }

  async function lookup(body) {
    const { account } = await accountFromIdToken(body.idToken);
    return { kind: "identitytoolkit#GetAccountInfoResponse", users: [userRecord(account)] };
  }

  async function update(body) {
    const { account, provider } = await accountFromIdToken(body.idToken);
    if (body.password !== undefined || body.email !== undefined) {
      throw authError("OPERATION_NOT_ALLOWED : Changing e-mail or password is not offered.");
    }
    const deleted = Array.isArray(body.deleteAttribute) ? body.deleteAttribute : [];
    if (typeof body.displayName === "string") account.displayName = body.displayName || null;
    if (typeof body.photoUrl === "string") account.photoUrl = body.photoUrl || null;
    if (deleted.includes("DISPLAY_NAME")) account.displayName = null;
    if (deleted.includes("PHOTO_URL")) account.photoUrl = null;
    const record = userRecord(account);
    const answer = {
      kind: "identitytoolkit#SetAccountInfoResponse",
      localId: account.uid,
      email: record.email,
      displayName: record.displayName,
      photoUrl: record.photoUrl,
      passwordHash: record.passwordHash,
      providerUserInfo: record.providerUserInfo,
      emailVerified: account.emailVerified,
    };
    if (body.returnSecureToken) Object.assign(answer, await sessionTokens(account, provider || "password"));
    return JSON.parse(JSON.stringify(answer));
  }

  async function refresh(req) {
    const raw = (await readBody(req)).toString("utf8");
    let refreshToken;
    let grantType;
    if ((req.headers["content-type"] || "").includes("application/json")) {
      try {
        const json = JSON.parse(raw || "{}");
        refreshToken = json.refresh_token || json.refreshToken;
        grantType = json.grant_type || json.grantType;
      } catch {
        throw authError("INVALID_REFRESH_TOKEN");
      }
    } else {
      const form = new URLSearchParams(raw);
      refreshToken = form.get("refresh_token");
      grantType = form.get("grant_type");
    }
    if (grantType !== "refresh_token") throw authError("INVALID_GRANT_TYPE");
    if (!refreshToken) throw authError("MISSING_REFRESH_TOKEN");
    const uid = accounts.refreshTokens.get(refreshToken);
    if (!uid) throw authError("INVALID_REFRESH_TOKEN");
    const account = accounts.get(uid);
    if (!account) throw authError("USER_NOT_FOUND");
    if (account.disabled) throw authError("USER_DISABLED");
    const provider = account.password ? "password" : account.google ? "google.com" : "anonymous";
    const idToken = await tokens.issueIdToken(account, provider);
    return {
      access_token: idToken,
      expires_in: String(ID_TOKEN_LIFETIME_S),
      token_type: "Bearer",
      refresh_token: refreshToken,
      id_token: idToken,
      user_id: account.uid,
      project_id: tokens.projectId,
    };
  }

  const operations = { signUp, signInWithPassword, signInWithIdp, lookup, update };

  // Returns true when the request belonged to this surface.
  return async function handle(req, res, url) {
    if (url.pathname === "/securetoken.googleapis.com/v1/token") {
      if (req.method !== "POST") throw new HttpError(405, { error: "POST only" });
      sendJson(res, 200, await refresh(req));
      return true;
    }
    const match = /^\/identitytoolkit\.googleapis\.com\/v1\/accounts:([A-Za-z]+)$/.exec(url.pathname);
    if (!match) return false;
    if (req.method !== "POST") throw new HttpError(405, { error: "POST only" });
    const operation = operations[match[1]];
    if (!operation) throw authError(`OPERATION_NOT_ALLOWED : accounts:${match[1]} is not offered by the local cloud.`);
    const body = await readJson(req, { allowEmpty: true });
    sendJson(res, 200, await operation(body));
    return true;
  };
}
