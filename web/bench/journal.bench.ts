/**
 * The session journal over a simulated 2-hour session: the real controller
 * and session saves, a stand-in audio engine that reports a growing
 * transcript every 0.7 s (about 530 KB in all, a speaker turn with a
 * pause longer than 5 s about every 40 s), an answer every 5 minutes, the
 * periodic saves, and the final save; on a virtual clock, with local storage
 * as a map that counts what is written. Prints, one line each: the
 * characters written to local storage in all (goal: under 20 MB), the
 * longest single journal write (goal: at most 2 ms), the longest handling of
 * one transcript change as a whole (segments, record, journal, snapshot),
 * the number of writes, and the transcript's final size.
 */
import { performance } from "node:perf_hooks";
import { LiveSessionController, type ControllerClock } from "../engine/controller";
import type { NoteSession } from "../engine/records";
import { SessionSaves, type KeyValueStore } from "../engine/saves";
import type { SessionConfig } from "../shell/types";
import { FakeEngine } from "../test/fakeAudioEngine";

const SESSION_MS = 2 * 60 * 60 * 1000;
const CHANGE_MS = 700;
const TURN_MS = 40_000;
const PAUSE_MS = 6_000;
const ANSWER_EVERY_MS = 5 * 60 * 1000;
const TARGET_CHARS = 530_000;

/** Timers on a virtual clock; `run` lets time pass, settling promises between timers. */
class VirtualClock implements ControllerClock {
  private time = Date.parse("2026-01-05T10:00:00.000Z");
  private serial = 0;
  private readonly timers = new Map<number, { at: number; every: number | null; callback: () => void }>();

  now = () => this.time;
  monotonic = () => this.time;
  setTimeout = (callback: () => void, ms: number) => this.add(callback, ms, null);
  setInterval = (callback: () => void, ms: number) => this.add(callback, ms, ms);
  clearInterval = (handle: unknown) => void this.timers.delete(handle as number);

  private add(callback: () => void, ms: number, every: number | null): number {
    const id = ++this.serial;
    this.timers.set(id, { at: this.time + Math.max(0, ms), every, callback });
    return id;
  }

  async run(until: number): Promise<void> {
    for (;;) {
      await new Promise((resolve) => setImmediate(resolve));
      let next: [number, { at: number; every: number | null; callback: () => void }] | null = null;
      for (const entry of this.timers) if (!next || entry[1].at < next[1].at) next = entry;
      if (!next || next[1].at > until) break;
      const [id, timer] = next;
      this.time = timer.at;
      if (timer.every === null) this.timers.delete(id);
      else timer.at += timer.every;
      timer.callback();
    }
    this.time = Math.max(this.time, until);
  }
}

/** Local storage as a map, counting every character written (keys and values). */
class CountingStorage implements KeyValueStore {
  readonly map = new Map<string, string>();
  written = 0;
  writes = 0;
  getItem(key: string): string | null {
    return this.map.get(key) ?? null;
  }
  setItem(key: string, value: string): void {
    this.written += key.length + value.length;
    this.writes += 1;
    this.map.set(key, value);
  }
  removeItem(key: string): void {
    this.map.delete(key);
  }
  get length(): number {
    return this.map.size;
  }
  key(index: number): string | null {
    return [...this.map.keys()][index] ?? null;
  }
  get size(): number {
    let size = 0;
    for (const [key, value] of this.map) size += key.length + value.length;
    return size;
  }
}

interface Run {
  journalMs: number[];
  changeMs: number[];
  written: number;
  writes: number;
  left: number;
  transcriptChars: number;
  savedSegments: number;
}

