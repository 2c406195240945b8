// The work of one transcript change, counted across the whole way from the
// audio engine through the session controller and its journal to the
// overlay's DOM, must not grow with the session: at three hours of
// transcript a change does what it did at ten minutes. The real engine (on a
// stand-in microphone), controller, savers and overlay run together; only
// the transcription is scripted. Work is counted, not timed: characters
// lower-cased, characters of long strings read, text the DOM holds anew,
// the siblings of what the DOM gains (the browser lays those out again),
// segment records copied unchanged, and what the journal writes.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, render } from "@testing-library/react";
import { AmbientTranscriber, TRANSCRIPT_TAIL_CHARS } from "../audio";
import { LiveSessionController, SessionSaves, type TranscriptSegment } from "../engine";
import { FakeAudioPlatform, fakeSeams } from "../test/fakeAudioPlatform";
import { installFakeNative } from "../test/fakeNative";
import { MemoryStorage } from "../test/memoryStorage";
import { timerClock } from "../test/timerClock";
import type { SessionConfig } from "../shell/types";
import { LiveOverlay } from "./LiveOverlay";
import type { SessionController } from "./sessionController";
import { RUN_LENGTH } from "./TranscriptList";
import { BLOCK_CHARS } from "./transcriptLines";

const CONFIG: SessionConfig = {
  type: "interview",
  title: "Long meeting",
  description: "",
  provider: "openai",
  language: "English",
  autoAnswer: false,
  saveTranscript: true,
  selectedDocIds: [],
};

const LONG_STRING = 256;
/** The string methods that read a string's characters. */
const READING_METHODS = [
  "toLowerCase",
  "startsWith",
  "endsWith",
  "slice",
  "substring",
  "trim",
  "trimStart",
  "trimEnd",
  "search",
  "indexOf",
  "lastIndexOf",
  "includes",
  "split",
  "replace",
  "match",
  "charCodeAt",
  "codePointAt",
] as const;

/** 0.7 s of the stand-in microphone at 16 kHz: one chunk. */
const CHUNK_SAMPLES = 11_200;
const WORDS_PER_MINUTE = 150;
const PAGE_WORDS = 300;

/** The n-th page of talk: `PAGE_WORDS` words, varied enough that the transcription filter keeps them. */
function page(n: number): string {
  return `${Array.from({ length: PAGE_WORDS }, (_, i) => `word${n}x${i}`).join(" ")}.`;
}

interface Work {
  lowerCased: number;
  /**
   * Characters of the long strings that string methods read: in the page's
   * engine, a string made by joining others (as a growing transcript is) is
   * copied whole when anything reads it.
   */
  read: number;
  domText: number;
  domSiblings: number;
  segmentsCopied: number;
  journalWrites: number;
  journalChars: number;
}

const NONE: Work = {
  lowerCased: 0,
  read: 0,
  domText: 0,
  domSiblings: 0,
  segmentsCopied: 0,
  journalWrites: 0,
  journalChars: 0,
};

