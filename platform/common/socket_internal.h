// Shared between the socket backends and socket_common.cpp.
#pragma once
#include "platform/socket.h"

namespace plat {

// Sets what LastSocketError reports on the calling thread.
void RecordSocketError(SocketError error);

// The first or the last IPv4 address the system's resolver lists for host.
bool ResolveIPv4At(const char* host, bool takeLast, uint32_t* addressNetworkOrder);

}  // namespace plat
