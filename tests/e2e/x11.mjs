// Small helpers over the X tools of the test display.
import { execFileSync, spawn, spawnSync } from "node:child_process";
import { waitFor } from "./harness.mjs";

export function xdotool(...args) {
  try {
    return execFileSync("xdotool", args, { encoding: "utf8", stdio: ["ignore", "pipe", "ignore"] }).trim();
  } catch {
    return "";
  }
}

// Ids of the windows titled exactly `title` that are mapped (visible).
export function visibleWindows(title) {
  return xdotool("search", "--onlyvisible", "--name", `^${title}$`).split("\n").filter(Boolean);
}

// The pop-up menus the program has open: visible windows named after its
// executable, of a menu's size (GTK names its other helper windows so too).
export function openMenus() {
  return visibleWindows("quorix-desktop").filter((id) => {
    const g = geometry(id);
    return g.width >= 50 && g.height >= 50;
  });
}

export function geometry(id) {
  const out = xdotool("getwindowgeometry", "--shell", id);
  const get = (k) => Number((out.match(new RegExp(`^${k}=(-?\\d+)`, "m")) || [])[1]);
  return { x: get("X"), y: get("Y"), width: get("WIDTH"), height: get("HEIGHT") };
}

// The program's main window, with its geometry: the widest visible window
// titled "Quorix AI".
export const mainWindow = () =>
  visibleWindows("Quorix AI")
    .map((id) => ({ id, ...geometry(id) }))
    .sort((a, b) => b.width - a.width)[0];

// Waits until the window manager has handled the requests made before this
// call (it handles them in the order they came): it is asked for one more
// desktop and then for as many as before, which only it does.
export async function windowManagerSettled() {
  const desktops = Number(xdotool("get_num_desktops"));
  for (const count of [desktops + 1, desktops]) {
    xdotool("set_num_desktops", String(count));
    await waitFor(() => Number(xdotool("get_num_desktops")) === count, { what: "the window manager" });
  }
}

// Starts trayer, a notification area in which the program's tray icon shows
// as a small window, and waits for its panel.
export async function startTray() {
  const tray = startProcess("trayer", ["--edge", "top", "--align", "left", "--widthtype", "request", "--height", "32"]);
  await waitFor(() => xdotool("search", "--onlyvisible", "--class", "trayer") !== "", {
    what: "the notification area",
  });
  return tray;
}

export function startProcess(cmd, args) {
  const child = spawn(cmd, args, { stdio: "ignore" });
  return {
    child,
    stop: () => new Promise((r) => (child.exitCode !== null ? r() : (child.once("exit", r), child.kill("SIGTERM")))),
  };
}

// Decodes a JPEG and gives the colour of one pixel and the picture's size.
export function jpegPixel(jpeg, x, y) {
  const size = execFileSync("/usr/bin/identify", ["-format", "%w %h", "jpeg:-"], { input: jpeg, encoding: "utf8" });
  const txt = execFileSync("/usr/bin/convert", ["jpeg:-", "-crop", `1x1+${x}+${y}`, "-depth", "8", "txt:-"], {
    input: jpeg,
    encoding: "utf8",
  });
  const m = txt.match(/\((\d+),(\d+),(\d+)/);
  const [w, h] = size.split(" ").map(Number);
  return { width: w, height: h, rgb: m ? [Number(m[1]), Number(m[2]), Number(m[3])] : null };
}

// ---- pictures of a window

// Captures the pixels of window `id` into the PNG `file`, with the
// rectangles `masks` ({x, y, width, height}, window pixels) painted black:
// the parts that change by themselves (a blinking caret, a clock).
export function captureWindow(id, file, masks = []) {
  execFileSync("import", ["-window", String(id), file]);
  if (masks.length === 0) return;
  const draws = masks.flatMap((m) => ["-draw", `rectangle ${m.x},${m.y} ${m.x + m.width - 1},${m.y + m.height - 1}`]);
  execFileSync("convert", [file, "-fill", "black", ...draws, file]);
}

// The colour [r, g, b] of one pixel of a picture file.
export function picturePixel(file, x, y) {
  const txt = execFileSync("convert", [file, "-crop", `1x1+${x}+${y}`, "-depth", "8", "txt:-"], { encoding: "utf8" });
  const m = txt.match(/\((\d+),(\d+),(\d+)/);
  if (!m) throw new Error(`no pixel at ${x},${y} of ${file}`);
  return [Number(m[1]), Number(m[2]), Number(m[3])];
}

// Writes the rectangle of picture `file` at x, y, width x height to `out`.
export function cropPicture(file, out, x, y, width, height) {
  execFileSync("convert", [file, "-crop", `${width}x${height}+${x}+${y}`, "+repage", out]);
}

// The count of pixels in which two pictures differ by more than 8 %; with
// `diffFile`, a picture of where they differ is written there.
export function differingPixels(a, b, diffFile = "null:") {
  const run = spawnSync("compare", ["-metric", "AE", "-fuzz", "8%", a, b, diffFile], { encoding: "utf8" });
  const count = Number.parseFloat(run.stderr);
  if (run.status > 1 || Number.isNaN(count)) throw new Error(`compare ${a} ${b}: ${run.stderr}`);
  return count;
}

// Makes the program draw all of window `id` anew: a size one pixel wider and
// back gives its page a new picture (mapping it again would not).
export async function forceRepaint(id) {
  const g = geometry(id);
  xdotool("windowsize", String(id), String(g.width + 1), String(g.height));
  await waitFor(() => geometry(id).width === g.width + 1, { what: "the wider window" });
  xdotool("windowsize", String(id), String(g.width), String(g.height));
  await waitFor(() => geometry(id).width === g.width, { what: "the window at its size again" });
}
