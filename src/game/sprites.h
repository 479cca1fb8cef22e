// The sprite table of fighter strings, records 65..72, with its one read cursor.
#pragma once

#include <cstdint>
#include <string>

namespace kazum {

class SpriteTable {
 public:
  // Places the cursor on the first record whose number is at least `record`.
  void restore_data(std::int16_t record);
  // The text of the record under the cursor; the cursor moves on.
  std::string read_data_string();

  // The cursor, as a snapshot keeps it.
  int cursor() const { return cursor_; }
  friend bool operator==(const SpriteTable&, const SpriteTable&) = default;

 private:
  int cursor_ = 0;  // index into the table
};

}  // namespace kazum
