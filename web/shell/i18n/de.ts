import type { TranslationTable } from "./keys";

/** German interface texts. */
const de: TranslationTable = {
  "Same account as mobile":
    "Dasselbe Konto wie auf dem Handy",
  "Sign in":
    "Anmelden",
  "Create account":
    "Konto erstellen",
  "Your sessions and knowledge sync with the Quorix AI app.":
    "Deine Sitzungen und dein Wissen werden mit der Quorix AI App synchronisiert.",
  "Sign up":
    "Registrieren",
  "Continue with Google":
    "Weiter mit Google",
  "Opens your browser to finish Google sign-in (same account as mobile).":
    "Öffnet deinen Browser, um die Google-Anmeldung abzuschließen (dasselbe Konto wie auf dem Handy).",
  "or with email":
    "oder mit E-Mail",
  "Name":
    "Name",
  "Your name":
    "Dein Name",
  "Email":
    "E-Mail",
  "Password":
    "Passwort",
  "Create a password":
    "Passwort festlegen",
  "Sign-in failed.":
    "Anmeldung fehlgeschlagen.",
  "Google sign-in failed.":
    "Google-Anmeldung fehlgeschlagen.",
  "Signed in":
    "Angemeldet",
  "Could not load documents.":
    "Dokumente konnten nicht geladen werden.",
  "Could not request Mac audio permission.":
    "Mac-Audioberechtigung konnte nicht angefordert werden.",
  "Sign out":
    "Abmelden",
  "Create":
    "Erstellen",
  "Call Sessions":
    "Anruf-Sitzungen",
  "Session Type":
    "Sitzungstyp",
  "Interview":
    "Interview",
  "Regular Call":
    "Normaler Anruf",
  "Call Title (Optional)":
    "Titel des Anrufs (optional)",
  "Description (Optional)":
    "Beschreibung (optional)",
  "Context":
    "Kontext",
  "{n} docs selected":
    "{n} Dokumente ausgewählt",
  "Add Documents":
    "Dokumente hinzufügen",
  "Add Extra Context":
    "Zusätzlichen Kontext hinzufügen",
  "Loading documents…":
    "Dokumente werden geladen…",
  "No documents yet. Upload from the mobile app or web portal.":
    "Noch keine Dokumente. Lade sie in der mobilen App oder im Webportal hoch.",
  "{n} chunks indexed":
    "{n} Abschnitte indexiert",
  "Model":
    "Modell",
  "Language":
    "Sprache",
  "Auto Answer":
    "Automatisch antworten",
  "Beta — answers when a question is detected":
    "Beta — antwortet, sobald eine Frage erkannt wird",
  "Save Transcript":
    "Transkript speichern",
  "Keep session history in your account":
    "Sitzungsverlauf in deinem Konto behalten",
  "Requesting…":
    "Wird angefordert…",
  "Allow Mac audio (required)":
    "Mac-Audio erlauben (erforderlich)",
  "Turns on Screen & System Audio Recording so Quorix AI can hear Zoom / Meet / this Mac — then appear under Privacy. Use + if the app is missing.":
    "Aktiviert „Bildschirm- & Systemaudioaufnahme“, damit Quorix AI Zoom / Meet / diesen Mac hören kann — die App erscheint dann unter Datenschutz. Nutze +, falls die App fehlt.",
  "Create Session":
    "Sitzung erstellen",
  "Could not load sessions.":
    "Sitzungen konnten nicht geladen werden.",
  "Saved to {path}":
    "Gespeichert unter {path}",
  "Download failed.":
    "Download fehlgeschlagen.",
  "Delete failed.":
    "Löschen fehlgeschlagen.",
  "Refresh":
    "Aktualisieren",
  "No sessions yet":
    "Noch keine Sitzungen",
  "End a live session with Save Transcript on and it will appear here, on mobile, and in your web portal.":
    "Beende eine Live-Sitzung mit aktiviertem „Transkript speichern“, dann erscheint sie hier, auf dem Handy und in deinem Webportal.",
  "{min}m · {answers} answers":
    "{min} Min. · {answers} Antworten",
  "Summary…":
    "Zusammenfassung…",
  "Summary failed":
    "Zusammenfassung fehlgeschlagen",
  "Download":
    "Herunterladen",
  "Click again to delete":
    "Zum Löschen erneut klicken",
  "Delete":
    "Löschen",
  "Sure?":
    "Sicher?",
  "Sessions":
    "Sitzungen",
  "{min}m · {lines} lines · {answers} answers":
    "{min} Min. · {lines} Zeilen · {answers} Antworten",
  "Minutes of meeting":
    "Besprechungsprotokoll",
  "Preparing summary…":
    "Zusammenfassung wird erstellt…",
  "Summary generation failed. The transcript below is still saved.":
    "Die Zusammenfassung konnte nicht erstellt werden. Das Transkript unten bleibt gespeichert.",
  "No summary was generated for this session.":
    "Für diese Sitzung wurde keine Zusammenfassung erstellt.",
  "Answers given":
    "Gegebene Antworten",
  "Q:":
    "F:",
  "Full transcript":
    "Vollständiges Transkript",
  "(empty)":
    "(leer)",
  "Microphone permission is required.":
    "Mikrofonberechtigung erforderlich.",
  "Live transcription…":
    "Live-Transkription…",
  "Mic + system audio…":
    "Mikrofon + Systemaudio…",
  "Transcription failed.":
    "Transkription fehlgeschlagen.",
  "Reconnecting mic…":
    "Mikrofon wird neu verbunden…",
  "Starting mic…":
    "Mikrofon wird gestartet…",
  "Nothing to answer yet — keep speaking.":
    "Noch nichts zu beantworten — sprich weiter.",
  "Listening · Answering":
    "Zuhören · Antworten",
  "Answered in {ms}ms":
    "Beantwortet in {ms} ms",
  "Answer failed.":
    "Antwort fehlgeschlagen.",
  "Chat failed.":
    "Chat fehlgeschlagen.",
  "Capturing screen…":
    "Bildschirm wird aufgenommen…",
  "What's on my screen (screenshot)":
    "Was ist auf meinem Bildschirm? (Screenshot)",
  "Answer":
    "Antworten",
  "Screenshot the screen behind and answer it":
    "Bildschirm dahinter aufnehmen und darauf antworten",
  "Screenshot":
    "Screenshot",
  "Type a question and get an answer":
    "Frage eingeben und Antwort erhalten",
  "Chat":
    "Chat",
  "Compact mode":
    "Kompaktmodus",
  "Resize":
    "Größe ändern",
  "Hide overlay":
    "Overlay ausblenden",
  "Reopen from the Quorix icon in the menu bar":
    "Über das Quorix-Symbol in der Menüleiste wieder öffnen",
  "End session":
    "Sitzung beenden",
  "On":
    "An",
  "Off":
    "Aus",
  "Clear":
    "Leeren",
  "Type your question…":
    "Gib deine Frage ein…",
  "Send":
    "Senden",
  "Listening…":
    "Hört zu…",
  "Streaming…":
    "Wird gestreamt…",
  "Copy":
    "Kopieren",
  "Copied":
    "Kopiert",
  "Question:":
    "Frage:",
  "Answer:":
    "Antwort:",
  "Tap Answer for a direct reply from the latest speech — listening never stops.":
    "Tippe auf Antworten, um eine direkte Antwort auf das zuletzt Gesagte zu erhalten — das Zuhören endet nie.",
};

export default de;
