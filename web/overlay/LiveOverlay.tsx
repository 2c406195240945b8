import { memo, useCallback, useEffect, useRef, useState, type ReactNode } from "react";
import { flushSync } from "react-dom";
import { Globe, Maximize2, Menu, MessageSquare, Mic, Minimize2, Sparkles, Star } from "lucide-react";
import { currentWindow, listen } from "../bridge";
import { translate as t, useLanguage } from "../shell/i18n";
import type { SessionConfig } from "../shell/types";
import { classNames } from "../shell/utils";
import { DropDown, StreamingMarkdownAnswer } from "../ui";
import { SnapshotFrames } from "./frameScheduler";
import { MoveOverlayMenu } from "./MoveOverlayMenu";
import {
  enqueueWindowTask,
  formatElapsed,
  getOverlayPosition,
  giveBackRoom,
  keepInsideMonitor,
  moveToRememberedPosition,
  placementCount,
  rememberOverlayPosition,
  roomGoesAbove,
  setSizeWithinMonitor,
  takeRoom,
} from "./placement";
import { INITIAL_SNAPSHOT, type SessionController, type SessionSnapshot } from "./sessionController";
import {
  clearTranscriptLines,
  EMPTY_LINES,
  hasVisibleWords,
  updateTranscriptLines,
  type TranscriptLinesState,
} from "./transcriptLines";
import { Caret, TranscriptList } from "./TranscriptList";
import { COMPACT_POPUP_ROOM, overlayWindowSize, SMALL_WINDOW_SIZE } from "./windowSize";
import "./overlay.css";

export const COPIED_MS = 1_200;
const MIC_ACTIVE_LEVEL = 0.08;

export interface LiveOverlayProps {
  config: SessionConfig;
  /** Called once the session has been ended. */
  onEnd: () => void;
  /** Makes the session's controller; one per opening. Keep it the same function from render to render. */
  createController: () => SessionController;
}

interface OverlayButtonProps {
  children: ReactNode;
  onClick: () => void;
  primary?: boolean;
  disabled?: boolean;
  title?: string;
  label?: string;
  active?: boolean;
}

export function OverlayButton({ children, onClick, primary, disabled, title, label, active }: OverlayButtonProps) {
  return (
    <button
      type="button"
      className={classNames("overlay-button no-drag", { primary, active })}
      onClick={onClick}
      disabled={disabled}
      title={title}
      aria-label={label}
      aria-pressed={active}
    >
      {children}
    </button>
  );
}

// The answer's Markdown is rendered again only when its text changes, not on
// every snapshot (the clock's tick, the microphone level); while it streams,
// only its growing last block is parsed again.
const AnswerMarkdown = memo(function AnswerMarkdown({ text, complete }: { text: string; complete: boolean }) {
  return <StreamingMarkdownAnswer complete={complete}>{text}</StreamingMarkdownAnswer>;
});

/** What the screen renders: the latest snapshot and the lines built from it. */
interface View {
  snapshot: SessionSnapshot;
  lines: TranscriptLinesState;
}

/** The latency of the last answer as "1.2s", "Streaming…" while answering, else nothing. */
function latencyLabel(snapshot: SessionSnapshot): string {
  if (snapshot.answer !== "" && snapshot.latencyMs !== null) return `${(snapshot.latencyMs / 1000).toFixed(1)}s`;
  return snapshot.answering ? t("Streaming…") : "";
}

/**
 * The screen of a running session: transcript on the left, the current
 * answer on the right, the session's controls in a bar above. It runs one
 * controller per opening and sizes and places the window itself.
 */
