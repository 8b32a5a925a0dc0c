// A bare loopback HTTP client for tests that must see an answer byte for byte:
// sends a request exactly as given and collects everything that comes back.
#pragma once
#include <cstdint>
#include <string>

#include "platform/socket.h"

namespace testsrv {

// A blocking connection to 127.0.0.1:port; invalid when refused.
plat::Socket ConnectLoopback(uint16_t port);
// A loopback port with nothing listening on it right now.
uint16_t UnusedLoopbackPort();

// Sends `request` to 127.0.0.1:port and returns every byte received until the
// server closes or stays silent for idleMs. False when nothing could be sent.
bool RawExchange(uint16_t port, const std::string& request, int idleMs, std::string* answer);

// Splits an answer into its header block (with the blank line) and the rest.
void SplitHead(const std::string& answer, std::string* head, std::string* body);

}  // namespace testsrv
