import type { TranslationTable } from "./keys";

/** Spanish interface texts. */
const es: TranslationTable = {
  "Same account as mobile":
    "La misma cuenta que en el móvil",
  "Sign in":
    "Iniciar sesión",
  "Create account":
    "Crear cuenta",
  "Your sessions and knowledge sync with the Quorix AI app.":
    "Tus sesiones y tu conocimiento se sincronizan con la app de Quorix AI.",
  "Sign up":
    "Registrarse",
  "Continue with Google":
    "Continuar con Google",
  "Opens your browser to finish Google sign-in (same account as mobile).":
    "Se abrirá tu navegador para completar el inicio de sesión con Google (la misma cuenta que en el móvil).",
  "or with email":
    "o con correo electrónico",
  "Name":
    "Nombre",
  "Your name":
    "Tu nombre",
  "Email":
    "Correo electrónico",
  "Password":
    "Contraseña",
  "Create a password":
    "Crea una contraseña",
  "Sign-in failed.":
    "No se pudo iniciar sesión.",
  "Google sign-in failed.":
    "No se pudo iniciar sesión con Google.",
  "Signed in":
    "Sesión iniciada",
  "Could not load documents.":
    "No se pudieron cargar los documentos.",
  "Could not request Mac audio permission.":
    "No se pudo solicitar el permiso de audio del Mac.",
  "Sign out":
    "Cerrar sesión",
  "Create":
    "Crear",
  "Call Sessions":
    "Sesiones de llamada",
  "Session Type":
    "Tipo de sesión",
  "Interview":
    "Entrevista",
  "Regular Call":
    "Llamada normal",
  "Call Title (Optional)":
    "Título de la llamada (opcional)",
  "Description (Optional)":
    "Descripción (opcional)",
  "Context":
    "Contexto",
  "{n} docs selected":
    "{n} documentos seleccionados",
  "Add Documents":
    "Añadir documentos",
  "Add Extra Context":
    "Añadir contexto adicional",
  "Loading documents…":
    "Cargando documentos…",
  "No documents yet. Upload from the mobile app or web portal.":
    "Aún no hay documentos. Súbelos desde la app móvil o el portal web.",
  "{n} chunks indexed":
    "{n} fragmentos indexados",
  "Model":
    "Modelo",
  "Language":
    "Idioma",
  "Auto Answer":
    "Respuesta automática",
  "Beta — answers when a question is detected":
    "Beta — responde cuando detecta una pregunta",
  "Save Transcript":
    "Guardar transcripción",
  "Keep session history in your account":
    "Conserva el historial de sesiones en tu cuenta",
  "Requesting…":
    "Solicitando…",
  "Allow Mac audio (required)":
    "Permitir audio del Mac (obligatorio)",
  "Turns on Screen & System Audio Recording so Quorix AI can hear Zoom / Meet / this Mac — then appear under Privacy. Use + if the app is missing.":
    "Activa la grabación de pantalla y audio del sistema para que Quorix AI pueda oír Zoom / Meet / este Mac — después aparecerá en Privacidad. Usa + si la app no aparece.",
  "Create Session":
    "Crear sesión",
  "Could not load sessions.":
    "No se pudieron cargar las sesiones.",
  "Saved to {path}":
    "Guardado en {path}",
  "Download failed.":
    "Error al descargar.",
  "Delete failed.":
    "Error al eliminar.",
  "Refresh":
    "Actualizar",
  "No sessions yet":
    "Aún no hay sesiones",
  "End a live session with Save Transcript on and it will appear here, on mobile, and in your web portal.":
    "Termina una sesión en vivo con Guardar transcripción activado y aparecerá aquí, en el móvil y en tu portal web.",
  "{min}m · {answers} answers":
    "{min} min · {answers} respuestas",
  "Summary…":
    "Resumen…",
  "Summary failed":
    "Error en el resumen",
  "Download":
    "Descargar",
  "Click again to delete":
    "Haz clic de nuevo para eliminar",
  "Delete":
    "Eliminar",
  "Sure?":
    "¿Seguro?",
  "Sessions":
    "Sesiones",
  "{min}m · {lines} lines · {answers} answers":
    "{min} min · {lines} líneas · {answers} respuestas",
  "Minutes of meeting":
    "Acta de la reunión",
  "Preparing summary…":
    "Preparando el resumen…",
  "Summary generation failed. The transcript below is still saved.":
    "No se pudo generar el resumen. La transcripción de abajo sigue guardada.",
  "No summary was generated for this session.":
    "No se generó ningún resumen para esta sesión.",
  "Answers given":
    "Respuestas dadas",
  "Q:":
    "P:",
  "Full transcript":
    "Transcripción completa",
  "(empty)":
    "(vacío)",
  "Microphone permission is required.":
    "Se necesita permiso para usar el micrófono.",
  "Live transcription…":
    "Transcripción en directo…",
  "Mic + system audio…":
    "Micrófono + audio del sistema…",
  "Transcription failed.":
    "Error en la transcripción.",
  "Reconnecting mic…":
    "Reconectando el micrófono…",
  "Starting mic…":
    "Iniciando el micrófono…",
  "Nothing to answer yet — keep speaking.":
    "Todavía no hay nada que responder — sigue hablando.",
  "Listening · Answering":
    "Escuchando · Respondiendo",
  "Answered in {ms}ms":
    "Respondido en {ms} ms",
  "Answer failed.":
    "No se pudo responder.",
  "Chat failed.":
    "Error en el chat.",
  "Capturing screen…":
    "Capturando la pantalla…",
  "What's on my screen (screenshot)":
    "¿Qué hay en mi pantalla? (captura)",
  "Answer":
    "Responder",
  "Screenshot the screen behind and answer it":
    "Captura la pantalla de detrás y responde",
  "Screenshot":
    "Captura",
  "Type a question and get an answer":
    "Escribe una pregunta y obtén una respuesta",
  "Chat":
    "Chat",
  "Compact mode":
    "Modo compacto",
  "Resize":
    "Cambiar tamaño",
  "Hide overlay":
    "Ocultar superposición",
  "Reopen from the Quorix icon in the menu bar":
    "Vuelve a abrirla desde el icono de Quorix en la barra de menús",
  "End session":
    "Finalizar sesión",
  "On":
    "Activado",
  "Off":
    "Desactivado",
  "Clear":
    "Borrar",
  "Type your question…":
    "Escribe tu pregunta…",
  "Send":
    "Enviar",
  "Listening…":
    "Escuchando…",
  "Streaming…":
    "Generando…",
  "Copy":
    "Copiar",
  "Copied":
    "Copiado",
  "Question:":
    "Pregunta:",
  "Answer:":
    "Respuesta:",
  "Tap Answer for a direct reply from the latest speech — listening never stops.":
    "Pulsa Responder para obtener una respuesta directa a lo último que se dijo — la escucha nunca se detiene.",
};

export default es;
