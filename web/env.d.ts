/// <reference types="vite/client" />

interface ImportMetaEnv {
  /** JSON of the cloud project's web configuration. */
  readonly VITE_FIREBASE_CONFIG?: string;
  /** Base address of the cloud API, ending in "/api". */
  readonly VITE_API_BASE?: string;
  /** Address of the account service emulator, e.g. http://127.0.0.1:8790. */
  readonly VITE_AUTH_EMULATOR_URL?: string;
  /** host:port of the document database emulator, e.g. 127.0.0.1:8790. */
  readonly VITE_FIRESTORE_EMULATOR?: string;
  /** Address of the web-font style sheet. */
  readonly VITE_FONTS_URL?: string;
  /** Outside flag-image service, e.g. https://flagcdn.com/w{width}/{code}.png; unset: the bundled flags. */
  readonly VITE_FLAG_IMAGE_URL?: string;
}

interface ImportMeta {
  readonly env: ImportMetaEnv;
}
