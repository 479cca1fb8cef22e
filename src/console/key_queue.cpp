/*
 * Holds waiting keys in a fixed ring and maps letters to their Alt scan codes. A key and its
 * origin share one slot index in two parallel arrays, and the head and count alone decide which
 * slots are live.
 */
#include "console/key_queue.h"

#include <string_view>

namespace kazum {

namespace scan {
namespace {
// The letter keys' make codes, row by row of the keyboard: each row's letters have
// consecutive codes from its first.
struct LetterRow {
  std::string_view letters;
  std::uint8_t first;
};
constexpr LetterRow kLetterRows[] = {{"QWERTYUIOP", 16}, {"ASDFGHJKL", 30}, {"ZXCVBNM", 44}};
}  // namespace

std::optional<std::uint8_t> alt_letter(char letter) {
  const char upper =
      (letter >= 'a' && letter <= 'z') ? static_cast<char>(letter - 'a' + 'A') : letter;
  // 'm' is folded to 'M', found at position 6 of the third row, and gives 44 + 6 = 50.
  for (const LetterRow& row : kLetterRows) {
    const auto pos = row.letters.find(upper);
    if (pos != std::string_view::npos) return static_cast<std::uint8_t>(row.first + pos);
  }
  return std::nullopt;
}

bool is_alt_letter(std::uint8_t scan_code) {
  for (const LetterRow& row : kLetterRows) {
    // The rows leave gaps between them, so 26 to 29 and 39 to 43 are refused.
    if (scan_code >= row.first && scan_code < row.first + row.letters.size()) return true;
  }
  return false;
}
}  // namespace scan

bool KeyQueue::push(Key key, KeyOrigin origin) {
  if (count_ == kDepth) return false;
  // The first free slot, wrapping round: head 30 with 5 waiting gives 35 % 32 = 3.
  ring_[(head_ + count_) % kDepth] = key;
  origins_[(head_ + count_) % kDepth] = origin;
  ++count_;
  return true;
}

// The origin isn't returned, so a caller that needs it must ask front_origin() first.
std::optional<Key> KeyQueue::pop() {
  if (count_ == 0) return std::nullopt;
  Key k = ring_[head_];
  head_ = (head_ + 1) % kDepth;
  --count_;
  return k;
}

std::optional<Key> KeyQueue::front() const {
  if (count_ == 0) return std::nullopt;
  return ring_[head_];
}

KeyOrigin KeyQueue::front_origin() const {
  return count_ == 0 ? KeyOrigin::kHere : origins_[head_];
}

void KeyQueue::replace_front(Key key) {
  if (count_ != 0) ring_[head_] = key;
}

// Old entries stay in the arrays but can't be reached while the count is 0.
void KeyQueue::clear() {
  head_ = 0;
  count_ = 0;
}

bool KeyQueue::empty() const { return count_ == 0; }

std::size_t KeyQueue::size() const { return count_; }

}  // namespace kazum
