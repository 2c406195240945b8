import { BookOpen, FileText, LogOut, Phone, Plus, Sparkles } from "lucide-react";
import { useEffect, useId, useRef, useState } from "react";
import { listKnowledgeDocs, type KnowledgeDoc } from "../engine";
import { useAuth } from "../shell/auth";
import { translate as t, useLanguage } from "../shell/i18n";
import type { SessionConfig } from "../shell/types";
import { classNames } from "../shell/utils";
import { TitleBar } from "../ui";
import { LanguageSelect } from "./LanguageSelect";
import { MacPermissionBlock, useMacAudioPermission } from "./macPermission";
import { SessionList } from "./SessionList";
import { CheckboxOption, ContextButton, DashboardTab, FieldLabel, SessionTypeButton, TextField } from "./widgets";

/** Ticking appends a document id, unticking removes it: the list keeps the order of ticking. */
export function toggleDocId(chosen: readonly string[], id: string, ticked: boolean): string[] {
  const rest = chosen.filter((other) => other !== id);
  return ticked ? [...rest, id] : rest;
}

type Tab = "create" | "sessions";

const PROVIDERS: readonly { value: SessionConfig["provider"]; label: string }[] = [
  { value: "openai", label: "OpenAI" },
  { value: "gemini", label: "Gemini" },
];

/** The account's name on the sign-out button: its trimmed display name, else its email. */
export function signedInName(user: { displayName?: string | null; email?: string | null } | null): string {
  return user?.displayName?.trim() || user?.email || t("Signed in");
}

function SignOutButton() {
  const { user, signOutUser } = useAuth();
  const name = signedInName(user);
  return (
    <button
      type="button"
      className="sign-out-button"
      title={t("Sign out")}
      onClick={() => {
        // Not waited for: the root screen follows the account state.
        signOutUser().catch(() => {});
      }}
    >
      <LogOut size={14} aria-hidden="true" />
      <span className="sign-out-name">{name}</span>
    </button>
  );
}

interface DocumentPickerProps {
  docs: KnowledgeDoc[] | null;
  error: string | null;
  chosen: readonly string[];
  onToggle: (id: string, ticked: boolean) => void;
}

function DocumentPicker({ docs, error, chosen, onToggle }: DocumentPickerProps) {
  let body;
  if (error) body = <p className="picker-error">{error}</p>;
  else if (docs === null) body = <p className="picker-note">{t("Loading documents…")}</p>;
  else if (docs.length === 0)
    body = <p className="picker-note">{t("No documents yet. Upload from the mobile app or web portal.")}</p>;
  else
    body = (
      <ul className="picker-list">
        {docs.map((doc) => (
          <li key={doc.id}>
            <label className="picker-row">
              <input
                type="checkbox"
                className="dash-checkbox"
                checked={chosen.includes(doc.id)}
                onChange={(e) => onToggle(doc.id, e.target.checked)}
              />
              <span className="picker-text">
                <span className="picker-title ellipsis">{doc.title}</span>
                <span className="picker-meta">{t("{n} chunks indexed", { n: doc.chunkCount })}</span>
              </span>
            </label>
          </li>
        ))}
      </ul>
    );
  return <div className="document-picker no-drag">{body}</div>;
}

/**
 * The home screen of a signed-in user: the form of the next live session
 * ("Create") and the saved sessions ("Call Sessions").
 */
