import { useEffect, useRef, useState, type FormEvent, type ReactNode } from "react";
import { errorText } from "../bridge";
import { useAuth } from "../shell/auth";
import { translate as t, useLanguage } from "../shell/i18n";
import { TabButton, TitleBar } from "../ui";

type Tab = "signin" | "signup";

export function AuthTab({ active, onClick, children }: { active: boolean; onClick: () => void; children: ReactNode }) {
  return (
    <TabButton active={active} onClick={onClick} className="auth-tab" activeClassName="auth-tab-active">
      {children}
    </TabButton>
  );
}

export interface AuthFieldProps {
  label: string;
  value: string;
  onChange: (value: string) => void;
  placeholder?: string;
  type?: string;
  autoComplete?: string;
  required?: boolean;
}

export function AuthField({
  label,
  value,
  onChange,
  placeholder,
  type = "text",
  autoComplete,
  required,
}: AuthFieldProps) {
  return (
    <label className="auth-field">
      <span className="auth-field-label">{label}</span>
      <input
        className="auth-field-input"
        type={type}
        value={value}
        placeholder={placeholder}
        autoComplete={autoComplete}
        required={required}
        onChange={(e) => onChange(e.target.value)}
      />
    </label>
  );
}

/** Google's "G" mark in its four colours. */
export function GoogleLogo() {
  return (
    <svg className="google-logo" width="16" height="16" viewBox="0 0 48 48" aria-hidden="true" focusable="false">
      <path
        fill="#EA4335"
        d="M24 9.5c3.54 0 6.71 1.22 9.21 3.6l6.85-6.85C35.9 2.38 30.47 0 24 0 14.62 0 6.51 5.38 2.56 13.22l7.98 6.19C12.43 13.72 17.74 9.5 24 9.5z"
      />
      <path
        fill="#4285F4"
        d="M46.98 24.55c0-1.57-.15-3.09-.38-4.55H24v9.02h12.94c-.58 2.96-2.26 5.48-4.78 7.18l7.73 6c4.51-4.18 7.09-10.36 7.09-17.65z"
      />
      <path
        fill="#FBBC05"
        d="M10.53 28.59c-.48-1.45-.76-2.99-.76-4.59s.27-3.14.76-4.59l-7.98-6.19C.92 16.46 0 20.12 0 24c0 3.88.92 7.54 2.56 10.78l7.97-6.19z"
      />
      <path
        fill="#34A853"
        d="M24 48c6.48 0 11.93-2.13 15.89-5.81l-7.73-6c-2.15 1.45-4.92 2.3-8.16 2.3-6.26 0-11.57-4.22-13.47-9.91l-7.98 6.19C6.51 42.62 14.62 48 24 48z"
      />
    </svg>
  );
}

function Loader({ size = 16 }: { size?: number }) {
  return <span className="spinner" style={{ width: size, height: size }} aria-hidden="true" />;
}

/** The sign-in screen: e-mail sign-in and sign-up, and Google through the system browser. */
export function AuthScreen() {
  useLanguage();
  const { signInEmail, signUpEmail, signInGoogle } = useAuth();
  const [tab, setTab] = useState<Tab>("signin");
  const [name, setName] = useState("");
  const [email, setEmail] = useState("");
  const [password, setPassword] = useState("");
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const signingUp = tab === "signup";
  const submitButton = useRef<HTMLButtonElement>(null);

  // An error shows just above the submit button, at the foot of a body that
  // may scroll: both come into view, so the user sees what went wrong and
  // the button to try again.
  useEffect(() => {
    if (error) submitButton.current?.scrollIntoView?.({ block: "nearest" });
  }, [error]);

  const selectTab = (next: Tab) => {
    setTab(next);
    setError(null);
  };

  const onSubmit = async (event: FormEvent<HTMLFormElement>) => {
    event.preventDefault();
    setError(null);
    setBusy(true);
    try {
      if (signingUp) await signUpEmail(name, email, password);
      else await signInEmail(email, password);
    } catch (e) {
      setError(errorText(e, t("Sign-in failed.")));
    } finally {
      setBusy(false);
    }
  };

  const onGoogle = async () => {
    setError(null);
    setBusy(true);
    try {
      await signInGoogle();
    } catch (e) {
      setError(errorText(e, t("Google sign-in failed.")));
    } finally {
      setBusy(false);
    }
  };

  return (
    <div className="screen-card auth-screen" data-screen="sign-in">
      <TitleBar title="Quorix AI" />
      <div className="auth-body no-drag">
        <p className="auth-kicker">{t("Same account as mobile")}</p>
        <h1 className="auth-heading">{signingUp ? t("Create account") : t("Sign in")}</h1>
        <p className="auth-lead">{t("Your sessions and knowledge sync with the Quorix AI app.")}</p>

        <div className="auth-tabs" role="tablist">
          <AuthTab active={!signingUp} onClick={() => selectTab("signin")}>
            {t("Sign in")}
          </AuthTab>
          <AuthTab active={signingUp} onClick={() => selectTab("signup")}>
            {t("Sign up")}
          </AuthTab>
        </div>

        <button type="button" className="google-button" disabled={busy} onClick={onGoogle}>
          {busy ? <Loader /> : <GoogleLogo />}
          <span>{t("Continue with Google")}</span>
        </button>
        <p className="auth-note">{t("Opens your browser to finish Google sign-in (same account as mobile).")}</p>

        <div className="auth-divider">
          <span className="auth-divider-line" />
          <span>{t("or with email")}</span>
          <span className="auth-divider-line" />
        </div>

        <form className="auth-form" onSubmit={onSubmit}>
          {signingUp ? (
            <AuthField
              label={t("Name")}
              value={name}
              onChange={setName}
              placeholder={t("Your name")}
              autoComplete="name"
            />
          ) : null}
          <AuthField
            label={t("Email")}
            type="email"
            value={email}
            onChange={setEmail}
            placeholder="you@example.com"
            autoComplete="email"
            required
          />
          <AuthField
            label={t("Password")}
            type="password"
            value={password}
            onChange={setPassword}
            placeholder={signingUp ? t("Create a password") : "••••••••"}
            autoComplete={signingUp ? "new-password" : "current-password"}
            required
          />
          {error ? (
            <div className="auth-error" role="alert">
              {error}
            </div>
          ) : null}
          <button ref={submitButton} type="submit" className="primary-button" disabled={busy}>
            {busy ? <Loader /> : null}
            <span>{signingUp ? t("Create account") : t("Sign in")}</span>
          </button>
        </form>
      </div>
    </div>
  );
}
