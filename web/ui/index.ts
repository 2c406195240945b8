/**
 * The shared presentational parts of the screens: the title bar of the small
 * window, the Markdown view of answers and minutes (also in a variant for
 * answers that are still streaming), a tab button, a drop-down button, and
 * the style blocks every screen uses (the card, drag areas, frosted panels,
 * spinners, the primary button).
 */
import "./ui.css";

export { TitleBar, TitleBarTools, type TitleBarProps } from "./TitleBar";
export { MarkdownAnswer, safeUrl, type MarkdownAnswerProps } from "./MarkdownAnswer";
export { StreamingMarkdownAnswer, type StreamingMarkdownAnswerProps } from "./StreamingMarkdownAnswer";
export { TabButton, type TabButtonProps } from "./TabButton";
export { DropDown, type DropDownProps } from "./DropDown";
