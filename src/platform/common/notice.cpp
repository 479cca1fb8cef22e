/*
 * Decides what the notice line says at a given moment and turns a text into wrapped lines, a band
 * and glyph pixels. Notice and QuietLink read no clock: the caller passes the time in, and it must
 * come from one clock throughout. layout_notice converts a text to one-byte codes, wraps them and
 * places the band; its result is what notice_ink rasterises.
 */
#include "platform/common/notice.h"

#include <algorithm>
#include <utility>

#include "console/glyphs.h"

namespace kazum::platform {
namespace {

constexpr int kGlyphWidth = 8;
constexpr int kBandPadding = 4;  // glyph pixels of black above and below the text
constexpr std::string_view kCut = "...";

// Words of `text` into lines of at most `columns`; a word longer than a line is cut across
// lines. More than kNoticeLines: the last ends in kCut.
std::vector<std::string> wrap(std::string_view text, std::size_t columns) {
  // Fills each line greedily, and a run of spaces counts as one break. `columns` must be above 0,
  // or the loop that cuts long words would never end; layout_notice returns before calling with
  // less.
  std::vector<std::string> lines;
  std::string line;
  bool more = false;
  auto push = [&](std::string l) {
    // A refused line is only noted, so that the last kept line can be marked as cut at the end.
    if (lines.size() == kNoticeLines) {
      more = true;
      return;
    }
    lines.push_back(std::move(l));
  };
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] == ' ') {
      ++i;
      continue;
    }
    std::size_t end = text.find(' ', i);
    if (end == std::string_view::npos) end = text.size();
    std::string_view word = text.substr(i, end - i);
    i = end;
    // The 1 is the space that joins the word to a line already begun.
    const std::size_t needed = line.empty() ? word.size() : line.size() + 1 + word.size();
    if (needed <= columns) {
      if (!line.empty()) line += ' ';
      line += word;
      continue;
    }
    // std::exchange leaves the line empty, so the same words are not pushed again.
    if (!line.empty()) push(std::exchange(line, {}));
    // With 10 columns a word of 25 letters pushes two full lines and leaves 5 letters, which the
    // next word may still join.
    while (word.size() > columns) {
      push(std::string(word.substr(0, columns)));
      word.remove_prefix(columns);
    }
    line = std::string(word);
  }
  if (!line.empty()) push(std::move(line));
  if (more && !lines.empty()) {
    std::string& last = lines.back();
    // Shortens the line only as far as the dots need: at 80 columns a line of 79 is cut to 77,
    // while one of 40 just gains them. Below 3 columns only as many dots as fit are added.
    last.resize(std::min(last.size(), columns - std::min(columns, kCut.size())));
    last += kCut.substr(0, columns - last.size());
  }
  return lines;
}

}  // namespace

void Notice::tell(std::string text, Nanos now) {
  // A new notice replaces the one showing and starts the full time again.
  told_ = std::move(text);
  told_until_ = now + kNoticeLasts;
}

const std::string& Notice::text(Nanos now) const {
  // The end time itself is already over. The reference is to a member, so a later tell or stand
  // can change what it shows.
  return (!told_.empty() && now < told_until_) ? told_ : standing_;
}

std::optional<Nanos> Notice::changes_at(Nanos now) const {
  // The same test as in text(); the two must stay alike, or a port would wake at the wrong moment
  // to redraw.
  if (!told_.empty() && now < told_until_) return told_until_;
  return std::nullopt;
}

std::optional<bool> QuietLink::look(std::optional<Nanos> last_heard, Nanos now) {
  // With no open link this is false, so a link given up while quiet reports false once, as if it
  // had been heard again.
  const bool quiet = last_heard && now - *last_heard >= kQuietLink;
  if (quiet == quiet_) return std::nullopt;
  quiet_ = quiet;
  return quiet;
}

std::string notice_codes(std::string_view utf8) {
  std::string out;
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    // One byte out for each character shown lets the wrapping count bytes as columns. The two
    // bytes C3 A9 become one '?'; a control code or a stray continuation byte gets a '?' of its
    // own.
    if (c >= 0x20 && c < 0x7f) {
      out += static_cast<char>(c);
    } else if (c >= 0xc0) {
      // One '?' for the whole of a character of several bytes.
      while (i + 1 < utf8.size() && (static_cast<unsigned char>(utf8[i + 1]) & 0xc0) == 0x80) ++i;
      out += '?';
    } else {
      out += '?';
    }
  }
  return out;
}

NoticeLayout layout_notice(std::string_view text, Rect picture) {
  NoticeLayout l;
  // A picture 1280 wide gives scale 2 and glyphs 16 wide; with one glyph of margin at each side,
  // 78 columns remain.
  l.scale = std::max(1, picture.w / 640);
  const int glyph_w = kGlyphWidth * l.scale;
  l.columns = (picture.w - 2 * glyph_w) / glyph_w;
  const std::string codes = notice_codes(text);
  if (l.columns <= 0) return l;
  const int pad = kBandPadding * l.scale;
  const int line_h = kNoticeCell * l.scale;
  std::vector<std::string> lines = wrap(codes, static_cast<std::size_t>(l.columns));
  // At scale 1 three lines need 3 * 16 + 8 = 56 rows, so a picture 40 high keeps two.
  while (!lines.empty() && static_cast<int>(lines.size()) * line_h + 2 * pad > picture.h) {
    lines.pop_back();  // a picture too low for them all
  }
  if (lines.empty()) return l;
  const int band_h = static_cast<int>(lines.size()) * line_h + 2 * pad;
  l.band = {picture.x, picture.y + picture.h - band_h, picture.w, band_h};
  l.text_x = picture.x + glyph_w;
  l.text_y = l.band.y + pad;
  l.lines = std::move(lines);
  return l;
}

std::vector<std::uint8_t> notice_ink(const NoticeLayout& layout) {
  const int width = layout.columns * kGlyphWidth;
  const int height = static_cast<int>(layout.lines.size()) * kNoticeCell;
  std::vector<std::uint8_t> ink(static_cast<std::size_t>(std::max(0, width * height)), 0);
  for (std::size_t n = 0; n < layout.lines.size(); ++n) {
    const std::string& line = layout.lines[n];
    for (std::size_t c = 0; c < line.size() && static_cast<int>(c) < layout.columns; ++c) {
      const auto code = static_cast<std::uint8_t>(line[c]);
      for (int y = 0; y < kNoticeCell; ++y) {
        const std::uint8_t row = glyph_row(kNoticeCell, code, y);
        const std::size_t at =
            (n * kNoticeCell + static_cast<std::size_t>(y)) * static_cast<std::size_t>(width) +
            c * kGlyphWidth;
        // The highest bit of the row is the leftmost pixel.
        for (int x = 0; x < kGlyphWidth; ++x)
          ink[at + static_cast<std::size_t>(x)] = (row & (0x80 >> x)) != 0 ? 1 : 0;
      }
    }
  }
  return ink;
}

}  // namespace kazum::platform
