import type { TranslationTable } from "./keys";

/** Portuguese interface texts. */
const pt: TranslationTable = {
  "Same account as mobile":
    "A mesma conta do telemóvel",
  "Sign in":
    "Iniciar sessão",
  "Create account":
    "Criar conta",
  "Your sessions and knowledge sync with the Quorix AI app.":
    "As suas sessões e o seu conhecimento sincronizam com a app Quorix AI.",
  "Sign up":
    "Registar",
  "Continue with Google":
    "Continuar com o Google",
  "Opens your browser to finish Google sign-in (same account as mobile).":
    "Abre o seu navegador para concluir o início de sessão com o Google (a mesma conta do telemóvel).",
  "or with email":
    "ou com e-mail",
  "Name":
    "Nome",
  "Your name":
    "O seu nome",
  "Email":
    "E-mail",
  "Password":
    "Palavra-passe",
  "Create a password":
    "Crie uma palavra-passe",
  "Sign-in failed.":
    "Falha ao iniciar sessão.",
  "Google sign-in failed.":
    "Falha ao iniciar sessão com o Google.",
  "Signed in":
    "Sessão iniciada",
  "Could not load documents.":
    "Não foi possível carregar os documentos.",
  "Could not request Mac audio permission.":
    "Não foi possível pedir a permissão de áudio do Mac.",
  "Sign out":
    "Terminar sessão",
  "Create":
    "Criar",
  "Call Sessions":
    "Sessões de chamada",
  "Session Type":
    "Tipo de sessão",
  "Interview":
    "Entrevista",
  "Regular Call":
    "Chamada normal",
  "Call Title (Optional)":
    "Título da chamada (opcional)",
  "Description (Optional)":
    "Descrição (opcional)",
  "Context":
    "Contexto",
  "{n} docs selected":
    "{n} documentos selecionados",
  "Add Documents":
    "Adicionar documentos",
  "Add Extra Context":
    "Adicionar contexto extra",
  "Loading documents…":
    "A carregar documentos…",
  "No documents yet. Upload from the mobile app or web portal.":
    "Ainda não há documentos. Carregue-os a partir da app móvel ou do portal web.",
  "{n} chunks indexed":
    "{n} excertos indexados",
  "Model":
    "Modelo",
  "Language":
    "Idioma",
  "Auto Answer":
    "Resposta automática",
  "Beta — answers when a question is detected":
    "Beta — responde quando deteta uma pergunta",
  "Save Transcript":
    "Guardar transcrição",
  "Keep session history in your account":
    "Manter o histórico de sessões na sua conta",
  "Requesting…":
    "A pedir…",
  "Allow Mac audio (required)":
    "Permitir áudio do Mac (obrigatório)",
  "Turns on Screen & System Audio Recording so Quorix AI can hear Zoom / Meet / this Mac — then appear under Privacy. Use + if the app is missing.":
    "Ativa a Gravação de Ecrã e Áudio do Sistema para que a Quorix AI possa ouvir o Zoom / Meet / este Mac — depois aparece em Privacidade. Use + se a app não estiver na lista.",
  "Create Session":
    "Criar sessão",
  "Could not load sessions.":
    "Não foi possível carregar as sessões.",
  "Saved to {path}":
    "Guardado em {path}",
  "Download failed.":
    "Falha na transferência.",
  "Delete failed.":
    "Falha ao eliminar.",
  "Refresh":
    "Atualizar",
  "No sessions yet":
    "Ainda não há sessões",
  "End a live session with Save Transcript on and it will appear here, on mobile, and in your web portal.":
    "Termine uma sessão ao vivo com Guardar transcrição ativado e ela aparecerá aqui, no telemóvel e no seu portal web.",
  "{min}m · {answers} answers":
    "{min} min · {answers} respostas",
  "Summary…":
    "Resumo…",
  "Summary failed":
    "Falha no resumo",
  "Download":
    "Transferir",
  "Click again to delete":
    "Clique novamente para eliminar",
  "Delete":
    "Eliminar",
  "Sure?":
    "Tem a certeza?",
  "Sessions":
    "Sessões",
  "{min}m · {lines} lines · {answers} answers":
    "{min} min · {lines} linhas · {answers} respostas",
  "Minutes of meeting":
    "Ata da reunião",
  "Preparing summary…":
    "A preparar o resumo…",
  "Summary generation failed. The transcript below is still saved.":
    "Falha ao gerar o resumo. A transcrição abaixo continua guardada.",
  "No summary was generated for this session.":
    "Não foi gerado nenhum resumo para esta sessão.",
  "Answers given":
    "Respostas dadas",
  "Q:":
    "P:",
  "Full transcript":
    "Transcrição completa",
  "(empty)":
    "(vazio)",
  "Microphone permission is required.":
    "É necessária a permissão do microfone.",
  "Live transcription…":
    "Transcrição em direto…",
  "Mic + system audio…":
    "Microfone + áudio do sistema…",
  "Transcription failed.":
    "Falha na transcrição.",
  "Reconnecting mic…":
    "A religar o microfone…",
  "Starting mic…":
    "A iniciar o microfone…",
  "Nothing to answer yet — keep speaking.":
    "Ainda não há nada para responder — continue a falar.",
  "Listening · Answering":
    "A ouvir · A responder",
  "Answered in {ms}ms":
    "Respondido em {ms} ms",
  "Answer failed.":
    "Falha na resposta.",
  "Chat failed.":
    "Falha no chat.",
  "Capturing screen…":
    "A capturar o ecrã…",
  "What's on my screen (screenshot)":
    "O que está no meu ecrã (captura)",
  "Answer":
    "Responder",
  "Screenshot the screen behind and answer it":
    "Capturar o ecrã por trás e responder",
  "Screenshot":
    "Captura de ecrã",
  "Type a question and get an answer":
    "Escreva uma pergunta e obtenha uma resposta",
  "Chat":
    "Chat",
  "Compact mode":
    "Modo compacto",
  "Resize":
    "Redimensionar",
  "Hide overlay":
    "Ocultar sobreposição",
  "Reopen from the Quorix icon in the menu bar":
    "Volte a abrir a partir do ícone Quorix na barra de menus",
  "End session":
    "Terminar sessão",
  "On":
    "Ligado",
  "Off":
    "Desligado",
  "Clear":
    "Limpar",
  "Type your question…":
    "Escreva a sua pergunta…",
  "Send":
    "Enviar",
  "Listening…":
    "A ouvir…",
  "Streaming…":
    "A transmitir…",
  "Copy":
    "Copiar",
  "Copied":
    "Copiado",
  "Question:":
    "Pergunta:",
  "Answer:":
    "Resposta:",
  "Tap Answer for a direct reply from the latest speech — listening never stops.":
    "Toque em Responder para obter uma resposta direta à fala mais recente — a escuta nunca para.",
};

export default pt;
