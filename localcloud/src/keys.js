// Key material of one local cloud: a test certificate authority with a
// certificate for 127.0.0.1, a minisign key pair for update packages and an
// RSA key for the JWTs. Everything lives in the state directory; files that
// are already there and still usable are kept, so a fixed state directory
// keeps the same keys across runs.
import { execFile } from "node:child_process";
import { promisify } from "node:util";
import { existsSync, readFileSync, writeFileSync, chmodSync } from "node:fs";
import { createPrivateKey, createPublicKey, generateKeyPairSync, X509Certificate } from "node:crypto";
import path from "node:path";

const run = promisify(execFile);

function certStillValid(file) {
  try {
    const cert = new X509Certificate(readFileSync(file));
    return new Date(cert.validTo).getTime() > Date.now() + 24 * 3600 * 1000;
  } catch {
    return false;
  }
}

async function makeCertificates(dir) {
  const ca = path.join(dir, "ca.pem");
  const caKey = path.join(dir, "ca.key");
  const cert = path.join(dir, "server.pem");
  const key = path.join(dir, "server.key");
  if (existsSync(caKey) && existsSync(key) && certStillValid(ca) && certStillValid(cert)) {
    return { ca, cert, key };
  }
  await run("openssl", [
    "req",
    "-x509",
    "-newkey",
    "rsa:2048",
    "-nodes",
    "-sha256",
    "-days",
    "365",
    "-keyout",
    caKey,
    "-out",
    ca,
    "-subj",
    "/CN=Local cloud test CA (not trusted anywhere else)",
    "-addext",
    "basicConstraints=critical,CA:TRUE",
    "-addext",
    "keyUsage=critical,keyCertSign,cRLSign",
  ]);
  const csr = path.join(dir, "server.csr");
  await run("openssl", [
    "req",
    "-newkey",
    "rsa:2048",
    "-nodes",
    "-sha256",
    "-keyout",
    key,
    "-out",
    csr,
    "-subj",
    "/CN=127.0.0.1",
  ]);
  const ext = path.join(dir, "server.ext");
  writeFileSync(
    ext,
    [
      "basicConstraints=critical,CA:FALSE",
      "keyUsage=critical,digitalSignature,keyEncipherment",
      "extendedKeyUsage=serverAuth",
      "subjectAltName=IP:127.0.0.1,DNS:localhost",
      "",
    ].join("\n"),
  );
  await run("openssl", [
    "x509",
    "-req",
    "-in",
    csr,
    "-CA",
    ca,
    "-CAkey",
    caKey,
    "-CAcreateserial",
    "-out",
    cert,
    "-days",
    "365",
    "-sha256",
    "-extfile",
    ext,
  ]);
  chmodSync(caKey, 0o600);
  chmodSync(key, 0o600);
  return { ca, cert, key };
}

async function makeMinisignKeys(dir) {
  const pub = path.join(dir, "minisign.pub");
  const sec = path.join(dir, "minisign.key");
  if (!(existsSync(pub) && existsSync(sec))) {
    // -W: the secret key has no password; it only ever signs test packages.
    await run("minisign", ["-G", "-f", "-W", "-p", pub, "-s", sec]);
    chmodSync(sec, 0o600);
  }
  // minisign writes the key id in its comment without leading zeros, which
  // would make the Base64 of the file shorter than the 152 characters that
  // the updater's setting holds; write the id as all 16 hex digits.
  const keyLine = readFileSync(pub, "utf8").split("\n")[1].trim();
  const keyId = Buffer.from(keyLine, "base64").subarray(2, 10).reverse().toString("hex").toUpperCase();
  const pubText = `untrusted comment: minisign public key ${keyId}\n${keyLine}\n`;
  writeFileSync(pub, pubText);
  return { publicKeyFile: pub, secretKeyFile: sec, publicKeyBase64: Buffer.from(pubText).toString("base64") };
}

function makeJwtKey(dir) {
  const file = path.join(dir, "jwt-signing-key.pem");
  let privateKey = null;
  if (existsSync(file)) {
    try {
      privateKey = createPrivateKey(readFileSync(file));
    } catch {
      privateKey = null;
    }
  }
  if (!privateKey) {
    const pair = generateKeyPairSync("rsa", { modulusLength: 2048 });
    writeFileSync(file, pair.privateKey.export({ type: "pkcs8", format: "pem" }), { mode: 0o600 });
    privateKey = pair.privateKey;
  }
  return { file, privateKey, publicKey: createPublicKey(privateKey) };
}

export async function prepareKeys(dir) {
  const [tls, minisign] = await Promise.all([makeCertificates(dir), makeMinisignKeys(dir)]);
  const jwt = makeJwtKey(dir);
  return { tls, minisign, jwt };
}