async function simulate(): Promise<Run> {
  const clock = new VirtualClock();
  const storage = new CountingStorage();
  const db = new Map<string, NoteSession>();
  const saves = new SessionSaves({
    save: async (uid, record) => void db.set(`${uid}/${record.id}`, record),
    load: async (uid, id) => db.get(`${uid}/${id}`) ?? null,
    askMinutes: async () => "## Minutes",
    currentUid: () => "bench-user",
    storage,
    setTimeout: clock.setTimeout,
    warn: (...data) => console.error(...data),
    trackException: () => {},
  });

  // Every journal write the controller asks for, timed on its own.
  const journalMs: number[] = [];
  const timed =
    <A extends unknown[]>(work: (...args: A) => unknown) =>
    (...args: A) => {
      const started = performance.now();
      const result = work(...args);
      journalMs.push(performance.now() - started);
      return result;
    };
  const timedSaves = {
    keep: timed((uid: string, record: NoteSession) => saves.keep(uid, record)),
    save: (uid: string, record: NoteSession) => {
      let done!: Promise<void>;
      timed(() => (done = saves.save(uid, record)))();
      return done;
    },
    minutesBegun: saves.minutesBegun.bind(saves),
    minutesEnded: saves.minutesEnded.bind(saves),
    minutesPutOff: saves.minutesPutOff.bind(saves),
  };

  let engine!: FakeEngine;
  let uuid = 0;
  const api = {
    warmAi: async () => {},
    transcribeWav: async () => "",
    streamChat: async () => "An answer of a few lines. ".repeat(40).trim(),
    completeChat: async () => "## Minutes",
  };
  const controller = new LiveSessionController({
    createEngine: (transcribe) => (engine = new FakeEngine(transcribe)),
    api,
    loadDocChunks: async () => [],
    saves: timedSaves,
    currentUid: () => "bench-user",
    captureScreen: async () => "",
    trackEvent: () => {},
    translate: (key) => key,
    holdLiveSession: () => () => {},
    clock,
    randomUUID: () => `00000000-0000-4000-8000-${String(++uuid).padStart(12, "0")}`,
    warn: (...data) => console.error(...data),
  });
  const config: SessionConfig = {
    type: "interview",
    title: "Two hours",
    description: "A long interview",
    provider: "gemini",
    language: "English",
    autoAnswer: false,
    saveTranscript: true,
    selectedDocIds: [],
  };
  await controller.start(config);

  const changes = Math.floor(((SESSION_MS / CHANGE_MS) * TURN_MS) / (TURN_MS + PAUSE_MS));
  const perChange = Math.ceil(TARGET_CHARS / changes);
  const words = "so the next thing we looked at was how the service handles load and why";
  let transcript = "";
  const changeMs: number[] = [];
  let at = clock.now();
  const end = at + SESSION_MS;
  let nextTurn = at + TURN_MS;
  let nextAnswer = at + ANSWER_EVERY_MS;
  let piece = 0;
  while (at < end) {
    if (at >= nextTurn) {
      at += PAUSE_MS; // a pause: the next words start a new segment
      nextTurn = at + TURN_MS;
    }
    await clock.run(at);
    piece += 1;
    let added = ` ${piece}`;
    while (added.length < perChange) added += ` ${words}`;
    transcript += added.slice(0, perChange);
    const started = performance.now();
    engine.onTranscript?.(transcript);
    changeMs.push(performance.now() - started);
    if (at >= nextAnswer) {
      nextAnswer += ANSWER_EVERY_MS;
      transcript += " What would you do about it?";
      engine.onTranscript?.(transcript);
      await controller.requestAnswer();
    }
    at += CHANGE_MS;
  }
  await clock.run(at);
  await controller.stop();
  const finishing = controller.finalizeSession();
  await clock.run(at + 60_000);
  await finishing;

  return {
    journalMs,
    changeMs,
    written: storage.written,
    writes: storage.writes,
    left: storage.size,
    transcriptChars: transcript.length,
    savedSegments: [...db.values()][0]?.segments.length ?? 0,
  };
}

const max = (values: number[]) => values.reduce((a, b) => Math.max(a, b), 0);

async function main(): Promise<void> {
  // The same simulation three times: a write's time is the least of its
  // three, so that a moment when other work on a busy machine held the core
  // does not count as the write's own cost.
  const runs = [await simulate(), await simulate(), await simulate()];
  const least = (pick: (run: Run) => number[]) =>
    pick(runs[0]).map((_, i) => Math.min(...runs.map((run) => pick(run)[i])));
  const journalMs = least((run) => run.journalMs);
  const changeMs = least((run) => run.changeMs);
  const sorted = [...journalMs].sort((a, b) => a - b);
  const [run] = runs;
  console.log(`journal_2h_mb_written_total ${(run.written / 1e6).toFixed(2)}`);
  console.log(`journal_2h_chars_written_total ${run.written}`);
  console.log(`journal_2h_write_max_ms ${max(journalMs).toFixed(3)}`);
  console.log(`journal_2h_write_p99_ms ${sorted[Math.floor(sorted.length * 0.99)].toFixed(3)}`);
  console.log(`journal_2h_write_max_ms_single_run ${max(runs[2].journalMs).toFixed(3)}`);
  console.log(`journal_2h_transcript_change_max_ms ${max(changeMs).toFixed(3)}`);
  console.log(`journal_2h_journal_writes ${journalMs.length}`);
  console.log(`journal_2h_storage_set_items ${run.writes}`);
  console.log(`journal_2h_transcript_chars ${run.transcriptChars}`);
  console.log(`journal_2h_storage_left_chars ${run.left}`);
  console.log(`journal_2h_saved_segments ${run.savedSegments}`);
}

await main();
