export declare const SCREEN_NAMES: Readonly<{ signIn: "sign-in"; createSession: "create-session"; liveOverlay: "live-overlay" }>;
export declare const SELECTORS: Readonly<Record<"signIn" | "createSession" | "liveOverlay" | "loading" | "googleButton" | "alert", string>>;
