/*
 * Parses the listen address and runs an HTTP server on a thread of its own that answers /metrics
 * from the board. Start binds before the thread exists, so a taken port or a missing address is
 * reported to the caller. It then hands the bound socket to the thread and waits until the server
 * runs. Stop, also run on destruction, stops the server, joins the thread and drops the server.
 */
#include "metrics/metrics_server.h"

#include <httplib.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "metrics/metrics_text.h"

namespace pellar {
namespace {

std::optional<int> PortOf(const std::string& text) {
  // At most five digits keeps stoi within range; signs, spaces and empty text are refused before
  // it runs.
  if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  const int port = std::stoi(text);
  if (port < 1 || port > 65535) return std::nullopt;
  return port;
}

}  // namespace

std::optional<MetricsAddress> ParseMetricsAddress(const std::string& text, std::string* error) {
  MetricsAddress address;
  std::string port = text;
  if (!text.empty() && text.front() == '[') {
    // Only "]:" closes the host, so "[::1]" without a port is refused.
    const std::size_t close = text.find("]:");
    if (close == std::string::npos) {
      *error = "\"" + text + "\" is no HOST:PORT: an IPv6 address is written [ADDRESS]:PORT";
      return std::nullopt;
    }
    address.host = text.substr(1, close - 1);
    port = text.substr(close + 2);
  } else if (const std::size_t colon = text.rfind(':'); colon != std::string::npos) {
    if (colon > 0) address.host = text.substr(0, colon);
    port = text.substr(colon + 1);
  }
  const std::optional<int> number = PortOf(port);
  // The host check refuses "[]:9100", whose brackets hold nothing.
  if (!number || address.host.empty()) {
    *error = "\"" + text + "\" is no HOST:PORT with a port from 1 to 65535";
    return std::nullopt;
  }
  address.port = *number;
  return address;
}

MetricsServer::MetricsServer(const MetricsBoard& board) : board_(board) {}

MetricsServer::~MetricsServer() { Stop(); }

bool MetricsServer::Start(const MetricsAddress& address, std::string* error) {
  server_ = std::make_unique<httplib::Server>();
  // A scraper that keeps its connection would otherwise wait out the delayed ACK on every answer.
  server_->set_tcp_nodelay(true);
  // The library's default also sets SO_REUSEPORT, which would let a second station share a taken
  // port without a word: restarts need only SO_REUSEADDR.
  server_->set_socket_options([](int socket) {
    int yes = 1;
    setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  server_->Get("/metrics", [this](const httplib::Request& request, httplib::Response& response) {
    const MetricsFormat format = FormatFor(request.get_header_value("Accept"));
    response.set_content(MetricsText(board_.Figures(), format), ContentTypeOf(format));
  });
  // errno is cleared so that a leftover value is not given as the bind's reason.
  errno = 0;
  // Port 0 lets the system choose; the chosen port is stored at once, and a value of zero or below
  // means failure.
  const bool bound = address.port == 0 ? (port_ = server_->bind_to_any_port(address.host)) > 0
                                       : server_->bind_to_port(address.host, address.port);
  if (!bound) {
    const std::string reason = errno == EADDRINUSE ? "the port is taken by another program"
                               : errno != 0        ? std::strerror(errno)
                                                   : "no such address here";
    *error = "metrics cannot listen on " + address.host + ":" + std::to_string(address.port) + ": " + reason;
    // Dropping the server leaves the object as it was before Start.
    server_.reset();
    return false;
  }
  if (address.port != 0) port_ = address.port;
  listen_ended_ = false;
  thread_ = std::thread([this] {
    server_->listen_after_bind();
    // This also ends the wait below when listening returns at once with an error.
    listen_ended_ = true;
  });
  // A stop before the server runs would be lost, and the thread never end: it runs before Start
  // returns.
  while (!server_->is_running() && !listen_ended_) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return true;
}

void MetricsServer::Stop() {
  if (server_) server_->stop();
  if (thread_.joinable()) thread_.join();
  server_.reset();
}

}  // namespace pellar
