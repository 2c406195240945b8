// A private PulseAudio daemon for one test: a null sink "spk" (the computer's
// output, whose monitor the program captures as system audio) and any extra
// modules the test loads.
import { spawn } from 'node:child_process';
import { existsSync, mkdtempSync, chmodSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { waitFor } from './harness.mjs';

export function startSoundServer(modules = []) {
  const runtime = mkdtempSync(join(tmpdir(), 'quorix-pulse-'));
  chmodSync(runtime, 0o700);
  const env = { ...process.env, XDG_RUNTIME_DIR: runtime };
  delete env.PULSE_SERVER;
  const daemon = spawn('pulseaudio', ['-n', '--daemonize=no', '--exit-idle-time=-1', '--disallow-exit',
    '--load=module-native-protocol-unix',
    '--load=module-null-sink sink_name=spk rate=48000 channels=2 format=float32le',
    ...modules.map((m) => `--load=${m}`)], { env, stdio: 'ignore' });
  const server = `unix:${join(runtime, 'pulse/native')}`;
  return {
    server,
    ready: () => waitFor(() => existsSync(join(runtime, 'pulse/native')), { what: 'the sound server' }),
    stop: () => new Promise((r) => (daemon.exitCode !== null ? r() : (daemon.once('exit', r), daemon.kill('SIGTERM')))),
  };
}
