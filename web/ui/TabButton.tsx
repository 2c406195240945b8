import type { ReactNode } from "react";
import { classNames } from "../shell/utils";

export interface TabButtonProps {
  active: boolean;
  onClick: () => void;
  children?: ReactNode;
  /** The tab's class, and the one it adds while active. */
  className: string;
  activeClassName: string;
}

/** One tab of a tab row (its parent has the role "tablist"). */
export function TabButton({ active, onClick, children, className, activeClassName }: TabButtonProps) {
  return (
    <button
      type="button"
      role="tab"
      aria-selected={active}
      className={classNames(className, { [activeClassName]: active })}
      onClick={onClick}
    >
      {children}
    </button>
  );
}
