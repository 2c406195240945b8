/* A libcurl as old ones behave, for the updater's tests: loaded first
 * (LD_PRELOAD) under the name libcurl.so.4, so that the program's dlopen of
 * that name finds it, it hands every call on to the real libcurl except the
 * options that hold a transfer to https. QUORIX_OLD_CURL says how it treats
 * those:
 *
 *   refuse-str   refuses CURLOPT_PROTOCOLS_STR and CURLOPT_REDIR_PROTOCOLS_STR
 *                as unknown, as libcurl before 7.85 does
 *   refuse-all   refuses those and the older bitmask options as well
 *   ignore-all   accepts all four and applies none of them (a broken build)
 *
 * quorix_old_curl_intercepted() counts the calls it treated so.
 */
#define CURL_DISABLE_TYPECHECK
#define CURL_DISABLE_DEPRECATION
#include <curl/curl.h>
#include <dlfcn.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static void* real_library(void) {
  static void* handle;
  if (!handle) {
    handle = dlopen(QUORIX_REAL_LIBCURL, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
      fprintf(stderr, "old_curl: cannot load %s: %s\n", QUORIX_REAL_LIBCURL, dlerror());
      abort();
    }
  }
  return handle;
}

static void* real(const char* name) {
  void* f = dlsym(real_library(), name);
  if (!f) {
    fprintf(stderr, "old_curl: the real libcurl has no %s\n", name);
    abort();
  }
  return f;
}

static int intercepted;

int quorix_old_curl_intercepted(void) { return intercepted; }

static const char* mode(void) {
  const char* m = getenv("QUORIX_OLD_CURL");
  return m ? m : "";
}

CURLcode curl_easy_setopt(CURL* curl, CURLoption option, ...) {
  va_list args;
  va_start(args, option);
  /* The option's number says the type of its value. */
  void* pointer = NULL;
  long number = 0;
  curl_off_t offset = 0;
  if (option < CURLOPTTYPE_OBJECTPOINT) number = va_arg(args, long);
  else if (option < CURLOPTTYPE_OFF_T) pointer = va_arg(args, void*);
  else if (option < CURLOPTTYPE_BLOB) offset = va_arg(args, curl_off_t);
  else pointer = va_arg(args, void*);
  va_end(args);

  const int string_form = option == CURLOPT_PROTOCOLS_STR || option == CURLOPT_REDIR_PROTOCOLS_STR;
  const int bitmask_form = option == CURLOPT_PROTOCOLS || option == CURLOPT_REDIR_PROTOCOLS;
  if (string_form || bitmask_form) {
    if (strcmp(mode(), "ignore-all") == 0) return ++intercepted, CURLE_OK;
    if (strcmp(mode(), "refuse-all") == 0 || (string_form && strcmp(mode(), "refuse-str") == 0))
      return ++intercepted, CURLE_UNKNOWN_OPTION;
  }

  CURLcode (*set)(CURL*, CURLoption, ...) = (CURLcode(*)(CURL*, CURLoption, ...))real("curl_easy_setopt");
  if (option < CURLOPTTYPE_OBJECTPOINT) return set(curl, option, number);
  if (option >= CURLOPTTYPE_OFF_T && option < CURLOPTTYPE_BLOB) return set(curl, option, offset);
  return set(curl, option, pointer);
}

CURLcode curl_easy_getinfo(CURL* curl, CURLINFO info, ...) {
  va_list args;
  va_start(args, info);
  void* out = va_arg(args, void*);
  va_end(args);
  return ((CURLcode(*)(CURL*, CURLINFO, ...))real("curl_easy_getinfo"))(curl, info, out);
}

/* Everything else the updater and its tests call, handed on as it is. */
CURLcode curl_global_init(long flags) { return ((CURLcode(*)(long))real("curl_global_init"))(flags); }
CURL* curl_easy_init(void) { return ((CURL * (*)(void)) real("curl_easy_init"))(); }
CURLcode curl_easy_perform(CURL* curl) { return ((CURLcode(*)(CURL*))real("curl_easy_perform"))(curl); }
void curl_easy_cleanup(CURL* curl) { ((void (*)(CURL*))real("curl_easy_cleanup"))(curl); }
const char* curl_easy_strerror(CURLcode code) {
  return ((const char* (*)(CURLcode))real("curl_easy_strerror"))(code);
}
struct curl_slist* curl_slist_append(struct curl_slist* list, const char* text) {
  return ((struct curl_slist * (*)(struct curl_slist*, const char*)) real("curl_slist_append"))(list, text);
}
void curl_slist_free_all(struct curl_slist* list) { ((void (*)(struct curl_slist*))real("curl_slist_free_all"))(list); }
