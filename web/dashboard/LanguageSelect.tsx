import { ChevronDown, Globe } from "lucide-react";
import { useEffect, useId, useRef, useState, type KeyboardEvent } from "react";
import { translate as t } from "../shell/i18n";
import { classNames } from "../shell/utils";
import { DropDown } from "../ui";
import { LANGUAGE_OPTIONS, languageOption } from "./languages";
import { FlagIcon } from "./widgets";

/**
 * The spoken-language picker: a button with the current language, and a list
 * of the twelve that closes on a choice, on a press outside, or on Escape.
 */
export function LanguageSelect({ value, onChange }: { value: string; onChange: (value: string) => void }) {
  const [open, setOpen] = useState(false);
  const list = useRef<HTMLUListElement>(null);
  const listId = useId();
  const current = languageOption(value);

  useEffect(() => {
    // The form scrolls: bring the whole list into view.
    if (open) list.current?.scrollIntoView?.({ block: "nearest" });
  }, [open]);

  const choose = (next: string) => {
    onChange(next);
    setOpen(false);
  };
  const onOptionKey = (event: KeyboardEvent, next: string) => {
    if (event.key === "Enter" || event.key === " ") {
      event.preventDefault();
      choose(next);
    }
  };

  return (
    <DropDown
      open={open}
      onOpenChange={setOpen}
      closeOnEscape
      className="language-select no-drag"
      button={{
        className: "language-select-button",
        "aria-haspopup": "listbox",
        "aria-controls": open ? listId : undefined,
        children: (
          <>
            <Globe size={14} aria-hidden="true" className="dim-icon" />
            <FlagIcon country={current.country} />
            <span className="ellipsis">{current.label}</span>
            <ChevronDown size={14} aria-hidden="true" className={classNames("chevron", { "chevron-open": open })} />
          </>
        ),
      }}
    >
      <ul className="language-list glass-pop" role="listbox" id={listId} ref={list} aria-label={t("Language")}>
        {LANGUAGE_OPTIONS.map((option) => {
          const selected = option.value === current.value;
          return (
            <li
              key={option.value}
              role="option"
              aria-selected={selected}
              tabIndex={0}
              className={classNames("language-option", { "language-option-selected": selected })}
              onClick={() => choose(option.value)}
              onKeyDown={(event) => onOptionKey(event, option.value)}
            >
              <FlagIcon country={option.country} />
              <span className="ellipsis">{option.label}</span>
              {selected ? (
                <span className="check-mark" aria-hidden="true">
                  ✓
                </span>
              ) : null}
            </li>
          );
        })}
      </ul>
    </DropDown>
  );
}
