import type { TranslationTable } from "./keys";

/** Arabic interface texts. */
const ar: TranslationTable = {
  "Same account as mobile":
    "الحساب نفسه على الهاتف",
  "Sign in":
    "تسجيل الدخول",
  "Create account":
    "إنشاء حساب",
  "Your sessions and knowledge sync with the Quorix AI app.":
    "تتم مزامنة جلساتك ومعارفك مع تطبيق Quorix AI.",
  "Sign up":
    "التسجيل",
  "Continue with Google":
    "المتابعة باستخدام Google",
  "Opens your browser to finish Google sign-in (same account as mobile).":
    "سيُفتح متصفحك لإكمال تسجيل الدخول عبر Google (الحساب نفسه على الهاتف).",
  "or with email":
    "أو بالبريد الإلكتروني",
  "Name":
    "الاسم",
  "Your name":
    "اسمك",
  "Email":
    "البريد الإلكتروني",
  "Password":
    "كلمة المرور",
  "Create a password":
    "أنشئ كلمة مرور",
  "Sign-in failed.":
    "تعذّر تسجيل الدخول.",
  "Google sign-in failed.":
    "تعذّر تسجيل الدخول عبر Google.",
  "Signed in":
    "تم تسجيل الدخول",
  "Could not load documents.":
    "تعذّر تحميل المستندات.",
  "Could not request Mac audio permission.":
    "تعذّر طلب إذن الصوت على Mac.",
  "Sign out":
    "تسجيل الخروج",
  "Create":
    "إنشاء",
  "Call Sessions":
    "جلسات المكالمات",
  "Session Type":
    "نوع الجلسة",
  "Interview":
    "مقابلة",
  "Regular Call":
    "مكالمة عادية",
  "Call Title (Optional)":
    "عنوان المكالمة (اختياري)",
  "Description (Optional)":
    "الوصف (اختياري)",
  "Context":
    "السياق",
  "{n} docs selected":
    "تم تحديد {n} من المستندات",
  "Add Documents":
    "إضافة مستندات",
  "Add Extra Context":
    "إضافة سياق إضافي",
  "Loading documents…":
    "جارٍ تحميل المستندات…",
  "No documents yet. Upload from the mobile app or web portal.":
    "لا توجد مستندات بعد. ارفعها من تطبيق الهاتف أو بوابة الويب.",
  "{n} chunks indexed":
    "تمت فهرسة {n} من المقاطع",
  "Model":
    "النموذج",
  "Language":
    "اللغة",
  "Auto Answer":
    "الإجابة التلقائية",
  "Beta — answers when a question is detected":
    "تجريبي — يجيب عند اكتشاف سؤال",
  "Save Transcript":
    "حفظ النص المفرّغ",
  "Keep session history in your account":
    "الاحتفاظ بسجل الجلسات في حسابك",
  "Requesting…":
    "جارٍ الطلب…",
  "Allow Mac audio (required)":
    "السماح بصوت Mac (مطلوب)",
  "Turns on Screen & System Audio Recording so Quorix AI can hear Zoom / Meet / this Mac — then appear under Privacy. Use + if the app is missing.":
    "يفعّل «تسجيل الشاشة وصوت النظام» ليتمكن Quorix AI من سماع Zoom / Meet / جهاز Mac هذا — ثم يظهر التطبيق ضمن الخصوصية. استخدم + إذا لم يكن التطبيق موجودًا.",
  "Create Session":
    "إنشاء جلسة",
  "Could not load sessions.":
    "تعذّر تحميل الجلسات.",
  "Saved to {path}":
    "تم الحفظ في {path}",
  "Download failed.":
    "تعذّر التنزيل.",
  "Delete failed.":
    "تعذّر الحذف.",
  "Refresh":
    "تحديث",
  "No sessions yet":
    "لا توجد جلسات بعد",
  "End a live session with Save Transcript on and it will appear here, on mobile, and in your web portal.":
    "أنهِ جلسة مباشرة مع تفعيل «حفظ النص المفرّغ» وستظهر هنا وعلى الهاتف وفي بوابة الويب الخاصة بك.",
  "{min}m · {answers} answers":
    "{min} د · الإجابات: {answers}",
  "Summary…":
    "جارٍ التلخيص…",
  "Summary failed":
    "تعذّر التلخيص",
  "Download":
    "تنزيل",
  "Click again to delete":
    "انقر مرة أخرى للحذف",
  "Delete":
    "حذف",
  "Sure?":
    "متأكد؟",
  "Sessions":
    "الجلسات",
  "{min}m · {lines} lines · {answers} answers":
    "{min} د · الأسطر: {lines} · الإجابات: {answers}",
  "Minutes of meeting":
    "محضر الاجتماع",
  "Preparing summary…":
    "جارٍ إعداد الملخص…",
  "Summary generation failed. The transcript below is still saved.":
    "تعذّر إنشاء الملخص. النص المفرّغ أدناه لا يزال محفوظًا.",
  "No summary was generated for this session.":
    "لم يتم إنشاء ملخص لهذه الجلسة.",
  "Answers given":
    "الإجابات المقدَّمة",
  "Q:":
    "س:",
  "Full transcript":
    "النص المفرّغ الكامل",
  "(empty)":
    "(فارغ)",
  "Microphone permission is required.":
    "يلزم إذن الميكروفون.",
  "Live transcription…":
    "تفريغ مباشر…",
  "Mic + system audio…":
    "الميكروفون + صوت النظام…",
  "Transcription failed.":
    "تعذّر التفريغ.",
  "Reconnecting mic…":
    "جارٍ إعادة توصيل الميكروفون…",
  "Starting mic…":
    "جارٍ تشغيل الميكروفون…",
  "Nothing to answer yet — keep speaking.":
    "لا يوجد ما يُجاب عنه بعد — تابع الحديث.",
  "Listening · Answering":
    "استماع · إجابة",
  "Answered in {ms}ms":
    "تمت الإجابة خلال {ms} مللي ثانية",
  "Answer failed.":
    "تعذّرت الإجابة.",
  "Chat failed.":
    "تعذّرت الدردشة.",
  "Capturing screen…":
    "جارٍ التقاط الشاشة…",
  "What's on my screen (screenshot)":
    "ما الموجود على شاشتي (لقطة شاشة)",
  "Answer":
    "إجابة",
  "Screenshot the screen behind and answer it":
    "التقط الشاشة التي خلف النافذة وأجب عنها",
  "Screenshot":
    "لقطة شاشة",
  "Type a question and get an answer":
    "اكتب سؤالًا واحصل على إجابة",
  "Chat":
    "دردشة",
  "Compact mode":
    "الوضع المضغوط",
  "Resize":
    "تغيير الحجم",
  "Hide overlay":
    "إخفاء النافذة العائمة",
  "Reopen from the Quorix icon in the menu bar":
    "أعد فتحها من أيقونة Quorix في شريط القوائم",
  "End session":
    "إنهاء الجلسة",
  "On":
    "تشغيل",
  "Off":
    "إيقاف",
  "Clear":
    "مسح",
  "Type your question…":
    "اكتب سؤالك…",
  "Send":
    "إرسال",
  "Listening…":
    "جارٍ الاستماع…",
  "Streaming…":
    "جارٍ البث…",
  "Copy":
    "نسخ",
  "Copied":
    "تم النسخ",
  "Question:":
    "السؤال:",
  "Answer:":
    "الإجابة:",
  "Tap Answer for a direct reply from the latest speech — listening never stops.":
    "اضغط «إجابة» للحصول على رد مباشر من آخر كلام — الاستماع لا يتوقف أبدًا.",
};

export default ar;
