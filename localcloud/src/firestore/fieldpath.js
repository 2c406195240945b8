// Field paths as the REST protocol writes them: segments joined by dots,
// a segment that is not a plain identifier quoted in backticks with \` and
// \\ escapes.

export function parseFieldPath(text) {
  if (typeof text !== "string" || text === "") throw new Error("empty field path");
  const segments = [];
  let i = 0;
  while (i < text.length) {
    let segment = "";
    if (text[i] === "`") {
      i += 1;
      let closed = false;
      while (i < text.length) {
        const c = text[i];
        if (c === "\\") {
          if (i + 1 >= text.length) throw new Error(`bad escape in field path ${text}`);
          segment += text[i + 1];
          i += 2;
        } else if (c === "`") {
          closed = true;
          i += 1;
          break;
        } else {
          segment += c;
          i += 1;
        }
      }
      if (!closed) throw new Error(`unterminated field path ${text}`);
    } else {
      while (i < text.length && text[i] !== ".") {
        segment += text[i];
        i += 1;
      }
    }
    if (segment === "") throw new Error(`empty segment in field path ${text}`);
    segments.push(segment);
    if (i < text.length) {
      if (text[i] !== ".") throw new Error(`bad field path ${text}`);
      i += 1;
      if (i === text.length) throw new Error(`trailing dot in field path ${text}`);
    }
  }
  return segments;
}

export function getAt(fields, segments) {
  let current = fields;
  for (let i = 0; i < segments.length; i += 1) {
    if (!current || !Object.prototype.hasOwnProperty.call(current, segments[i])) return undefined;
    const value = current[segments[i]];
    if (i === segments.length - 1) return value;
    if (!value || !value.mapValue) return undefined;
    current = value.mapValue.fields || {};
  }
  return undefined;
}

export function setAt(fields, segments, value) {
  let current = fields;
  for (let i = 0; i < segments.length - 1; i += 1) {
    const key = segments[i];
    const existing = Object.prototype.hasOwnProperty.call(current, key) ? current[key] : undefined;
    if (!existing || !existing.mapValue) current[key] = { mapValue: { fields: {} } };
    if (!current[key].mapValue.fields) current[key].mapValue.fields = {};
    current = current[key].mapValue.fields;
  }
  current[segments[segments.length - 1]] = value;
}

export function deleteAt(fields, segments) {
  let current = fields;
  for (let i = 0; i < segments.length - 1; i += 1) {
    const value = current[segments[i]];
    if (!value || !value.mapValue || !value.mapValue.fields) return;
    current = value.mapValue.fields;
  }
  delete current[segments[segments.length - 1]];
}
