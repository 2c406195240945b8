// The local cloud that ./scripts/test started for this run (its start-up line
// is in QUORIX_LOCALCLOUD_INFO), reached through its admin surface.
export const cloud = process.env.QUORIX_LOCALCLOUD_INFO ? JSON.parse(process.env.QUORIX_LOCALCLOUD_INFO) : null;

export async function admin(method, path, body) {
  const res = await fetch(`${cloud.admin}${path}`, {
    method,
    headers: body ? { "content-type": "application/json" } : undefined,
    body: body ? JSON.stringify(body) : undefined,
  });
  const text = await res.text();
  if (!res.ok) throw new Error(`admin ${method} ${path}: ${res.status} ${text}`);
  return text ? JSON.parse(text) : null;
}
