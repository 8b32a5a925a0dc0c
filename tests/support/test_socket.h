// The few socket calls the test server and the raw test clients need:
// loopback listen/accept/connect, a bounded wait for input, send and receive.
// Kept apart from the engine's sockets so the server stays a faithful
// stand-in for a foreign HTTP server whatever the engine does with its own.
#pragma once
#include <cstddef>
#include <cstdint>

namespace testsock {

using Handle = intptr_t;
constexpr Handle kNone = -1;

// Starts the socket library once per process (Winsock on Windows).
void EnsureStarted();

// Listens on 127.0.0.1:port (0 = ephemeral); the bound port in *boundPort.
Handle ListenLoopback(uint16_t port, uint16_t* boundPort);
Handle Accept(Handle listener);
// Blocking connect to 127.0.0.1:port; kNone when refused.
Handle ConnectLoopback(uint16_t port);
// 1 when input (or end of stream) is waiting, 0 after timeoutMs, -1 on error.
int WaitReadable(Handle s, int timeoutMs);
// One call each: bytes moved, 0 at end of stream (Recv), -1 on error.
long Send(Handle s, const void* data, size_t n);
long Recv(Handle s, void* data, size_t n);
// Sends everything; false on the first failing call.
bool SendAll(Handle s, const void* data, size_t n);
// Wakes threads blocked on s (recv/send return) without freeing the handle.
void ShutdownBoth(Handle s);
void Close(Handle s);
// A loopback port with nothing listening on it right now.
uint16_t UnusedLoopbackPort();

}  // namespace testsock
