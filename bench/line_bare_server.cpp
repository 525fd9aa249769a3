// The ceiling of the line-protocol benchmarks: the least an Asio line
// server can do. One thread, one coroutine per connection, no strand:
// read until LF, write a fixed reply, read again. What it reaches is what
// this machine and the load client allow at all; the real server's figures
// over it show what serving requests costs on top, threads and strands
// included.
//
//   line_bare_server --port P     listens on 127.0.0.1 until SIGTERM
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <csignal>
#include <iostream>
#include <string>
#include <string_view>

namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

constexpr std::string_view fixed_reply = "reference reply of the line benchmark";
constexpr std::size_t max_line = 16'384;

asio::awaitable<void> serve(tcp::socket socket) {
  std::string buffer;
  for (;;) {
    auto length = co_await asio::async_read_until(socket, asio::dynamic_buffer(buffer, max_line + 1), '\n',
                                                  asio::use_awaitable);
    buffer.erase(0, length);
    co_await asio::async_write(socket, asio::buffer(fixed_reply), asio::use_awaitable);
  }
}

asio::awaitable<void> accept_all(tcp::acceptor& acceptor) {
  for (;;) {
    auto socket = co_await acceptor.async_accept(asio::use_awaitable);
    asio::co_spawn(acceptor.get_executor(), serve(std::move(socket)), asio::detached);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 || std::string_view(argv[1]) != "--port") {
    std::cerr << "usage: line_bare_server --port P\n";
    return 2;
  }
  asio::io_context io(1);
  tcp::acceptor acceptor(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"),
                                           static_cast<unsigned short>(std::stoi(argv[2]))));
  asio::signal_set stop(io, SIGTERM, SIGINT);
  stop.async_wait([&](boost::system::error_code, int) {
    acceptor.close();
    io.stop();
  });
  asio::co_spawn(io, accept_all(acceptor), asio::detached);
  io.run();
  return 0;
}
