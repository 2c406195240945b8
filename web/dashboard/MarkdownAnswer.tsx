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

const remarkPlugins = [remarkGfm];
// Only fences that name a language are highlighted (no guessing), with the
// highlighter's 37 common grammars.
const rehypePlugins = [rehypeHighlight];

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

export interface MarkdownAnswerProps {
  /** The Markdown text; rendered whole on every change. */
  children: string;
  className?: string;
}

/** A Markdown text from the models, in the answers' fixed look. */
export function MarkdownAnswer({ children, className }: MarkdownAnswerProps) {
  return (
    <div className={classNames("answer-md", className)}>
      <Markdown
        remarkPlugins={remarkPlugins}
        rehypePlugins={rehypePlugins}
        components={components}
        urlTransform={safeUrl}
      >
        {typeof children === "string" ? children : ""}
      </Markdown>
    </div>
  );
}
