/**
 * When the overlay draws what its controller reports (`SnapshotFrames`, on
 * the frame clock of `FrameScheduler`).
 *
 * At most one draw per animation frame. The first change after a frame is
 * drawn at once (in a microtask, right after the code that reported it), so
 * the next frame paints it; changes that follow it before that frame are
 * drawn together in the frame's callback, just before it paints.
 *
 * A streaming answer reports a piece every few milliseconds, and every frame
 * that paints one costs the page's main thread the draw and the frame's own
 * style, layout and paint. Further pieces of an answer therefore wait until
 * drawing has taken no more than `STREAM_DRAW_SHARE` of the time since the
 * last frame that painted one, and until that frame's cost is known; the
 * first piece, the end of the answer and every other change are drawn
 * without waiting. A draw for another change (the microphone's level, the
 * clock) while a piece waits is told so, and leaves the answer as it was
 * last drawn: otherwise those draws would carry every piece.
 */

/**
 * The share of the main thread that drawing a streaming answer may take. On a
 * machine that paints in software a frame costs 10–20 ms, so the answer grows
 * about five times a second; with a GPU, frames cost a few milliseconds and it
 * grows with nearly every frame.
 */
export const STREAM_DRAW_SHARE = 0.05;

/** What the frames read of a snapshot. */
export interface StreamedSnapshot {
  /** The answer as streamed so far; "" while none streams. */
  streaming: string;
  /** The change the snapshot reports is a piece of a streaming answer. */
  streamedPiece: boolean;
}

/**
 * Draws the snapshots reported to it with the rules above: a piece of a
 * streaming answer that follows another piece of it may wait (the first is
 * drawn without waiting), and a draw for another change while a piece waits
 * shows the answer as it was last drawn.
 */
export class SnapshotFrames<S extends StreamedSnapshot> {
  private latest: S | null = null;
  /** The streamed answer as last drawn. */
  private drawnStreaming = "";
  private readonly frames: FrameScheduler;

  constructor(draw: (snapshot: S) => void, options: FrameSchedulerOptions = {}) {
    this.frames = new FrameScheduler((streamDue) => {
      let snapshot = this.latest!;
      if (!streamDue && snapshot.streaming !== "" && this.drawnStreaming !== "") {
        snapshot = { ...snapshot, streaming: this.drawnStreaming };
      }
      this.drawnStreaming = snapshot.streaming;
      draw(snapshot);
    }, options);
  }

  report(snapshot: S): void {
    const furtherPiece = snapshot.streamedPiece && this.latest !== null && this.latest.streaming !== "";
    this.latest = snapshot;
    this.frames.request(furtherPiece);
  }

  dispose(): void {
    this.frames.dispose();
  }
}

export interface FrameSchedulerOptions {
  /** The clock, in milliseconds. */
  now?: () => number;
}

export class FrameScheduler {
  private readonly now: () => number;
  /** Drawn since the last frame: a change now waits for the next one. */
  private drawn = false;
  /** A change waits for the next frame. */
  private waiting = false;
  /** A draw right after the current code is queued. */
  private queued = false;
  private frame: number | null = null;
  private holdTimer: ReturnType<typeof setTimeout> | null = null;
  private costTimer: ReturnType<typeof setTimeout> | null = null;
  /** Time spent in draws that no frame has accounted for yet. */
  private drawingMs = 0;
  /** Further streamed pieces wait until then (infinity: until the last draw's frame has been costed). */
  private readyAt = 0;
  /** A streamed piece waits. */
  private held = false;
  private disposed = false;

  constructor(
    /** Draws the latest state; with `streamDue` false, a waiting streamed piece stays undrawn. */
    private readonly draw: (streamDue: boolean) => void,
    options: FrameSchedulerOptions = {},
  ) {
    this.now = options.now ?? (() => performance.now());
  }

  /** Asks for a draw; `streamedPiece` marks a further piece of a streaming answer, which may wait. */
  request(streamedPiece = false): void {
    if (this.disposed) return;
    if (streamedPiece) {
      if (this.readyAt > this.now()) {
        this.held = true;
        this.armHold();
        return;
      }
    }
    if (this.drawn) {
      this.waiting = true;
      return;
    }
    if (this.queued) return;
    this.queued = true;
    queueMicrotask(() => {
      if (!this.queued) return;
      this.queued = false;
      this.drawn = true;
      this.runDraw();
      this.frame = requestAnimationFrame(this.onFrame);
    });
  }

  dispose(): void {
    this.disposed = true;
    this.queued = false;
    if (this.frame !== null) cancelAnimationFrame(this.frame);
    this.frame = null;
    for (const timer of [this.holdTimer, this.costTimer]) if (timer !== null) clearTimeout(timer);
    this.holdTimer = this.costTimer = null;
  }

  /** A held piece is drawn once its time has come, when that time is known. */
  private armHold(): void {
    if (!this.held || this.holdTimer !== null || this.readyAt === Infinity) return;
    this.holdTimer = setTimeout(
      () => {
        this.holdTimer = null;
        this.held = false;
        this.request();
      },
      Math.max(0, this.readyAt - this.now()),
    );
  }

  private runDraw(): void {
    const start = this.now();
    // A piece held back until now is drawn with this draw once its time has
    // come; before that, the draw leaves it waiting for its timer.
    const streamDue = !this.held || start >= this.readyAt;
    if (streamDue) {
      if (this.holdTimer !== null) clearTimeout(this.holdTimer);
      this.holdTimer = null;
      this.held = false;
      // Further pieces wait at least until this draw's frame has been costed.
      this.readyAt = Infinity;
    }
    this.draw(streamDue);
    this.drawingMs += this.now() - start;
  }

  private readonly onFrame = (): void => {
    this.frame = null;
    const start = this.now();
    const drawnBefore = this.drawingMs;
    if (this.waiting) {
      this.waiting = false;
      this.runDraw();
      this.frame = requestAnimationFrame(this.onFrame);
    } else {
      this.drawn = false;
    }
    this.drawingMs = 0;
    // This frame paints the draws since the last one. Its cost: those draws
    // and its own work, which ends before a task queued now can run.
    if (this.costTimer !== null) clearTimeout(this.costTimer);
    this.costTimer = setTimeout(() => {
      this.costTimer = null;
      const end = this.now();
      const cost = drawnBefore + (end - start);
      this.readyAt = end + cost * (1 / STREAM_DRAW_SHARE - 1);
      this.armHold();
    }, 0);
  };
}
