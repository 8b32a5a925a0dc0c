// The platform socket layer on loopback: both ends of a connection, telling a
// receive time-out from other failures, and name resolution on five threads.
#include "platform/socket.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

// A listener on an ephemeral loopback port and one accepted connection.
struct Pair {
  plat::Socket listener = plat::Socket::CreateTcp();
  plat::Socket client = plat::Socket::CreateTcp();
  plat::Socket server;

  bool Open() {
    if (!listener.IsValid() || !listener.SetReuseAddress(true) || !listener.Bind(plat::LoopbackIPv4(), 0) ||
        !listener.Listen(4)) {
      return false;
    }
    const uint16_t port = listener.LocalPort();
    if (port == 0 || !client.Connect(plat::LoopbackIPv4(), port)) return false;
    if (!listener.WaitReadable(5000)) return false;
    server = listener.Accept();
    return server.IsValid();
  }
};

TEST(Socket, CarriesBytesBothWaysAndSeesTheOrderlyClose) {
  Pair p;
  ASSERT_TRUE(p.Open());
  ASSERT_TRUE(p.client.SetNoDelay(true));
  ASSERT_TRUE(p.client.SendAll("ping", 4));
  char buf[16] = {};
  ASSERT_TRUE(p.server.WaitReadable(5000));
  EXPECT_EQ(p.server.Receive(buf, 4), 4);
  EXPECT_STREQ(buf, "ping");
  EXPECT_EQ(p.server.Send("pong!", 5), 5);
  EXPECT_EQ(p.client.Receive(buf, sizeof buf), 5);

  p.server.ShutdownSend();
  EXPECT_EQ(p.client.Receive(buf, sizeof buf), 0);
  EXPECT_EQ(plat::LastSocketError(), plat::SocketError::None);
}

TEST(Socket, ReceiveTimeOutIsToldApartFromOtherFailures) {
  Pair p;
  ASSERT_TRUE(p.Open());
  ASSERT_TRUE(p.client.SetReceiveTimeout(200));
  char buf[8];
  EXPECT_EQ(p.client.Receive(buf, sizeof buf), -1);
  EXPECT_EQ(plat::LastSocketError(), plat::SocketError::TimedOut);
  EXPECT_TRUE(plat::LastSocketErrorIsTimeout());

  // A receive on a socket that is not connected fails, but not by time-out.
  plat::Socket unconnected = plat::Socket::CreateTcp();
  ASSERT_TRUE(unconnected.SetReceiveTimeout(5000));
  EXPECT_EQ(unconnected.Receive(buf, sizeof buf), -1);
  EXPECT_EQ(plat::LastSocketError(), plat::SocketError::Other);

  // The cause is kept per thread: another thread's failure does not touch it.
  p.client.Receive(buf, sizeof buf);
  ASSERT_TRUE(plat::LastSocketErrorIsTimeout());
  std::thread other([] {
    plat::Socket s = plat::Socket::CreateTcp();
    char b;
    s.Receive(&b, 1);  // unconnected: fails
  });
  other.join();
  EXPECT_TRUE(plat::LastSocketErrorIsTimeout());
}

TEST(Socket, RefusedConnectFailsAsOther) {
  plat::Socket bound = plat::Socket::CreateTcp();
  ASSERT_TRUE(bound.Bind(plat::LoopbackIPv4(), 0));  // bound, never listening
  plat::Socket s = plat::Socket::CreateTcp();
  EXPECT_FALSE(s.Connect(plat::LoopbackIPv4(), bound.LocalPort()));
  EXPECT_EQ(plat::LastSocketError(), plat::SocketError::Other);
}

TEST(Socket, SendingToAClosedPeerFailsWithoutEndingTheProcess) {
  Pair p;
  ASSERT_TRUE(p.Open());
  p.server.CloseWithReset();
  const std::string block(65536, 'x');
  bool failed = false;
  for (int i = 0; i < 50 && !failed; ++i) failed = p.client.Send(block.data(), block.size()) < 0;
  EXPECT_TRUE(failed);
}

TEST(Socket, MovedFromHandleIsEmptyAndClosesOnce) {
  plat::Socket a = plat::Socket::CreateTcp();
  ASSERT_TRUE(a.IsValid());
  plat::Socket b = std::move(a);
  EXPECT_FALSE(a.IsValid());
  EXPECT_TRUE(b.IsValid());
  a = std::move(b);
  EXPECT_TRUE(a.IsValid());
  EXPECT_FALSE(b.IsValid());
  a.Close();
  a.Close();
  EXPECT_FALSE(a.IsValid());
  EXPECT_FALSE(a.WaitReadable(0));
}

TEST(ResolveIPv4, ResolvesOnFiveThreadsAtOnce) {
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 5; ++t) {
    threads.emplace_back([&wrong] {
      for (int i = 0; i < 200; ++i) {
        uint32_t a = 0, b = 0;
        if (!plat::ResolveIPv4("127.0.0.1", &a) || a != plat::LoopbackIPv4()) ++wrong;
        // The first byte of a loopback address is 127, whatever the order.
        if (!plat::ResolveIPv4("localhost", &b) || reinterpret_cast<const uint8_t*>(&b)[0] != 127) ++wrong;
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
