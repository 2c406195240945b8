import type { TranslationTable } from "./keys";

/** Dutch interface texts. */
const nl: TranslationTable = {
  "Same account as mobile":
    "Hetzelfde account als op mobiel",
  "Sign in":
    "Inloggen",
  "Create account":
    "Account maken",
  "Your sessions and knowledge sync with the Quorix AI app.":
    "Je sessies en kennis worden gesynchroniseerd met de Quorix AI-app.",
  "Sign up":
    "Registreren",
  "Continue with Google":
    "Doorgaan met Google",
  "Opens your browser to finish Google sign-in (same account as mobile).":
    "Opent je browser om het inloggen met Google af te ronden (hetzelfde account als op mobiel).",
  "or with email":
    "of met e-mail",
  "Name":
    "Naam",
  "Your name":
    "Je naam",
  "Email":
    "E-mail",
  "Password":
    "Wachtwoord",
  "Create a password":
    "Kies een wachtwoord",
  "Sign-in failed.":
    "Inloggen mislukt.",
  "Google sign-in failed.":
    "Inloggen met Google mislukt.",
  "Signed in":
    "Ingelogd",
  "Could not load documents.":
    "Kan documenten niet laden.",
  "Could not request Mac audio permission.":
    "Kan geen toestemming voor Mac-audio aanvragen.",
  "Sign out":
    "Uitloggen",
  "Create":
    "Maken",
  "Call Sessions":
    "Gesprekssessies",
  "Session Type":
    "Type sessie",
  "Interview":
    "Sollicitatiegesprek",
  "Regular Call":
    "Gewoon gesprek",
  "Call Title (Optional)":
    "Titel van het gesprek (optioneel)",
  "Description (Optional)":
    "Beschrijving (optioneel)",
  "Context":
    "Context",
  "{n} docs selected":
    "{n} documenten geselecteerd",
  "Add Documents":
    "Documenten toevoegen",
  "Add Extra Context":
    "Extra context toevoegen",
  "Loading documents…":
    "Documenten laden…",
  "No documents yet. Upload from the mobile app or web portal.":
    "Nog geen documenten. Upload ze via de mobiele app of het webportaal.",
  "{n} chunks indexed":
    "{n} fragmenten geïndexeerd",
  "Model":
    "Model",
  "Language":
    "Taal",
  "Auto Answer":
    "Automatisch antwoorden",
  "Beta — answers when a question is detected":
    "Bèta — antwoordt zodra er een vraag wordt herkend",
  "Save Transcript":
    "Transcript opslaan",
  "Keep session history in your account":
    "Bewaar de sessiegeschiedenis in je account",
  "Requesting…":
    "Aanvragen…",
  "Allow Mac audio (required)":
    "Mac-audio toestaan (vereist)",
  "Turns on Screen & System Audio Recording so Quorix AI can hear Zoom / Meet / this Mac — then appear under Privacy. Use + if the app is missing.":
    "Zet Scherm- en systeemaudio-opname aan zodat Quorix AI Zoom / Meet / deze Mac kan horen — daarna verschijnt de app onder Privacy. Gebruik + als de app ontbreekt.",
  "Create Session":
    "Sessie maken",
  "Could not load sessions.":
    "Kan sessies niet laden.",
  "Saved to {path}":
    "Opgeslagen in {path}",
  "Download failed.":
    "Downloaden mislukt.",
  "Delete failed.":
    "Verwijderen mislukt.",
  "Refresh":
    "Vernieuwen",
  "No sessions yet":
    "Nog geen sessies",
  "End a live session with Save Transcript on and it will appear here, on mobile, and in your web portal.":
    "Beëindig een live sessie met Transcript opslaan aan en hij verschijnt hier, op mobiel en in je webportaal.",
  "{min}m · {answers} answers":
    "{min} min · {answers} antwoorden",
  "Summary…":
    "Samenvatting…",
  "Summary failed":
    "Samenvatting mislukt",
  "Download":
    "Downloaden",
  "Click again to delete":
    "Klik nogmaals om te verwijderen",
  "Delete":
    "Verwijderen",
  "Sure?":
    "Zeker?",
  "Sessions":
    "Sessies",
  "{min}m · {lines} lines · {answers} answers":
    "{min} min · {lines} regels · {answers} antwoorden",
  "Minutes of meeting":
    "Notulen",
  "Preparing summary…":
    "Samenvatting voorbereiden…",
  "Summary generation failed. The transcript below is still saved.":
    "Samenvatting maken mislukt. Het transcript hieronder is nog steeds opgeslagen.",
  "No summary was generated for this session.":
    "Voor deze sessie is geen samenvatting gemaakt.",
  "Answers given":
    "Gegeven antwoorden",
  "Q:":
    "V:",
  "Full transcript":
    "Volledig transcript",
  "(empty)":
    "(leeg)",
  "Microphone permission is required.":
    "Toestemming voor de microfoon is vereist.",
  "Live transcription…":
    "Live transcriptie…",
  "Mic + system audio…":
    "Microfoon + systeemaudio…",
  "Transcription failed.":
    "Transcriptie mislukt.",
  "Reconnecting mic…":
    "Microfoon opnieuw verbinden…",
  "Starting mic…":
    "Microfoon starten…",
  "Nothing to answer yet — keep speaking.":
    "Nog niets om te beantwoorden — blijf praten.",
  "Listening · Answering":
    "Luisteren · Antwoorden",
  "Answered in {ms}ms":
    "Beantwoord in {ms} ms",
  "Answer failed.":
    "Antwoord mislukt.",
  "Chat failed.":
    "Chat mislukt.",
  "Capturing screen…":
    "Scherm vastleggen…",
  "What's on my screen (screenshot)":
    "Wat staat er op mijn scherm (screenshot)",
  "Answer":
    "Antwoorden",
  "Screenshot the screen behind and answer it":
    "Maak een screenshot van het scherm erachter en beantwoord het",
  "Screenshot":
    "Screenshot",
  "Type a question and get an answer":
    "Typ een vraag en krijg een antwoord",
  "Chat":
    "Chat",
  "Compact mode":
    "Compacte modus",
  "Resize":
    "Formaat wijzigen",
  "Hide overlay":
    "Overlay verbergen",
  "Reopen from the Quorix icon in the menu bar":
    "Open opnieuw via het Quorix-pictogram in de menubalk",
  "End session":
    "Sessie beëindigen",
  "On":
    "Aan",
  "Off":
    "Uit",
  "Clear":
    "Wissen",
  "Type your question…":
    "Typ je vraag…",
  "Send":
    "Versturen",
  "Listening…":
    "Luisteren…",
  "Streaming…":
    "Streamen…",
  "Copy":
    "Kopiëren",
  "Copied":
    "Gekopieerd",
  "Question:":
    "Vraag:",
  "Answer:":
    "Antwoord:",
  "Tap Answer for a direct reply from the latest speech — listening never stops.":
    "Tik op Antwoorden voor een direct antwoord op het laatst gesprokene — er wordt altijd geluisterd.",
};

export default nl;
