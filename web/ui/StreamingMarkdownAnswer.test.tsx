// The streaming Markdown view against the whole-text view: the same elements
// for every state of a streamed text, blocks that the parser has closed are
// kept, and a complete text is rendered once more as a whole.
import { act, render } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { MarkdownAnswer } from "./MarkdownAnswer";
import { splitMarkdownBlocks } from "./markdownBlocks";
import { StreamingMarkdownAnswer } from "./StreamingMarkdownAnswer";

/** Elements, attributes (in name order) and text of a rendered view, as text. */
function elements(node: Node): string {
  if (node.nodeType === Node.TEXT_NODE) return JSON.stringify(node.textContent);
  const element = node as Element;
  const attributes = [...element.attributes].map((a) => `${a.name}=${JSON.stringify(a.value)}`).sort();
  return `<${element.localName} ${attributes.join(" ")}>${[...element.childNodes].map(elements).join("")}</>`;
}

// Adjacent text nodes count as one text.
const elementsOf = (container: HTMLElement) => {
  const copy = container.cloneNode(true) as HTMLElement;
  copy.normalize();
  return [...copy.childNodes].map(elements).join("");
};

/** What the whole-text view renders for `text`. */
function whole(text: string): string {
  const view = render(<MarkdownAnswer>{text}</MarkdownAnswer>, { container: document.createElement("div") });
  const shown = elementsOf(view.container);
  view.unmount();
  return shown;
}

const SAMPLES: [name: string, text: string, hasDefinitions?: boolean][] = [
  [
    "an answer as the models write it",
    "## Direct answer\n\nA **closure** keeps its scope, *even after* it returned.\n\n- made per call\n- hides `state`\n\n```js\nfunction counter() {\n  let n = 0;\n  return () => ++n;\n}\n```\n\nThe end.\n",
  ],
  ["a tight list, then a paragraph", "- one\n- two\n- three\n\nAfter the list.\n"],
  ["a loose list", "- one\n\n- two\n\n  more of two\n\n- three\n\nDone."],
  ["a numbered list across blank lines", "1. first\n\n2. second\n\n10. tenth\n\nText"],
  ["nested lists", "- outer\n  - inner\n    1. deep\n- outer again\n\n> quoted\n> still"],
  ["a task list", "- [x] done\n- [ ] open\n\n* [ ] other marker\n"],
  [
    "fences: with and without a language, unknown, unclosed",
    "Intro\n```python\nprint('hi')\n\n\nprint('after blanks')\n```\n\n~~~\nplain\n~~~\n\n```brainfuck\n+++.\n```\n\n```ts\nconst open = 1;\n",
  ],
  ["a fence inside a list", "- step:\n\n  ```sh\n  npm ci\n  ```\n\n- next\n\nThen run it.\n"],
  ["indented code across a blank line", "Para\n\n    code one\n\n    code two\n\nAfter"],
  [
    "tables, with alignment and after a paragraph",
    "Compare:\n\n| Name | Size |\n|:-----|-----:|\n| a    | 1    |\n| b    | 22   |\n\n| x |\n|---|\n| y |\nrow text\n\nEnd",
  ],
  ["headings of every kind", "# One\nText\nSetext\n===\n\n### Three\n#### Four\n##### Five\n\nUnder\n---\n"],
  [
    "raw HTML and unsafe links",
    "<b>bold?</b>\n\n<div>\nblock\n</div>\n\n[bad](javascript:alert(1)) [ok](https://example.com) <https://auto.example>\n\nwww.example.com ~~gone~~",
  ],
  ["a thematic break and block quotes", "Text\n\n---\n\n> one\n\n> two\nlazy line\n\n***"],
  ["CRLF line ends", "Line one\r\n\r\n- a\r\n- b\r\n\r\n```js\r\nlet x;\r\n```\r\n"],
  ["footnotes", "A claim.[^1] Another.[^note]\n\n- list\n\n[^1]: The source.\n[^note]: More.\n\nAfter.", true],
  [
    "links by reference",
    'See [the docs][docs] and [home].\n\n> [home]: https://example.com\n\n[docs]: https://docs.example.com "Docs"\n',
    true,
  ],
];

/** Renders the streaming view piece by piece; gives the container and a way to go on. */
function stream(first: string, complete = false) {
  const view = render(<StreamingMarkdownAnswer complete={complete}>{first}</StreamingMarkdownAnswer>);
  return {
    html: () => elementsOf(view.container),
    show: (text: string, done = false) =>
      view.rerender(<StreamingMarkdownAnswer complete={done}>{text}</StreamingMarkdownAnswer>),
  };
}

afterEach(() => {
  vi.useRealTimers();
});

describe("the streaming Markdown view gives the elements of the whole text", () => {
  it.each(SAMPLES)("%s, at every piece", (_, text) => {
    const view = stream("");
    expect(view.html()).toBe(whole(""));
    // Pieces of one to five characters, as a stream cuts them.
    for (let end = 1, step = 1; end <= text.length; end += step, step = (step % 5) + 1) {
      const shown = text.slice(0, end);
      view.show(shown);
      expect(view.html(), JSON.stringify(shown)).toBe(whole(shown));
    }
    view.show(text);
    expect(view.html()).toBe(whole(text));
  });

  it.each(SAMPLES)("%s, shown at once", (_, text) => {
    expect(stream(text).html()).toBe(whole(text));
  });

  it.each(SAMPLES)("%s: closed blocks are kept, unless definitions reach across blocks", (_, text, hasDefinitions) => {
    let blocks = splitMarkdownBlocks(null, "");
    for (let end = 1; end <= text.length; end += 1) blocks = splitMarkdownBlocks(blocks, text.slice(0, end));
    // Blocks are closed when a line break arrives.
    blocks = splitMarkdownBlocks(blocks, `${text}\n`);
    expect(blocks.closed.join("")).toBe(text.slice(0, blocks.closedLength));
    if (hasDefinitions) {
      expect(blocks.whole).toBe(true);
    } else {
      expect(blocks.whole).toBe(false);
      expect(blocks.closed.length).toBeGreaterThan(0);
    }
  });
});

describe("a complete text", () => {
  it("is rendered once more as a whole after the next frame, with the same elements", async () => {
    vi.useFakeTimers();
    const text = SAMPLES[0][1];
    const view = stream(text.slice(0, 40));
    view.show(text);
    const closedBlock = document.querySelector(".answer-md > p");
    expect(closedBlock).not.toBeNull();
    view.show(text.trim(), true);
    // Until the frame that shows it has passed, the blocks stay as they are.
    expect(document.querySelector(".answer-md > p")).toBe(closedBlock);
    await act(async () => {
      vi.advanceTimersToNextFrame();
      await vi.runOnlyPendingTimersAsync();
    });
    expect(document.querySelector(".answer-md > p")).not.toBe(closedBlock);
    expect(view.html()).toBe(whole(text.trim()));
  });

  it("shown from the start is rendered as a whole at once", () => {
    const text = SAMPLES[0][1];
    expect(stream(text, true).html()).toBe(whole(text));
  });

  it("a new answer after a complete one streams again from its first piece", () => {
    const view = stream(SAMPLES[1][1], true);
    view.show("Next", false);
    expect(view.html()).toBe(whole("Next"));
    view.show("Next answer\n\n- a", false);
    expect(view.html()).toBe(whole("Next answer\n\n- a"));
  });
});
