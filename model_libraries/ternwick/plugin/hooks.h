// The 33 hook entry points, the same for every model object.
#pragma once

#include <cstdint>

namespace corvane::tovask {

// The entry point of hook_id 0..32 (a fixed address), null for every other id.
void* hook_entry(std::uint32_t id);

}  // namespace corvane::tovask
