import { useEffect, useState } from "react";
import { check, downloadAndInstall, errorText, listen, relaunch } from "../bridge";
import { trackException } from "../shell/analytics";
import { translate as t, useLanguage } from "../shell/i18n";
import { whenNoLiveSession } from "../shell/liveSession";

export const FIRST_CHECK_DELAY_MS = 2500;
export const CHECK_UPDATES_EVENT = "desktop-check-updates";

/**
 * Installs updates without asking: checks 2.5 s after start and whenever the
 * tray asks, shows a toast while installing, then restarts the program.
 *
 * Only one check runs at a time; a request during a check or an installation
 * is ignored, and an update is installed at most once per run. An update
 * found during a live session waits until the session has ended, since
 * installing ends the program.
 */
export function UpdateNotifier() {
  useLanguage();
  const [installing, setInstalling] = useState(false);

  useEffect(() => {
    let cancelled = false;
    let busy = false;
    let installed = false;

    const runCheck = async () => {
      if (busy || installed) return;
      busy = true;
      try {
        const update = await check();
        if (!update || cancelled) return;
        await whenNoLiveSession();
        if (cancelled) return;
        setInstalling(true);
        await downloadAndInstall(update.rid);
        installed = true;
        await relaunch();
      } catch (error) {
        trackException(errorText(error), false);
        if (!cancelled) setInstalling(false);
      } finally {
        busy = false;
      }
    };

    const timer = setTimeout(() => void runCheck(), FIRST_CHECK_DELAY_MS);
    let unlisten: (() => void) | null = null;
    listen(CHECK_UPDATES_EVENT, () => void runCheck()).then(
      (off) => {
        if (cancelled) off();
        else unlisten = off;
      },
      () => {
        /* outside the desktop shell there is nobody to ask */
      },
    );

    return () => {
      cancelled = true;
      clearTimeout(timer);
      unlisten?.();
    };
  }, []);

  if (!installing) return null;
  return (
    <div className="update-toast" role="status">
      <span className="spinner" style={{ width: 14, height: 14 }} aria-hidden="true" />
      <span>{t("Installing update…")}</span>
    </div>
  );
}
