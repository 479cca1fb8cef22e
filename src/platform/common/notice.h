// A line about online play that a port draws over the lowest rows of the presented picture
// (never into the console's framebuffer, so screens, digests and recordings are untouched): what
// it says and for how long, and where its glyphs go in window pixels. Every port draws it by
// these rules; the text is the same the terminal is told.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/port.h"
#include "platform/common/layout.h"

namespace kazum::platform {

// How long a notice stays up.
inline constexpr Nanos kNoticeLasts = std::chrono::seconds(5);
// No bytes from the other side for this long (keepalives come every 2 s): the player is told
// kWaitingForOtherSide until bytes come again or the link is given up.
inline constexpr Nanos kQuietLink = std::chrono::seconds(5);
inline constexpr std::string_view kWaitingForOtherSide = "waiting for the other side";

// What the notice line says over time. A told notice shows for kNoticeLasts; meanwhile, and
// after it, a standing one (the link's silence) shows while it stands.
class Notice {
 public:
  void tell(std::string text, Nanos now);
  // Sets or clears (empty) the standing line.
  void stand(std::string text) { standing_ = std::move(text); }
  // What to draw at `now`; empty: nothing.
  const std::string& text(Nanos now) const;
  // When text() changes by itself next, if it will.
  std::optional<Nanos> changes_at(Nanos now) const;

 private:
  std::string told_;
  Nanos told_until_{0};
  std::string standing_;
};

// A link's silence as the player is told it: quiet once nothing has been heard for kQuietLink
// while the link is open, until something is (or the link is given up).
class QuietLink {
 public:
  // `last_heard`: when the open link last heard the other side; nothing when no link is open.
  // True when it has just gone quiet, false when it has just ended being so, nothing when
  // nothing changed. Ports look at every wait of online play.
  std::optional<bool> look(std::optional<Nanos> last_heard, Nanos now);
  bool quiet() const { return quiet_; }

 private:
  bool quiet_ = false;
};

// Where a notice goes over a picture placed at `picture` in window pixels: the console's 8x16
// glyphs enlarged `scale` times (the whole number that gives about 80 columns across the
// picture), the text wrapped at spaces into at most kNoticeLines lines, on an opaque black band
// across the whole width of the picture's lowest rows.
inline constexpr int kNoticeLines = 3;
inline constexpr int kNoticeCell = 16;  // glyph height; 8 across

struct NoticeLayout {
  int scale = 1;
  Rect band;       // black, behind the text
  int text_x = 0;  // the first line's first glyph's top-left corner
  int text_y = 0;
  int columns = 0;                 // glyphs that fit across
  std::vector<std::string> lines;  // code page 437 codes, each at most `columns` long
};

// Nothing to draw (empty lines) when the text is empty or the picture too small for one glyph.
NoticeLayout layout_notice(std::string_view text, Rect picture);

// The layout's glyphs at one window pixel per glyph pixel: width columns*8, height
// lines.size()*16, one byte per pixel, 1 where a glyph has ink. Ports enlarge it `scale` times
// with nearest sampling to (text_x, text_y).
std::vector<std::uint8_t> notice_ink(const NoticeLayout& layout);

// The text as code page 437 codes: printable ASCII as it is, anything else '?'.
std::string notice_codes(std::string_view utf8);

}  // namespace kazum::platform
