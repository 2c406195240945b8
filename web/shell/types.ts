/** The settings of one live session, made by the create-session screen. */
export interface SessionConfig {
  type: "interview" | "call";
  title: string;
  description: string;
  provider: "openai" | "gemini";
  /** The English name of the spoken language, e.g. "English". */
  language: string;
  autoAnswer: boolean;
  saveTranscript: boolean;
  selectedDocIds: string[];
}
