// The viewer's run, apart from the rest of the session: the page, which has no viewer, links
// nothing of it.
#include "platform/replay/replay_viewer.h"
#include "platform/session/session.h"

namespace kazum::session {

End view(replay::ReplayViewer& viewer, std::string_view name) {
  End end{End::How::kReplayEnded, Kind::kReplay, 0, {}, std::string(name)};
  try {
    viewer.run();
  } catch (const ProgramExit& e) {
    end.how = e.from_machine ? End::How::kLeft : End::How::kGameOver;
    end.code = e.code;
  } catch (const replay::RecordingEnded&) {
  } catch (const replay::Divergence& d) {
    end.how = End::How::kDiverged;
    end.detail = d.what();
  }
  return end;
}

}  // namespace kazum::session
