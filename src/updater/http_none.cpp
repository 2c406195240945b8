// No HTTPS client is available to this build.
#include "updater/http.h"

namespace quorix::updater {

Result<HttpResponse> http_get(const HttpRequest&, const HttpProgress*) {
  return Error{"this build has no HTTPS client for updates"};
}

}  // namespace quorix::updater
