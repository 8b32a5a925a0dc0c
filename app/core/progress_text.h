// The percentage the window draws for a progress value in thousandths.
#pragma once
#include <cstddef>
#include <cstdint>

// Writes "%d%%" of the progress divided by 10 and truncated toward zero
// (0 to 1000 gives "0%" to "100%"). Returns the text's length, or -1 when
// it did not fit into `size` bytes.
int FormatProgressPercent(int32_t progress, char* out, size_t size);
