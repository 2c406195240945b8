import { Fragment, memo, useEffect, useState, type ReactNode } from "react";
import { classNames } from "../shell/utils";
import { MarkdownContent } from "./MarkdownAnswer";
import { splitMarkdownBlocks } from "./markdownBlocks";

export interface StreamingMarkdownAnswerProps {
  /** The Markdown text so far. */
  children: string;
  /** No more text will come: the text is rendered once more as one whole. */
  complete?: boolean;
  className?: string;
}

// A closed block never changes: it is parsed and rendered once.
const Block = memo(function Block({ text }: { text: string }) {
  return <MarkdownContent text={text} />;
});

/**
 * `MarkdownAnswer` for a text that grows while it streams: the top-level
 * blocks that are complete are kept as they were rendered, and only the last,
 * growing one is parsed again. The elements are the same as those of the whole
 * text. Once the text is complete and on screen, it is rendered once more as a
 * whole, exactly as `MarkdownAnswer` renders it.
 */
export function StreamingMarkdownAnswer({ children, complete = false, className }: StreamingMarkdownAnswerProps) {
  const text = typeof children === "string" ? children : "";
  // `round` counts texts that do not continue the previous one: their
  // elements are made anew, never patched from another text's.
  const [split, setSplit] = useState(() => ({ blocks: splitMarkdownBlocks(null, text), round: 0 }));
  const [wholeText, setWholeText] = useState<string | null>(complete ? text : null);
  let { blocks, round } = split;
  if (blocks.text !== text) {
    if (!text.startsWith(blocks.text.slice(0, blocks.closedLength))) round += 1;
    blocks = splitMarkdownBlocks(blocks, text);
    setSplit({ blocks, round });
  }

  // The whole text is rendered after the frame that shows the last piece, so
  // that the longer render does not hold that frame back.
  useEffect(() => {
    if (!complete || wholeText === text) return;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const frame = requestAnimationFrame(() => {
      timer = setTimeout(() => setWholeText(text), 0);
    });
    return () => {
      cancelAnimationFrame(frame);
      clearTimeout(timer);
    };
  }, [complete, text, wholeText]);

  let content: ReactNode;
  if (complete && wholeText === text) {
    content = <MarkdownContent key="complete" text={text} />;
  } else if (blocks.whole) {
    content = <MarkdownContent key={`whole ${round}`} text={text} />;
  } else {
    const rest = text.slice(blocks.closedLength);
    let start = 0;
    content = (
      <Fragment key={`blocks ${round}`}>
        {blocks.closed.map((block, index) => {
          const at = start;
          start += block.length;
          // The whole text's blocks are separated by a line break as well.
          return (
            <Fragment key={at}>
              {index > 0 ? "\n" : null}
              <Block text={block} />
            </Fragment>
          );
        })}
        {/\S/.test(rest) ? (
          // A new rest when blocks were closed: its elements are made anew.
          <Fragment key={`rest ${blocks.closedLength}`}>
            {blocks.closed.length > 0 ? "\n" : null}
            <Block text={rest} />
          </Fragment>
        ) : null}
      </Fragment>
    );
  }
  return <div className={classNames("answer-md", className)}>{content}</div>;
}
