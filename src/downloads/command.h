// The command save_to_downloads.
#pragma once

#include <functional>
#include <string>

#include "core/command_table.h"
#include "downloads/save.h"

namespace quorix {

using SaveToDownloads = std::function<Result<std::string>(const std::string& filename, const std::string& content)>;

// save_to_downloads with the string arguments "filename" and "content", read
// in that order; the file is written as a task, so that a large one does not
// hold the window still. Replies with the full path written.
void add_save_to_downloads_command(CommandTable& table, SaveToDownloads body = save_to_downloads);

}  // namespace quorix
