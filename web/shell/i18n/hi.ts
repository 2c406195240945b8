import type { TranslationTable } from "./keys";

/** Hindi interface texts. */
const hi: TranslationTable = {
  "Same account as mobile":
    "मोबाइल वाला ही खाता",
  "Sign in":
    "साइन इन",
  "Create account":
    "खाता बनाएँ",
  "Your sessions and knowledge sync with the Quorix AI app.":
    "आपके सेशन और नॉलेज Quorix AI ऐप के साथ सिंक होते हैं।",
  "Sign up":
    "साइन अप",
  "Continue with Google":
    "Google के साथ जारी रखें",
  "Opens your browser to finish Google sign-in (same account as mobile).":
    "Google साइन-इन पूरा करने के लिए आपका ब्राउज़र खुलेगा (मोबाइल वाला ही खाता)।",
  "or with email":
    "या ईमेल से",
  "Name":
    "नाम",
  "Your name":
    "आपका नाम",
  "Email":
    "ईमेल",
  "Password":
    "पासवर्ड",
  "Create a password":
    "पासवर्ड बनाएँ",
  "Sign-in failed.":
    "साइन-इन नहीं हो सका।",
  "Google sign-in failed.":
    "Google साइन-इन नहीं हो सका।",
  "Signed in":
    "साइन इन है",
  "Could not load documents.":
    "दस्तावेज़ लोड नहीं हो सके।",
  "Could not request Mac audio permission.":
    "Mac ऑडियो अनुमति का अनुरोध नहीं किया जा सका।",
  "Sign out":
    "साइन आउट",
  "Create":
    "बनाएँ",
  "Call Sessions":
    "कॉल सेशन",
  "Session Type":
    "सेशन का प्रकार",
  "Interview":
    "इंटरव्यू",
  "Regular Call":
    "सामान्य कॉल",
  "Call Title (Optional)":
    "कॉल का शीर्षक (वैकल्पिक)",
  "Description (Optional)":
    "विवरण (वैकल्पिक)",
  "Context":
    "संदर्भ",
  "{n} docs selected":
    "{n} दस्तावेज़ चुने गए",
  "Add Documents":
    "दस्तावेज़ जोड़ें",
  "Add Extra Context":
    "अतिरिक्त संदर्भ जोड़ें",
  "Loading documents…":
    "दस्तावेज़ लोड हो रहे हैं…",
  "No documents yet. Upload from the mobile app or web portal.":
    "अभी कोई दस्तावेज़ नहीं है। मोबाइल ऐप या वेब पोर्टल से अपलोड करें।",
  "{n} chunks indexed":
    "{n} अंश इंडेक्स किए गए",
  "Model":
    "मॉडल",
  "Language":
    "भाषा",
  "Auto Answer":
    "ऑटो उत्तर",
  "Beta — answers when a question is detected":
    "बीटा — प्रश्न पहचानने पर उत्तर देता है",
  "Save Transcript":
    "ट्रांसक्रिप्ट सहेजें",
  "Keep session history in your account":
    "सेशन का इतिहास अपने खाते में रखें",
  "Requesting…":
    "अनुरोध किया जा रहा है…",
  "Allow Mac audio (required)":
    "Mac ऑडियो की अनुमति दें (आवश्यक)",
  "Turns on Screen & System Audio Recording so Quorix AI can hear Zoom / Meet / this Mac — then appear under Privacy. Use + if the app is missing.":
    "स्क्रीन और सिस्टम ऑडियो रिकॉर्डिंग चालू करता है ताकि Quorix AI, Zoom / Meet / इस Mac की आवाज़ सुन सके — फिर ऐप गोपनीयता (Privacy) में दिखेगा। ऐप न दिखे तो + का उपयोग करें।",
  "Create Session":
    "सेशन बनाएँ",
  "Could not load sessions.":
    "सेशन लोड नहीं हो सके।",
  "Saved to {path}":
    "{path} में सहेजा गया",
  "Download failed.":
    "डाउनलोड नहीं हो सका।",
  "Delete failed.":
    "हटाया नहीं जा सका।",
  "Refresh":
    "रीफ़्रेश करें",
  "No sessions yet":
    "अभी कोई सेशन नहीं",
  "End a live session with Save Transcript on and it will appear here, on mobile, and in your web portal.":
    "ट्रांसक्रिप्ट सहेजें चालू रखकर लाइव सेशन समाप्त करें, वह यहाँ, मोबाइल पर और आपके वेब पोर्टल में दिखाई देगा।",
  "{min}m · {answers} answers":
    "{min} मि॰ · {answers} उत्तर",
  "Summary…":
    "सारांश…",
  "Summary failed":
    "सारांश नहीं बन सका",
  "Download":
    "डाउनलोड करें",
  "Click again to delete":
    "हटाने के लिए फिर से क्लिक करें",
  "Delete":
    "हटाएँ",
  "Sure?":
    "पक्का?",
  "Sessions":
    "सेशन",
  "{min}m · {lines} lines · {answers} answers":
    "{min} मि॰ · {lines} पंक्तियाँ · {answers} उत्तर",
  "Minutes of meeting":
    "बैठक का कार्यवृत्त",
  "Preparing summary…":
    "सारांश तैयार हो रहा है…",
  "Summary generation failed. The transcript below is still saved.":
    "सारांश नहीं बन सका। नीचे दिया गया ट्रांसक्रिप्ट फिर भी सहेजा हुआ है।",
  "No summary was generated for this session.":
    "इस सेशन का कोई सारांश नहीं बना।",
  "Answers given":
    "दिए गए उत्तर",
  "Q:":
    "प्र:",
  "Full transcript":
    "पूरा ट्रांसक्रिप्ट",
  "(empty)":
    "(खाली)",
  "Microphone permission is required.":
    "माइक्रोफ़ोन की अनुमति आवश्यक है।",
  "Live transcription…":
    "लाइव ट्रांसक्रिप्शन…",
  "Mic + system audio…":
    "माइक + सिस्टम ऑडियो…",
  "Transcription failed.":
    "ट्रांसक्रिप्शन नहीं हो सका।",
  "Reconnecting mic…":
    "माइक फिर से जोड़ा जा रहा है…",
  "Starting mic…":
    "माइक शुरू हो रहा है…",
  "Nothing to answer yet — keep speaking.":
    "अभी उत्तर देने के लिए कुछ नहीं है — बोलते रहें।",
  "Listening · Answering":
    "सुन रहा है · उत्तर दे रहा है",
  "Answered in {ms}ms":
    "{ms}ms में उत्तर दिया",
  "Answer failed.":
    "उत्तर नहीं मिल सका।",
  "Chat failed.":
    "चैट नहीं हो सकी।",
  "Capturing screen…":
    "स्क्रीन कैप्चर हो रही है…",
  "What's on my screen (screenshot)":
    "मेरी स्क्रीन पर क्या है (स्क्रीनशॉट)",
  "Answer":
    "उत्तर",
  "Screenshot the screen behind and answer it":
    "पीछे की स्क्रीन का स्क्रीनशॉट लेकर उसका उत्तर दें",
  "Screenshot":
    "स्क्रीनशॉट",
  "Type a question and get an answer":
    "प्रश्न लिखें और उत्तर पाएँ",
  "Chat":
    "चैट",
  "Compact mode":
    "कॉम्पैक्ट मोड",
  "Resize":
    "आकार बदलें",
  "Hide overlay":
    "ओवरले छिपाएँ",
  "Reopen from the Quorix icon in the menu bar":
    "मेन्यू बार में Quorix आइकन से फिर खोलें",
  "End session":
    "सेशन समाप्त करें",
  "On":
    "चालू",
  "Off":
    "बंद",
  "Clear":
    "साफ़ करें",
  "Type your question…":
    "अपना प्रश्न लिखें…",
  "Send":
    "भेजें",
  "Listening…":
    "सुन रहा है…",
  "Streaming…":
    "स्ट्रीम हो रहा है…",
  "Copy":
    "कॉपी करें",
  "Copied":
    "कॉपी हो गया",
  "Question:":
    "प्रश्न:",
  "Answer:":
    "उत्तर:",
  "Tap Answer for a direct reply from the latest speech — listening never stops.":
    "ताज़ा बोली गई बात से सीधा जवाब पाने के लिए उत्तर पर टैप करें — सुनना कभी बंद नहीं होता।",
};

export default hi;
