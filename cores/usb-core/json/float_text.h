#pragma once
// Shortest decimal text of a floating value that reads back to the same value
// of its width: 0.75, 1.0, 5.0, 2.5e-7, 1e16. Never locale-dependent.
// Non-finite values have no JSON form; callers write null for them.
#include <string>

namespace quillon {

void append_float_text(std::string& out, float value);
void append_double_text(std::string& out, double value);

}  // namespace quillon
