#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/app_context.h"
#include "core/json.h"
#include "core/semver.h"
#include "core/service.h"

namespace quorix {

struct UpdaterSettings {
  std::vector<std::string> endpoints;  // update manifest URLs, https only, tried in order
  std::string pubkey;                  // Base64 of the minisign public-key file
  SemVer current_version;
  std::string ca_file;      // trust this authority in place of the system's (tests)
  std::string install_dir;  // where installers are written; empty: the user's cache folder
  std::string identifier;   // names the default install folder
};

// The "updater" settings of the application context, the package version,
// and the update authority compiled in by the build (normally none).
UpdaterSettings updater_settings_from(const AppContext& context);

struct UpdaterHooks {
  // Sends a message to the page's channel (download progress). Without it
  // progress is not reported.
  std::function<void(std::uint32_t channel, const json& message)> send_to_channel;
  // Ends the process once an installer has started; the AppHandle's exit when empty.
  std::function<void(int code)> exit;
  // The settings when not those of the context.
  std::optional<UpdaterSettings> settings;
};

// The shell's "updater" service: check, download, install, download_and_install.
//
//   check {}                         -> {rid, currentVersion, version, date, body} or null
//   download {rid, onEvent}          -> {rid} of the downloaded, verified package
//   install {rid}                    -> null (the installer starts; the process ends with 0)
//   download_and_install {rid, onEvent}
//
// onEvent is "__CHANNEL__:<id>"; it receives {event:"Started",data:{contentLength}},
// {event:"Progress",data:{chunkLength}} and {event:"Finished"}. The network
// work runs on the task runtime.
std::unique_ptr<ShellService> make_updater_service(const AppContext& context, UpdaterHooks hooks = {});

}  // namespace quorix
