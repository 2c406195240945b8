/*
 * Provides an "updater" service that claims each command, whatever its name, and rejects it at
 * once, so the page gets an answer instead of silence.
 */
#include "updater/service.h"

namespace quorix {
namespace {
class Pending : public ShellService {
 public:
  std::string name() const override { return "updater"; }
  bool handle(const std::string&, const CommandCall& call, const CallOrigin&, AppHandle&) override {
    call.reply.reject_text("the updater is not built yet");
    return true;
  }
};
}  // namespace
std::unique_ptr<ShellService> make_updater_service(const AppContext&) { return std::make_unique<Pending>(); }
}  // namespace quorix
