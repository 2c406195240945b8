/**
 * The dashboard: the create-session screen, and the saved sessions with
 * their detail and Markdown export.
 */
export { CreateSessionScreen, toggleDocId } from "./CreateSessionScreen";
export { SessionList, NOTICE_MS, ARMED_DELETE_MS } from "./SessionList";
export { SessionDetail, DetailSection, type SessionDetailProps } from "./SessionDetail";
export { sessionToMarkdown, exportFileName, exportHeaderLine } from "./exportMarkdown";
export { LANGUAGE_OPTIONS, languageOption, type LanguageOption } from "./languages";
export { LanguageSelect } from "./LanguageSelect";
export {
  CheckboxOption,
  ContextButton,
  DashboardTab,
  FieldLabel,
  FlagIcon,
  SessionTypeButton,
  TextField,
} from "./widgets";
export { shownSummaryStatus, MINUTES_GIVE_UP_MS } from "./sessionRecords";
export type { DateSettings } from "./dates";
