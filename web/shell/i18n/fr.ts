import type { TranslationTable } from "./keys";

/** French interface texts. */
const fr: TranslationTable = {
  "Same account as mobile":
    "Même compte que sur mobile",
  "Sign in":
    "Se connecter",
  "Create account":
    "Créer un compte",
  "Your sessions and knowledge sync with the Quorix AI app.":
    "Vos sessions et vos connaissances se synchronisent avec l’app Quorix AI.",
  "Sign up":
    "S’inscrire",
  "Continue with Google":
    "Continuer avec Google",
  "Opens your browser to finish Google sign-in (same account as mobile).":
    "Ouvre votre navigateur pour terminer la connexion Google (même compte que sur mobile).",
  "or with email":
    "ou par e-mail",
  "Name":
    "Nom",
  "Your name":
    "Votre nom",
  "Email":
    "E-mail",
  "Password":
    "Mot de passe",
  "Create a password":
    "Créez un mot de passe",
  "Sign-in failed.":
    "Échec de la connexion.",
  "Google sign-in failed.":
    "Échec de la connexion Google.",
  "Signed in":
    "Connecté",
  "Could not load documents.":
    "Impossible de charger les documents.",
  "Could not request Mac audio permission.":
    "Impossible de demander l’autorisation audio du Mac.",
  "Sign out":
    "Se déconnecter",
  "Create":
    "Créer",
  "Call Sessions":
    "Sessions d’appel",
  "Session Type":
    "Type de session",
  "Interview":
    "Entretien",
  "Regular Call":
    "Appel classique",
  "Call Title (Optional)":
    "Titre de l’appel (facultatif)",
  "Description (Optional)":
    "Description (facultative)",
  "Context":
    "Contexte",
  "{n} docs selected":
    "{n} documents sélectionnés",
  "Add Documents":
    "Ajouter des documents",
  "Add Extra Context":
    "Ajouter du contexte",
  "Loading documents…":
    "Chargement des documents…",
  "No documents yet. Upload from the mobile app or web portal.":
    "Aucun document pour l’instant. Importez-en depuis l’app mobile ou le portail web.",
  "{n} chunks indexed":
    "{n} extraits indexés",
  "Model":
    "Modèle",
  "Language":
    "Langue",
  "Auto Answer":
    "Réponse automatique",
  "Beta — answers when a question is detected":
    "Bêta — répond quand une question est détectée",
  "Save Transcript":
    "Enregistrer la transcription",
  "Keep session history in your account":
    "Conserver l’historique des sessions dans votre compte",
  "Requesting…":
    "Demande en cours…",
  "Allow Mac audio (required)":
    "Autoriser l’audio du Mac (requis)",
  "Turns on Screen & System Audio Recording so Quorix AI can hear Zoom / Meet / this Mac — then appear under Privacy. Use + if the app is missing.":
    "Active l’enregistrement de l’écran et de l’audio système pour que Quorix AI entende Zoom / Meet / ce Mac — l’app apparaît ensuite sous Confidentialité. Utilisez + si elle n’y figure pas.",
  "Create Session":
    "Créer la session",
  "Could not load sessions.":
    "Impossible de charger les sessions.",
  "Saved to {path}":
    "Enregistré dans {path}",
  "Download failed.":
    "Échec du téléchargement.",
  "Delete failed.":
    "Échec de la suppression.",
  "Refresh":
    "Actualiser",
  "No sessions yet":
    "Aucune session pour l’instant",
  "End a live session with Save Transcript on and it will appear here, on mobile, and in your web portal.":
    "Terminez une session en direct avec « Enregistrer la transcription » activé : elle apparaîtra ici, sur mobile et dans votre portail web.",
  "{min}m · {answers} answers":
    "{min} min · {answers} réponses",
  "Summary…":
    "Résumé…",
  "Summary failed":
    "Échec du résumé",
  "Download":
    "Télécharger",
  "Click again to delete":
    "Cliquez à nouveau pour supprimer",
  "Delete":
    "Supprimer",
  "Sure?":
    "Sûr ?",
  "Sessions":
    "Sessions",
  "{min}m · {lines} lines · {answers} answers":
    "{min} min · {lines} lignes · {answers} réponses",
  "Minutes of meeting":
    "Compte rendu de réunion",
  "Preparing summary…":
    "Préparation du résumé…",
  "Summary generation failed. The transcript below is still saved.":
    "La génération du résumé a échoué. La transcription ci-dessous reste enregistrée.",
  "No summary was generated for this session.":
    "Aucun résumé n’a été généré pour cette session.",
  "Answers given":
    "Réponses données",
  "Q:":
    "Q :",
  "Full transcript":
    "Transcription complète",
  "(empty)":
    "(vide)",
  "Microphone permission is required.":
    "L’autorisation du microphone est requise.",
  "Live transcription…":
    "Transcription en direct…",
  "Mic + system audio…":
    "Micro + audio système…",
  "Transcription failed.":
    "Échec de la transcription.",
  "Reconnecting mic…":
    "Reconnexion du micro…",
  "Starting mic…":
    "Démarrage du micro…",
  "Nothing to answer yet — keep speaking.":
    "Rien à répondre pour l’instant — continuez à parler.",
  "Listening · Answering":
    "Écoute · Réponse en cours",
  "Answered in {ms}ms":
    "Répondu en {ms} ms",
  "Answer failed.":
    "Échec de la réponse.",
  "Chat failed.":
    "Échec du chat.",
  "Capturing screen…":
    "Capture de l’écran…",
  "What's on my screen (screenshot)":
    "Qu’y a-t-il sur mon écran ? (capture)",
  "Answer":
    "Répondre",
  "Screenshot the screen behind and answer it":
    "Capturer l’écran en arrière-plan et y répondre",
  "Screenshot":
    "Capture",
  "Type a question and get an answer":
    "Tapez une question et obtenez une réponse",
  "Chat":
    "Chat",
  "Compact mode":
    "Mode compact",
  "Resize":
    "Redimensionner",
  "Hide overlay":
    "Masquer la superposition",
  "Reopen from the Quorix icon in the menu bar":
    "Rouvrez-la depuis l’icône Quorix dans la barre des menus",
  "End session":
    "Terminer la session",
  "On":
    "Activé",
  "Off":
    "Désactivé",
  "Clear":
    "Effacer",
  "Type your question…":
    "Tapez votre question…",
  "Send":
    "Envoyer",
  "Listening…":
    "Écoute…",
  "Streaming…":
    "Génération…",
  "Copy":
    "Copier",
  "Copied":
    "Copié",
  "Question:":
    "Question :",
  "Answer:":
    "Réponse :",
  "Tap Answer for a direct reply from the latest speech — listening never stops.":
    "Appuyez sur Répondre pour obtenir une réponse directe à partir des derniers propos — l’écoute ne s’arrête jamais.",
};

export default fr;
