/*
 * Runs one sign-in from start to finish on the calling thread, with the listener on a thread of
 * its own. Fresh nonce and state values go both into the authorization URL and to the listener,
 * which reports back through a one-shot channel. The socket is bound and listening before the
 * browser opens, so an early redirect waits in the queue instead of being refused.
 */
#include "google_oauth/sign_in.h"

#include <system_error>
#include <thread>

#include "google_oauth/authorization.h"
#include "google_oauth/listener.h"
#include "google_oauth/net.h"

#ifndef QUORIX_OAUTH_CLIENT_ID
#error "QUORIX_OAUTH_CLIENT_ID is a build setting"
#endif
#ifndef QUORIX_OAUTH_AUTH_ENDPOINT
#error "QUORIX_OAUTH_AUTH_ENDPOINT is a build setting"
#endif

namespace quorix::oauth {

SignInOptions default_sign_in_options() {
  SignInOptions o;
  o.client_id = QUORIX_OAUTH_CLIENT_ID;
  o.authorization_endpoint = QUORIX_OAUTH_AUTH_ENDPOINT;
  return o;
}

Result<std::string> run_google_sign_in(Opener& opener, const SignInOptions& options) {
  auto nonce = random_token();
  if (!nonce) return Error{nonce.error()};
  auto state = random_token();
  if (!state) return Error{state.error()};

  auto bound = net::listen_loopback(options.port, 128);
  if (!bound)
    return Error{"Could not start sign-in helper on port " + std::to_string(options.port) + ": " + bound.error() +
                 ". Close anything using that port and try again, or use email."};
  net::Socket listener = std::move(bound).value();
  if (Status nb = net::set_nonblocking(listener); !nb) return Error{nb.error()};
  // Asked of the socket, not taken from the options: with port 0 only the socket knows the number
  // the redirect URI needs.
  auto port = net::local_port(listener);
  if (!port) return Error{port.error()};

  std::string url = authorization_url(options.authorization_endpoint, options.client_id, redirect_uri(port.value()),
                                      nonce.value(), state.value());

  auto [sender, receiver] = ResultChannel::make();
  ListenerOptions lo;
  // Copied, because the nonce is needed again for the check after the wait, when `lo` already
  // belongs to the thread.
  lo.nonce = nonce.value();
  lo.state = state.value();
  lo.lifetime = options.listener_lifetime;
  lo.receive_timeout = options.receive_timeout;
  lo.poll_interval = options.poll_interval;
  try {
    // The thread owns everything it uses and refers to nothing in this frame, so it may outlive
    // this call, for example after the wait below gives up.
    std::thread(serve_oauth_redirect, std::move(listener), std::move(sender), std::move(lo)).detach();
  } catch (const std::system_error& e) {
    // The socket and the sender went down with the thread's arguments.
    return Error{std::string("Could not start sign-in helper: ") + e.what()};
  }

  // The listener runs on to its own end if the browser cannot be opened.
  if (Status opened = opener.open_url(url); !opened) return Error{"Could not open browser: " + opened.error()};

  // With the default options this waits 185 s against the listener's 180 s, leaving 5 s for its
  // own closing message to arrive. An empty result means that time ran out or the sender went away
  // silently; both give the time-out text.
  std::optional<SignInResult> outcome = receiver.wait_for(options.wait);
  if (!outcome) return Error{std::string(kTimedOutText)};
  if (!outcome->ok()) return std::move(*outcome);
  // The listener checked the nonce before showing "Signed in"; nothing unchecked leaves here either.
  if (!id_token_carries_nonce(outcome->value(), nonce.value())) return Error{std::string(kUnverifiedText)};
  return std::move(*outcome);
}

}  // namespace quorix::oauth
