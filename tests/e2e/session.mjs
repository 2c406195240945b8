// Steps shared by the end-to-end tests that run a live session: signing in
// through the sign-in screen and pressing the page's buttons by their names.
import { waitFor } from './harness.mjs';
import { SELECTORS } from '../../web/e2e/screens.mjs';

export const AUTH = SELECTORS.signIn;
export const CREATE_SESSION = SELECTORS.createSession;
export const OVERLAY = SELECTORS.liveOverlay;

export const exists = (p, css) => p.execute('return !!document.querySelector(arguments[0])', [css]);

/** Signs in with e-mail and password and waits for the create-session screen. */
export async function signIn(p, email, password) {
  await waitFor(() => exists(p, AUTH), { what: 'the sign-in screen' });
  await p.type('input[type=email]', email);
  await p.type('input[type=password]', password);
  await p.click('button[type=submit]');
  await waitFor(() => exists(p, CREATE_SESSION), { what: 'the create-session screen' });
}

// Clicks the first enabled element of `role` whose accessible name or text is `name`.
function clickNamed(p, selector, name) {
  return waitFor(
    () =>
      p.execute(
        `const el = [...document.querySelectorAll(arguments[0])].find((e) =>
           !e.disabled && ((e.getAttribute('aria-label') || '') === arguments[1] || e.textContent.trim() === arguments[1]));
         if (!el) return false;
         el.click();
         return true;`,
        [selector, name],
      ),
    { what: `an enabled "${name}"` },
  );
}

export const clickButton = (p, name) => clickNamed(p, 'button', name);
export const clickMenuItem = (p, name) => clickNamed(p, '[role=menuitem]', name);

/** A new account in the local cloud; gives its e-mail and password. */
export async function newAccount(admin, prefix) {
  const email = `${prefix}-${Date.now()}-${Math.floor(Math.random() * 1e6)}@example.com`;
  const password = `${prefix}-password`;
  await admin('POST', '/seed', { accounts: [{ email, password }] });
  return { email, password };
}

/** From the create-session screen, starts a session with the default choices. */
export async function openOverlay(p) {
  await clickButton(p, 'Create Session');
  await waitFor(() => exists(p, OVERLAY), { what: 'the overlay' });
}

/** The texts of the overlay's transcript lines. */
export const transcriptLines = (p) =>
  p.execute('return [...document.querySelectorAll(".overlay-line-text")].map((e) => e.textContent)');
