// The updater's HTTPS client on Linux is libcurl, loaded by the first update
// check rather than mapped at start; a check that cannot load it fails with
// a text that says so, and the next check loads it once it can. This program
// does not link libcurl itself.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "fake_app.h"
#include "loaded_libraries.h"
#include "updater/service.h"

namespace {

using namespace quorix::testing;
using quorix::json;

// A port on 127.0.0.1 that refuses every connection for as long as this
// object lives: bound by this process and never listened on, so no other
// process can be listening there (the machine's own fixed ports, port 1
// included, are not ours to rely on). A check to it reaches the network
// code, then fails.
class RefusingPort {
 public:
  RefusingPort() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
      port_ = ntohs(addr.sin_port);
  }
  ~RefusingPort() {
    if (fd_ >= 0) ::close(fd_);
  }
  RefusingPort(const RefusingPort&) = delete;
  RefusingPort& operator=(const RefusingPort&) = delete;

  // 0 when no port could be had.
  int port() const { return port_; }

 private:
  int fd_;
  int port_ = 0;
};

// One check with the program's own settings pointed at a port that refuses
// it; its error text.
std::string check_text() {
  RefusingPort nobody;
  if (nobody.port() == 0) return "(no port to call)";
  FakeApp app;
  quorix::UpdaterHooks hooks;
  hooks.settings = quorix::updater_settings_from(app.context());
  hooks.settings->endpoints = {"https://127.0.0.1:" + std::to_string(nobody.port()) + "/downloads/latest.json"};
  auto service = quorix::make_updater_service(app.context(), hooks);
  std::string text = "(no answer)";
  quorix::CommandCall call{"plugin:updater|check", json::object(), quorix::Reply([&](bool ok, json value) {
                             text = ok ? "(answered " + value.dump() + ")" : value.get<std::string>();
                           })};
  service->handle("check", call, quorix::CallOrigin{"main", true}, app);
  app.run_tasks();
  return text;
}

TEST(HttpsClient, IsMappedOnlyOnceACheckRuns) {
  ASSERT_FALSE(library_mapped("libcurl.so")) << "libcurl is mapped before any check";
  const std::string text = check_text();
  // The failure is the connection's, which libcurl reports.
  EXPECT_EQ(text.rfind("could not check for updates: ", 0), 0u) << text;
  EXPECT_EQ(text.find("could not be loaded"), std::string::npos) << text;
  EXPECT_TRUE(library_mapped("libcurl.so"));
}

TEST(HttpsClient, ACheckThatCannotLoadItSaysSoAndTheNextOneLoadsIt) {
  BrokenLibrary broken("libcurl.so.4");
  // A process of its own, started afresh: libcurl is not loaded in it yet.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        if (!broken.ready()) std::_Exit(2);
        std::fprintf(stderr, "first: %s\n", check_text().c_str());
        if (auto repaired = broken.repair(); !repaired.ok()) {
          std::fprintf(stderr, "%s\n", repaired.error().c_str());
          std::_Exit(3);
        }
        const std::string second = check_text();
        std::fprintf(stderr, "second: %s\n", second.c_str());
        std::_Exit(second.find("could not be loaded") == std::string::npos && library_mapped("libcurl.so") ? 0 : 4);
      },
      ::testing::ExitedWithCode(0),
      "first: could not check for updates: the HTTPS client libcurl.so.4 could not be loaded: [^\n]+\n"
      "second: could not check for updates: ");
}

}  // namespace
