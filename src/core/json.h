#pragma once

#include <nlohmann/json.hpp>

namespace quorix {
using json = nlohmann::json;
}
