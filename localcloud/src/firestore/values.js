// Document values in the database's REST form ({stringValue: ...} etc.):
// ordering across types as the real service orders them, equality, and
// conversion from plain JSON for seeds and the admin view.

const TYPE_ORDER = {
  nullValue: 0,
  booleanValue: 1,
  integerValue: 2,
  doubleValue: 2,
  timestampValue: 3,
  stringValue: 4,
  bytesValue: 5,
  referenceValue: 6,
  geoPointValue: 7,
  arrayValue: 8,
  mapValue: 9,
};

export function valueType(value) {
  if (!value || typeof value !== "object") return null;
  for (const key of Object.keys(value)) if (key in TYPE_ORDER) return key;
  return null;
}

export function isValidValue(value) {
  const type = valueType(value);
  if (!type) return false;
  if (type === "arrayValue") return (value.arrayValue.values || []).every(isValidValue);
  if (type === "mapValue") return Object.values(value.mapValue.fields || {}).every(isValidValue);
  return true;
}

const cmp = (a, b) => (a < b ? -1 : a > b ? 1 : 0);

function numberOf(value) {
  if ("integerValue" in value) return { int: BigInt(value.integerValue) };
  const d = value.doubleValue;
  const n = typeof d === "string" ? Number(d) : d; // 'NaN', 'Infinity' arrive as strings
  return { dbl: n };
}

function compareNumbers(a, b) {
  const x = numberOf(a);
  const y = numberOf(b);
  if ("int" in x && "int" in y) return cmp(x.int, y.int);
  const xn = "int" in x ? Number(x.int) : x.dbl;
  const yn = "int" in y ? Number(y.int) : y.dbl;
  // NaN sorts before every other number.
  if (Number.isNaN(xn)) return Number.isNaN(yn) ? 0 : -1;
  if (Number.isNaN(yn)) return 1;
  return cmp(xn, yn);
}

export function parseTimestamp(text) {
  const m = /^(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2})(?:\.(\d{1,9}))?(Z|[+-]\d{2}:\d{2})$/.exec(String(text));
  if (!m) return null;
  const seconds = Math.floor(Date.parse(`${m[1]}${m[3]}`) / 1000);
  if (Number.isNaN(seconds)) return null;
  const nanos = Number((m[2] || "").padEnd(9, "0"));
  return { seconds, nanos };
}

function compareTimestamps(a, b) {
  const x = parseTimestamp(a) || { seconds: 0, nanos: 0 };
  const y = parseTimestamp(b) || { seconds: 0, nanos: 0 };
  return cmp(x.seconds, y.seconds) || cmp(x.nanos, y.nanos);
}

// Strings order by their UTF-8 bytes.
const compareStrings = (a, b) => Buffer.compare(Buffer.from(a, "utf8"), Buffer.from(b, "utf8"));

function compareReferences(a, b) {
  const x = a.split("/");
  const y = b.split("/");
  for (let i = 0; i < Math.min(x.length, y.length); i += 1) {
    const c = compareStrings(x[i], y[i]);
    if (c) return c;
  }
  return cmp(x.length, y.length);
}

export function compareValues(a, b) {
  const ta = valueType(a);
  const tb = valueType(b);
  const order = cmp(TYPE_ORDER[ta], TYPE_ORDER[tb]);
  if (order) return order;
  switch (ta) {
    case "nullValue":
      return 0;
    case "booleanValue":
      return cmp(Boolean(a.booleanValue), Boolean(b.booleanValue));
    case "integerValue":
    case "doubleValue":
      return compareNumbers(a, b);
    case "timestampValue":
      return compareTimestamps(a.timestampValue, b.timestampValue);
    case "stringValue":
      return compareStrings(a.stringValue, b.stringValue);
    case "bytesValue":
      return Buffer.compare(Buffer.from(a.bytesValue, "base64"), Buffer.from(b.bytesValue, "base64"));
    case "referenceValue":
      return compareReferences(a.referenceValue, b.referenceValue);
    case "geoPointValue":
      return (
        cmp(a.geoPointValue.latitude || 0, b.geoPointValue.latitude || 0) ||
        cmp(a.geoPointValue.longitude || 0, b.geoPointValue.longitude || 0)
      );
    case "arrayValue": {
      const x = a.arrayValue.values || [];
      const y = b.arrayValue.values || [];
      for (let i = 0; i < Math.min(x.length, y.length); i += 1) {
        const c = compareValues(x[i], y[i]);
        if (c) return c;
      }
      return cmp(x.length, y.length);
    }
    case "mapValue": {
      const x = a.mapValue.fields || {};
      const y = b.mapValue.fields || {};
      const kx = Object.keys(x).sort(compareStrings);
      const ky = Object.keys(y).sort(compareStrings);
      for (let i = 0; i < Math.min(kx.length, ky.length); i += 1) {
        const c = compareStrings(kx[i], ky[i]) || compareValues(x[kx[i]], y[ky[i]]);
        if (c) return c;
      }
      return cmp(kx.length, ky.length);
    }
    default:
      return 0;
  }
}

export const valuesEqual = (a, b) => compareValues(a, b) === 0;

// Plain JSON (seed files) to database values. A string of the form
// {"__timestamp": "RFC 3339"} stands for a timestamp.
export function toValue(plain) {
  if (plain === null || plain === undefined) return { nullValue: null };
  if (typeof plain === "boolean") return { booleanValue: plain };
  if (typeof plain === "number") {
    return Number.isInteger(plain) ? { integerValue: String(plain) } : { doubleValue: plain };
  }
  if (typeof plain === "string") return { stringValue: plain };
  if (Array.isArray(plain)) return { arrayValue: { values: plain.map(toValue) } };
  if (typeof plain === "object") {
    if (Object.keys(plain).length === 1 && typeof plain.__timestamp === "string") {
      return { timestampValue: plain.__timestamp };
    }
    return { mapValue: { fields: toFields(plain) } };
  }
  throw new Error(`cannot store ${typeof plain}`);
}

export function toFields(plain) {
  const fields = {};
  for (const [key, value] of Object.entries(plain)) fields[key] = toValue(value);
  return fields;
}

// Database values back to plain JSON (timestamps as RFC 3339 text), for the
// admin view.
export function fromValue(value) {
  switch (valueType(value)) {
    case "nullValue":
      return null;
    case "booleanValue":
      return Boolean(value.booleanValue);
    case "integerValue":
      return Number(value.integerValue);
    case "doubleValue":
      return Number(value.doubleValue);
    case "timestampValue":
      return value.timestampValue;
    case "stringValue":
      return value.stringValue;
    case "bytesValue":
      return value.bytesValue;
    case "referenceValue":
      return value.referenceValue;
    case "geoPointValue":
      return { ...value.geoPointValue };
    case "arrayValue":
      return (value.arrayValue.values || []).map(fromValue);
    case "mapValue":
      return fromFields(value.mapValue.fields || {});
    default:
      return undefined;
  }
}

export function fromFields(fields) {
  const plain = {};
  for (const [key, value] of Object.entries(fields || {})) plain[key] = fromValue(value);
  return plain;
}
