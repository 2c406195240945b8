/*
 * Answers each capture request with a fixed error, grabbing nothing.
 */
#include "screenshot/capture.h"

namespace quorix {
Result<std::string> capture_screen() { return Error{"screen capture is not built yet"}; }
}  // namespace quorix
