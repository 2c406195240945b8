/*
 * Answers the page's updater commands by fetching a manifest, downloading the package it names,
 * verifying that package and starting it as an installer. Each command runs as a spawned task over
 * one Shared object, which holds the settings, the parsed key and the results that later commands
 * need. check stores an offer and returns its handle, download exchanges that handle for one to a
 * verified package, and install consumes the package; download_and_install skips the last
 * exchange. The mutex in Shared is held for short lookups and updates, not during network or
 * installer work.
 */
#include "updater/service.h"

#include <limits>
#include <map>
#include <mutex>

#include "core/app_handle.h"
#include "core/args.h"
#include "core/command_table.h"
#include "updater/crypto.h"
#include "updater/http.h"
#include "updater/install.h"
#include "updater/manifest.h"
#include "updater/minisign.h"

#ifndef QUORIX_UPDATE_CA_FILE
#define QUORIX_UPDATE_CA_FILE ""
#endif
#ifndef QUORIX_UPDATE_MAX_PACKAGE_MB
#define QUORIX_UPDATE_MAX_PACKAGE_MB 512
#endif

namespace quorix {
namespace {

using updater::Offer;

struct Shared {
  // The key is parsed from `settings`, not from the moved-from `s`, so `settings` must stay
  // declared before `key`: members are initialised in declaration order. A bad key does not stop
  // construction; the Result keeps the error until a command needs the key.
  Shared(UpdaterSettings s, UpdaterHooks h)
      : settings(std::move(s)), key(minisign::decode_public_key(settings.pubkey)), hooks(std::move(h)) {}

  UpdaterSettings settings;
  Result<minisign::PublicKey> key;
  UpdaterHooks hooks;

  // Guards the handle counter, both maps and the installing flag. The members above are not
  // written after construction and are read without it.
  std::mutex mu;
  // One counter serves both maps, so an offer's handle is not also given to a package: after a
  // check returns 1, its download returns 2 if nothing else took a handle in between.
  std::uint32_t next_rid = 1;
  std::map<std::uint32_t, Offer> offers;          // by the handle `check` gave out
  std::map<std::uint32_t, std::string> packages;  // verified packages, by the handle `download` gave out
  // Goes back to false only when starting the installer fails.
  bool installing = false;                        // an installer has been started (or is being)

