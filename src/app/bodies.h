#pragma once

#include "core/dispatcher.h"

namespace quorix {
// The real bodies of the page's native commands.
CommandBodies program_command_bodies();
}
