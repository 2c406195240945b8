/**
 * The page's entry. Module evaluation sets up, in this order: the cloud
 * project (account service and database), analytics (empty until first
 * use), the interface language with its account-preference listener; then
 * the tree is rendered.
 */
import "./styles.css";
import "../shell/cloud";
import "../shell/analytics";
import { initLanguage, startLanguagePreferenceSync } from "../shell/i18n";
import { bootstrap } from "./bootstrap";

initLanguage();
startLanguagePreferenceSync();

bootstrap();
