import { createRoot } from "react-dom/client";
import { installGlobalErrorHandlers } from "../shell/analytics";
import { App } from "./App";
import { UpdateNotifier } from "./UpdateNotifier";

/** Installs the global error handlers, then renders the page into "root". */
export function bootstrap(): void {
  installGlobalErrorHandlers();
  const root = document.getElementById("root");
  if (!root) throw new Error('the page has no element "root"');
  createRoot(root).render(
    <>
      <UpdateNotifier />
      <App />
    </>,
  );
}
