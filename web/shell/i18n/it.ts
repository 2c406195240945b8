import type { TranslationTable } from "./keys";

/** Italian interface texts. */
const it: TranslationTable = {
  "Same account as mobile":
    "Stesso account del cellulare",
  "Sign in":
    "Accedi",
  "Create account":
    "Crea account",
  "Your sessions and knowledge sync with the Quorix AI app.":
    "Le tue sessioni e le tue conoscenze si sincronizzano con l’app Quorix AI.",
  "Sign up":
    "Registrati",
  "Continue with Google":
    "Continua con Google",
  "Opens your browser to finish Google sign-in (same account as mobile).":
    "Apre il browser per completare l’accesso con Google (stesso account del cellulare).",
  "or with email":
    "oppure con email",
  "Name":
    "Nome",
  "Your name":
    "Il tuo nome",
  "Email":
    "Email",
  "Password":
    "Password",
  "Create a password":
    "Crea una password",
  "Sign-in failed.":
    "Accesso non riuscito.",
  "Google sign-in failed.":
    "Accesso con Google non riuscito.",
  "Signed in":
    "Accesso effettuato",
  "Could not load documents.":
    "Impossibile caricare i documenti.",
  "Could not request Mac audio permission.":
    "Impossibile richiedere l’autorizzazione audio del Mac.",
  "Sign out":
    "Esci",
  "Create":
    "Crea",
  "Call Sessions":
    "Sessioni di chiamata",
  "Session Type":
    "Tipo di sessione",
  "Interview":
    "Colloquio",
  "Regular Call":
    "Chiamata normale",
  "Call Title (Optional)":
    "Titolo della chiamata (facoltativo)",
  "Description (Optional)":
    "Descrizione (facoltativa)",
  "Context":
    "Contesto",
  "{n} docs selected":
    "{n} documenti selezionati",
  "Add Documents":
    "Aggiungi documenti",
  "Add Extra Context":
    "Aggiungi altro contesto",
  "Loading documents…":
    "Caricamento documenti…",
  "No documents yet. Upload from the mobile app or web portal.":
    "Ancora nessun documento. Caricali dall’app mobile o dal portale web.",
  "{n} chunks indexed":
    "{n} frammenti indicizzati",
  "Model":
    "Modello",
  "Language":
    "Lingua",
  "Auto Answer":
    "Risposta automatica",
  "Beta — answers when a question is detected":
    "Beta — risponde quando rileva una domanda",
  "Save Transcript":
    "Salva trascrizione",
  "Keep session history in your account":
    "Conserva la cronologia delle sessioni nel tuo account",
  "Requesting…":
    "Richiesta in corso…",
  "Allow Mac audio (required)":
    "Consenti l’audio del Mac (obbligatorio)",
  "Turns on Screen & System Audio Recording so Quorix AI can hear Zoom / Meet / this Mac — then appear under Privacy. Use + if the app is missing.":
    "Attiva la Registrazione schermo e audio di sistema così Quorix AI può sentire Zoom / Meet / questo Mac — poi l’app compare in Privacy. Usa + se l’app non c’è.",
  "Create Session":
    "Crea sessione",
  "Could not load sessions.":
    "Impossibile caricare le sessioni.",
  "Saved to {path}":
    "Salvato in {path}",
  "Download failed.":
    "Download non riuscito.",
  "Delete failed.":
    "Eliminazione non riuscita.",
  "Refresh":
    "Aggiorna",
  "No sessions yet":
    "Ancora nessuna sessione",
  "End a live session with Save Transcript on and it will appear here, on mobile, and in your web portal.":
    "Termina una sessione dal vivo con Salva trascrizione attivo e apparirà qui, sul cellulare e nel tuo portale web.",
  "{min}m · {answers} answers":
    "{min} min · {answers} risposte",
  "Summary…":
    "Riepilogo…",
  "Summary failed":
    "Riepilogo non riuscito",
  "Download":
    "Scarica",
  "Click again to delete":
    "Fai di nuovo clic per eliminare",
  "Delete":
    "Elimina",
  "Sure?":
    "Sicuro?",
  "Sessions":
    "Sessioni",
  "{min}m · {lines} lines · {answers} answers":
    "{min} min · {lines} righe · {answers} risposte",
  "Minutes of meeting":
    "Verbale della riunione",
  "Preparing summary…":
    "Preparazione del riepilogo…",
  "Summary generation failed. The transcript below is still saved.":
    "Impossibile generare il riepilogo. La trascrizione qui sotto resta salvata.",
  "No summary was generated for this session.":
    "Nessun riepilogo generato per questa sessione.",
  "Answers given":
    "Risposte date",
  "Q:":
    "D:",
  "Full transcript":
    "Trascrizione completa",
  "(empty)":
    "(vuoto)",
  "Microphone permission is required.":
    "È necessaria l’autorizzazione al microfono.",
  "Live transcription…":
    "Trascrizione in tempo reale…",
  "Mic + system audio…":
    "Microfono + audio di sistema…",
  "Transcription failed.":
    "Trascrizione non riuscita.",
  "Reconnecting mic…":
    "Riconnessione del microfono…",
  "Starting mic…":
    "Avvio del microfono…",
  "Nothing to answer yet — keep speaking.":
    "Ancora niente a cui rispondere — continua a parlare.",
  "Listening · Answering":
    "In ascolto · Risposta in corso",
  "Answered in {ms}ms":
    "Risposto in {ms} ms",
  "Answer failed.":
    "Risposta non riuscita.",
  "Chat failed.":
    "Chat non riuscita.",
  "Capturing screen…":
    "Acquisizione dello schermo…",
  "What's on my screen (screenshot)":
    "Cosa c’è sul mio schermo (screenshot)",
  "Answer":
    "Rispondi",
  "Screenshot the screen behind and answer it":
    "Cattura lo schermo sottostante e rispondi",
  "Screenshot":
    "Screenshot",
  "Type a question and get an answer":
    "Scrivi una domanda e ottieni una risposta",
  "Chat":
    "Chat",
  "Compact mode":
    "Modalità compatta",
  "Resize":
    "Ridimensiona",
  "Hide overlay":
    "Nascondi overlay",
  "Reopen from the Quorix icon in the menu bar":
    "Riaprila dall’icona di Quorix nella barra dei menu",
  "End session":
    "Termina sessione",
  "On":
    "Attivo",
  "Off":
    "Disattivo",
  "Clear":
    "Cancella",
  "Type your question…":
    "Scrivi la tua domanda…",
  "Send":
    "Invia",
  "Listening…":
    "In ascolto…",
  "Streaming…":
    "In streaming…",
  "Copy":
    "Copia",
  "Copied":
    "Copiato",
  "Question:":
    "Domanda:",
  "Answer:":
    "Risposta:",
  "Tap Answer for a direct reply from the latest speech — listening never stops.":
    "Tocca Rispondi per una risposta diretta all’ultimo intervento — l’ascolto non si ferma mai.",
};

export default it;
