/**
 * The shared presentational parts of the screens: the title bar of the small
 * window, and the Markdown view of answers and minutes (also in a variant for
 * answers that are still streaming).
 */
export { TitleBar, TitleBarTools, type TitleBarProps } from "./TitleBar";
export { MarkdownAnswer, safeUrl, type MarkdownAnswerProps } from "./MarkdownAnswer";
export { StreamingMarkdownAnswer, type StreamingMarkdownAnswerProps } from "./StreamingMarkdownAnswer";
export { useOutsidePress } from "./useOutsidePress";
