/**
 * The live-session engine: the cloud API client, the prompts, question
 * detection and document retrieval, the session controller, and the
 * records and stores of the live side.
 *
 * The overlay makes its controller with
 * `createLiveSessionController(browserSessionSeams)` (the browser seams are
 * the shell's) and drives it with `subscribe`, `start`, `requestAnswer`,
 * `requestChatAnswer`, `requestScreenshotAnswer`, `stop` and
 * `finalizeSession`.
 *
 * Listed sessions come as `ListedSession` ({ docId, session }): `session` is
 * the eleven-field record exactly as other clients read it, and `docId` the
 * id of the database document it was read from. Delete with that `docId`:
 * a record's own `id` may differ from its document's.
 */
export type { DocChunk, KnowledgeDoc, NoteSession, SavedAnswer, SummaryStatus, TranscriptSegment } from "./records";
export { readSessionRecord, sessionDurationMinutes, speakerLabel, transcriptToText } from "./records";
export type { ListedSession } from "./stores";
export { listKnowledgeDocs, listSessions, loadDocChunks, loadSession, saveSession, sessionsCollection } from "./stores";
export type { ApiClient, ChatRequest, TranscribeRequest } from "./api";
export {
  apiErrorMessage,
  ApiError,
  ApiTimeoutError,
  bytesToBase64,
  createApiClient,
  errorBodyText,
  isCancellation,
  LANGUAGE_CODE_BY_NAME,
  languageCodeFor,
  sanitizeServerMessage,
} from "./api";
export type { AnswerPromptInput, MinutesPromptInput, ScreenshotPromptInput } from "./prompts";
export { buildAnswerPrompt, buildMinutesPrompt, buildScreenshotPrompt } from "./prompts";
export { extractLatestQuestion, isQuestion, QUESTION_STARTERS } from "./detection";
export type { PreparedChunks } from "./retrieval";
export { formatDocsText, prepareChunks, rankChunks } from "./retrieval";
export type { ControllerClock, ControllerSeams, SessionSnapshot } from "./controller";
export { LiveSessionController } from "./controller";
export type { KeyValueStore } from "./saves";
export { JOURNAL_PREFIX, LEGACY_JOURNAL_PREFIX, MINUTES_OWED_PREFIX, SessionSaves } from "./saves";
export type { PageSeams } from "./live";
export { apiClient, createLiveSessionController, currentUid, deleteSession, writeBackSessionJournal } from "./live";
