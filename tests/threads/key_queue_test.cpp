// Keys pushed from another thread while the game thread reads them: none lost, none reordered,
// and (under ThreadSanitizer) no data race between the pushing, the reading, the editing and a
// presenter copying frames.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "console/console.h"
#include "platform/headless/headless_port.h"

namespace kazum {
namespace {

constexpr int kKeys = 20000;

// Key number i of the stream: mostly ordinary keys, every third an extended one.
Key nth_key(int i) {
  const auto code = static_cast<std::uint8_t>((i * 7 + i / 256) % 256);
  return i % 3 == 2 ? Key::extended(code) : Key::character(code);
}

// Pushes every key in order, retrying while the queue is full (as a keyboard would not, but the
// point here is that nothing accepted is lost).
void push_all(KeyQueue& queue, const std::vector<Key>& keys) {
  for (Key k : keys) {
    while (!queue.push(k)) std::this_thread::yield();
  }
}

// Copies frames the way a presenter does at the display's refresh, here about every millisecond.
void present_until(const Console& con, const std::atomic<bool>& done) {
  Frame frame;
  while (!done.load()) {
    con.copy_frame(frame);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// A port whose waits really block: keys come only from the pushing thread.
class ThreadedPort : public HeadlessPort {
 public:
  void key_starved(KeyQueue& /*queue*/) override {}
};

TEST(KeyQueueThreads, ThousandsOfKeysArriveCompleteAndInOrder) {
  std::vector<Key> sent;
  for (int i = 0; i < kKeys; ++i) sent.push_back(nth_key(i));

  KeyQueue queue;
  std::thread producer([&] {
    push_all(queue, sent);
    queue.interrupt();  // wakes the reader if anything was lost, instead of hanging
  });
  std::vector<Key> received;
  while (received.size() < sent.size()) {
    if (auto k = queue.pop()) {
      received.push_back(*k);
      continue;
    }
    queue.wait_nonempty();
    if (queue.empty()) break;  // woken by the producer's interrupt with keys missing
  }
  producer.join();

  ASSERT_EQ(received.size(), sent.size());
  for (std::size_t i = 0; i < sent.size(); ++i) ASSERT_EQ(received[i], sent[i]) << "key " << i;
  EXPECT_TRUE(queue.empty());
}

TEST(KeyQueueThreads, ConsoleReadsKeysFromAnotherThreadWhileAPresenterCopiesFrames) {
  ThreadedPort port;
  Console con(port);
  con.set_screen_mode(13);

  std::vector<Key> sent;
  for (int i = 0; i < kKeys; ++i) sent.push_back(nth_key(i));

  std::atomic<bool> done{false};
  std::thread presenter([&] { present_until(con, done); });
  std::thread producer([&] { push_all(con.keys(), sent); });

  // Alternate the two ways of reading: poll_key after waiting for a key, and wait_key.
  for (int i = 0; i < kKeys; ++i) {
    const Key k = sent[static_cast<std::size_t>(i)];
    const char code = static_cast<char>(k.code);
    if (i % 2 == 0) {
      con.wait_key_available();
      const std::string expected =
          k.kind == Key::Kind::kExtended ? std::string{'\0', code} : std::string(1, code);
      ASSERT_EQ(con.poll_key(), expected) << "key " << i;
    } else {
      const std::string expected(1, k.kind == Key::Kind::kExtended ? '\0' : code);
      ASSERT_EQ(con.wait_key(), expected) << "key " << i;
    }
    if (i % 1000 == 0) con.print_text("*");  // keep the presenter's frames changing
  }
  producer.join();
  done.store(true);
  presenter.join();
  EXPECT_EQ(con.poll_key(), "");
}

TEST(KeyQueueThreads, LineTypedFromAnotherThreadIsRead) {
  ThreadedPort port;
  Console con(port);
  con.set_screen_mode(13);

  std::atomic<bool> done{false};
  std::thread presenter([&] { present_until(con, done); });
  std::thread typist([&] {
    std::vector<Key> keys;
    for (int round = 0; round < 50; ++round) {
      for (char c : std::string("98765"))
        keys.push_back(Key::character(static_cast<std::uint8_t>(c)));
      keys.push_back(Key::character(27));  // Escape: start the line again
    }
    for (char c : std::string("12x45"))
      keys.push_back(Key::character(static_cast<std::uint8_t>(c)));
    for (int i = 0; i < 3; ++i) keys.push_back(Key::extended(scan::kLeft));
    keys.push_back(Key::character('3'));
    keys.push_back(Key::character(13));
    // Read only if the line above were turned away: a wrong answer then, not a hang.
    keys.push_back(Key::character('0'));
    keys.push_back(Key::character(13));
    push_all(con.keys(), keys);
  });
  const float value = con.input_number("Select: ");
  typist.join();
  done.store(true);
  presenter.join();
  EXPECT_EQ(value, 12345.0f);
  EXPECT_EQ(con.poll_key(), "0");
}

}  // namespace
}  // namespace kazum
