import type { TranslationTable } from "./keys";

/** Russian interface texts. */
const ru: TranslationTable = {
  "Same account as mobile":
    "Тот же аккаунт, что и на телефоне",
  "Sign in":
    "Войти",
  "Create account":
    "Создать аккаунт",
  "Your sessions and knowledge sync with the Quorix AI app.":
    "Ваши сессии и база знаний синхронизируются с приложением Quorix AI.",
  "Sign up":
    "Регистрация",
  "Continue with Google":
    "Продолжить с Google",
  "Opens your browser to finish Google sign-in (same account as mobile).":
    "Откроется браузер, чтобы завершить вход через Google (тот же аккаунт, что и на телефоне).",
  "or with email":
    "или по эл. почте",
  "Name":
    "Имя",
  "Your name":
    "Ваше имя",
  "Email":
    "Эл. почта",
  "Password":
    "Пароль",
  "Create a password":
    "Придумайте пароль",
  "Sign-in failed.":
    "Не удалось войти.",
  "Google sign-in failed.":
    "Не удалось войти через Google.",
  "Signed in":
    "Вы вошли",
  "Could not load documents.":
    "Не удалось загрузить документы.",
  "Could not request Mac audio permission.":
    "Не удалось запросить доступ к звуку Mac.",
  "Sign out":
    "Выйти",
  "Create":
    "Создать",
  "Call Sessions":
    "Сессии звонков",
  "Session Type":
    "Тип сессии",
  "Interview":
    "Собеседование",
  "Regular Call":
    "Обычный звонок",
  "Call Title (Optional)":
    "Название звонка (необязательно)",
  "Description (Optional)":
    "Описание (необязательно)",
  "Context":
    "Контекст",
  "{n} docs selected":
    "Выбрано документов: {n}",
  "Add Documents":
    "Добавить документы",
  "Add Extra Context":
    "Добавить контекст",
  "Loading documents…":
    "Загрузка документов…",
  "No documents yet. Upload from the mobile app or web portal.":
    "Документов пока нет. Загрузите их в мобильном приложении или на веб-портале.",
  "{n} chunks indexed":
    "Проиндексировано фрагментов: {n}",
  "Model":
    "Модель",
  "Language":
    "Язык",
  "Auto Answer":
    "Автоответ",
  "Beta — answers when a question is detected":
    "Бета — отвечает, когда распознан вопрос",
  "Save Transcript":
    "Сохранять расшифровку",
  "Keep session history in your account":
    "Хранить историю сессий в аккаунте",
  "Requesting…":
    "Запрос…",
  "Allow Mac audio (required)":
    "Разрешить звук Mac (обязательно)",
  "Turns on Screen & System Audio Recording so Quorix AI can hear Zoom / Meet / this Mac — then appear under Privacy. Use + if the app is missing.":
    "Включает «Запись экрана и системного звука», чтобы Quorix AI слышал Zoom / Meet / этот Mac — затем приложение появится в разделе «Конфиденциальность». Нажмите +, если приложения нет в списке.",
  "Create Session":
    "Создать сессию",
  "Could not load sessions.":
    "Не удалось загрузить сессии.",
  "Saved to {path}":
    "Сохранено в {path}",
  "Download failed.":
    "Не удалось скачать.",
  "Delete failed.":
    "Не удалось удалить.",
  "Refresh":
    "Обновить",
  "No sessions yet":
    "Сессий пока нет",
  "End a live session with Save Transcript on and it will appear here, on mobile, and in your web portal.":
    "Завершите живую сессию с включённым параметром «Сохранять расшифровку», и она появится здесь, на телефоне и на вашем веб-портале.",
  "{min}m · {answers} answers":
    "{min} мин · ответов: {answers}",
  "Summary…":
    "Сводка…",
  "Summary failed":
    "Ошибка сводки",
  "Download":
    "Скачать",
  "Click again to delete":
    "Нажмите ещё раз, чтобы удалить",
  "Delete":
    "Удалить",
  "Sure?":
    "Уверены?",
  "Sessions":
    "Сессии",
  "{min}m · {lines} lines · {answers} answers":
    "{min} мин · строк: {lines} · ответов: {answers}",
  "Minutes of meeting":
    "Протокол встречи",
  "Preparing summary…":
    "Готовим сводку…",
  "Summary generation failed. The transcript below is still saved.":
    "Не удалось создать сводку. Расшифровка ниже сохранена.",
  "No summary was generated for this session.":
    "Для этой сессии сводка не создана.",
  "Answers given":
    "Данные ответы",
  "Q:":
    "В:",
  "Full transcript":
    "Полная расшифровка",
  "(empty)":
    "(пусто)",
  "Microphone permission is required.":
    "Нужен доступ к микрофону.",
  "Live transcription…":
    "Расшифровка в реальном времени…",
  "Mic + system audio…":
    "Микрофон + системный звук…",
  "Transcription failed.":
    "Ошибка расшифровки.",
  "Reconnecting mic…":
    "Переподключение микрофона…",
  "Starting mic…":
    "Запуск микрофона…",
  "Nothing to answer yet — keep speaking.":
    "Пока не на что отвечать — продолжайте говорить.",
  "Listening · Answering":
    "Слушаю · Отвечаю",
  "Answered in {ms}ms":
    "Ответ за {ms} мс",
  "Answer failed.":
    "Не удалось ответить.",
  "Chat failed.":
    "Ошибка чата.",
  "Capturing screen…":
    "Снимок экрана…",
  "What's on my screen (screenshot)":
    "Что у меня на экране (скриншот)",
  "Answer":
    "Ответить",
  "Screenshot the screen behind and answer it":
    "Сделать снимок экрана позади и ответить по нему",
  "Screenshot":
    "Скриншот",
  "Type a question and get an answer":
    "Введите вопрос и получите ответ",
  "Chat":
    "Чат",
  "Compact mode":
    "Компактный режим",
  "Resize":
    "Изменить размер",
  "Hide overlay":
    "Скрыть оверлей",
  "Reopen from the Quorix icon in the menu bar":
    "Снова откройте через значок Quorix в строке меню",
  "End session":
    "Завершить сессию",
  "On":
    "Вкл.",
  "Off":
    "Выкл.",
  "Clear":
    "Очистить",
  "Type your question…":
    "Введите вопрос…",
  "Send":
    "Отправить",
  "Listening…":
    "Слушаю…",
  "Streaming…":
    "Получение ответа…",
  "Copy":
    "Копировать",
  "Copied":
    "Скопировано",
  "Question:":
    "Вопрос:",
  "Answer:":
    "Ответ:",
  "Tap Answer for a direct reply from the latest speech — listening never stops.":
    "Нажмите «Ответить», чтобы получить прямой ответ по последней реплике — прослушивание не прекращается.",
};

export default ru;
