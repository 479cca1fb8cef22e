// The keyboard queue: keys pushed by the port while the game waits, read by the game oldest first.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace kazum {

struct Key {
  enum class Kind : std::uint8_t { kChar, kExtended, kBreak };
  Kind kind = Kind::kChar;
  std::uint8_t code = 0;  // character code (kChar) or scan code (kExtended)

  static constexpr Key character(std::uint8_t c) { return {Kind::kChar, c}; }
  static constexpr Key extended(std::uint8_t scan) { return {Kind::kExtended, scan}; }
  static constexpr Key break_key() { return {Kind::kBreak, 0}; }
  friend constexpr bool operator==(const Key&, const Key&) = default;
};

// Scan codes of the extended keys, as the IBM PC's BIOS reports them.
namespace scan {
inline constexpr std::uint8_t kF1 = 59;  // F1..F10 are 59..68
inline constexpr std::uint8_t kF10 = 68;
inline constexpr std::uint8_t kHome = 71;
inline constexpr std::uint8_t kUp = 72;
inline constexpr std::uint8_t kPageUp = 73;
inline constexpr std::uint8_t kLeft = 75;
inline constexpr std::uint8_t kRight = 77;
inline constexpr std::uint8_t kEnd = 79;
inline constexpr std::uint8_t kDown = 80;
inline constexpr std::uint8_t kPageDown = 81;
inline constexpr std::uint8_t kInsert = 82;
inline constexpr std::uint8_t kDelete = 83;
inline constexpr std::uint8_t kCtrlLeft = 115;
inline constexpr std::uint8_t kCtrlRight = 116;
inline constexpr std::uint8_t kCtrlEnd = 117;
inline constexpr std::uint8_t kF11 = 133;
inline constexpr std::uint8_t kF12 = 134;
// Alt+letter: the letter's scan code of the keyboard's make codes (Alt+Q 16 .. Alt+M 50).
std::optional<std::uint8_t> alt_letter(char letter);
// Whether a scan code is one of those: what an Alt+letter key arrives as.
bool is_alt_letter(std::uint8_t scan_code);
}  // namespace scan

// Where a key was pressed: on this machine (its keyboard, its pads), or by a player elsewhere
// (online play's guest). A port that lets both type decides at each read what the oldest key
// does on the screen that reads it.
enum class KeyOrigin : std::uint8_t { kHere, kPeer };

class KeyQueue {
 public:
  // Keys beyond this many waiting are dropped (and push() says so), like a full keyboard buffer:
  // a stuck key repeat can never grow memory, and what was typed first is kept.
  static constexpr std::size_t kDepth = 32;

  // Returns false when the queue was full and the key was dropped.
  bool push(Key key, KeyOrigin origin = KeyOrigin::kHere);
  std::optional<Key> pop();
  // The oldest key waiting, and where it came from (kHere when none waits); pop() drops it.
  std::optional<Key> front() const;
  KeyOrigin front_origin() const;
  // Makes the oldest key waiting `key`, from the same origin; nothing when none waits.
  void replace_front(Key key);
  void clear();
  bool empty() const;
  std::size_t size() const;

 private:
  std::array<Key, kDepth> ring_{};
  std::array<KeyOrigin, kDepth> origins_{};
  std::size_t head_ = 0;
  std::size_t count_ = 0;
};

}  // namespace kazum
