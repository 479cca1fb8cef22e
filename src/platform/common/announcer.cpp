#include "platform/common/announcer.h"

#include <algorithm>
#include <cstddef>

#include "console/glyphs.h"

namespace kazum::platform {

namespace {

std::uint8_t match_glyph(const std::uint8_t* bits, int height) {
  for (int i = 33; i < 129; ++i) {
    const auto code = static_cast<std::uint8_t>(i < 127 ? i : i == 127 ? 0xC5 : 0xDB);
    int y = 0;
    while (y < height && glyph_row(height, code, y) == bits[y]) ++y;
    if (y == height) return code;
  }
  return 0;
}

}  // namespace

void read_cells(const Frame& frame, ScreenCells& out) {
  const ModeGeometry& geo = geometry(frame.mode);
  const int h = geo.cell_height;
  out.rows = 0;
  out.columns = 0;
  out.palette = frame.palette;
  if (frame.width != geo.width || geo.rows * geo.columns > ScreenCells::kMaxCells ||
      frame.pixels.size() < static_cast<std::size_t>(geo.width * geo.height))
    return;
  out.rows = geo.rows;
  out.columns = geo.columns;
  std::size_t at = 0;
  for (int r = 0; r < geo.rows; ++r) {
    for (int c = 0; c < geo.columns; ++c, ++at) {
      std::uint8_t bits[16] = {};
      std::uint8_t ink = 0;
      bool mixed = false;
      for (int y = 0; y < h; ++y) {
        const std::uint8_t* row =
            &frame.pixels[static_cast<std::size_t>((h * r + y) * frame.width + 8 * c)];
        for (int x = 0; x < 8; ++x) {
          if (row[x] == 0) continue;
          mixed = mixed || (ink != 0 && row[x] != ink);
          ink = row[x];
          bits[y] = static_cast<std::uint8_t>(bits[y] | (0x80u >> x));
        }
      }
      out.codes[at] = ink == 0 ? ' ' : mixed ? 0 : match_glyph(bits, h);
      out.inks[at] = ink;
    }
  }
}

namespace {

// Cell (r, c), both from 1.
struct Reader {
  const ScreenCells& s;
  std::uint8_t code(int r, int c) const { return s.codes[(r - 1) * s.columns + c - 1]; }
  std::uint8_t ink(int r, int c) const { return s.inks[(r - 1) * s.columns + c - 1]; }
  // A row's printable runs from column `from` to `to`, anything else a gap, one space between.
  std::string text(int r, int from, int to) const {
    std::string t;
    bool gap = false;
    for (int c = from; c <= to; ++c) {
      const std::uint8_t k = code(r, c);
      if (k > 32 && k < 127) {
        if (gap && !t.empty()) t += ' ';
        gap = false;
        t += static_cast<char>(k);
      } else {
        gap = true;
      }
    }
    return t;
  }
  // A row's words: none unless they hold two letters or digits (dots and lines are no words).
  std::string words(int r) const {
    std::string t = text(r, 1, s.columns);
    const auto alnum = std::count_if(t.begin(), t.end(), [](char ch) {
      return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9');
    });
    return alnum > 1 ? t : std::string();
  }
};

}  // namespace

std::vector<std::string> screen_rows(const ScreenCells& s) {
  const Reader at{s};
  const bool fits = s.rows >= 13 && s.columns >= 28;  // the fight's and the pickers' rows
  if (s.reads == ScreenReads::kFight && fits) {
    // The yellow blocks of the bars on row 2 (10 points each, from columns 2 and 19), and whether
    // the fighters' bodies ("┼" on row 13) stand 3 columns apart.
    const auto health = [&](int from) {
      int n = 0;
      for (int c = from; c < from + 10; ++c) n += at.code(2, c) == 0xDB && at.ink(2, c) == 14;
      return 10 * n;
    };
    int first = 0;
    int last = 0;
    int bodies = 0;
    for (int c = 1; c <= s.columns; ++c) {
      if (at.code(13, c) != 0xC5) continue;
      if (bodies++ == 0) first = c;
      last = c;
    }
    return {"Player 1: " + std::to_string(health(2)) + ", Player 2: " + std::to_string(health(19)) +
            (bodies > 1 && last - first == 3 ? ", touching" : "")};
  }
  if ((s.reads == ScreenReads::kColorPickerP1 || s.reads == ScreenReads::kColorPickerP2) && fits) {
    // Its number on row 7 (player 1's left of column 18), drawn in its colour; colour 0 cannot
    // be seen.
    const bool p2 = s.reads == ScreenReads::kColorPickerP2;
    const std::string t = at.text(7, p2 ? 18 : 1, p2 ? s.columns : 17);
    int colour = 0;
    const auto digit =
        std::find_if(t.begin(), t.end(), [](char ch) { return ch >= '0' && ch <= '9'; });
    for (auto i = digit; i != t.end() && *i >= '0' && *i <= '9' && colour < 256; ++i)
      colour = 10 * colour + (*i - '0');
    colour = std::min(colour, 255);
    return {std::string("Player ") + (p2 ? "2" : "1") + " colour: " + std::to_string(colour) +
            ", " + colour_name(s.palette[static_cast<std::size_t>(colour)])};
  }
  // Over the fight's picture (its health boxes show) only the lines above the fighters are
  // words: "FINISH HIM/HER!"; not the boxes, fighters or scenery.
  const bool behind = at.text(4, 1, 17) == "Player 1";
  std::vector<std::string> out;
  for (int r = behind ? 5 : 1; r <= (behind ? 11 : s.rows); ++r) out.push_back(at.words(r));
  return out;
}

std::string colour_name(Rgb6 c) {
  const int r = c.r;
  const int g = c.g;
  const int b = c.b;
  const int hi = std::max({r, g, b});
  const int chroma = hi - std::min({r, g, b});
  if (hi < 8) return "black";
  if (chroma < 8 || 4 * chroma < hi)
    return hi < 28 ? "dark grey" : hi < 52 ? "grey" : hi < 60 ? "light grey" : "white";
  const double d = chroma;
  double hue = 60 * (hi == r ? (g - b) / d : hi == g ? (b - r) / d + 2 : (r - g) / d + 4);
  if (hue < 0) hue += 360;
  static constexpr const char* kNames[] = {"red",  "orange", "yellow",  "green", "cyan",
                                           "blue", "purple", "magenta", "red"};
  static constexpr double kUpTo[] = {15, 45, 70, 160, 200, 255, 290, 335, 361};
  std::size_t i = 0;
  while (i < 8 && hue >= kUpTo[i]) ++i;
  const std::string name = kNames[i];
  if (hi < 48) return name == "orange" ? "brown" : "dark " + name;
  // Pale from a third of white on (the palettes' bright colours: "light blue" 21,21,63); the
  // bright yellow is yellow, as players call it.
  return 3 * (hi - chroma) >= hi && name != "yellow" ? "light " + name : name;
}

Announcer::Millis Announcer::wait(Millis now) const {
  if (!said_any_ || now >= said_at_ + kGap) return Millis(0);
  return said_at_ + kGap - now;
}

std::string Announcer::say(const ScreenCells& cells, Millis now) {
  std::vector<std::string> rows = screen_rows(cells);
  const bool same = cells.screen == said_screen_ && rows.size() == said_rows_.size();
  std::string line;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (rows[i].empty() || (same && rows[i] == said_rows_[i])) continue;
    if (!line.empty()) line += ' ';
    line += rows[i];
  }
  said_rows_ = std::move(rows);
  said_screen_ = cells.screen;
  if (line.empty() || line == said_line_) return {};
  said_line_ = line;
  said_at_ = now;
  said_any_ = true;
  return line;
}

}  // namespace kazum::platform
