import Markdown, { defaultUrlTransform, type Components } from "react-markdown";
import rehypeHighlight from "rehype-highlight";
import remarkGfm from "remark-gfm";
import "highlight.js/styles/atom-one-dark.css";
import "./markdown.css";
import { classNames } from "../shell/utils";

/**
 * The URL filter applied to every link target and image source: a URL
 * without a scheme, or with http(s), irc(s), mailto or xmpp, is kept;
 * anything else becomes empty text.
 */
export const safeUrl: (url: string) => string = defaultUrlTransform;

export const remarkPlugins = [remarkGfm];
// Only fences that name a language are highlighted (no guessing), with the
// highlighter's 37 common grammars. One highlighter serves every render: its
// grammars are registered and compiled once, not again for each text.
let highlight: ReturnType<typeof rehypeHighlight> | undefined;
const rehypeHighlightOnce = () => (highlight ??= rehypeHighlight());
const rehypePlugins = [rehypeHighlightOnce];

// Levels 1 to 4 become styled paragraphs: an answer is never a document.
const components: Components = {
  h1: ({ node: _node, className, ...props }) => <p className={classNames("md-h md-h1", className)} {...props} />,
  h2: ({ node: _node, className, ...props }) => <p className={classNames("md-h md-h2", className)} {...props} />,
  h3: ({ node: _node, className, ...props }) => <p className={classNames("md-h md-h3", className)} {...props} />,
  h4: ({ node: _node, className, ...props }) => <p className={classNames("md-h md-h4", className)} {...props} />,
  a: ({ node: _node, ...props }) => <a {...props} target="_blank" rel="noreferrer" />,
  table: ({ node: _node, ...props }) => (
    <div className="md-table-wrap">
      <table {...props} />
    </div>
  ),
};

/** The elements of a Markdown text, without the view around them. */
export function MarkdownContent({ text }: { text: string }) {
  return (
    <Markdown
      remarkPlugins={remarkPlugins}
      rehypePlugins={rehypePlugins}
      components={components}
      urlTransform={safeUrl}
    >
      {text}
    </Markdown>
  );
}

export interface MarkdownAnswerProps {
  /** The Markdown text; rendered whole on every change. */
  children: string;
  className?: string;
}

/** A Markdown text from the models, in the answers' fixed look. */
export function MarkdownAnswer({ children, className }: MarkdownAnswerProps) {
  return (
    <div className={classNames("answer-md", className)}>
      <MarkdownContent text={typeof children === "string" ? children : ""} />
    </div>
  );
}
