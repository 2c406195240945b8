import type { TranslationTable } from "./keys";

/** Chinese (Simplified) interface texts. */
const zh: TranslationTable = {
  "Same account as mobile":
    "与手机端同一账号",
  "Sign in":
    "登录",
  "Create account":
    "创建账号",
  "Your sessions and knowledge sync with the Quorix AI app.":
    "你的会话和知识库会与 Quorix AI 应用同步。",
  "Sign up":
    "注册",
  "Continue with Google":
    "使用 Google 继续",
  "Opens your browser to finish Google sign-in (same account as mobile).":
    "将打开浏览器完成 Google 登录（与手机端同一账号）。",
  "or with email":
    "或使用邮箱",
  "Name":
    "姓名",
  "Your name":
    "你的姓名",
  "Email":
    "邮箱",
  "Password":
    "密码",
  "Create a password":
    "设置密码",
  "Sign-in failed.":
    "登录失败。",
  "Google sign-in failed.":
    "Google 登录失败。",
  "Signed in":
    "已登录",
  "Could not load documents.":
    "无法加载文档。",
  "Could not request Mac audio permission.":
    "无法请求 Mac 音频权限。",
  "Sign out":
    "退出登录",
  "Create":
    "创建",
  "Call Sessions":
    "通话会话",
  "Session Type":
    "会话类型",
  "Interview":
    "面试",
  "Regular Call":
    "普通通话",
  "Call Title (Optional)":
    "通话标题（可选）",
  "Description (Optional)":
    "描述（可选）",
  "Context":
    "背景信息",
  "{n} docs selected":
    "已选择 {n} 个文档",
  "Add Documents":
    "添加文档",
  "Add Extra Context":
    "添加额外背景信息",
  "Loading documents…":
    "正在加载文档…",
  "No documents yet. Upload from the mobile app or web portal.":
    "还没有文档。请从手机应用或网页门户上传。",
  "{n} chunks indexed":
    "已索引 {n} 个片段",
  "Model":
    "模型",
  "Language":
    "语言",
  "Auto Answer":
    "自动回答",
  "Beta — answers when a question is detected":
    "Beta — 检测到问题时自动回答",
  "Save Transcript":
    "保存转录",
  "Keep session history in your account":
    "在你的账号中保留会话记录",
  "Requesting…":
    "正在请求…",
  "Allow Mac audio (required)":
    "允许 Mac 音频（必需）",
  "Turns on Screen & System Audio Recording so Quorix AI can hear Zoom / Meet / this Mac — then appear under Privacy. Use + if the app is missing.":
    "开启“屏幕与系统音频录制”，让 Quorix AI 能听到 Zoom / Meet / 这台 Mac 的声音 — 之后它会出现在“隐私”中。如果列表里没有该应用，请点击 + 添加。",
  "Create Session":
    "创建会话",
  "Could not load sessions.":
    "无法加载会话。",
  "Saved to {path}":
    "已保存到 {path}",
  "Download failed.":
    "下载失败。",
  "Delete failed.":
    "删除失败。",
  "Refresh":
    "刷新",
  "No sessions yet":
    "还没有会话",
  "End a live session with Save Transcript on and it will appear here, on mobile, and in your web portal.":
    "在开启“保存转录”的情况下结束实时会话，它就会出现在这里、手机端和你的网页门户中。",
  "{min}m · {answers} answers":
    "{min} 分钟 · {answers} 个回答",
  "Summary…":
    "正在总结…",
  "Summary failed":
    "总结失败",
  "Download":
    "下载",
  "Click again to delete":
    "再次点击以删除",
  "Delete":
    "删除",
  "Sure?":
    "确定吗？",
  "Sessions":
    "会话",
  "{min}m · {lines} lines · {answers} answers":
    "{min} 分钟 · {lines} 行 · {answers} 个回答",
  "Minutes of meeting":
    "会议纪要",
  "Preparing summary…":
    "正在准备总结…",
  "Summary generation failed. The transcript below is still saved.":
    "总结生成失败。下方的转录仍已保存。",
  "No summary was generated for this session.":
    "此会话没有生成总结。",
  "Answers given":
    "已给出的回答",
  "Q:":
    "问：",
  "Full transcript":
    "完整转录",
  "(empty)":
    "（空）",
  "Microphone permission is required.":
    "需要麦克风权限。",
  "Live transcription…":
    "实时转录中…",
  "Mic + system audio…":
    "麦克风 + 系统音频…",
  "Transcription failed.":
    "转录失败。",
  "Reconnecting mic…":
    "正在重新连接麦克风…",
  "Starting mic…":
    "正在启动麦克风…",
  "Nothing to answer yet — keep speaking.":
    "暂时没有可回答的内容 — 请继续说话。",
  "Listening · Answering":
    "正在聆听 · 正在回答",
  "Answered in {ms}ms":
    "已在 {ms} 毫秒内回答",
  "Answer failed.":
    "回答失败。",
  "Chat failed.":
    "聊天失败。",
  "Capturing screen…":
    "正在截取屏幕…",
  "What's on my screen (screenshot)":
    "我的屏幕上有什么（截图）",
  "Answer":
    "回答",
  "Screenshot the screen behind and answer it":
    "截取后方的屏幕并据此回答",
  "Screenshot":
    "截图",
  "Type a question and get an answer":
    "输入问题并获得回答",
  "Chat":
    "聊天",
  "Compact mode":
    "紧凑模式",
  "Resize":
    "调整大小",
  "Hide overlay":
    "隐藏浮窗",
  "Reopen from the Quorix icon in the menu bar":
    "可通过菜单栏中的 Quorix 图标重新打开",
  "End session":
    "结束会话",
  "On":
    "开",
  "Off":
    "关",
  "Clear":
    "清除",
  "Type your question…":
    "输入你的问题…",
  "Send":
    "发送",
  "Listening…":
    "正在聆听…",
  "Streaming…":
    "正在生成…",
  "Copy":
    "复制",
  "Copied":
    "已复制",
  "Question:":
    "问题：",
  "Answer:":
    "回答：",
  "Tap Answer for a direct reply from the latest speech — listening never stops.":
    "点击“回答”，即可根据最新的语音直接获得答复 — 聆听始终不会中断。",
};

export default zh;
