// Small helpers over the X tools of the test display.
import { execFileSync, spawn } from 'node:child_process';

export function xdotool(...args) {
  try {
    return execFileSync('xdotool', args, { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] }).trim();
  } catch {
    return '';
  }
}

// Ids of the windows titled exactly `title` that are mapped (visible).
export function visibleWindows(title) {
  return xdotool('search', '--onlyvisible', '--name', `^${title}$`).split('\n').filter(Boolean);
}

export function geometry(id) {
  const out = xdotool('getwindowgeometry', '--shell', id);
  const get = (k) => Number((out.match(new RegExp(`^${k}=(-?\\d+)`, 'm')) || [])[1]);
  return { x: get('X'), y: get('Y'), width: get('WIDTH'), height: get('HEIGHT') };
}

export function startProcess(cmd, args) {
  const child = spawn(cmd, args, { stdio: 'ignore' });
  return {
    child,
    stop: () => new Promise((r) => (child.exitCode !== null ? r() : (child.once('exit', r), child.kill('SIGTERM')))),
  };
}

// Decodes a JPEG and gives the colour of one pixel and the picture's size.
export function jpegPixel(jpeg, x, y) {
  const size = execFileSync('/usr/bin/identify', ['-format', '%w %h', 'jpeg:-'], { input: jpeg, encoding: 'utf8' });
  const txt = execFileSync('/usr/bin/convert', ['jpeg:-', '-crop', `1x1+${x}+${y}`, '-depth', '8', 'txt:-'], {
    input: jpeg,
    encoding: 'utf8',
  });
  const m = txt.match(/\((\d+),(\d+),(\d+)/);
  const [w, h] = size.split(' ').map(Number);
  return { width: w, height: h, rgb: m ? [Number(m[1]), Number(m[2]), Number(m[3])] : null };
}
