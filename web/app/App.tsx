import { useEffect, useState } from "react";
import { CreateSessionScreen } from "../dashboard";
import { createLiveSessionController, writeBackSessionJournal } from "../engine";
import { LiveOverlay, MoveOverlayMenu } from "../overlay";
import { trackScreen } from "../shell/analytics";
import { AuthProvider, useAuth } from "../shell/auth";
import { holdLiveSession } from "../shell/liveSession";
import type { SessionConfig } from "../shell/types";
import { TitleBarTools } from "../ui";
import { AuthScreen } from "./AuthScreen";
import { browserSessionSeams } from "./browserSeams";

/** The spinner shown until the first account state has arrived. */
export function LoadingScreen() {
  return (
    <div className="screen-card loading-screen" aria-busy="true">
      <span className="spinner spinner-large" />
    </div>
  );
}

type Screen = "loading" | "auth" | "create_session" | "live_overlay";

/** The overlay's controller: the real one, on the browser's seams. */
const createController = () => createLiveSessionController(browserSessionSeams);

/** The title bars of the small window carry the move-overlay menu. */
const titleBarTools = <MoveOverlayMenu />;

/**
 * Chooses the one screen that fills the window. A held session configuration
 * belongs to the account that made it: it survives a sign-out and a sign-in
 * of the same account, and is dropped when another account signs in.
 */
export function RootScreen() {
  const { user, loading, isRegistered } = useAuth();
  const [held, setHeld] = useState<{ uid: string; config: SessionConfig } | null>(null);
  const uid = isRegistered && user ? user.uid : null;
  const config = held !== null && held.uid === uid ? held.config : null;

  useEffect(() => {
    if (held !== null && uid !== null && held.uid !== uid) setHeld(null);
  }, [held, uid]);

  // Session records an earlier run (or a signed-out account) could not save.
  useEffect(() => {
    if (uid) void writeBackSessionJournal(uid, browserSessionSeams);
  }, [uid]);

  const screen: Screen = loading ? "loading" : !isRegistered ? "auth" : config ? "live_overlay" : "create_session";

  useEffect(() => {
    if (screen !== "loading") trackScreen(screen);
  }, [screen]);

  const live = screen === "live_overlay";
  useEffect(() => (live ? holdLiveSession() : undefined), [live]);

  switch (screen) {
    case "loading":
      return <LoadingScreen />;
    case "auth":
      return <AuthScreen />;
    case "live_overlay":
      return <LiveOverlay config={config!} onEnd={() => setHeld(null)} createController={createController} />;
    case "create_session":
      return <CreateSessionScreen onCreate={(next) => uid && setHeld({ uid, config: next })} />;
  }
}

export function App() {
  return (
    <div className="app-frame">
      <AuthProvider>
        <TitleBarTools.Provider value={titleBarTools}>
          <RootScreen />
        </TitleBarTools.Provider>
      </AuthProvider>
    </div>
  );
}
