#pragma once

#include <memory>

#include "core/app_handle.h"
#include "core/result.h"
#include "system_audio/state.h"

namespace quorix {

Status start_capture(AppHandle& app, const std::shared_ptr<SystemAudioState>& state);
Status stop_capture(const std::shared_ptr<SystemAudioState>& state);

}  // namespace quorix