export function LiveOverlay({ config, onEnd, createController }: LiveOverlayProps) {
  useLanguage();
  const [view, setView] = useState<View>({ snapshot: INITIAL_SNAPSHOT, lines: EMPTY_LINES });
  const [hiddenAnswer, setHiddenAnswer] = useState<string | null>(null);
  const [chatOpen, setChatOpen] = useState(false);
  const [chatText, setChatText] = useState("");
  const [menuOpen, setMenuOpen] = useState(false);
  const [moveMenuOpen, setMoveMenuOpen] = useState(false);
  const [compact, setCompact] = useState(false);
  const [expanded, setExpanded] = useState(false);
  const [copied, setCopied] = useState(false);
  const [autoAnswer, setAutoAnswer] = useState(config.autoAnswer);
  const [roomAbove, setRoomAbove] = useState(false);

  // The controller and what it last reported, read by handlers at the moment
  // they run (never a snapshot captured when they were made).
  const controllerRef = useRef<SessionController | null>(null);
  const latest = useRef<SessionSnapshot>(INITIAL_SNAPSHOT);
  const lines = useRef<TranscriptLinesState>(EMPTY_LINES);
  const layoutRun = useRef(0);
  // The mode the window was last sized and placed for, and the room it has
  // for an open pop-up: above it or below it, and how many placements had
  // been asked for when it was made.
  const sizedFor = useRef("");
  const room = useRef<{ above: boolean; placements: number } | null>(null);
  const copyTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const ending = useRef(false);
  const listEnd = useRef<HTMLDivElement>(null);

  // Opening and going away: the remembered place starts at the top centre;
  // the small window comes back (inside its monitor) when the overlay goes.
  useEffect(() => {
    rememberOverlayPosition("top-center");
    return () => {
      layoutRun.current += 1;
      enqueueWindowTask(async () => {
        await setSizeWithinMonitor(SMALL_WINDOW_SIZE);
        await keepInsideMonitor();
      }).catch(() => {});
    };
  }, []);

  // One controller per opening.
  useEffect(() => {
    const controller = createController();
    controllerRef.current = controller;
    latest.current = INITIAL_SNAPSHOT;
    lines.current = EMPTY_LINES;
    // Snapshots arrive with every streamed piece; the screen draws them at
    // most once per animation frame, and further pieces of an answer as often
    // as drawing them stays a small share of the time.
    const frames = new SnapshotFrames<SessionSnapshot>((snapshot) =>
      flushSync(() => setView({ snapshot, lines: lines.current })),
    );
    const unsubscribe = controller.subscribe((snapshot) => {
      latest.current = snapshot;
      lines.current = updateTranscriptLines(
        lines.current,
        snapshot.transcript,
        Date.now(),
        undefined,
        snapshot.transcriptChange,
      );
      frames.report(snapshot);
    });
    void controller.start(config);
    return () => {
      controllerRef.current = null;
      unsubscribe();
      void controller.stop();
      frames.dispose();
      if (copyTimer.current !== null) clearTimeout(copyTimer.current);
      copyTimer.current = null;
    };
  }, [config, createController]);

  // The button, the hotkey and Screenshot decide on what the controller
  // reported last, which may be newer than the rendered screen.
  const answer = useCallback(() => {
    const controller = controllerRef.current;
    const { answering, transcript } = latest.current;
    if (!controller || answering || transcript.trim() === "") return;
    setHiddenAnswer(null);
    void controller.requestAnswer();
  }, []);

  // The answer hotkey answers from the whole transcript, unless an answer
  // runs or nothing was said. A listener whose registration completes after
  // the overlay went is removed at once.
  useEffect(() => {
    let gone = false;
    let unlisten: (() => void) | null = null;
    listen("hotkey-answer", () => {
      if (!gone) answer();
    }).then(
      (remove) => {
        if (gone) remove();
        else unlisten = remove;
      },
      () => {},
    );
    return () => {
      gone = true;
      unlisten?.();
    };
  }, [answer]);

  const { snapshot } = view;
  const errorText = snapshot.error ? snapshot.error : null;
  // The compact window grows while a pop-up of the header is open, so that
  // the pop-up is not cut off, and the bar stays where it is on the screen:
  // the room lies below the bar, or above it where the monitor has no room
  // left below (the bar at the bottom of the screen), and it is given back
  // exactly when the pop-up closes.
  const popupOpen = compact && (menuOpen || moveMenuOpen);
  const popupAbove = popupOpen && roomAbove;

  // The window follows the mode: set the size (no larger than the monitor),
  // then place it at the remembered place. A change that a later one
  // overtakes is skipped. A pop-up opening or closing only adds or gives
  // back its room, unless a place was chosen meanwhile.
  useEffect(() => {
    const run = ++layoutRun.current;
    const mode = JSON.stringify([compact, expanded, chatOpen, errorText]);
    const layout = { compact, expanded, chatOpen, hasError: errorText !== null };
    const size = overlayWindowSize(layout);
    enqueueWindowTask(async () => {
      if (run !== layoutRun.current) return;
      const taken = room.current;
      if (mode !== sizedFor.current) {
        const above = popupOpen && getOverlayPosition().startsWith("bottom");
        room.current = popupOpen ? { above, placements: placementCount() } : null;
        setRoomAbove(above);
        await setSizeWithinMonitor(popupOpen ? overlayWindowSize({ ...layout, popupOpen }) : size);
        if (run !== layoutRun.current) return;
        await moveToRememberedPosition();
        sizedFor.current = mode;
      } else if (popupOpen && taken === null) {
        const above = await roomGoesAbove(COMPACT_POPUP_ROOM);
        room.current = { above, placements: placementCount() };
        setRoomAbove(above);
        await takeRoom(size, COMPACT_POPUP_ROOM, above);
      } else if (!popupOpen && taken !== null) {
        room.current = null;
        setRoomAbove(false);
        if (taken.placements === placementCount()) {
          await giveBackRoom(size, COMPACT_POPUP_ROOM, taken.above);
        } else {
          await setSizeWithinMonitor(size);
          await moveToRememberedPosition();
        }
      }
    }).catch(() => {});
  }, [compact, expanded, chatOpen, errorText, popupOpen]);

  useEffect(() => {
    listEnd.current?.scrollIntoView?.({ block: "end" });
  }, [view.lines.lines]);

  const screenshotAnswer = () => {
    if (!controllerRef.current || latest.current.answering) return;
    setHiddenAnswer(null);
    void controllerRef.current.requestScreenshotAnswer();
  };

  const sendChat = () => {
    const text = chatText.trim();
    if (text === "" || latest.current.answering) return;
    setChatText("");
    setHiddenAnswer(null);
    void controllerRef.current?.requestChatAnswer(text);
  };

  const copy = () => {
    const { answer: done, streaming } = latest.current;
    const text = done !== "" ? done : streaming;
    if (text === "") return;
    navigator.clipboard.writeText(text).then(
      () => {
        if (controllerRef.current === null) return;
        if (copyTimer.current !== null) clearTimeout(copyTimer.current);
        setCopied(true);
        copyTimer.current = setTimeout(() => {
          copyTimer.current = null;
          setCopied(false);
        }, COPIED_MS);
      },
      () => {},
    );
  };

  const clearTranscript = () => {
    lines.current = clearTranscriptLines(lines.current, latest.current.transcript);
    setView((was) => ({ ...was, lines: lines.current }));
  };

  const endSession = async () => {
    const controller = controllerRef.current;
    if (!controller || ending.current) return;
    ending.current = true;
    await controller.stop().catch(() => {});
    void controller.finalizeSession().catch(() => {});
    onEnd();
  };

  const hideOverlay = () => {
    setMenuOpen(false);
    currentWindow.hide().catch(() => {});
  };

  const shownText = snapshot.streaming !== "" ? snapshot.streaming : snapshot.answer;
  const answerText = hiddenAnswer !== null && hiddenAnswer === shownText ? "" : shownText;
  const canAnswer = !snapshot.answering && hasVisibleWords(view.lines);
  const latency = latencyLabel(snapshot);

  return (
    // The status line is not shown; it is named on the screen for tools and tests.
    <div
      className={classNames("overlay", { compact, "popup-above": popupAbove })}
      // The room above the bar, on top of the overlay's own 4 px of padding.
      style={popupAbove ? { paddingTop: 4 + COMPACT_POPUP_ROOM } : undefined}
      data-screen="live-overlay"
      data-status={snapshot.status ?? ""}
    >
      <div className="overlay-header drag-region">
        <div className="overlay-bar">
          <span className="overlay-activity" aria-hidden="true">
            <span className={classNames("overlay-dot", { live: snapshot.listening })} />
            <Mic size={14} className={classNames("overlay-mic", { active: snapshot.micLevel > MIC_ACTIVE_LEVEL })} />
          </span>
          <OverlayButton primary onClick={answer} disabled={!canAnswer} title="⌘⇧↩">
            {t("Answer")}
          </OverlayButton>
          <OverlayButton
            onClick={screenshotAnswer}
            disabled={snapshot.answering}
            title={t("Screenshot the screen behind and answer it")}
          >
            {t("Screenshot")}
          </OverlayButton>
          <OverlayButton
            primary={chatOpen}
            onClick={() => setChatOpen((was) => !was)}
            title={t("Type a question and get an answer")}
          >
            {t("Chat")}
          </OverlayButton>
          <MoveOverlayMenu onOpenChange={setMoveMenuOpen} />
          <OverlayButton
            onClick={() => setCompact((was) => !was)}
            title={t("Compact mode")}
            label={t("Compact mode")}
            active={compact}
          >
            <Minimize2 size={14} aria-hidden="true" />
          </OverlayButton>
          <OverlayButton
            onClick={() => setExpanded((was) => !was)}
            disabled={compact}
            title={t("Resize")}
            label={t("Resize")}
          >
            <Maximize2 size={14} aria-hidden="true" />
          </OverlayButton>
          <DropDown
            open={menuOpen}
            onOpenChange={setMenuOpen}
            className="overlay-menu no-drag"
            button={{
              className: "overlay-button no-drag",
              "aria-label": "Menu",
              children: <Menu size={14} aria-hidden="true" />,
            }}
          >
            <div className="overlay-menu-pop glass-pop" role="menu">
              <button type="button" role="menuitem" className="overlay-menu-item" onClick={hideOverlay}>
                <span>{t("Hide overlay")}</span>
                <span className="overlay-menu-keys">⌘⇧H</span>
              </button>
              <p className="overlay-menu-note">{t("Reopen from the Quorix icon in the menu bar")}</p>
              <hr className="overlay-menu-separator" />
              <button
                type="button"
                role="menuitem"
                className="overlay-menu-item danger"
                onClick={() => void endSession()}
              >
                {t("End session")}
              </button>
            </div>
          </DropDown>
          <span className="overlay-clock">{formatElapsed(snapshot.elapsed)}</span>
        </div>
        {compact ? null : (
          <div className="overlay-bar">
            <OverlayButton onClick={() => setAutoAnswer((was) => !was)} active={autoAnswer}>
              {`• ${t("Auto Answer")} ${autoAnswer ? t("On") : t("Off")}`}
            </OverlayButton>
            <OverlayButton onClick={clearTranscript}>{`${t("Clear")} ⌘⌫`}</OverlayButton>
          </div>
        )}
      </div>

      {chatOpen ? (
        <div className="overlay-chat no-drag">
          <MessageSquare size={16} aria-hidden="true" />
          <input
            className="overlay-chat-input"
            autoFocus
            value={chatText}
            placeholder={t("Type your question…")}
            onChange={(event) => setChatText(event.target.value)}
            onKeyDown={(event) => {
              if (event.key === "Enter") {
                // An input method that is composing owns the Enter key.
                if (event.nativeEvent.isComposing || event.keyCode === 229) return;
                event.preventDefault();
                sendChat();
              } else if (event.key === "Escape") {
                setChatOpen(false);
              }
            }}
          />
          <OverlayButton primary onClick={sendChat} disabled={snapshot.answering || chatText.trim() === ""}>
            {t("Send")}
          </OverlayButton>
        </div>
      ) : null}

      {errorText !== null ? (
        <div className="overlay-error" role="alert">
          {errorText}
        </div>
      ) : null}

      {compact ? null : (
        <div className="overlay-body">
          <section className="overlay-transcript glass-card">
            <header className="overlay-panel-header drag-region">
              <span className="overlay-chip">
                <Globe size={12} aria-hidden="true" />
                {config.language}
              </span>
              <button type="button" className="overlay-text-button no-drag" onClick={clearTranscript}>
                {t("Clear")}
              </button>
              <span className="overlay-level" aria-hidden="true">
                <span
                  className="overlay-level-fill"
                  style={{ transform: `scaleX(${Math.round(snapshot.micLevel * 100) / 100})` }}
                />
              </span>
            </header>
            <div className="overlay-lines">
              {view.lines.lines.length === 0 ? (
                <p className="overlay-listening">
                  {t("Listening…")}
                  {snapshot.listening ? <Caret /> : null}
                </p>
              ) : (
                <TranscriptList lines={view.lines.lines} listening={snapshot.listening} />
              )}
              <div ref={listEnd} />
            </div>
          </section>

          <section className="overlay-answer glass-card">
            <header className="overlay-panel-header drag-region">
              <Sparkles size={14} aria-hidden="true" className="overlay-sparkle" />
              <span className="overlay-panel-tools">
                {latency ? <span className="overlay-latency">{latency}</span> : null}
                {answerText !== "" ? (
                  <>
                    <button type="button" className="overlay-text-button no-drag" onClick={copy}>
                      {copied ? t("Copied") : t("Copy")}
                    </button>
                    <button
                      type="button"
                      className="overlay-text-button no-drag"
                      onClick={() => setHiddenAnswer(answerText)}
                    >
                      {t("Clear")}
                    </button>
                  </>
                ) : null}
              </span>
            </header>
            <div className="overlay-answer-content">
              {answerText !== "" ? (
                <>
                  {snapshot.question !== "" ? (
                    <p className="overlay-question">
                      <MessageSquare size={14} aria-hidden="true" />
                      <strong>{t("Question:")}</strong> {snapshot.question}
                    </p>
                  ) : null}
                  <p className="overlay-answer-heading">
                    <Star size={14} aria-hidden="true" />
                    {t("Answer:")}
                  </p>
                  <AnswerMarkdown text={answerText} complete={snapshot.streaming === ""} />
                  {snapshot.streaming !== "" ? <Caret /> : null}
                </>
              ) : (
                <p className="overlay-hint">
                  {t("Tap Answer for a direct reply from the latest speech — listening never stops.")}
                </p>
              )}
            </div>
          </section>
        </div>
      )}
    </div>
  );
}