export function CreateSessionScreen({ onCreate }: { onCreate: (config: SessionConfig) => void }) {
  useLanguage();
  const { user } = useAuth();
  const uid = user?.uid ?? null;
  const permission = useMacAudioPermission();

  const [tab, setTab] = useState<Tab>("create");
  const [sessionsView, setSessionsView] = useState(0);
  const [type, setType] = useState<SessionConfig["type"]>("interview");
  const [title, setTitle] = useState("");
  const [description, setDescription] = useState("");
  const [provider, setProvider] = useState<SessionConfig["provider"]>("openai");
  const [language, setLanguage] = useState("English");
  const [autoAnswer, setAutoAnswer] = useState(false);
  const [saveTranscript, setSaveTranscript] = useState(true);
  const [pickerOpen, setPickerOpen] = useState(false);
  const [docs, setDocs] = useState<KnowledgeDoc[] | null>(null);
  const [docsError, setDocsError] = useState<string | null>(null);
  const [chosen, setChosen] = useState<string[]>([]);

  // A listing that answers after the screen has gone is dropped.
  const docsLoad = useRef(0);
  useEffect(() => {
    const loads = docsLoad;
    return () => {
      loads.current += 1;
    };
  }, []);

  const loadDocs = () => {
    if (docs !== null || !uid) return;
    const mine = ++docsLoad.current;
    setDocsError(null);
    listKnowledgeDocs(uid).then(
      (list) => {
        if (mine === docsLoad.current) setDocs(list);
      },
      () => {
        if (mine === docsLoad.current) setDocsError(t("Could not load documents."));
      },
    );
  };

  const togglePicker = () => {
    if (!pickerOpen) loadDocs();
    setPickerOpen(!pickerOpen);
  };

  const chooseTab = (next: Tab) => {
    // Each visit of "Call Sessions" shows a new list, loaded afresh.
    if (next === "sessions") setSessionsView((n) => n + 1);
    setTab(next);
  };

  const create = () =>
    onCreate({
      type,
      title,
      description,
      provider,
      language,
      autoAnswer,
      saveTranscript,
      selectedDocIds: [...chosen],
    });

  const typeLabel = useId();
  const modelLabel = useId();
  const contextLabel = useId();

  return (
    <div className="screen-card create-session" data-screen="create-session">
      <TitleBar title="" trailing={<SignOutButton />} />
      <div className="dash-tabs" role="tablist">
        <DashboardTab active={tab === "create"} onClick={() => chooseTab("create")}>
          {t("Create")}
        </DashboardTab>
        <DashboardTab active={tab === "sessions"} onClick={() => chooseTab("sessions")}>
          {t("Call Sessions")}
        </DashboardTab>
      </div>
      {tab === "sessions" ? (
        <SessionList key={sessionsView} />
      ) : (
        <>
          <div className="dash-form no-drag">
            <div className="dash-field" role="group" aria-labelledby={typeLabel}>
              <FieldLabel id={typeLabel}>{t("Session Type")}</FieldLabel>
              <div className="dash-row">
                <SessionTypeButton
                  active={type === "interview"}
                  icon={<FileText size={16} aria-hidden="true" />}
                  label={t("Interview")}
                  onClick={() => setType("interview")}
                />
                <SessionTypeButton
                  active={type === "call"}
                  icon={<Phone size={16} aria-hidden="true" />}
                  label={t("Regular Call")}
                  onClick={() => setType("call")}
                />
              </div>
            </div>
            <TextField
              label={t("Call Title (Optional)")}
              placeholder="Feature request discussion…"
              value={title}
              onChange={setTitle}
            />
            <label className="dash-field">
              <FieldLabel>{t("Description (Optional)")}</FieldLabel>
              <textarea
                className="dash-input dash-textarea"
                rows={3}
                placeholder="Discussing Q4 targets and partnership opportunities…"
                value={description}
                onChange={(e) => setDescription(e.target.value)}
              />
            </label>
            <div className="dash-field" role="group" aria-labelledby={contextLabel}>
              <FieldLabel id={contextLabel}>{t("Context")}</FieldLabel>
              <div className="dash-row">
                <ContextButton
                  icon={
                    chosen.length > 0 ? (
                      <BookOpen size={15} aria-hidden="true" />
                    ) : (
                      <Plus size={15} aria-hidden="true" />
                    )
                  }
                  label={chosen.length > 0 ? t("{n} docs selected", { n: chosen.length }) : t("Add Documents")}
                  active={pickerOpen || chosen.length > 0}
                  onClick={togglePicker}
                />
                <ContextButton icon={<Plus size={15} aria-hidden="true" />} label={t("Add Extra Context")} />
              </div>
              {pickerOpen ? (
                <DocumentPicker
                  docs={docs}
                  error={docsError}
                  chosen={chosen}
                  onToggle={(id, ticked) => setChosen((was) => toggleDocId(was, id, ticked))}
                />
              ) : null}
            </div>
            <div className="dash-columns">
              <div className="dash-field" role="group" aria-labelledby={modelLabel}>
                <FieldLabel id={modelLabel}>{t("Model")}</FieldLabel>
                <div className="dash-row">
                  {PROVIDERS.map((option) => (
                    <button
                      key={option.value}
                      type="button"
                      aria-pressed={provider === option.value}
                      className={classNames("model-button", { "model-button-active": provider === option.value })}
                      onClick={() => setProvider(option.value)}
                    >
                      <span>{option.label}</span>
                      {provider === option.value ? (
                        <span className="check-mark" aria-hidden="true">
                          ✓
                        </span>
                      ) : null}
                    </button>
                  ))}
                </div>
              </div>
              <div className="dash-field">
                <FieldLabel>{t("Language")}</FieldLabel>
                <LanguageSelect value={language} onChange={setLanguage} />
              </div>
            </div>
            <div className="options-box">
              <CheckboxOption
                checked={autoAnswer}
                onChange={setAutoAnswer}
                label={t("Auto Answer")}
                hint={t("Beta — answers when a question is detected")}
              />
              <CheckboxOption
                checked={saveTranscript}
                onChange={setSaveTranscript}
                label={t("Save Transcript")}
                hint={t("Keep session history in your account")}
              />
            </div>
          </div>
          <div className="dash-footer no-drag">
            <MacPermissionBlock permission={permission} />
            <button type="button" className="primary-button" onClick={create}>
              <Sparkles size={16} aria-hidden="true" />
              {t("Create Session")}
            </button>
          </div>
        </>
      )}
    </div>
  );
}
