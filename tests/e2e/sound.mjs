// A private PulseAudio daemon for one test: a null sink "spk" (the computer's
// output, whose monitor the program captures as system audio) and any extra
// modules the test loads; and, on top of it, a room with a microphone that
// the test speaks into.
import { execFileSync, spawn } from "node:child_process";
import { existsSync, mkdtempSync, chmodSync, closeSync, constants, openSync, readFileSync, writeSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { waitFor } from "./harness.mjs";

const SPEAKER = "module-null-sink sink_name=spk rate=48000 channels=2 format=float32le";

export function startSoundServer(modules = []) {
  const runtime = mkdtempSync(join(tmpdir(), "quorix-pulse-"));
  chmodSync(runtime, 0o700);
  const env = { ...process.env, XDG_RUNTIME_DIR: runtime };
  delete env.PULSE_SERVER;
  const daemon = spawn(
    "pulseaudio",
    [
      "-n",
      "--daemonize=no",
      "--exit-idle-time=-1",
      "--disallow-exit",
      "--load=module-native-protocol-unix",
      `--load=${SPEAKER}`,
      ...modules.map((m) => `--load=${m}`),
    ],
    { env, stdio: "ignore" },
  );
  const server = `unix:${join(runtime, "pulse/native")}`;
  return {
    server,
    runtime,
    ready: () => waitFor(() => existsSync(join(runtime, "pulse/native")), { what: "the sound server" }),
    stop: () => new Promise((r) => (daemon.exitCode !== null ? r() : (daemon.once("exit", r), daemon.kill("SIGTERM")))),
  };
}

const MIC_RATE = 16000;
const FEED_MS = 20;
// A real microphone is never digitally silent: the room's hiss is a few
// steps of the 16-bit scale.
const NOISE_FLOOR = 3;

/** espeak-ng's voice saying the words, one at a time with a pause, as a WAV file. */
export function speechFile(dir, name, words) {
  const file = join(dir, `${name}.wav`);
  execFileSync("espeak-ng", ["-s", "150", "-g", "80", "-w", file, words.join(". ")]);
  return file;
}

/**
 * A computer in a room, for one test: its output is the null sink "spk",
 * its microphone the source "mic", a pipe that the test feeds in real time
 * with the room's faint noise and, when the test speaks, a voice. The
 * program hears "mic" as its microphone (with --real-capture-devices) and
 * the monitor of "spk" as the computer's audio.
 */
export async function startRoom() {
  const dir = mkdtempSync(join(tmpdir(), "quorix-room-"));
  const fifo = join(dir, "mic.fifo");
  const microphone = `module-pipe-source source_name=mic file=${fifo} format=s16le rate=${MIC_RATE} channels=1`;
  // pacmd (for what pactl cannot do) speaks the command-line protocol.
  const sound = startSoundServer(["module-cli-protocol-unix", microphone]);
  await sound.ready();
  const env = { ...process.env, PULSE_SERVER: sound.server, XDG_RUNTIME_DIR: sound.runtime };
  const pactl = (...args) => execFileSync("pactl", args, { env, encoding: "utf8" });
  const pacmd = (...args) => execFileSync("pacmd", args, { env, encoding: "utf8" });
  await waitFor(() => (pactl("info"), true), { what: "the sound server to answer" });
  const useDevices = () => {
    pactl("set-default-sink", "spk");
    pactl("set-default-source", "mic");
  };
  useDevices();
  // The index of the loaded module whose name is `name` and whose arguments hold `argument`.
  const moduleOf = (name, argument) => {
    const line = pactl("list", "short", "modules")
      .split("\n")
      .find((l) => l.split("\t")[1] === name && l.split("\t")[2]?.split(" ").includes(argument));
    if (!line) throw new Error(`no module ${name} ${argument} is loaded`);
    return line.split("\t")[0];
  };

  // The feed: due samples go out every 20 ms, voice first, noise after it.
  // A pipe nobody reads (the source suspended or gone) drops what does not fit.
  let fd = null;
  let voice = Buffer.alloc(0);
  const voiceDone = [];
  const openFeed = () => {
    fd = openSync(fifo, constants.O_RDWR | constants.O_NONBLOCK);
  };
  openFeed();
  const startedAt = Date.now();
  let fed = 0;
  const feeder = setInterval(() => {
    const due = Math.floor(((Date.now() - startedAt) * MIC_RATE) / 1000);
    const samples = due - fed;
    if (samples <= 0) return;
    fed = due;
    const out = Buffer.alloc(samples * 2);
    const spoken = Math.min(out.length, voice.length);
    voice.copy(out, 0, 0, spoken);
    voice = voice.subarray(spoken);
    for (let i = spoken; i < out.length; i += 2) out.writeInt16LE(Math.round((Math.random() * 2 - 1) * NOISE_FLOOR), i);
    try {
      writeSync(fd, out);
    } catch {
      /* nobody reads the pipe now */
    }
    if (voice.length === 0 && voiceDone.length > 0) for (const done of voiceDone.splice(0)) done();
  }, FEED_MS);

  let spoken = 0;
  const room = {
    server: sound.server,
    pactl,
    dir,
    /** Plays a sound file through the computer's output; resolves when played. */
    playToComputer(file) {
      return new Promise((resolve, reject) => {
        const player = spawn("paplay", ["--device", "spk", file], { env, stdio: "ignore" });
        player.once("exit", (code) => (code === 0 ? resolve() : reject(new Error(`paplay ended with ${code}`))));
      });
    },
    /** Plays the words through the computer's output; resolves when played. */
    speakToComputer(words) {
      return room.playToComputer(speechFile(dir, `computer-${(spoken += 1)}`, words));
    },
    /** Says the words into the microphone, for as long as they last; resolves when said. */
    speakToMicrophone(words) {
      const name = `microphone-${(spoken += 1)}`;
      const file = speechFile(dir, name, words);
      // Through a file: a pipe's output is held in a buffer of 1 MiB, 33 s of this sound.
      const raw = join(dir, `${name}.raw`);
      execFileSync("sox", [file, "-r", String(MIC_RATE), "-c", "1", "-b", "16", "-e", "signed-integer", raw]);
      voice = Buffer.concat([voice, readFileSync(raw)]);
      return new Promise((resolve) => voiceDone.push(resolve));
    },
    /** The computer's output device goes away (unplugged). */
    removeSpeaker: () => pactl("unload-module", moduleOf("module-null-sink", "sink_name=spk")),
    restoreSpeaker() {
      pactl("load-module", ...SPEAKER.split(" "));
      useDevices();
    },
    /** The microphone goes away (unplugged); the sound server moves its listeners elsewhere. */
    removeMicrophone() {
      pactl("unload-module", moduleOf("module-pipe-source", "source_name=mic"));
      closeSync(fd);
    },
    restoreMicrophone() {
      pactl("load-module", ...microphone.split(" "));
      openFeed();
      useDevices();
    },
    /** Ends every recording stream of the microphone, as a sound server that drops its clients does. */
    cutMicrophoneStreams() {
      const mic = pactl("list", "short", "sources")
        .split("\n")
        .find((line) => line.split("\t")[1] === "mic")
        ?.split("\t")[0];
      const cut = pactl("list", "short", "source-outputs")
        .split("\n")
        .filter((line) => line.split("\t")[1] === mic);
      for (const line of cut) pacmd("kill-source-output", line.split("\t")[0]);
      return cut.length;
    },
    async stop() {
      clearInterval(feeder);
      for (const done of voiceDone.splice(0)) done();
      try {
        closeSync(fd);
      } catch {
        /* closed with the microphone */
      }
      await sound.stop();
    },
  };
  return room;
}

/**
 * Says the words (through `say`) until one of them is in the text that
 * `heard` gives: the 0.7 s pieces may cut every word once; they never cut it
 * the same way twice. Gives the word heard.
 */
export async function speakUntilHeard(say, words, heard, attempts = 8) {
  const found = async () => {
    const text = (await heard()).toLowerCase();
    return words.find((w) => text.includes(w));
  };
  for (let attempt = 0; attempt < attempts; attempt += 1) {
    await say(words);
    try {
      return await waitFor(found, { timeout: 6000, what: `one of ${words.join(", ")}` });
    } catch {
      /* say it again */
    }
  }
  throw new Error(`none of ${words.join(", ")} was heard: ${JSON.stringify(await heard())}`);
}
