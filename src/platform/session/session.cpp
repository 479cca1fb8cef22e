/*
 * Plays one session from its plan to its end. A Run stacks ports on the live one, each new port
 * wrapping the one that top_ pointed at, so the plan's kind picks the base and the computer and
 * the recorder go above it. play() runs the game and turns the exception that stops it into an
 * End. exit_code, trouble and words then read that End for the process and the player, while
 * look_quiet reports a silent link from inside the network waits.
 */
#include "platform/session/session.h"

#include <utility>

#include "kazum/version.h"

namespace kazum::session {
namespace {

// Only an ASCII small first letter is raised. An empty line stays empty, so an end with nothing to
// say does not become a lone full stop.
std::string sentence(std::string line) {
  if (line.empty()) return line;
  if (line[0] >= 'a' && line[0] <= 'z') line[0] = static_cast<char>(line[0] - 'a' + 'A');
  return line + ".";
}

}  // namespace

// The game's own code counts only when it ended or was left: a game over with code 3 gives 3, a
// lost host gives 1 whatever end.code holds.
int exit_code(const End& end) {
  switch (end.how) {
    case End::How::kGameOver:
    case End::How::kLeft: return end.code;
    case End::How::kReplayEnded:
    case End::How::kChecked: return 0;
    default: return 1;
  }
}

// Rests on the order of the enumerators: a new How declared after kChecked counts as trouble.
bool trouble(const End& end) { return end.how > End::How::kChecked; }

std::string words(const End& end, Voice voice) {
  const bool online = end.kind == Kind::kHost || end.kind == Kind::kGuest;
  std::string line;
  switch (end.how) {
    case End::How::kGameOver:
    case End::How::kLeft:
    case End::How::kReplayEnded:
      // A plain local game matches no branch here and leaves the line empty.
      if (end.kind == Kind::kReplay) {
        line = "the replay has ended";
      } else if (online && end.how == End::How::kGameOver) {
        line = "the online game has ended";
      } else if (online) {
        line = end.kind == Kind::kHost ? "the online game was left" : "you left the online game";
      }
      break;
    case End::How::kChecked: line = end.detail; break;
    case End::How::kDiverged: line = end.name + " does not match this game: " + end.detail; break;
    case End::How::kHostLeft: line = "the host has left: the online game is over"; break;
    case End::How::kHostClosedPage:
      line = "the host closed its page: the online game is over";
      break;
    // The desktop's line and the page's sentence say the same in their own order.
    case End::How::kHostLost:
      // Returns directly, because this text already has its capital and full stop and sentence()
      // would add a second one.
      if (voice == Voice::kSentence)
        return "The connection with the host is lost (" + end.detail +
               "): the online game is over.";
      line = "the connection with the host is lost: " + end.detail;
      break;
    case End::How::kOutOfStep:
      line = std::string("out of step with the host, the ") +
             (voice == Voice::kSentence ? "online " : "") + "game ends: " + end.detail;
      break;
  }
  return voice == Voice::kSentence ? sentence(std::move(line)) : line;
}

std::string quiet_words(bool quiet, Voice voice) {
  const std::string line =
      quiet ? std::string(platform::kWaitingForOtherSide) : "the other side is heard again";
  return voice == Voice::kSentence ? sentence(line) : line;
}

Run::Run(ConsolePort& live, Plan plan) : plan_(std::move(plan)), live_(live), top_(&live) {
  if (plan_.wait_network) {
    // Must come before the switch, which hands plan_.wait_network to the ports. The old function
    // moves into the lambda, and the lambda holds `this`, so the Run has to stay where it is.
    plan_.wait_network = [this, wait = std::move(plan_.wait_network)](Nanos deadline,
                                                                      const KeyQueue* keys) {
      look_quiet();
      wait(deadline, keys);
    };
  }
  switch (plan_.kind) {
    case Kind::kPlay: break;
    case Kind::kReplay: top_ = &replay_port_.emplace(*plan_.recording, &live); break;
    case Kind::kHost:
      host_port_.emplace(live, *plan_.seat);
      host_port_->on_note = plan_.on_note;
      host_port_->wait_network = plan_.wait_network;
      top_ = &*host_port_;
      break;
    case Kind::kGuest:
      // A guest gets either the predicting player or guest_port_, not both; guest_key and play()
      // tell the two apart by which is set.
      if (plan_.predict != nullptr) {
        predicting_ = plan_.predict(live, *plan_.host, plan_.wait_network);
        top_ = &predicting_->port();
        break;
      }
      guest_port_.emplace(live, *plan_.host);
      guest_port_->wait_network = plan_.wait_network;
      top_ = &*guest_port_;
      break;
  }
  if (plan_.computer > 0) {
    computer_player_.emplace(2, plan_.computer, plan_.seed);
    top_ = &computer_port_.emplace(*top_, *computer_player_, plan_.computer_wait);
  }
  // The recorder goes on last so that it wraps the computer's port too.
  if (plan_.record != nullptr) {
    top_ = &recording_port_.emplace(*top_, *plan_.record, kVersion);
    // A comment line, which readers skip: the recording replays with no computer running.
    if (plan_.computer > 0) {
      plan_.record->write(
          "# player 2: the computer, level " + std::to_string(plan_.computer) + "\n", true);
    }
  }
}

void Run::look_quiet() {
  // The host watches its guest's link, a guest its host's. With no link, or a closed one, look()
  // gets nullopt instead of a time.
  const net::Link* link = plan_.seat != nullptr ? plan_.seat->guest() : plan_.host;
  const bool open = link != nullptr && link->open();
  const std::optional<bool> change =
      quiet_.look(open ? std::optional(link->last_heard()) : std::nullopt, live_.monotonic_now());
  if (change && plan_.on_quiet) plan_.on_quiet(*change, open);
}

void Run::guest_key(const Key& key) {
  if (predicting_) {
    predicting_->press(key);
  } else if (guest_port_) {
    guest_port_->send_key(key);
  }
}

void Run::attach(Console& console) {
  // The computer's port needs the whole console, the online ports only its keys. A predicting
  // guest gets its console in play().
  if (computer_port_) computer_port_->attach(console);
  if (host_port_) host_port_->attach(console.keys());
  if (guest_port_) guest_port_->attach(console.keys());
}

End Run::ended(End::How how, int code, std::string detail) const {
  return End{how, plan_.kind, code, std::move(detail), plan_.name};
}

End Run::play(Console& console, const std::function<void(Console&)>& game) {
  const auto finish = [&](int code, bool machine) {
    if (recording_port_) recording_port_->finish(code, machine);
    if (host_port_) host_port_->finish(code, machine);
  };
  // Two try blocks, because game_ended can throw Divergence from inside the ProgramExit handler,
  // and only an outer block can catch that.
  try {
    try {
      // The predicting guest plays the game itself; its own end only once the host's events
      // hold it.
      if (predicting_) predicting_->run(console);
      game(console);
      // A game that simply returns takes the same path as one that exits with code 0.
      throw ProgramExit{0};
    } catch (const ProgramExit& e) {
      finish(e.code, e.from_machine);
      // A leave from the machine returns before game_ended, so it is not compared with where the
      // recorded or host's run stopped.
      if (e.from_machine) {
        if (plan_.host != nullptr) plan_.host->close("the guest left");
        return ended(End::How::kLeft, e.code);
      }
      // A game that ended where the recorded (or the host's) run went on throws Divergence.
      if (replay_port_) replay_port_->game_ended(e.code);
      if (guest_port_) guest_port_->game_ended(e.code);
      return ended(End::How::kGameOver, e.code);
    }
  } catch (const replay::RecordingEnded&) {
    finish(0, true);
    // For a guest, the host's events running out means that the host has left.
    return ended(plan_.kind == Kind::kGuest ? End::How::kHostLeft : End::How::kReplayEnded);
  } catch (const net::HostLost& lost) {
    return ended(End::How::kHostLost, 1, lost.why);
  } catch (const replay::Divergence& d) {
    finish(0, true);
    if (guest_port_ || predicting_) {
      if (guest_port_) guest_port_->out_of_step(d.what());
      if (predicting_) predicting_->out_of_step(d.what());
      return ended(End::How::kOutOfStep, 1, d.what());
    }
    return ended(End::How::kDiverged, 1, d.what());
  }
}

End check(const replay::Recording& recording, std::string_view name,
          const std::function<void(Console&)>& game) {
  // Starts as a success; a Divergence replaces both the outcome and the detail, which moves
  // exit_code from 0 to 1.
  End end{End::How::kChecked, Kind::kReplay, 0, {}, std::string(name)};
  try {
    end.detail = replay::check(recording, name, game);
  } catch (const replay::Divergence& d) {
    end.how = End::How::kDiverged;
    end.detail = d.what();
  }
  return end;
}

}  // namespace kazum::session
