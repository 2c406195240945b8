/**
 * Stand-ins for the create-session screen and the live overlay until those
 * screens are built. They keep the root screen's routes working end to end.
 */
import { useAuth } from "./auth";
import { translate as t, useLanguage } from "./i18n";
import { TitleBar } from "./TitleBar";
import type { SessionConfig } from "./types";

const PLACEHOLDER_CONFIG: SessionConfig = {
  type: "interview",
  title: "",
  description: "",
  provider: "gemini",
  language: "English",
  autoAnswer: false,
  saveTranscript: true,
  selectedDocIds: [],
};

export function CreateSessionPlaceholder({ onCreate }: { onCreate: (config: SessionConfig) => void }) {
  useLanguage();
  const { user, signOutUser } = useAuth();
  return (
    <div className="screen-card placeholder-screen" data-screen="create-session">
      <TitleBar
        title=""
        trailing={
          <button type="button" className="text-button" onClick={() => signOutUser().catch(() => {})}>
            {t("Sign out")}
          </button>
        }
      />
      <div className="placeholder-body no-drag">
        <p className="auth-kicker">{t("Signed in")}</p>
        <p className="placeholder-account">{user?.email ?? ""}</p>
        <h1 className="auth-heading">{t("Create Session")}</h1>
        <button type="button" className="primary-button" onClick={() => onCreate({ ...PLACEHOLDER_CONFIG })}>
          {t("Create Session")}
        </button>
      </div>
    </div>
  );
}

export function LiveOverlayPlaceholder({ config, onEnd }: { config: SessionConfig; onEnd: () => void }) {
  useLanguage();
  return (
    <div className="screen-card placeholder-screen" data-screen="live-overlay">
      <TitleBar title={config.title || "Quorix AI"} />
      <div className="placeholder-body no-drag">
        <p className="auth-kicker">{config.language}</p>
        <button type="button" className="primary-button" onClick={onEnd}>
          {t("End session")}
        </button>
      </div>
    </div>
  );
}
