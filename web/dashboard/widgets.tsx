/** The small parts of the create-session screen. */
import { useId, type ReactNode } from "react";
import { classNames } from "../shell/utils";
import { TabButton } from "../ui";
import "./dashboard.css";
import { flagSource } from "./flags";

export function DashboardTab({
  children,
  active,
  onClick,
}: {
  children: ReactNode;
  active: boolean;
  onClick: () => void;
}) {
  return (
    <TabButton active={active} onClick={onClick} className="dash-tab no-drag" activeClassName="dash-tab-active">
      {children}
    </TabButton>
  );
}

export function FieldLabel({ children, id }: { children: ReactNode; id?: string }) {
  return (
    <span className="field-label" id={id}>
      {children}
    </span>
  );
}

export function TextField({
  label,
  placeholder,
  value,
  onChange,
}: {
  label: string;
  placeholder?: string;
  value: string;
  onChange: (value: string) => void;
}) {
  return (
    <label className="dash-field no-drag">
      <FieldLabel>{label}</FieldLabel>
      <input
        className="dash-input"
        type="text"
        value={value}
        placeholder={placeholder}
        onChange={(e) => onChange(e.target.value)}
      />
    </label>
  );
}

export function SessionTypeButton({
  active,
  icon,
  label,
  onClick,
}: {
  active: boolean;
  icon: ReactNode;
  label: string;
  onClick: () => void;
}) {
  return (
    <button
      type="button"
      aria-pressed={active}
      className={classNames("choice-button no-drag", { "choice-button-active": active })}
      onClick={onClick}
    >
      {icon}
      <span>{label}</span>
    </button>
  );
}

export function ContextButton({
  icon,
  label,
  active,
  onClick,
}: {
  icon: ReactNode;
  label: string;
  active?: boolean;
  onClick?: () => void;
}) {
  return (
    <button
      type="button"
      aria-pressed={active ?? false}
      className={classNames("context-button no-drag", { "context-button-active": active })}
      onClick={onClick}
    >
      {icon}
      <span className="ellipsis">{label}</span>
    </button>
  );
}

export function CheckboxOption({
  checked,
  onChange,
  label,
  hint,
}: {
  checked: boolean;
  onChange: (checked: boolean) => void;
  label: string;
  hint: string;
}) {
  const hintId = useId();
  return (
    <label className="checkbox-option no-drag">
      <input
        type="checkbox"
        className="dash-checkbox"
        checked={checked}
        aria-describedby={hintId}
        onChange={(e) => onChange(e.target.checked)}
      />
      <span className="checkbox-option-text">
        <span className="checkbox-option-label">{label}</span>
        <span className="checkbox-option-hint" id={hintId}>
          {hint}
        </span>
      </span>
    </label>
  );
}

/** A 20 x 15 flag of a two-letter country code. */
export function FlagIcon({ country }: { country: string }) {
  const { src, srcSet } = flagSource(country);
  return (
    <img className="flag-icon" src={src || undefined} srcSet={srcSet} width={20} height={15} alt="" draggable={false} />
  );
}