function liveSession() {
  const audio = new FakeAudioPlatform();
  const texts: string[] = [];
  let work: Work | null = null;
  /** The page's storage, counting what the journal writes while a change is measured. */
  class CountingStorage extends MemoryStorage {
    override setItem(key: string, value: string): void {
      if (work) {
        work.journalWrites += 1;
        work.journalChars += value.length;
      }
      super.setItem(key, value);
    }
  }
  const kv = new CountingStorage();
  const saves = new SessionSaves({
    save: async () => {},
    load: async () => null,
    askMinutes: async () => "",
    currentUid: () => "user-1",
    storage: kv,
    setTimeout: (callback, ms) => setTimeout(callback, ms),
    warn: () => {},
    trackException: () => {},
  });
  // Segments handed to the journal again as new objects though nothing in them changed.
  let kept: readonly TranscriptSegment[] = [];
  // The journal compares the growing segment with what it last wrote, which
  // reads the segment whole; it is given the record in a task of its own
  // after the change is drawn. What it reads is left out of `read`: what it
  // writes is counted.
  let keeping = false;
  const keep = saves.keep.bind(saves);
  saves.keep = (uid, record) => {
    if (work)
      work.segmentsCopied += record.segments.filter(
        (s, i) => kept[i] && kept[i] !== s && kept[i].text === s.text,
      ).length;
    kept = record.segments;
    keeping = true;
    try {
      keep(uid, record);
    } finally {
      keeping = false;
    }
  };
  let uuid = 0;
  const controller = new LiveSessionController({
    createEngine: (transcribe) => new AmbientTranscriber(transcribe, fakeSeams(audio, { platform: () => "unknown" })),
    api: {
      warmAi: async () => {},
      transcribeWav: async () => texts.shift() ?? "",
      streamChat: async () => "",
      completeChat: async () => "",
    },
    loadDocChunks: async () => [],
    saves,
    currentUid: () => "user-1",
    captureScreen: async () => "",
    trackEvent: () => {},
    translate: (key) => key,
    holdLiveSession: () => () => {},
    clock: timerClock,
    randomUUID: () => `00000000-0000-4000-8000-${String(++uuid).padStart(12, "0")}`,
    warn: () => {},
  });
  const createController = (): SessionController => controller;
  render(<LiveOverlay config={CONFIG} onEnd={() => {}} createController={createController} />);
  const list = () => document.querySelector(".overlay-lines")!;

  /** One chunk of speech that the transcription hears as `text`, drawn on the screen. */
  async function speak(text: string) {
    texts.push(text);
    audio.deliver(new Float32Array(CHUNK_SAMPLES).fill(0.3));
    await act(() => vi.advanceTimersByTimeAsync(0));
    await act(async () => void vi.advanceTimersToNextFrame());
    await act(() => vi.advanceTimersByTimeAsync(0));
  }

  return {
    controller,
    speak,
    wordsShown: () => list().textContent!.split(/\s+/).filter(Boolean).length,
    /** Speaks `text` after `pauseMs` and counts the work of that one change. */
    async measure(text: string, pauseMs: number): Promise<Work> {
      await act(() => vi.advanceTimersByTimeAsync(pauseMs));
      const records: MutationRecord[] = [];
      const observer = new MutationObserver((found) => records.push(...found));
      observer.observe(list(), { subtree: true, childList: true, characterData: true });
      const counted: Work = (work = { ...NONE });
      let counting = false;
      const spies = READING_METHODS.map((name) => {
        const method = String.prototype[name] as (this: string, ...args: unknown[]) => unknown;
        return vi.spyOn(String.prototype, name).mockImplementation(function (this: string, ...args: unknown[]) {
          // Short strings are left out: what could grow with the session is long.
          if (!counting && !keeping && this.length >= LONG_STRING) {
            counting = true;
            // Only the page's own calls: not those of the DOM and React underneath.
            const frames = new Error().stack?.split("\n") ?? [];
            const caller = frames[frames.findIndex((frame) => frame.includes("@vitest/spy")) + 1] ?? "";
            if (!caller.includes("node_modules")) {
              counted.read += this.length;
              if (name === "toLowerCase") counted.lowerCased += this.length;
            }
            counting = false;
          }
          return method.apply(this, args);
        } as never);
      });
      try {
        await speak(text);
      } finally {
        for (const spy of spies) spy.mockRestore();
        work = null;
      }
      for (const record of [...records, ...observer.takeRecords()]) {
        if (record.type === "characterData") counted.domText += (record.target as Text).data.length;
        for (const node of record.addedNodes) counted.domText += node.textContent?.length ?? 0;
        if (record.addedNodes.length > 0) counted.domSiblings += record.target.childNodes.length;
      }
      observer.disconnect();
      return counted;
    },
  };
}

beforeEach(() => {
  vi.useFakeTimers({ now: new Date("2026-01-05T09:00:00.000Z") });
  installFakeNative();
});
afterEach(() => {
  vi.useRealTimers();
});

/** What a change may do beyond the same change at ten minutes: a block of text, a run of siblings. */
const SLACK: Work = {
  lowerCased: 64,
  // The end of the transcript that merging reads, and a block of the last line.
  read: 2 * TRANSCRIPT_TAIL_CHARS + BLOCK_CHARS,
  domText: BLOCK_CHARS,
  domSiblings: RUN_LENGTH,
  segmentsCopied: 0,
  journalWrites: 2,
  journalChars: 1_100,
};

// Hours of transcript take a while to build in the test's DOM on a busy machine; nothing here waits on time.
describe("the work of one transcript change", { timeout: 120_000 }, () => {
  it.each([
    // Words within 5 s of the last: one line, one segment, growing all session.
    ["continuous speech", 700],
    // A pause before every stretch: a new line and a new segment each time.
    ["speech with pauses", 6_000],
  ])("with %s, is at three hours what it was at ten minutes", async (_name, pauseMs) => {
    const session = liveSession();
    await act(() => vi.advanceTimersByTimeAsync(0));
    const growTo = async (minutes: number) => {
      for (let n = 1; session.wordsShown() < minutes * WORDS_PER_MINUTE && n < 200; n++) {
        await act(() => vi.advanceTimersByTimeAsync(pauseMs));
        await session.speak(page(minutes * 1000 + n));
      }
    };
    await growTo(10);
    const at10Minutes = await session.measure("and so on", pauseMs);
    await growTo(180);
    const at3Hours = await session.measure("and so on", pauseMs);

    const lines = document.querySelectorAll(".overlay-line").length;
    expect(pauseMs < 5_000 ? lines === 1 : lines > 90).toBe(true);
    const grown = (Object.keys(SLACK) as (keyof Work)[]).filter((k) => at3Hours[k] > at10Minutes[k] + SLACK[k]);
    expect(grown, JSON.stringify({ at10Minutes, at3Hours })).toEqual([]);
    await act(() => session.controller.stop());
  });
});
