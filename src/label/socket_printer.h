#pragma once

#include <string>

#include "label/label_printer.h"

namespace pellar {

// Splits "socket://HOST:PORT" (HOST may be "[v6 address]"); false with the reason otherwise.
bool ParseSocketPrinter(const std::string& printer, std::string* host, std::string* port, std::string* error);

// A raw label printer on a TCP port (JetDirect, usually 9100). The document is sent `copies`
// times on one connection, so copies work alike for ZPL and PDF and a template's own ^PQ stays
// its own. Printed: every byte written, then, once this side has finished sending, the printer
// closed the connection in order. Away: no connection within the timeout. Stopped: the
// connection was reset or closed before all was written, or the printer did not close it in
// time. Cancelled: `cancelled` said so while sending or waiting.
class SocketPrinter : public LabelPrinter {
 public:
  SocketPrinter(std::string host, std::string port) : host_(std::move(host)), port_(std::move(port)) {}
  PrintOutcome Print(const std::string& document, const PrintOptions& options) override;

 private:
  std::string host_;
  std::string port_;
};

}  // namespace pellar