  std::uint32_t keep_offer(Offer offer) {
    std::lock_guard<std::mutex> g(mu);
    offers.emplace(next_rid, std::move(offer));
    return next_rid++;
  }
  std::uint32_t keep_package(std::string bytes) {
    std::lock_guard<std::mutex> g(mu);
    packages.emplace(next_rid, std::move(bytes));
    return next_rid++;
  }
};

// The manifest of one endpoint and the update it offers to this program.
Result<std::optional<Offer>> fetch_offer(const Shared& s, const std::string& endpoint) {
  if (!updater::is_https_url(endpoint)) return Error{"the update endpoint is not an https URL: " + endpoint};
  auto response = updater::http_get({endpoint, s.settings.ca_file, "application/json", s.settings.manifest_limits});
  if (!response) return Error{"could not check for updates: " + response.error()};
  long status = response.value().status;
  // A success holding no offer, which check answers with null. An Error would make it try the next
  // endpoint instead.
  if (status == 204) return std::optional<Offer>{};  // nothing on offer
  if (status != 200)
    return Error{"could not check for updates: the update server answered HTTP " + std::to_string(status)};
  auto manifest = updater::parse_manifest(response.value().body);
  if (!manifest) return Error{manifest.error()};
  return updater::select_update(manifest.value(), s.settings.current_version, updater::current_platform());
}

// A handle the service gave out: a number that fits 32 bits; else the argument error.
Result<std::uint32_t> read_rid(const Args& args) {
  // Read as 64 bits so that the range can be tested before narrowing: 4294967295 is accepted,
  // while 4294967296 is refused instead of becoming handle 0.
  auto v = args.optional<std::int64_t>("rid");
  if (!v || *v < 0 || *v > std::numeric_limits<std::uint32_t>::max()) return args.invalid("rid", "expected a number");
  return static_cast<std::uint32_t>(*v);
}

class UpdaterService : public ShellService {
 public:
  explicit UpdaterService(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
  std::string name() const override { return "updater"; }

  bool handle(const std::string& command, const CommandCall& call, const CallOrigin&, AppHandle& app) override {
    // Other names are declined without a reply.
    if (command != "check" && command != "download" && command != "install" && command != "download_and_install")
      return false;
    // The task may run after handle has returned, so it holds its own reference to the shared
    // state and copies of the command and call. The app is held by plain pointer and must outlive
    // the task.
    app.spawn_task([s = shared_, app = &app, command, call] {
      // A standard exception becomes a rejection here, so that it neither leaves the task nor
      // leaves the page without an answer.
      try {
        if (command == "check") check(*s, call);
        else if (command == "install") install(*s, *app, call);
        else download(*s, *app, call, command);
      } catch (const std::exception& e) {
        call.reply.reject_text(std::string("the updater failed: ") + e.what());
      }
    });
    return true;
  }

 private:
  static bool key_usable(const Shared& s, const CommandCall& call) {
    if (s.key.ok()) return true;
    call.reply.reject_text("the updater's public key is not valid: " + s.key.error());
    return false;
  }

  static void check(Shared& s, const CommandCall& call) {
    if (!key_usable(s, call)) return;
    if (s.settings.endpoints.empty()) return void(call.reply.reject_text("no update endpoint is configured"));
    std::string failure;
    // Only an error moves on to the next endpoint; the first one that answers properly decides,
    // even when it has nothing newer. With HTTP 500 from the first and 204 from the second the
    // page gets null. If each one fails, the last failure is reported.
    for (const auto& endpoint : s.settings.endpoints) {
      auto offer = fetch_offer(s, endpoint);
      if (!offer) {
        failure = offer.error();
        continue;
      }
      if (!offer.value()) return void(call.reply.resolve(nullptr));
      const Offer& o = *offer.value();
      json answer = {{"currentVersion", s.settings.current_version.to_string()},
                     {"version", o.version},
                     {"date", o.date ? json(*o.date) : json(nullptr)},
                     {"body", o.notes ? json(*o.notes) : json(nullptr)}};
      // The offer is copied into the map under a new handle, and offers from earlier checks stay
      // usable under theirs.
      answer["rid"] = s.keep_offer(*offer.value());
      return void(call.reply.resolve(answer));
    }
    call.reply.reject_text(failure);
  }

  // download and download_and_install: fetch the package, report progress,
  // verify it, then keep it or install it.
  static void download(Shared& s, AppHandle& app, const CommandCall& call, const std::string& command) {
    Args args(command, call.args);
    auto rid = read_rid(args);
    if (!rid) return reply_with(call, Status{Error{rid.error()}});
    std::optional<std::uint32_t> channel;
    // A missing or null onEvent means no progress is wanted; a value that is not a channel is
    // refused before any network work.
    if (const json* on_event = args.find("onEvent"); on_event && !on_event->is_null()) {
      channel = updater::parse_channel(*on_event);
      if (!channel) return reply_with(call, Status{args.invalid("onEvent", "expected a channel")});
    }
    if (!key_usable(s, call)) return;
    std::optional<Offer> offer;
    {
      // The offer is copied so that the lock is not held during the download. It also stays in the
      // map, so a failed download can be tried again with the same handle.
      std::lock_guard<std::mutex> g(s.mu);
      auto it = s.offers.find(rid.value());
      if (it != s.offers.end()) offer = it->second;
    }
    if (!offer) return void(call.reply.reject_text("no update with this handle; check for updates again"));

    // This and the progress callbacks capture locals by reference, so they must not be called once
    // this function has returned.
    auto send = [&](const json& message) {
      if (channel && s.hooks.send_to_channel) s.hooks.send_to_channel(*channel, message);
    };
    updater::HttpProgress progress;
    progress.started = [&](std::optional<std::uint64_t> length) {
      send({{"event", "Started"}, {"data", {{"contentLength", length ? json(*length) : json(nullptr)}}}});
    };
    progress.chunk = [&](std::size_t length) { send({{"event", "Progress"}, {"data", {{"chunkLength", length}}}}); };
    auto response = updater::http_get(
        {offer->url, s.settings.ca_file, "application/octet-stream", s.settings.package_limits}, &progress);
    if (!response) return void(call.reply.reject_text("could not download the update: " + response.error()));
    if (response.value().status != 200)
      return void(call.reply.reject_text("could not download the update: the update server answered HTTP " +
                                         std::to_string(response.value().status)));
    // Marks the end of the transfer, not success: verification comes next and can still reject the
    // call.
    send({{"event", "Finished"}});

    std::string bytes = std::move(response.value().body);
    if (Status usable = minisign::crypto::ready(); !usable.ok())
      return void(call.reply.reject_text("could not verify the update: " + usable.error()));
    // The whole package is checked in memory before it is stored under a handle or passed to the
    // installer, so the package map holds only verified bytes.
    Status verified = minisign::verify(s.key.value(), offer->signature, bytes);
    if (!verified.ok()) return void(call.reply.reject_text("the update's signature is not valid: " + verified.error()));

    if (command == "download_and_install") {
      install_bytes(s, app, call, bytes);
      return;
    }
    call.reply.resolve({{"rid", s.keep_package(std::move(bytes))}});
  }

  static void install(Shared& s, AppHandle& app, const CommandCall& call) {
    auto rid = read_rid(Args("install", call.args));
    if (!rid) return reply_with(call, Status{Error{rid.error()}});
    // Taken out while it is installed, and let go once it is; put back
    // when the installation fails.
    std::optional<std::string> bytes;
    {
      // Finding and erasing under one lock means a second install with the same handle finds
      // nothing while the first is at work.
      std::lock_guard<std::mutex> g(s.mu);
      auto it = s.packages.find(rid.value());
      if (it != s.packages.end()) {
        bytes = std::move(it->second);
        s.packages.erase(it);
      }
    }
    if (!bytes) return void(call.reply.reject_text("no downloaded update with this handle; download it again"));
    // install_bytes has already rejected the call when it returns false, so no reply is sent here.
    // It only reads the bytes, so they are still whole and go back under the same handle for
    // another try.
    if (!install_bytes(s, app, call, *bytes)) {
      std::lock_guard<std::mutex> g(s.mu);
      s.packages.emplace(rid.value(), std::move(*bytes));
    }
  }

  // Starts the verified installer and ends the process. At most one
  // installer is started per run.
  static bool install_bytes(Shared& s, AppHandle& app, const CommandCall& call, const std::string& bytes) {
    {
      // Testing and setting the flag under one lock lets just one of several concurrent installs
      // through, even with different handles. The lock is released before the installer is
      // written.
      std::lock_guard<std::mutex> g(s.mu);
      if (s.installing) return call.reply.reject_text("an update is already being installed"), false;
      s.installing = true;
    }
    Result<std::string> dir = s.settings.install_dir.empty()
                                  ? updater::default_install_dir(s.settings.identifier, /*make=*/true)
                                  : Result<std::string>(s.settings.install_dir);
    // A folder error is carried into `started`, so both kinds of failure share the path below that
    // clears the flag and replies.
    auto started =
        dir ? updater::write_and_start_installer(dir.value(), bytes) : Result<std::string>(Error{dir.error()});
    if (!started) {
      {
        std::lock_guard<std::mutex> g(s.mu);
        s.installing = false;
      }
      return call.reply.reject_text("could not install the update: " + started.error()), false;
    }
    if (s.hooks.exit) s.hooks.exit(0);
    else app.exit(0);
    // Reached only when the exit call returns, as a hook may; the page then still gets its answer.
    call.reply.resolve(nullptr);
    return true;
  }

  std::shared_ptr<Shared> shared_;
};

}  // namespace

updater::HttpLimits default_manifest_limits() { return {std::uint64_t{1} << 20, std::chrono::seconds(30), 0}; }

updater::HttpLimits default_package_limits() {
  // Widened to 64 bits before the shift, since a limit of 2048 MiB would already overflow a 32-bit
  // int. With the last value at 16 KiB per second, a 1 MiB package may take 60 + 64 = 124 s.
  return {std::uint64_t{QUORIX_UPDATE_MAX_PACKAGE_MB} << 20, std::chrono::seconds(60), 16 * 1024};
}

// Missing or wrongly typed values are skipped without an error here. They surface later: check
// rejects when the endpoint list is empty, and commands that need the key reject when it does not
// parse.
UpdaterSettings updater_settings_from(const AppContext& context) {
  UpdaterSettings s;
  json config = context.plugin_config("updater");
  if (config.is_object()) {
    if (config.contains("endpoints") && config["endpoints"].is_array())
      for (const auto& e : config["endpoints"])
        if (e.is_string()) s.endpoints.push_back(e.get<std::string>());
    if (config.contains("pubkey") && config["pubkey"].is_string()) s.pubkey = config["pubkey"].get<std::string>();
  }
  s.current_version = context.package.version;
  s.ca_file = QUORIX_UPDATE_CA_FILE;
  s.identifier = context.config.identifier;
  return s;
}

std::unique_ptr<ShellService> make_updater_service(const AppContext& context, UpdaterHooks hooks) {
  // Settings in the hooks replace those of the context as a whole; the two are not merged.
  UpdaterSettings settings = hooks.settings ? *hooks.settings : updater_settings_from(context);
  // What earlier runs installed (or failed to) is no longer needed.
  Result<std::string> installs = settings.install_dir.empty()
                                     ? updater::default_install_dir(settings.identifier, /*make=*/false)
                                     : Result<std::string>(settings.install_dir);
  // Must come before the next line moves the settings away. A folder that cannot be determined
  // only skips the clean-up and does not stop the service from being made.
  if (installs) updater::remove_earlier_installers(installs.value());
  return std::make_unique<UpdaterService>(std::make_shared<Shared>(std::move(settings), std::move(hooks)));
}

}  // namespace quorix
