import type { TranslationTable } from "./keys";

/** Romanian interface texts. */
const ro: TranslationTable = {
  "Same account as mobile":
    "Același cont ca pe mobil",
  "Sign in":
    "Autentificare",
  "Create account":
    "Creează cont",
  "Your sessions and knowledge sync with the Quorix AI app.":
    "Sesiunile și cunoștințele tale se sincronizează cu aplicația Quorix AI.",
  "Sign up":
    "Înregistrare",
  "Continue with Google":
    "Continuă cu Google",
  "Opens your browser to finish Google sign-in (same account as mobile).":
    "Se deschide browserul pentru a finaliza autentificarea Google (același cont ca pe mobil).",
  "or with email":
    "sau cu e-mail",
  "Name":
    "Nume",
  "Your name":
    "Numele tău",
  "Email":
    "E-mail",
  "Password":
    "Parolă",
  "Create a password":
    "Creează o parolă",
  "Sign-in failed.":
    "Autentificarea a eșuat.",
  "Google sign-in failed.":
    "Autentificarea Google a eșuat.",
  "Signed in":
    "Autentificat",
  "Could not load documents.":
    "Documentele nu au putut fi încărcate.",
  "Could not request Mac audio permission.":
    "Permisiunea audio pentru Mac nu a putut fi cerută.",
  "Sign out":
    "Deconectare",
  "Create":
    "Creează",
  "Call Sessions":
    "Sesiuni de apel",
  "Session Type":
    "Tipul sesiunii",
  "Interview":
    "Interviu",
  "Regular Call":
    "Apel obișnuit",
  "Call Title (Optional)":
    "Titlul apelului (opțional)",
  "Description (Optional)":
    "Descriere (opțional)",
  "Context":
    "Context",
  "{n} docs selected":
    "{n} documente selectate",
  "Add Documents":
    "Adaugă documente",
  "Add Extra Context":
    "Adaugă context suplimentar",
  "Loading documents…":
    "Se încarcă documentele…",
  "No documents yet. Upload from the mobile app or web portal.":
    "Încă nu există documente. Încarcă-le din aplicația mobilă sau din portalul web.",
  "{n} chunks indexed":
    "{n} fragmente indexate",
  "Model":
    "Model",
  "Language":
    "Limbă",
  "Auto Answer":
    "Răspuns automat",
  "Beta — answers when a question is detected":
    "Beta — răspunde când detectează o întrebare",
  "Save Transcript":
    "Salvează transcrierea",
  "Keep session history in your account":
    "Păstrează istoricul sesiunilor în contul tău",
  "Requesting…":
    "Se solicită…",
  "Allow Mac audio (required)":
    "Permite audio pe Mac (obligatoriu)",
  "Turns on Screen & System Audio Recording so Quorix AI can hear Zoom / Meet / this Mac — then appear under Privacy. Use + if the app is missing.":
    "Activează Înregistrarea ecranului și a sunetului sistemului, ca Quorix AI să poată auzi Zoom / Meet / acest Mac — apoi aplicația apare la Confidențialitate. Folosește + dacă aplicația lipsește.",
  "Create Session":
    "Creează sesiunea",
  "Could not load sessions.":
    "Sesiunile nu au putut fi încărcate.",
  "Saved to {path}":
    "Salvat în {path}",
  "Download failed.":
    "Descărcarea a eșuat.",
  "Delete failed.":
    "Ștergerea a eșuat.",
  "Refresh":
    "Reîmprospătează",
  "No sessions yet":
    "Încă nu există sesiuni",
  "End a live session with Save Transcript on and it will appear here, on mobile, and in your web portal.":
    "Încheie o sesiune live cu Salvează transcrierea activat și va apărea aici, pe mobil și în portalul tău web.",
  "{min}m · {answers} answers":
    "{min} min · {answers} răspunsuri",
  "Summary…":
    "Rezumat…",
  "Summary failed":
    "Rezumatul a eșuat",
  "Download":
    "Descarcă",
  "Click again to delete":
    "Apasă din nou pentru a șterge",
  "Delete":
    "Șterge",
  "Sure?":
    "Sigur?",
  "Sessions":
    "Sesiuni",
  "{min}m · {lines} lines · {answers} answers":
    "{min} min · {lines} rânduri · {answers} răspunsuri",
  "Minutes of meeting":
    "Procesul-verbal al întâlnirii",
  "Preparing summary…":
    "Se pregătește rezumatul…",
  "Summary generation failed. The transcript below is still saved.":
    "Generarea rezumatului a eșuat. Transcrierea de mai jos rămâne salvată.",
  "No summary was generated for this session.":
    "Nu s-a generat niciun rezumat pentru această sesiune.",
  "Answers given":
    "Răspunsuri date",
  "Q:":
    "Î:",
  "Full transcript":
    "Transcriere completă",
  "(empty)":
    "(gol)",
  "Microphone permission is required.":
    "Este necesară permisiunea pentru microfon.",
  "Live transcription…":
    "Transcriere în timp real…",
  "Mic + system audio…":
    "Microfon + sunetul sistemului…",
  "Transcription failed.":
    "Transcrierea a eșuat.",
  "Reconnecting mic…":
    "Se reconectează microfonul…",
  "Starting mic…":
    "Se pornește microfonul…",
  "Nothing to answer yet — keep speaking.":
    "Încă nu e nimic de răspuns — continuă să vorbești.",
  "Listening · Answering":
    "Ascult · Răspund",
  "Answered in {ms}ms":
    "Răspuns în {ms} ms",
  "Answer failed.":
    "Răspunsul a eșuat.",
  "Chat failed.":
    "Chatul a eșuat.",
  "Capturing screen…":
    "Se capturează ecranul…",
  "What's on my screen (screenshot)":
    "Ce e pe ecranul meu (captură)",
  "Answer":
    "Răspunde",
  "Screenshot the screen behind and answer it":
    "Capturează ecranul din spate și răspunde la el",
  "Screenshot":
    "Captură",
  "Type a question and get an answer":
    "Scrie o întrebare și primește un răspuns",
  "Chat":
    "Chat",
  "Compact mode":
    "Mod compact",
  "Resize":
    "Redimensionează",
  "Hide overlay":
    "Ascunde suprapunerea",
  "Reopen from the Quorix icon in the menu bar":
    "Redeschide din pictograma Quorix din bara de meniu",
  "End session":
    "Încheie sesiunea",
  "On":
    "Pornit",
  "Off":
    "Oprit",
  "Clear":
    "Golește",
  "Type your question…":
    "Scrie întrebarea ta…",
  "Send":
    "Trimite",
  "Listening…":
    "Ascult…",
  "Streaming…":
    "Se transmite…",
  "Copy":
    "Copiază",
  "Copied":
    "Copiat",
  "Question:":
    "Întrebare:",
  "Answer:":
    "Răspuns:",
  "Tap Answer for a direct reply from the latest speech — listening never stops.":
    "Atinge Răspunde pentru un răspuns direct la ultimele replici — ascultarea nu se oprește niciodată.",
};

export default ro;
