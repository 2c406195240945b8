/**
 * macOS only: the system permission to record the computer's audio. Where
 * the page does not run on macOS the permission counts as granted at once
 * and no command is called.
 */
import { Volume2 } from "lucide-react";
import { useCallback, useEffect, useRef, useState } from "react";
import { invoke } from "../bridge";
import { translate as t } from "../shell/i18n";
import { isMac } from "../shell/utils";

/** The answers of the two macOS permission commands. */
export interface MacAudioPermission {
  granted: boolean;
  message?: string;
}

export interface MacPermissionState {
  /** null while not yet known. */
  granted: boolean | null;
  requesting: boolean;
  message: string | null;
  request: () => Promise<void>;
}

export function useMacAudioPermission(): MacPermissionState {
  const [granted, setGranted] = useState<boolean | null>(null);
  const [requesting, setRequesting] = useState(false);
  const [message, setMessage] = useState<string | null>(null);
  const mounted = useRef(true);

  useEffect(() => {
    mounted.current = true;
    if (!isMac()) {
      setGranted(true);
      return () => {
        mounted.current = false;
      };
    }
    const check = () => {
      invoke<MacAudioPermission>("check_mac_audio_permission").then(
        (result) => {
          if (!mounted.current) return;
          const ok = result?.granted === true;
          setGranted(ok);
          if (ok) setMessage(null);
        },
        () => {
          if (mounted.current) setGranted(false);
        },
      );
    };
    const onVisibility = () => {
      if (document.visibilityState === "visible") check();
    };
    check();
    window.addEventListener("focus", check);
    document.addEventListener("visibilitychange", onVisibility);
    return () => {
      mounted.current = false;
      window.removeEventListener("focus", check);
      document.removeEventListener("visibilitychange", onVisibility);
    };
  }, []);

  const request = useCallback(async () => {
    setRequesting(true);
    setMessage(null);
    try {
      const result = await invoke<MacAudioPermission>("ensure_mac_audio_permission", { openSettings: true });
      if (!mounted.current) return;
      const ok = result?.granted === true;
      setGranted(ok);
      setMessage(ok ? null : typeof result?.message === "string" ? result.message : null);
    } catch (error) {
      if (mounted.current) {
        setGranted(false);
        setMessage(error instanceof Error ? error.message : t("Could not request Mac audio permission."));
      }
      await invoke("open_mac_audio_settings").catch(() => {});
    } finally {
      if (mounted.current) setRequesting(false);
    }
  }, []);

  return { granted, requesting, message, request };
}

/** The footer block shown on macOS while the permission is not known to be granted. */
export function MacPermissionBlock({ permission }: { permission: MacPermissionState }) {
  if (permission.granted === true) return null;
  return (
    <div className="mac-permission">
      <button
        type="button"
        className="mac-permission-button no-drag"
        disabled={permission.requesting}
        onClick={() => void permission.request()}
      >
        <Volume2 size={16} aria-hidden="true" />
        {permission.requesting ? t("Requesting…") : t("Allow Mac audio (required)")}
      </button>
      <p className="mac-permission-note">
        {permission.message ??
          t(
            "Turns on Screen & System Audio Recording so Quorix AI can hear Zoom / Meet / this Mac — then appear under Privacy. Use + if the app is missing.",
          )}
      </p>
    </div>
  );
}
