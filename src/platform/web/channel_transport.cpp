#include "platform/web/channel_transport.h"

#include <utility>

namespace kazum::web {

void Channel::arrived(std::string_view bytes) {
  if (open) inbox += bytes;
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
  out += channel_->inbox;
  channel_->inbox.clear();
  return channel_->open;
}

void ChannelTransport::close() {
  if (!channel_->open) return;
  channel_->open = false;
  channel_->error = "this side closed the connection";
  if (channel_->close) channel_->close(channel_->error);
}

}  // namespace kazum::web
