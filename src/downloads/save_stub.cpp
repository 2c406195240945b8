/*
 * Satisfies the same declaration by failing at once, with nothing written.
 */
#include "downloads/save.h"

namespace quorix {
Result<std::string> save_to_downloads(const std::string&, const std::string&) {
  return Error{"saving to Downloads is not built yet"};
}
}  // namespace quorix
