#pragma once

#include <cstddef>

// Writes size bytes to the open descriptor fd, whole: through short writes and interrupted calls. False when
// the descriptor takes no more (closed, full, an error); what was written stays written.
bool WriteWhole(int fd, const void* data, size_t size);
