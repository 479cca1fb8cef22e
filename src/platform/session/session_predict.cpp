// The predicting guest behind the session's Predictor, in a file of its own: only a front-end
// that asks for it links it.
#include "platform/net/predicting_guest.h"
#include "platform/session/session.h"

namespace kazum::session {
namespace {

class LinkPredictor : public Predictor {
 public:
  LinkPredictor(ConsolePort& live, net::Link& host, net::NetworkWait wait_network)
      : feed_(live, host), guest_(live, feed_) {
    feed_.wait_network = std::move(wait_network);
  }
  ConsolePort& port() override { return guest_; }
  void press(const Key& key) override { guest_.press(key); }
  [[noreturn]] void run(Console& console) override { guest_.run(console); }
  void out_of_step(const std::string& what) override { guest_.out_of_step(what); }

 private:
  net::LinkFeed feed_;
  net::PredictingGuest guest_;
};

}  // namespace

std::unique_ptr<Predictor> predicting_guest(ConsolePort& live, net::Link& host,
                                            net::NetworkWait wait_network) {
  return std::make_unique<LinkPredictor>(live, host, std::move(wait_network));
}

}  // namespace kazum::session
