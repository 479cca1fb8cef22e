/*
 * Moves bytes between the page's callbacks and the game's link through one shared Channel. What
 * arrives is appended to the inbox and receive takes it from the front, while send passes straight
 * to the page's function. Whichever side ends the channel first clears `open` and sets the reason;
 * later calls leave both as they are.
 */
#include "platform/web/channel_transport.h"

#include <algorithm>
#include <utility>

#include "platform/net/net_protocol.h"

namespace kazum::web {

void Channel::arrived(std::string_view bytes) {
  if (!open) return;
  if (inbox.size() + bytes.size() <= kMostUnread) {
    inbox += bytes;
    return;
  }
  std::string().swap(inbox);
  const std::string mb = std::to_string(kMostUnread >> 20) + " MB";
  const std::string why =
      "the other page sent more than " + mb + " ahead of what this page has read";
  // The bye must go before the close. `open` is cleared ahead of the close callback, so an ended()
  // it sets off cannot replace this error.
  if (send) send(net::bye_line("more than " + mb + " sent ahead of what was read"));
  open = false;
  error = why;
  if (close) close(why);
}

void Channel::ended(std::string why, End how) {
  if (!open) return;
  open = false;
  end = how;
  error = why.empty() ? "the other side closed the connection" : std::move(why);
}

bool ChannelTransport::send(std::string_view bytes) {
  if (!channel_->open) return false;
  if (!bytes.empty() && channel_->send) channel_->send(bytes);
  return true;
}

bool ChannelTransport::receive(std::string& out) {
  std::string& inbox = channel_->inbox;
  const std::size_t n = std::min(inbox.size(), Channel::kMostPerReceive);
  out.append(inbox, 0, n);
  inbox.erase(0, n);
  // The last bytes come with false: 100 KB on a closed channel gives 64 KB and true, then 36 KB
  // and false.
  return channel_->open || !inbox.empty();  // closed: once what came before its end is read
}

void ChannelTransport::close() {
  if (!channel_->open) return;
  channel_->open = false;
  channel_->error = "this side closed the connection";
  if (channel_->close) channel_->close(channel_->error);
}

}  // namespace kazum::web
