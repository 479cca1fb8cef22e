#include "platform/net/net_link.h"

#include <algorithm>
#include <string>
#include <utility>

namespace kazum::net {

Link::Link(std::unique_ptr<Transport> transport, Side me, std::string_view game_version, Nanos now)
    : transport_(std::move(transport)),
      hello_{kProtocolVersion, std::string(game_version)},
      decoder_(me == Side::kHost ? Side::kGuest : Side::kHost),
      hello_within_(me == Side::kGuest ? kConnectWithin : kHelloWithin),
      started_(now),
      last_heard_(now),
      last_sent_(now),
      bounded_(me == Side::kHost),
      window_start_(now) {
  if (!transport_->send(hello_line(game_version))) shut(transport_->error(), {});
}

Link::~Link() {
  if (!closed()) close("this side stopped");
}

void Link::shut(std::string why, std::string_view bye_reason) {
  if (closed()) return;
  if (!bye_reason.empty() && transport_->state() != Transport::State::kClosed)
    transport_->send(bye_line(bye_reason));
  transport_->close();
  state_ = State::kClosed;
  why_ = std::move(why);
}

void Link::close(std::string_view reason) { shut(std::string(reason), reason); }

std::size_t Link::feed_room() const {
  if (!bounded_) return std::string::npos;
  // Bytes within the second's rate, and no more lines than its messages (a line is at least
  // "key b" or "alive" and its end): a flood costs this side that much work a second.
  constexpr std::size_t kShortestLine = 6;
  return std::min(kGuestBytesPerSecond + 1 - window_bytes_,
                  (kGuestMessagesPerSecond + 1 - window_messages_) * kShortestLine);
}

bool Link::may_read(Nanos now) {
  if (!bounded_) return true;
  if (now - window_start_ >= std::chrono::seconds(1)) {
    // A second within the rate ends the flood; one past it carries it on.
    if (!reading_paused_) flood_since_.reset();
    window_start_ = now;
    window_bytes_ = 0;
    window_messages_ = 0;
    reading_paused_ = false;
  }
  return !reading_paused_;
}

void Link::count_read(std::size_t bytes, std::size_t messages, Nanos now) {
  if (!bounded_) return;
  window_bytes_ += bytes;
  window_messages_ += messages;
  if (window_bytes_ <= kGuestBytesPerSecond && window_messages_ <= kGuestMessagesPerSecond) return;
  reading_paused_ = true;
  if (!flood_since_) flood_since_ = now;
  // The last second before the pause; the silence rule must not count the pause against it.
  last_heard_ = now;
}

void Link::pump(Nanos now) {
  if (closed()) return;
  if (!may_read(now)) {
    if (flood_since_ && now - *flood_since_ >= kFloodFor) {
      static_assert(kGuestMessagesPerSecond == 256 && kGuestBytesPerSecond == 4096 &&
                    kFloodFor == std::chrono::seconds(5));
      // One sentence for both sides: the host's note, the guest's bye.
      constexpr char kFlood[] = "sent more than 256 messages or 4096 bytes a second, for 5 s";
      return shut(kFlood, kFlood);
    }
    if (open() && now - last_sent_ >= kAliveEvery) send(alive_line(), now);
    return;
  }
  // A bounded link takes more from the transport only once it has gone through what it holds:
  // what it holds is one read at most.
  bool alive = true;
  if (!bounded_ || inbox_.empty()) alive = transport_->receive(inbox_);
  if (!inbox_.empty()) last_heard_ = now;
  do {
    const std::size_t bytes = std::min(inbox_.size(), feed_room());
    decoder_.feed(std::string_view(inbox_.data(), bytes));
    inbox_.erase(0, bytes);
    std::size_t messages = 0;
    while (std::optional<Message> m = decoder_.next()) {
      ++messages;
      switch (m->kind) {
        case Message::Kind::kHello:
          if (std::optional<std::string> no = refusal(hello_, m->hello)) {
            // The other side makes its own sentence from this side's hello.
            return shut(*no, "another version");
          }
          state_ = State::kOpen;
          break;
        case Message::Kind::kAlive: break;
        case Message::Kind::kBye:
          return shut(m->reason.empty() ? "the other side ended the connection"
                                        : "the other side ended the connection: " + m->reason,
                      {});
        case Message::Kind::kEvent:
        case Message::Kind::kKey: ready_.push_back(std::move(*m)); break;
      }
    }
    count_read(bytes, messages, now);
  } while (!inbox_.empty() && !reading_paused_ && !decoder_.failed());
  if (decoder_.failed()) {
    return shut("the other side does not speak this game's protocol (" + decoder_.error() + ")",
                "not this game's protocol: " + decoder_.error());
  }
  if (!alive) return shut(transport_->error(), {});
  if (transport_->state() == Transport::State::kConnecting && now - started_ >= kConnectWithin)
    return shut("no answer from " + transport_->peer() + " within 5 s", {});
  if (state_ == State::kGreeting && now - started_ >= hello_within_) {
    return shut(hello_within_ == kHelloWithin
                    ? "the other side said no hello within 10 s"
                    : "no hello from " + transport_->peer() + " within 5 s: it is not a kazum host",
                "no hello");
  }
  if (now - last_heard_ >= kSilence)
    return shut("nothing heard from the other side for 30 s: the connection is lost",
                "nothing heard for 30 s");
  if (open() && now - last_sent_ >= kAliveEvery) send(alive_line(), now);
}

std::optional<Message> Link::next() {
  if (ready_.empty()) return std::nullopt;
  Message m = std::move(ready_.front());
  ready_.pop_front();
  return m;
}

bool Link::send(std::string_view line, Nanos now) {
  if (closed()) return false;
  if (!transport_->send(line)) {
    shut(transport_->error(), {});
    return false;
  }
  last_sent_ = now;
  return true;
}

// ---------------------------------------------------------------- GuestSeat

void GuestSeat::refuse(std::unique_ptr<Transport> t, const std::string& reason, Nanos now) {
  notes_.push_back("refused " + t->peer() + ": " + reason);
  std::string discard;
  t->receive(discard);
  // In one write, so that the other side never reads the hello without the bye after it.
  t->send(hello_line(version_) + bye_line(reason));
  t->close();
  // A flood of connections keeps only the last few lingering.
  if (refused_.size() >= kMostLingering) refused_.erase(refused_.begin());
  refused_.push_back({std::move(t), now + kLinger});
}

void GuestSeat::linger(std::unique_ptr<Link> link, Nanos now) {
  if (left_.size() >= kMostLingering) left_.erase(left_.begin());
  left_.push_back({std::move(link), now + kLinger});
}

void GuestSeat::pump(Nanos now) {
  std::erase_if(refused_, [now](const Refused& r) { return now >= r.until; });
  std::erase_if(left_, [now](const Left& l) { return now >= l.until; });
  for (int taken = 0; taken < kMostAcceptedAtOnce; ++taken) {
    std::unique_ptr<Transport> t = listener_.accept();
    if (!t) break;
    if (guest_) {
      refuse(std::move(t),
             guest_->closed() ? "the run has begun; it takes no new guest"
                              : "the host already has a guest",
             now);
    } else if (candidates_.size() >= kMostGreeted) {
      refuse(std::move(t), "too many connections are joining at once; try again", now);
    } else {
      notes_.push_back("a connection from " + t->peer());
      candidates_.push_back(std::make_unique<Link>(std::move(t), Side::kHost, version_, now));
    }
  }
  // The first of the candidates to say its hello, oldest first, takes the seat.
  for (std::unique_ptr<Link>& c : candidates_) {
    c->pump(now);
    if (!guest_ && c->open()) {
      guest_ = std::move(c);
      notes_.push_back("the guest " + guest_->peer() + " joined");
    } else if (c->closed()) {
      notes_.push_back("refused " + c->peer() + ": " + c->why());
      linger(std::move(c), now);
    }
  }
  std::erase(candidates_, nullptr);
  if (guest_) {
    // The others have come too late.
    for (std::unique_ptr<Link>& c : candidates_) {
      c->close("the host already has a guest");
      notes_.push_back("refused " + c->peer() + ": the host already has a guest");
      linger(std::move(c), now);
    }
    candidates_.clear();
    guest_->pump(now);
    if (guest_->closed() && !noted_end_) {
      noted_end_ = true;
      notes_.push_back("the guest " + guest_->peer() + ": " + guest_->why());
    }
  }
}

std::vector<std::string> GuestSeat::take_notes() { return std::exchange(notes_, {}); }

}  // namespace kazum::net
