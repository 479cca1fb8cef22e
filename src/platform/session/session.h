// One session for every front-end. A Run builds the stack of ports a kind of run plays on (a
// replay, the computer as player 2, a recording, online play's host or guest), plays the game on
// it and tells how it ended as one End, which the desktop turns into its exit code and the page
// into its message; what a player reads for each end is written here once. A new kind of run is
// one more Kind and its layer in Run's constructor, not a new ladder of handlers per front-end.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "console/console.h"
#include "console/port.h"
#include "platform/common/notice.h"
#include "platform/input/computer_player.h"
#include "platform/net/net_play.h"
#include "platform/replay/replay.h"

namespace kazum::replay {
class ReplayViewer;
}  // namespace kazum::replay

namespace kazum::session {

enum class Kind : std::uint8_t {
  kPlay,    // on the front-end's own port (recorded when Plan::record is set)
  kReplay,  // answered from Plan::recording at its recorded pace; the live keys never reach it
  kHost,    // online, the guest in Plan::seat as player 2
  kGuest,   // online, a replica of the host at Plan::host's other end
};

// A guest's run that shows its player's keys at once (net::PredictingGuest): the port the run's
// console is made on, the keys of the guest's player, and the run it plays. A front-end that
// wants one says so with predicting_guest (session_predict.cpp), so that one that does not (the
// page's guest, for now) carries none of its code.
class Predictor {
 public:
  virtual ~Predictor() = default;
  virtual ConsolePort& port() = 0;
  virtual void press(const Key& key) = 0;
  [[noreturn]] virtual void run(Console& console) = 0;
  virtual void out_of_step(const std::string& what) = 0;
};
using MakePredictor = std::unique_ptr<Predictor> (*)(ConsolePort& live, net::Link& host,
                                                     net::NetworkWait wait_network);
std::unique_ptr<Predictor> predicting_guest(ConsolePort& live, net::Link& host,
                                            net::NetworkWait wait_network);

struct Plan {
  Kind kind = Kind::kPlay;
  const replay::Recording* recording = nullptr;     // kReplay
  std::string name;                                 // the recording's, in what is said of it
  net::GuestSeat* seat = nullptr;                   // kHost
  net::Link* host = nullptr;                        // kGuest
  MakePredictor predict = nullptr;                  // kGuest: the guest's own keys shown at once
  net::NetworkWait wait_network;                    // kHost, kGuest: the front-end's network wait
  std::function<void(const std::string&)> on_note;  // kHost: about connections
  // kHost, kGuest: the link went quiet (true) or not any more (`open`: it is heard again),
  // looked at in every network wait; quiet_words() says it.
  std::function<void(bool quiet, bool open)> on_quiet;
  // The computer as player 2 at this level (0: none), pressing from within `computer_wait`.
  int computer = 0;
  std::uint64_t seed = 0;
  platform::ComputerPort::Wait computer_wait;
  // Every read of the run goes there as it happens (any kind of run).
  replay::EventSink* record = nullptr;
};

struct End {
  enum class How : std::uint8_t {
    kGameOver,     // the game's own end, with exit code `code`
    kLeft,         // ended by the machine (the window closed, a signal, the page): `code`
    kReplayEnded,  // a replay's recording has no more events
    kChecked,      // every read of a recording as recorded: `detail` is the summary
    // The ends below are trouble.
    kDiverged,        // the game does not match the recording: `detail` says where
    kHostLeft,        // the guest: the host's events ended without the game's end
    kHostLost,        // the guest: the link closed before the next event; `detail` is why
    kHostClosedPage,  // the guest: as kHostLost, the host's page closed (the browser's)
    kOutOfStep,       // the guest: its game went otherwise than the host's; `detail` says where
  };
  How how = How::kGameOver;
  Kind kind = Kind::kPlay;
  int code = 0;
  std::string detail;
  std::string name;  // the recording's (kDiverged)
};

// The desktop's exit code for `end`: the game's own or the machine's, 0 for a replay's or a
// check's end, 1 for trouble.
int exit_code(const End& end);
// Whether `end` is trouble the player is shown before the window goes.
bool trouble(const End& end);
// What a player reads about `end`: a line (the desktop's terminal and window notice: no capital,
// no full stop) or a sentence (the page). Empty where nothing is said.
enum class Voice : std::uint8_t { kLine, kSentence };
std::string words(const End& end, Voice voice);
std::string quiet_words(bool quiet, Voice voice);

class Run {
 public:
  Run(ConsolePort& live, Plan plan);
  Run(const Run&) = delete;
  Run& operator=(const Run&) = delete;

  // The port to build the run's console on; attach() it before the run.
  ConsolePort& port() { return *top_; }
  void attach(Console& console);
  // Plays `game` on `console` to its end.
  End play(Console& console, const std::function<void(Console&)>& game);

  // The layers a front-end feeds or asks: null when the run has none.
  platform::ComputerPort* computer() { return computer_port_ ? &*computer_port_ : nullptr; }
  net::NetGuestPort* guest() { return guest_port_ ? &*guest_port_ : nullptr; }
  // A key of the guest's player: sent to the host (and predicted, in a predicting guest).
  void guest_key(const Key& key);

 private:
  End ended(End::How how, int code = 0, std::string detail = {}) const;
  void look_quiet();

  Plan plan_;
  ConsolePort& live_;
  platform::QuietLink quiet_;
  std::optional<replay::ReplayPort> replay_port_;
  std::optional<platform::ComputerPlayer> computer_player_;
  std::optional<platform::ComputerPort> computer_port_;
  std::optional<net::NetHostPort> host_port_;
  std::optional<net::NetGuestPort> guest_port_;
  std::unique_ptr<Predictor> predicting_;
  std::optional<replay::RecordingPort> recording_port_;
  ConsolePort* top_;
};

// The viewer (replay_viewer.h), a replay the player moves in, run to its end: a replay's ends.
End view(replay::ReplayViewer& viewer, std::string_view name);
// --check: replays `recording` headless, comparing every screen (kChecked or kDiverged).
End check(const replay::Recording& recording, std::string_view name,
          const std::function<void(Console&)>& game);

}  // namespace kazum::session
