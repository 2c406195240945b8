import { Fragment, memo, type ReactNode } from "react";
import type { TranscriptLine } from "./transcriptLines";

/**
 * The transcript's lines, and each line's blocks, are drawn in runs of
 * `RUN_LENGTH`, each run an element of its own. A change (words added to
 * the last line, or a new line) renders and lays out again the last run and
 * its last line or block only: the runs before hold the same lines and
 * blocks, so they are neither rendered nor laid out again, however long the
 * session has run.
 */
export const RUN_LENGTH = 32;

interface RunProps<T> {
  items: readonly T[];
  /** The run is items[from, to). */
  from: number;
  to: number;
  /** The run ends with the last item of all. */
  holdsLast: boolean;
  /** The last item of all carries the caret. */
  caret: boolean;
  draw: (item: T, last: boolean, caret: boolean) => ReactNode;
}

/** Whether a run draws the same as before: the same items, and the same place of the last one and the caret. */
function sameRun<T>(a: RunProps<T>, b: RunProps<T>): boolean {
  if (a.from !== b.from || a.to !== b.to || a.holdsLast !== b.holdsLast || a.draw !== b.draw) return false;
  if (b.holdsLast && a.caret !== b.caret) return false;
  for (let i = b.from; i < b.to; i++) if (a.items[i] !== b.items[i]) return false;
  return true;
}

function drawRun<T>({ items, from, to, holdsLast, caret, draw }: RunProps<T>): ReactNode[] {
  const drawn: ReactNode[] = [];
  for (let i = from; i < to; i++) {
    const last = holdsLast && i === to - 1;
    drawn.push(<Fragment key={i}>{draw(items[i], last, last && caret)}</Fragment>);
  }
  return drawn;
}

const LineRun = memo(function LineRun(props: RunProps<TranscriptLine>) {
  return <div className="overlay-line-run">{drawRun(props)}</div>;
}, sameRun);

const BlockRun = memo(function BlockRun(props: RunProps<string>) {
  return <span className="overlay-line-blocks">{drawRun(props)}</span>;
}, sameRun);

/** The runs of `items`; with `caret`, the last item carries the caret. */
function runs<T>(
  Run: (props: RunProps<T>) => ReactNode,
  items: readonly T[],
  caret: boolean,
  draw: RunProps<T>["draw"],
): ReactNode[] {
  const drawn: ReactNode[] = [];
  for (let from = 0; from < items.length; from += RUN_LENGTH) {
    const to = Math.min(items.length, from + RUN_LENGTH);
    drawn.push(
      <Run key={from} items={items} from={from} to={to} holdsLast={to === items.length} caret={caret} draw={draw} />,
    );
  }
  return drawn;
}

export function Caret() {
  return <span className="overlay-caret caret" aria-hidden="true" />;
}

// A block is followed by the blank that joins it to the next, so that the
// line's text reads whole (copied, or read by assistive technology).
const drawBlock = (block: string, last: boolean, caret: boolean) => (
  <span className="overlay-line-block">
    {last ? block : `${block} `}
    {caret ? <Caret /> : null}
  </span>
);

const Line = memo(function Line({ line, caret }: { line: TranscriptLine; caret: boolean }) {
  return (
    <div className="overlay-line">
      <p className="overlay-line-text">{runs(BlockRun, line.blocks, caret, drawBlock)}</p>
      <p className="overlay-line-time">{line.time}</p>
    </div>
  );
});

const drawLine = (line: TranscriptLine, _last: boolean, caret: boolean) => <Line line={line} caret={caret} />;

/** The transcript's lines, with the caret after the last while `listening`. */
export function TranscriptList({ lines, listening }: { lines: readonly TranscriptLine[]; listening: boolean }) {
  return <>{runs(LineRun, lines, listening, drawLine)}</>;
}
