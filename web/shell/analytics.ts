/**
 * Usage analytics. Every call returns at once and never fails: the service
 * is loaded on the first call, and when it cannot run here every call is a
 * silent no-op for the rest of the run.
 */
import {
  analyticsSupported,
  logAnalyticsEvent,
  obtainAnalytics,
  setAnalyticsUserId,
  setAnalyticsUserProperty,
  type AnalyticsParams,
  type AnalyticsService,
} from "./cloud";

export type { AnalyticsParams } from "./cloud";

let analyticsReady: Promise<AnalyticsService | null> | null = null;

/** The one shared load of the analytics service; resolves with none when it cannot run. */
export function loadAnalytics(): Promise<AnalyticsService | null> {
  if (!analyticsReady) {
    analyticsReady = (async () => {
      try {
        if (!(await analyticsSupported())) return null;
        const service = obtainAnalytics();
        setAnalyticsUserProperty(service, "platform", "desktop");
        return service;
      } catch {
        return null;
      }
    })();
  }
  return analyticsReady;
}

/** Runs `report` once the service is there; calls keep the order they were made in. */
function withAnalytics(report: (service: AnalyticsService) => void): void {
  try {
    loadAnalytics().then((service) => {
      if (!service) return;
      try {
        report(service);
      } catch {
        /* reporting never affects the page */
      }
    });
  } catch {
    /* reporting never affects the page */
  }
}

export function trackEvent(name: string, params?: AnalyticsParams): void {
  withAnalytics((service) => logAnalyticsEvent(service, name, params));
}

export function trackScreen(screen: string): void {
  trackEvent("screen_view", { firebase_screen: screen, firebase_screen_class: screen });
}

export function setAnalyticsUser(uid: string | null): void {
  withAnalytics((service) => setAnalyticsUserId(service, uid));
}

function describeFailure(error: unknown): string {
  try {
    if (error instanceof Error) return `${error.name}: ${error.message}`;
    return String(error);
  } catch {
    return "unknown error";
  }
}

/** Reports a failure as an "exception" event (description cut to 100 characters). */
export function trackException(error: unknown, fatal = false): void {
  const description = Array.from(describeFailure(error)).slice(0, 100).join("");
  trackEvent("exception", { description, fatal });
}

/** Reports uncaught errors (fatal) and unhandled rejections (non-fatal). */
export function installGlobalErrorHandlers(): () => void {
  const onError = (event: ErrorEvent) => trackException(event.error ?? event.message, true);
  const onRejection = (event: PromiseRejectionEvent) => trackException(event.reason, false);
  window.addEventListener("error", onError);
  window.addEventListener("unhandledrejection", onRejection);
  return () => {
    window.removeEventListener("error", onError);
    window.removeEventListener("unhandledrejection", onRejection);
  };
}
