// Online play over TCP on 127.0.0.1: how long a guest's key takes to reach the host's key queue
// while the host waits for a key on the real clock. The guest presses at a random moment of the
// host's wait, so the figure is the network's time plus what the host's waits add (at most
// net::kSlice). Needs the desktop's transport, so it is built where the SDL platform is.
#ifdef KAZUM_BENCH_TCP
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <string>

#include "console/key_queue.h"
#include "platform/common/system_port.h"
#include "platform/net/net_link.h"
#include "platform/net/net_play.h"
#include "platform/sdl/tcp_transport.h"

namespace kazum::net {
namespace {

// The real clock, with one press of the guest's at a chosen moment within a sleep.
class PressingPort : public SystemPort {
 public:
  Link* guest = nullptr;
  Nanos press_at{0};
  Nanos pressed{0};  // when it went; 0 while it has not
  void sleep_until(Nanos deadline) override {
    if (pressed == Nanos(0) && press_at < deadline) {
      SystemPort::sleep_until(press_at);
      pressed = monotonic_now();
      guest->send(key_line(Key::extended(scan::kLeft)), pressed);
    }
    SystemPort::sleep_until(deadline);
  }
  // Never asked while the guest is there.
  void key_starved(KeyQueue& /*queue*/) override {}
};

void BM_GuestKeyToHostQueue(benchmark::State& state) {
  std::string error;
  std::unique_ptr<Listener> listener = listen_tcp("127.0.0.1", 0, error);
  if (!listener) {
    state.SkipWithError(error.c_str());
    return;
  }
  PressingPort machine;
  GuestSeat seat(*listener, "bench");
  std::unique_ptr<Transport> to_host = connect_tcp({"127.0.0.1", listener->port()}, error);
  if (!to_host) {
    state.SkipWithError(error.c_str());
    return;
  }
  Link guest(std::move(to_host), Side::kGuest, "bench", machine.monotonic_now());
  for (int i = 0; i < 2000 && (seat.guest() == nullptr || !guest.open()); ++i) {
    seat.pump(machine.monotonic_now());
    guest.pump(machine.monotonic_now());
    listener->poll(std::chrono::milliseconds(1));
  }
  if (seat.guest() == nullptr || !guest.open()) {
    state.SkipWithError("the guest did not join");
    return;
  }
  machine.guest = &guest;
  NetHostPort host(machine, seat);
  KeyQueue queue;
  host.attach(queue);
  std::mt19937 random(20);
  Nanos worst{0};
  for (auto _ : state) {
    machine.pressed = Nanos(0);
    // Apart by more than the host's limit of 60 keys a second.
    machine.press_at =
        machine.monotonic_now() + std::chrono::microseconds(20'000 + random() % 5000);
    host.key_starved(queue);
    if (machine.pressed == Nanos(0)) {
      state.SkipWithError(seat.link() != nullptr ? seat.link()->why().c_str() : "no guest");
      return;
    }
    const Nanos took = machine.monotonic_now() - machine.pressed;
    queue.clear();
    guest.pump(machine.monotonic_now());
    worst = std::max(worst, took);
    state.SetIterationTime(std::chrono::duration<double>(took).count());
  }
  state.counters["worst_ms"] = std::chrono::duration<double, std::milli>(worst).count();
}
BENCHMARK(BM_GuestKeyToHostQueue)->UseManualTime()->Iterations(200)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kazum::net
#endif
