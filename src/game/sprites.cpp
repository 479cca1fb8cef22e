#include "game/sprites.h"

#include <array>
#include <string_view>

namespace kazum {
namespace {

struct SpriteRecord {
  std::int16_t number;
  std::string_view text;  // code page 437 bytes
};

// Neutral pose 67..70; punches 65 (player 1, facing right) and 66 (player 2, facing left);
// kicks 72 (player 1) and 71 (player 2).
constexpr std::array<SpriteRecord, 8> kSprites{{
    {65, "\xDA\xC5\xC4"},  // ┌┼─
    {66, "\xC4\xC5\xBF"},  // ─┼┐
    {67, "  "},
    {68, "\xDA\xC5\xBF"},  // ┌┼┐
    {69, "\xDA\xC1\xBF"},  // ┌┴┐
    {70, "  "},
    {71, "\xC4\xC1\xBF"},  // ─┴┐
    {72, "\xDA\xC1\xC4"},  // ┌┴─
}};

}  // namespace

void SpriteTable::restore_data(std::int16_t record) {
  int i = 0;
  while (i < static_cast<int>(kSprites.size()) &&
         kSprites[static_cast<std::size_t>(i)].number < record)
    ++i;
  cursor_ = i;
}

std::string SpriteTable::read_data_string() {
  // The game never reads past record 72; a read there gives an empty text rather than garbage.
  if (cursor_ >= static_cast<int>(kSprites.size())) return {};
  return std::string(kSprites[static_cast<std::size_t>(cursor_++)].text);
}

}  // namespace kazum
