/**
 * A streamed Markdown text cut into its top-level blocks, so that a growing
 * answer is parsed again only from its last block on.
 *
 * The cuts come from the Markdown parser itself: a top-level block is closed
 * once the parser sees the next one begin and that one's first line is
 * complete; nothing that follows can change it again. Each closed block is then rendered on its own, which
 * gives the same elements as rendering the whole text, with one exception:
 * definitions (links by reference, footnotes) reach across blocks, so a text
 * that holds one is rendered only as a whole.
 */
import type { Nodes, Root } from "mdast";
import remarkParse from "remark-parse";
import { unified } from "unified";
import { remarkPlugins } from "./MarkdownAnswer";

export interface MarkdownBlocks {
  /** The text the blocks were cut from. */
  readonly text: string;
  /** Closed top-level blocks, each with the line ends that follow it; together the start of `text`. */
  readonly closed: readonly string[];
  /** Length of the closed part: the growing rest of `text` starts here. */
  readonly closedLength: number;
  /** The text holds a definition: render it only as a whole. */
  readonly whole: boolean;
}

const parser = unified().use(remarkParse).use(remarkPlugins);

const NONE: MarkdownBlocks = { text: "", closed: [], closedLength: 0, whole: false };

function holdsDefinition(node: Nodes): boolean {
  if (node.type === "definition" || node.type === "footnoteDefinition") return true;
  // Definitions stand at block level only: inside the root, block quotes and lists.
  if (node.type !== "root" && node.type !== "blockquote" && node.type !== "list" && node.type !== "listItem") {
    return false;
  }
  return node.children.some(holdsDefinition);
}

/** Closes the top-level blocks of `rest` that another block follows. */
function closeBlocks(rest: string): { closed: string[]; length: number; whole: boolean } {
  const tree: Root = parser.parse(rest);
  if (holdsDefinition(tree)) return { closed: [], length: 0, whole: true };
  const closed: string[] = [];
  let cut = 0;
  for (let i = 1; i < tree.children.length; i += 1) {
    const start = tree.children[i].position?.start;
    const previousEnd = tree.children[i - 1].position?.end.offset;
    if (start?.offset === undefined || previousEnd === undefined) break;
    // Until its first line is complete, the next block may still turn into
    // a part of this one ("2" becoming "2.", the next item of a list).
    if (!/[\r\n]/.test(rest.slice(start.offset))) break;
    // Cut at the start of the line the next block begins on, so that it
    // keeps its indentation.
    const lineStart = start.offset - (start.column - 1);
    if (lineStart < previousEnd) continue;
    closed.push(rest.slice(cut, lineStart));
    cut = lineStart;
  }
  return { closed, length: cut, whole: false };
}

/**
 * The blocks of `text`, reusing what `previous` (the blocks of an earlier
 * state of the same text) closed. The rest is looked at again only when a
 * line break arrived since (a new block begins only on a new line), or when
 * it may hold a definition.
 */
export function splitMarkdownBlocks(previous: MarkdownBlocks | null, text: string): MarkdownBlocks {
  let base = NONE;
  if (previous && previous.text !== "") {
    if (previous.whole) {
      if (text.startsWith(previous.text)) return { ...previous, text };
    } else if (text.startsWith(previous.text)) {
      const added = text.slice(previous.text.length);
      if (!/[\r\n]/.test(added) && !text.includes("]:", previous.closedLength)) return { ...previous, text };
      base = previous;
    } else if (text.startsWith(previous.text.slice(0, previous.closedLength))) {
      base = previous;
    }
  }
  const found = closeBlocks(text.slice(base.closedLength));
  if (found.whole) return { text, closed: [], closedLength: 0, whole: true };
  return {
    text,
    closed: found.closed.length === 0 ? base.closed : [...base.closed, ...found.closed],
    closedLength: base.closedLength + found.length,
    whole: false,
  };
}
