import { createContext, useContext, type ReactNode } from "react";
import { currentWindow } from "../bridge";

/**
 * What every title bar below it shows before the window buttons: the root
 * screen puts the move-overlay menu here.
 */
export const TitleBarTools = createContext<ReactNode>(null);

export interface TitleBarProps {
  /** Shown beside the icon; an empty text shows none. */
  title?: string;
  /** Controls shown in the right-hand group, before the window buttons. */
  trailing?: ReactNode;
}

/**
 * The draggable top bar of the small-window screens: icon, title, the
 * screen's own controls, the tools of `TitleBarTools`, and the Minimize and
 * Close buttons of the window "main".
 */
export function TitleBar({ title = "Quorix AI", trailing }: TitleBarProps) {
  const tools = useContext(TitleBarTools);
  return (
    <header className="title-bar drag-region">
      <img className="title-bar-icon" src="/quorix.jpg" alt="" width={20} height={20} draggable={false} />
      {title ? <span className="title-bar-title">{title}</span> : null}
      <div className="title-bar-actions no-drag">
        {trailing}
        {tools}
        <button
          type="button"
          className="title-bar-button"
          aria-label="Minimize"
          onClick={() => {
            // Fire and forget: a failure reaches the page's rejection handler.
            void currentWindow.minimize();
          }}
        >
          <svg viewBox="0 0 12 12" width="12" height="12" aria-hidden="true">
            <path d="M2 6h8" stroke="currentColor" strokeWidth="1.5" strokeLinecap="round" />
          </svg>
        </button>
        <button
          type="button"
          className="title-bar-button title-bar-close"
          aria-label="Close"
          onClick={() => {
            void currentWindow.close();
          }}
        >
          <svg viewBox="0 0 12 12" width="12" height="12" aria-hidden="true">
            <path d="M3 3l6 6M9 3l-6 6" stroke="currentColor" strokeWidth="1.5" strokeLinecap="round" />
          </svg>
        </button>
      </div>
    </header>
  );
}
