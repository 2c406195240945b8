/**
 * Stand-in for the live overlay until that screen is built. It keeps the
 * root screen's routes working end to end.
 */
import { translate as t, useLanguage } from "./i18n";
import { TitleBar } from "./TitleBar";
import type { SessionConfig } from "./types";

export function LiveOverlayPlaceholder({ config, onEnd }: { config: SessionConfig; onEnd: () => void }) {
  useLanguage();
  return (
    <div className="screen-card placeholder-screen" data-screen="live-overlay-placeholder">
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
