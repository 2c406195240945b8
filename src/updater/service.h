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
#include "updater/http.h"

namespace quorix {

// The manifest is a few hundred bytes: 1 MiB, within 30 s.
updater::HttpLimits default_manifest_limits();
// A package: at most the build's QUORIX_UPDATE_MAX_PACKAGE_MB (512 MiB unless
// set), within 60 s plus a second for each 16 KiB received.
updater::HttpLimits default_package_limits();

struct UpdaterSettings {
  std::vector<std::string> endpoints;  // update manifest URLs, https only, tried in order
  std::string pubkey;                  // Base64 of the minisign public-key file
  SemVer current_version;
  std::string ca_file;      // trust this authority in place of the system's (tests)
  std::string install_dir;  // where installers are written; empty: the user's cache folder
  std::string identifier;   // names the default install folder
  updater::HttpLimits manifest_limits = default_manifest_limits();
  updater::HttpLimits package_limits = default_package_limits();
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
// work runs on the task runtime. Making the service removes the installers
// that earlier runs left in the install folder.
std::unique_ptr<ShellService> make_updater_service(const AppContext& context, UpdaterHooks hooks = {});

}  // namespace quorix
