// Shared between the socket backends and socket_common.cpp.
#pragma once
#include "platform/socket.h"

namespace plat {

// Sets what LastSocketError reports on the calling thread.
void RecordSocketError(SocketError error);

}  // namespace plat
